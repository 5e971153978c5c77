#include "widgets/st/tag_source.h"

namespace hmi::widgets {

List resolve_tags(const TagSource& source)
{
    if (const auto* list = std::get_if<List>(&source))
        return *list;
    const auto& fn = std::get<std::function<List()>>(source);
    return fn ? fn() : List();
}

}  // namespace hmi::widgets

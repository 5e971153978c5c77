/*
 * Builders are stored by window kind and run on request; a kind without a usable builder, or one
 * whose builder throws a std::exception, yields null.
 */
#include "kit/logic_windows.h"

#include "core/error_log.h"

#include <exception>

namespace hmi {

std::optional<std::int64_t> record_key(const Dict& record, QStringView id_field)
{
    const Value id = record.get(id_field);
    if (id.is_int())
        return id.as_int();
    return std::nullopt;
}

void LogicWindowFactory::register_window(LogicWindowKind kind, Builder builder)
{
    builders_[kind] = std::move(builder);
}

bool LogicWindowFactory::available(LogicWindowKind kind) const
{
    const auto it = builders_.find(kind);
    // A kind may be registered with an empty function, so finding the entry is not enough; create
    // makes the same test.
    return it != builders_.end() && it->second;
}

LogicWindow* LogicWindowFactory::create(const LogicWindowRequest& request) const
{
    const auto it = builders_.find(request.kind);
    if (it == builders_.end() || !it->second)
        return nullptr;
    try {
        return it->second(request);
    } catch (const std::exception& e) {
        get_logger(u"kit.LogicWindowFactory").warning("Could not open a logic window: %s", e.what());
    }
    return nullptr;
}

}  // namespace hmi

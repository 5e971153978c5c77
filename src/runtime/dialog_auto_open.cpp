#include "runtime/dialog_auto_open.h"

#include "core/record.h"
#include "project/display_value_rules.h"

namespace hmi {

namespace {

// The number an auto-open side stands for. Digit-group underscores are not
// part of how an operator writes the value, so such a text stays a text.
std::optional<double> auto_open_number(const Value& v) noexcept
{
    if (v.is_string() && v.as_string().contains(u'_'))
        return std::nullopt;
    return display_number(v);
}

}  // namespace

bool dialog_value_matches(const Value& value, const Value& target)
{
    MatchTarget t(target);
    t.number = auto_open_number(target);
    return value_matches(value, auto_open_number(value), t);
}

QSet<QString> DialogAutoOpen::watched_tags() const
{
    QSet<QString> tags;
    if (!hooks_.dialogs)
        return tags;
    for (const Value& d : hooks_.dialogs()) {
        const QString tag = str(d, u"auto_open_tag");
        if (!tag.isEmpty())
            tags.insert(tag);
    }
    return tags;
}

void DialogAutoOpen::on_tag_value(const QString& tag, const Value& value)
{
    if (!hooks_.dialogs || !hooks_.is_open || !hooks_.open || !hooks_.close)
        return;
    // A copy of the list object's handle: opening a popup may route values
    // that run this pass again, nested; the list itself is not changed here.
    const List dialogs = hooks_.dialogs();
    for (const Value& d : dialogs) {
        if (!d.is_dict() || tag.isEmpty() || str(d, u"auto_open_tag") != tag)
            continue;
        const std::optional<std::int64_t> id = d.as_dict().get(u"dialog_id").to_int_exact();
        if (!id)
            continue;
        const Value* target = d.as_dict().find(u"auto_open_value");
        const bool match = dialog_value_matches(value, target ? *target : Value(QString()));
        const bool open = hooks_.is_open(*id);
        if (match && !open)
            hooks_.open(*id);
        else if (!match && open)
            hooks_.close(*id);
    }
}

}  // namespace hmi

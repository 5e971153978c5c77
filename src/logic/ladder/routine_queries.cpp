#include "logic/ladder/routine_queries.h"

#include "core/record.h"
#include "logic/ladder/rung_model.h"

namespace hmi::logic::ladder {

using namespace Qt::Literals::StringLiterals;

QSet<QString> known_tag_names(const List& tags)
{
    QSet<QString> out;
    for (const Value& t : tags) {
        const QString name = str(t, u"name");
        if (!name.isEmpty())
            out.insert(name);
    }
    return out;
}

namespace {

void add_name(QStringList& names, const QString& name)
{
    if (!name.isEmpty() && !names.contains(name))
        names << name;
}

void walk_condition(const Value& node, QStringList& names)
{
    if (!node.is_dict())
        return;
    const QString type = node_type(node);
    if (type == u"contact") {
        const QString op = str(node, u"op", u"XIC"_s);
        if (op == u"OSR" || op == u"OSF")
            add_name(names, str(node, u"instance"));
    } else if (type == u"series" || type == u"parallel") {
        for (const Value& child : node_items(node))
            walk_condition(child, names);
    }
}

}  // namespace

QStringList instance_names(const Value& routine)
{
    QStringList names;
    for (const Value& rung : routine_rungs(routine)) {
        if (const auto cond = rung_condition(rung))
            walk_condition(*cond, names);
        for (const Value& out : rung_outputs(rung)) {
            const QString type = node_type(out);
            if (type == u"timer" || type == u"counter" || type == u"motion")
                add_name(names, str(out, u"instance"));
            if (type == u"counter" && out.is_dict())
                walk_condition(out.as_dict().get(u"reset_condition"), names);
        }
    }
    return names;
}

QStringList axis_names(const Value& routine)
{
    QStringList names;
    for (const Value& rung : routine_rungs(routine))
        for (const Value& out : rung_outputs(rung))
            if (node_type(out) == u"motion")
                add_name(names, str(out, u"axis_name"));
    return names;
}

Dict axis_tags_for(const Value& routine, const QString& axis_name, const std::optional<Dict>& exclude)
{
    Dict merged;
    const QString name = axis_name.trimmed();
    if (name.isEmpty())
        return merged;
    for (const Value& rung : routine_rungs(routine)) {
        for (const Value& out : rung_outputs(rung)) {
            if (node_type(out) != u"motion" || str(out, u"axis_name") != name)
                continue;
            if (exclude && out.as_dict().same_object(*exclude))
                continue;
            for (const auto& [member, tag] : dict_of(out, u"axis_tags")) {
                const QString t = tag.is_string() ? tag.as_string().trimmed() : QString();
                if (!t.isEmpty() && !merged.contains(member))
                    merged.set(member, t);
            }
        }
    }
    return merged;
}

}  // namespace hmi::logic::ladder

/*
 * Answers questions about a routine by walking its rungs: which block instances and axes it names,
 * which tags its motion boxes give an axis, and whether a new name would clash. Conditions are
 * searched recursively through their series and parallel groups, and a counter's reset condition
 * is searched like a rung's own. The name checks share name_problem, which has visit_blocks report
 * each name with its block type and keeps the first clash. The record being edited can be left out
 * through `exclude`, so that its present name does not count against it.
 */
#include "logic/ladder/routine_queries.h"

#include "core/record.h"
#include "logic/codegen/st_names.h"
#include "logic/ladder/rung_model.h"

#include <functional>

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

// Keeps the names in the order they are first met, each once.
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
        // Edge contacts are the leaves that add a name here; a plain contact, a compare or a block
        // bit adds none.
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
            // Edge contacts in a reset condition have instances of their own, which are listed
            // after the counter's. A counter without one passes no record, and walk_condition
            // returns at once.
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
            // The record is recognised as an object, not by its content, so another box with equal
            // fields still contributes its tags.
            if (exclude && out.as_dict().same_object(*exclude))
                continue;
            for (const auto& [member, tag] : dict_of(out, u"axis_tags")) {
                const QString t = tag.is_string() ? tag.as_string().trimmed() : QString();
                // The first box with a usable tag wins for each member. If the first has only
                // blanks for a member, the second has A and the third B, the result is A; a blank
                // never blocks a later box.
                if (!t.isEmpty() && !merged.contains(member))
                    merged.set(member, t);
            }
        }
    }
    return merged;
}

namespace {

// Every block and axis the routine names, leaving out the record `exclude`:
// (name, block type) for instances, (name, empty) for axes, in rung order.
using BlockVisit = std::function<void(const QString& name, const QString& fb_type)>;

void visit_condition_blocks(const Value& node, const std::optional<Dict>& exclude, const BlockVisit& visit)
{
    // Excluding a group leaves out everything below it as well, because the walk stops here.
    if (!node.is_dict() || (exclude && node.as_dict().same_object(*exclude)))
        return;
    const QString type = node_type(node);
    if (type == u"contact") {
        const QString op = str(node, u"op", u"XIC"_s);
        // The edge is passed on as its block type, so a rising and a falling contact sharing one
        // instance name count as different blocks.
        if (op == u"OSR" || op == u"OSF")
            visit(str(node, u"instance").trimmed(), op == u"OSR" ? u"R_TRIG"_s : u"F_TRIG"_s);
    } else if (type == u"series" || type == u"parallel") {
        for (const Value& child : node_items(node))
            visit_condition_blocks(child, exclude, visit);
    }
}

void visit_blocks(const Value& routine, const std::optional<Dict>& exclude, const BlockVisit& visit_instance,
                  const BlockVisit& visit_axis)
{
    for (const Value& rung : routine_rungs(routine)) {
        if (const auto cond = rung_condition(rung))
            visit_condition_blocks(Value(*cond), exclude, visit_instance);
        for (const Value& out : rung_outputs(rung)) {
            // Only the excluded record's own names are left out; the reset condition of an
            // excluded counter is still visited further down, as its edge contacts are blocks in
            // their own right.
            if (out.is_dict() && !(exclude && out.as_dict().same_object(*exclude))) {
                const QString type = node_type(out);
                const QString name = str(out, u"instance").trimmed();
                // The default type matters because name_problem compares types: a timer without
                // fb_type must match one stored as TON.
                if (type == u"timer")
                    visit_instance(name, str(out, u"fb_type", u"TON"_s));
                else if (type == u"counter")
                    visit_instance(name, str(out, u"fb_type", u"CTU"_s));
                else if (type == u"motion")
                    visit_instance(name, str(out, u"fb_type", u"MC_Power"_s));
                // A motion box is reported twice, for its instance and for its axis, so one that
                // uses the same name for both clashes with a new use of that name either way.
                if (type == u"motion")
                    visit_axis(str(out, u"axis_name").trimmed(), QString());
            }
            if (node_type(out) == u"counter" && out.is_dict())
                visit_condition_blocks(out.as_dict().get(u"reset_condition"), exclude, visit_instance);
        }
    }
}

// The first clash of `name`, as "'name' and the instance 'X' ...": `kind`
// is what the user is naming ("instance" or "axis").
QString name_problem(const Value& routine, const QString& name, const QString& fb_type, QStringView kind,
                     const std::optional<Dict>& exclude)
{
    const QString id = codegen::sanitize_instance_name(name);
    const QString choose = u"; choose another "_s + kind.toString() + u" name."_s;
    // The generated name is tested, not the typed one, since that is what stands in the code. This
    // problem is reported ahead of any clash.
    if (codegen::is_reserved_reference(id))
        return u"'"_s + name + u"' is a reserved word of Structured Text"_s + choose;
    QString problem;
    const auto check = [&](QStringView other_kind, const QString& other, const QString& other_type) {
        // The visit cannot be stopped early, so once a problem is set the remaining names are
        // ignored. Boxes without a name cannot clash.
        if (!problem.isEmpty() || other.isEmpty())
            return;
        if (other == name) {
            // One block driven from several places, or one axis on several boxes.
            if (other_kind == kind && other_type == fb_type)
                return;
            problem = u"'"_s + name + u"' already names "_s +
                      (other_kind == u"axis" ? u"an axis"_s : u"a "_s + other_type) + u" in this routine"_s + choose;
        } else if (codegen::sanitize_instance_name(other) == id) {
            problem = u"'"_s + name + u"' and the "_s + other_kind.toString() + u" '"_s + other +
                      u"' give the same name in the generated code"_s + choose;
        }
    };
    // visit_blocks does not say which kind a name is, so each callback adds it before calling
    // check.
    visit_blocks(
        routine, exclude, [&](const QString& n, const QString& t) { check(u"instance", n, t); },
        [&](const QString& n, const QString&) { check(u"axis", n, QString()); });
    return problem;
}

}  // namespace

// `name` is compared as passed, while the routine's names are trimmed first, so surrounding blanks
// should be removed by the caller. `fb_type` must be spelled as stored for a shared instance to be
// accepted.
QString instance_name_problem(const Value& routine, const QString& name, const QString& fb_type,
                              const std::optional<Dict>& exclude)
{
    return name_problem(routine, name, fb_type, u"instance", exclude);
}

QString axis_name_problem(const Value& routine, const QString& name, const std::optional<Dict>& exclude)
{
    return name_problem(routine, name, QString(), u"axis", exclude);
}

}  // namespace hmi::logic::ladder

/*
 * Keeps a Logic Editor routine in step with a ladder routine by generating Structured Text from
 * the rungs and storing it, with its variable bindings, in a linked record. sync() drives the
 * work: it adds the axis type if motion instructions need it, generates the text, finds or creates
 * the linked record, writes to it and returns a status line with flags. The two are tied by the
 * ladder's linked_routine_id, which is matched against routine_id in the shared routine list.
 * Records are edited in place, so names have to be read before a step that may rename them.
 */
#include "features/ladder/core/ladder_sync.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/codegen/ladder_codegen.h"
#include "logic/codegen/st_names.h"
#include "logic/ladder/routine_queries.h"
#include "logic/st/parser.h"
#include "logic/stdlib/motion.h"
#include "project/list_ids.h"
#include "project/system_routines.h"

#include <QSet>

namespace hmi {

namespace {

using namespace Qt::Literals::StringLiterals;

// An absent, non-list or empty "rungs" all count as no rungs. sync() uses this to tell an emptied
// ladder from one whose rungs could not be generated.
bool has_rungs(const Dict& routine)
{
    const Value* rungs = routine.find(u"rungs");
    return rungs && rungs->is_list() && !rungs->as_list().empty();
}

// The names the routine reads or drives that no tag of `tags` has, in
// order of first use.
QStringList missing_tags(const Dict& routine, const List& tags)
{
    const QSet<QString> known = logic::ladder::known_tag_names(tags);
    QStringList missing;
    for (const QString& name : logic::codegen::collect(routine).tag_names)
        if (!known.contains(name))
            missing << name;
    return missing;
}

QString missing_tags_status(const QString& routine_name, const QStringList& missing)
{
    constexpr qsizetype kNamed = 5;
    QString names = QStringList(missing.mid(0, kNamed)).join(u", "_s);
    // With 7 missing names the text lists the first five and ends in "(2 more)"; with five or
    // fewer there is no ending.
    if (missing.size() > kNamed)
        names += u", … ("_s + QString::number(missing.size() - kNamed) + u" more)"_s;
    return u"⚠ Synced to Logic Editor routine \""_s + routine_name + u"\", but "_s +
           (missing.size() == 1 ? u"1 tag does not exist"_s
                                : QString::number(missing.size()) + u" tags do not exist"_s) +
           u" in the project: "_s + names;
}

}  // namespace

LadderSync::LadderSync(Dict routine, List logic_routines, List logic_udt_defs, TagSource tag_source,
                       MainCallEditor main_calls)
    : routine_(std::move(routine)),
      logic_routines_(std::move(logic_routines)),
      logic_udt_defs_(std::move(logic_udt_defs)),
      tag_source_(std::move(tag_source)),
      main_calls_(std::move(main_calls))
{
}

// A link whose record is gone gives the same empty result as no link, so the next successful
// sync() makes a new routine and replaces the old id.
std::optional<Dict> LadderSync::linked_routine() const
{
    const Value* id = routine_.find(u"linked_routine_id");
    if (!id || id->is_null())
        return std::nullopt;
    for (const Value& r : logic_routines_)
        if (r.is_dict() && r.as_dict().get(u"routine_id") == *id)
            return r.as_dict();
    return std::nullopt;
}

QString LadderSync::linked_name(const std::optional<Dict>& linked) const
{
    const QString name = str(Value(routine_), u"name");
    const QString base = logic::codegen::sanitize_name(name.isEmpty() ? u"Ladder"_s : name);
    QSet<QString> taken;
    // The linked routine itself is left out by object identity, not by name. Otherwise its own
    // name would count as taken, and a repeated sync would rename it. If another routine holds the
    // base "Pump", the result is "Pump_2".
    for (const Value& r : logic_routines_)
        if (r.is_dict() && !(linked && r.as_dict().same_object(*linked)))
            taken.insert(str(r, u"name"));
    QString candidate = base;
    for (int i = 2; taken.contains(candidate); ++i)
        candidate = base + u'_' + QString::number(i);
    return candidate;
}

Dict LadderSync::find_or_create_linked_routine()
{
    if (std::optional<Dict> linked = linked_routine()) {
        const QString old_name = str(Value(*linked), u"name");
        const QString name = linked_name(linked);
        if (old_name != name) {
            linked->set(u"name"_s, Value(name));
            // Main keeps reaching the routine under its new name.
            if (!old_name.isEmpty())
                run_main_call_edit(main_calls_, logic_routines_, {old_name, name});
        }
        return *linked;
    }
    const std::int64_t id = lowest_free_id(logic_routines_, u"routine_id");
    // Both this flag and the name are worked out before the append: afterwards the list is never
    // empty, and the new entry's own name would count as taken. Only a routine created in an empty
    // list becomes main.
    const bool first = logic_routines_.empty();
    const QString name = linked_name(std::nullopt);
    Dict entry{{u"routine_id"_s, Value(id)}, {u"name"_s, Value(name)},     {u"is_main"_s, Value(first)},
               {u"enabled"_s, Value(true)},  {u"source"_s, Value(QString())}, {u"var_bindings"_s, Value(Dict())}};
    logic_routines_.append(Value(entry));
    // Storing the id lets the next sync() find this entry instead of adding another.
    routine_.set(u"linked_routine_id"_s, Value(id));
    run_main_call_edit(main_calls_, logic_routines_, {name, std::nullopt, true});
    return entry;
}

// The type is recognised by the name its source declares, in any case, not by the record's "name"
// field. Once such a type is there, later calls add nothing.
void LadderSync::find_or_create_axis_udt()
{
    for (const Value& u : logic_udt_defs_) {
        try {
            if (logic::parse_udt(str(u, u"source")).name.toUpper() == u"AXIS_REF")
                return;
        } catch (const logic::ParseError&) {
            // A broken type declares nothing.
        }
    }
    logic_udt_defs_.append(Value(Dict{{u"udt_id"_s, Value(lowest_free_id(logic_udt_defs_, u"udt_id"))},
                                      {u"name"_s, Value(u"AXIS_REF"_s)},
                                      {u"source"_s, Value(logic::stdlib::axis_ref_udt_source())}}));
}

// `linked` is a handle taken by value; setting its keys changes the record in the routine list.
void LadderSync::write(Dict linked, const QString& source, const Dict& bindings)
{
    linked.set(u"source"_s, Value(source));
    linked.set(u"var_bindings"_s, Value(bindings));
}

LadderSyncOutcome LadderSync::sync()
{
    // This comes before generation, so the axis type is added even when generation then fails.
    if (logic::codegen::uses_motion_instructions(routine_))
        find_or_create_axis_udt();
    const List tags = tag_source_ ? tag_source_() : List();

    logic::codegen::GeneratedRoutine generated;
    try {
        generated = logic::codegen::generate_routine(routine_, logic::codegen::known_tags_from(tags));
    } catch (const std::exception& e) {
        // When rungs exist but generation fails, the linked routine keeps its last written source,
        // and the outcome says nothing was written.
        LadderSyncOutcome out{u"\u26a0 "_s + QString::fromUtf8(e.what()), false, false};
        // The last rung went: the routine must stop driving what its rungs
        // drove, so it is written empty rather than kept running.
        // Written only when it is not empty already: opening a ladder with
        // no rungs leaves the project as it was.
        if (!has_rungs(routine_)) {
            // An empty ladder that was never linked gets no routine; only an existing one is
            // emptied.
            if (const std::optional<Dict> before = linked_routine()) {
                // The old name is copied first because find_or_create_linked_routine() may rename
                // this same record, and the comparison below must notice that.
                const QString old_name = str(Value(*before), u"name");
                const Dict linked = find_or_create_linked_routine();
                const QString empty = logic::codegen::empty_routine_st(routine_);
                const Value* bindings = linked.find(u"var_bindings");
                if (str(Value(linked), u"name") != old_name || str(Value(linked), u"source") != empty ||
                    !bindings || *bindings != Value(Dict())) {
                    write(linked, empty, Dict());
                    out.wrote = true;
                }
            }
        }
        return out;
    }

    std::optional<QString> parse_error;
    try {
        // A parse error does not stop the write: the generated source is still stored, and the
        // outcome carries the message with its line number.
        logic::parse_routine(generated.source);
    } catch (const logic::ParseError& e) {
        parse_error = e.message() + u" (line "_s + QString::number(e.line()) + u')';
    }
    const Dict linked = find_or_create_linked_routine();
    write(linked, generated.source, generated.var_bindings);
    if (parse_error)
        return {u"\u26a0 Generated ST has an error: "_s + *parse_error, false, true};
    // Without a tag list there is nothing to judge the names by.
    if (tag_source_)
        if (const QStringList missing = missing_tags(routine_, tags); !missing.isEmpty())
            return {missing_tags_status(str(Value(linked), u"name"), missing), false, true};
    return {u"\u2713 Synced automatically to Logic Editor routine \""_s + str(Value(linked), u"name") +
                u"\" \u2014 runs on the scan engine."_s,
            true, true};
}

// Shows the source as last stored and generates nothing, so ladder edits appear only after a
// sync(). A link to a vanished routine reads as not yet generated.
GeneratedStView LadderSync::generated_view() const
{
    GeneratedStView view;
    if (const std::optional<Dict> linked = linked_routine()) {
        view.name = str(Value(*linked), u"name");
        view.text = py_strip(str(Value(*linked), u"source"));
    } else {
        view.name = str(Value(routine_), u"name") + u" (not yet generated)"_s;
    }
    return view;
}

}  // namespace hmi

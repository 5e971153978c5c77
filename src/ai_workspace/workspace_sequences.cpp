// Sequence Designer sequences: built from brief-style steps by the brief
// importer's sequence builder, so a sequence the agent makes has the form of
// one made from the brief, then written with its tags, group types, routine
// and the shared "Seq_Outputs" routine that turns step flags into SEQ_OUT
// requests. A sequence lands only when the whole logic still compiles.
#include "ai_workspace/workspace.h"

#include "ai_workspace/write_guard.h"
#include "brief_import/brief_context.h"
#include "brief_import/brief_values.h"
#include "brief_import/build_sequences.h"
#include "brief_import/condition_parser.h"
#include "brief_import/records.h"
#include "brief_import/sequence_builder.h"
#include "brief_import/sequence_outputs.h"
#include "brief_import/tag_list.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/sequence_step_tags.h"
#include "logic/codegen/st_names.h"
#include "project/system_routines.h"
#include "project/tag_database.h"

#include <QRegularExpression>

#include <algorithm>

namespace hmi::ai_workspace {

namespace {

QString group_of(const QString& tag)
{
    const qsizetype dot = tag.indexOf(u'.');
    return dot < 0 ? tag : tag.left(dot);
}

void sort_texts(QStringList& names)
{
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
}

// The first routine of that id or name, or null.
Value routine_where(const List& routines, const std::function<bool(const Value&)>& match)
{
    for (const Value& r : routines) {
        if (match(r))
            return r;
    }
    return Value();
}

QString first_existing(const List& routines, std::initializer_list<const char16_t*> names)
{
    for (const char16_t* name : names) {
        const QString n = QString::fromUtf16(name);
        if (routine_where(routines, [&](const Value& r) { return str(r, u"name") == n; }).is_dict())
            return n;
    }
    return QString();
}

const QString NOT_COMPILED = QStringLiteral("The generated logic does not compile (nothing saved): ");

}  // namespace

std::optional<QString> Workspace::sequence_group_problem(const QString& tag) const
{
    const QStringView declared = declared_tag_name(tag);
    for (const Value& s : list_of(p, u"sequences")) {
        const QString sname = str(s, u"name");
        for (const QString& g : brief::sequence_tag_groups(sname)) {
            if (declared.compare(g, Qt::CaseInsensitive) == 0)
                return QStringLiteral("Tag ") + tag + QStringLiteral(" would stand in tag group ") + g
                       + QStringLiteral(" of sequence ") + sname
                       + QStringLiteral(", which holds only the sequence's own tags (nothing saved) -- give the "
                                        "tag another name.");
        }
    }
    return std::nullopt;
}

namespace {

// Whether the tag is one a build of sequence `sname` makes: the name of one
// of its status tags, its step flags or its steps' tags, with the type the
// build gives it. Any other tag in the sequence's groups is a user's, which
// a rebuild must not take over (bind a step flag to, declare in a group
// type, read as a step).
bool made_by_sequence(const Value& tag, const QString& sname)
{
    if (!str(tag, u"device_id").isEmpty())
        return false;
    const QString name = str(tag, u"name");
    const QString type = str(tag, u"data_type").toUpper();
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0)
        return false;
    const QString group = name.left(dot);
    const QString member = name.mid(dot + 1);
    // A member the build names: a step name or a status member, one word.
    if (!brief::ident_ok(member))
        return false;
    if (group == sname) {
        static const QList<std::pair<QString, QString>> status{
            {QStringLiteral("Step"), QStringLiteral("DINT")},
            {QStringLiteral("Desc"), QStringLiteral("STRING")},
            {QStringLiteral("Alarm_ID"), QStringLiteral("DINT")}};
        return status.contains(std::pair<QString, QString>(member, type));
    }
    if (group == sname + QStringLiteral("_STEP"))
        return type == u"BOOL";
    const QString segment = logic::codegen::step_tag_segment(sname);
    for (const logic::codegen::StepTagGroup& g : logic::codegen::STEP_TAG_GROUPS) {
        if (group == segment + g.suffix)
            return type == g.data_type;
    }
    return false;
}

}  // namespace

void Workspace::sync_sequence_udts(const QString& sname, const QSet<QString>& touched)
{
    if (touched.isEmpty())
        return;
    const List tag_list = required_key(p, u"tags").as_list();
    const auto type_for = [&](const QString& g) {
        const QString dotted = g + u'.';
        for (const Value& t : tag_list) {
            if (str(t, u"name").startsWith(dotted) && !str(t, u"udt_type").isEmpty())
                return str(t, u"udt_type");
        }
        if (g == sname)
            return QStringLiteral("SEQ_STATUS_UDT");
        if (g == sname + QStringLiteral("_STEP"))
            return g + QStringLiteral("_UDT");
        if (g.endsWith(u"_Settings_Min") || g.endsWith(u"_Settings_Max") || g.endsWith(u"_Report_Values"))
            return sname + QStringLiteral("_STEP_REAL_UDT");
        return sname + QStringLiteral("_STEP_DINT_UDT");
    };
    // Sorted, so that new definitions get their ids in a fixed order.
    QStringList groups_sorted(touched.begin(), touched.end());
    sort_texts(groups_sorted);
    Dict type_of;
    for (const QString& g : groups_sorted)
        type_of.set(g, type_for(g));

    for (const auto& [g, type] : type_of) {
        const QString dotted = g + u'.';
        for (const Value& t : tag_list) {
            if (!str(t, u"name").startsWith(dotted) || !str(t, u"device_id").isEmpty())
                continue;
            Dict rec = t.as_dict();
            rec.set(QStringLiteral("plc_address"), str(t, u"name"));
            rec.set(QStringLiteral("udt_type"), type);
            rec.set(QStringLiteral("udt_instance"), g);
            rec.set(QStringLiteral("udt_base_address"), g);
        }
    }
    QStringList written;
    for (const auto& [g, type_value] : type_of) {
        const QString type = type_value.as_string();
        if (written.contains(type))
            continue;
        written.append(type);
        write_group_type(type, g);
    }
}

QStringList Workspace::apply_sequence(const brief::SeqBuild& b, const Value& old)
{
    Dict seq = b.sequence;
    const QString sname = str(seq, u"name");

    // 1. The tags the sequence uses.
    List tag_list = required_key(p, u"tags").as_list();
    Dict existing = tags();
    QSet<QString> touched;
    for (const brief::TagRow& row : b.tags) {
        const Value* have = existing.find(row.name);
        if (!have) {
            Dict rec{{QStringLiteral("name"), row.name},
                     {QStringLiteral("data_type"), row.data_type},
                     {QStringLiteral("description"), row.description},
                     {QStringLiteral("plc_address"), row.name},
                     {QStringLiteral("array_dim"), 1},
                     {QStringLiteral("initial_value"),
                      row.initial_value ? QString::number(*row.initial_value) : QString()},
                     // Written false as well as true, as add_tags writes it.
                     {QStringLiteral("retentive"), row.retentive}};
            tag_list.append(rec);
            existing.set(row.name, rec);
            touched.insert(group_of(row.name));
        } else if (row.initial_value && row.name.contains(u"_Settings_Time")) {
            have->as_dict().set(QStringLiteral("initial_value"), QString::number(*row.initial_value));
        }
    }

    // 2. Their group types.
    sync_sequence_udts(sname, touched);

    // 3. The sequence's routine, wired before Seq_Outputs (or Alarms, or
    // Output_Program) when it is new.
    const logic::codegen::KnownTags known = logic::codegen::known_tags_from(tag_list);
    const logic::codegen::GeneratedRoutine code = brief::sequence_routine(seq, known);
    List routines = required_key(p, u"logic_routines").as_list();
    const std::int64_t linked = old.is_dict() ? integer(old, u"linked_routine_id") : 0;
    Value routine_rec = linked ? routine_where(routines, [&](const Value& r) {
        return integer(r, u"routine_id") == linked;
    })
                               : Value();
    std::int64_t routine_id = 0;
    if (routine_rec.is_dict()) {
        routine_rec.as_dict().set(QStringLiteral("source"), code.source);
        routine_rec.as_dict().set(QStringLiteral("var_bindings"), code.var_bindings);
        routine_id = integer(routine_rec, u"routine_id");
    } else {
        routine_id = next_id(routines, u"routine_id");
        routines.append(brief::routine(routine_id, sname, code.source, code.var_bindings));
        add_call(sname, first_existing(routines, {u"Seq_Outputs", u"Alarms", u"Output_Program"}));
    }
    seq.set(QStringLiteral("linked_routine_id"), Value(routine_id));

    // 4. The record, in the place of the one it replaces.
    List sequences = required_key(p, u"sequences").as_list();
    bool placed = false;
    if (old.is_dict()) {
        for (qsizetype i = 0; i < sequences.size(); ++i) {
            if (sequences[i].is_dict() && sequences[i].as_dict().same_object(old.as_dict())) {
                sequences[i] = seq;
                placed = true;
                break;
            }
        }
    }
    if (!placed)
        sequences.append(seq);

    // 5. Seq_Outputs: each requested SEQ_OUT member is the OR of the step
    // flags that request it, over every sequence of the project.
    const Dict req = brief::seq_output_requests(sequences);
    QStringList warnings;
    if (!req.empty()) {
        const Dict group_map = groups();
        const Dict types = udt_types();
        QStringList flag_groups;
        for (const auto& [member, flags] : req) {
            for (const Value& f : flags.as_list()) {
                const QString g = group_of(f.as_string());
                if (!flag_groups.contains(g))
                    flag_groups.append(g);
            }
        }
        sort_texts(flag_groups);
        const QStringList declared = QStringList(flag_groups) << QStringLiteral("SEQ_OUT");
        // Seq_Outputs declares each group as one variable of its type; a
        // group without one cannot be declared, so the write is refused
        // before a routine that cannot be bound lands.
        for (const QString& g : declared) {
            if (str(types, g).isEmpty())
                throw ToolError(QStringLiteral("Tag group ") + g
                                + QStringLiteral(" has no group type, so Seq_Outputs cannot declare it (nothing "
                                                 "saved). Add the group's tags (add_tags) first."));
        }
        QStringList lines{QStringLiteral("VAR_INPUT")};
        for (const QString& g : flag_groups)
            lines.append(QStringLiteral("    ") + g + QStringLiteral(" : ") + str(types, g) + u';');
        lines << QStringLiteral("END_VAR") << QStringLiteral("VAR_IN_OUT")
              << QStringLiteral("    SEQ_OUT : ") + str(types, u"SEQ_OUT") + u';' << QStringLiteral("END_VAR")
              << QString();
        const QString source = lines.join(u'\n') + u'\n' + brief::seq_outputs_body(req);
        Dict bindings;
        for (const QString& g : declared) {
            for (const Value& m : list_of(group_map, g)) {
                const QString path = g + u'.' + m.as_list()[0].as_string();
                bindings.set(path, path);
            }
        }
        Value shared = routine_where(routines, [](const Value& r) { return str(r, u"name") == u"Seq_Outputs"; });
        if (shared.is_dict()) {
            shared.as_dict().set(QStringLiteral("source"), source);
            shared.as_dict().set(QStringLiteral("var_bindings"), bindings);
        } else {
            routines.append(brief::routine(next_id(routines, u"routine_id"), QStringLiteral("Seq_Outputs"), source,
                                           bindings));
            add_call(QStringLiteral("Seq_Outputs"), first_existing(routines, {u"Alarms", u"Output_Program"}));
        }

        // 6. Other routines that still assign a member Seq_Outputs now owns.
        static const QRegularExpression assigns =
            py_regex(QStringLiteral("^\\s*SEQ_OUT\\.(\\w+)\\s*:="), QRegularExpression::MultilineOption);
        for (const Value& r : routines) {
            if (str(r, u"name") == u"Seq_Outputs")
                continue;
            QStringList owned;
            auto it = assigns.globalMatch(str(r, u"source"));
            while (it.hasNext()) {
                const QString member = it.next().captured(1);
                if (req.contains(member) && !owned.contains(member))
                    owned.append(member);
            }
            if (owned.isEmpty())
                continue;
            sort_texts(owned);
            warnings.append(QStringLiteral("Routine ") + str(r, u"name") + QStringLiteral(" also writes SEQ_OUT.")
                            + owned.join(QStringLiteral(", SEQ_OUT."))
                            + QStringLiteral(" -- Seq_Outputs owns them now; remove those lines."));
        }
    }

    // 7. A step timeout only sets the alarm id; say so unless an alarm tag
    // mirrors it.
    if (b.has_timeouts) {
        const QString alarm = QStringLiteral("ALARMS.") + sname + QStringLiteral("_Step_Timeout");
        bool mirrored = false;
        for (const Value& t : tag_list)
            mirrored = mirrored || str(t, u"name").startsWith(alarm);
        if (!mirrored)
            warnings.append(QStringLiteral("Step timeouts set ") + sname
                            + QStringLiteral(".Alarm_ID (step number); no ALARMS tag mirrors it yet -- raise one from ")
                            + sname + QStringLiteral(".Alarm_ID <> 0 in your routine if the operator must see it."));
    }
    return warnings;
}

Dict Workspace::set_sequence(const QString& name, const Value& steps, const QString& start_condition)
{
    if (!steps.is_list() || steps.as_list().empty())
        throw ToolError(QStringLiteral(
            "steps: give at least one step {name, actions, transition, time_s, timeout_s, on_timeout}."));
    Dict extra;
    for (const Value& t : list_of(p, u"tags"))
        extra.set(str(t, u"name"), str(t, u"data_type"));
    const brief::TagContext ctx = brief::build_context(brief, extra);

    std::optional<brief::Result> ready;
    const QString start_text = py_strip(str(dict_of(brief, u"control"), u"start_conditions"));
    if (!start_text.isEmpty())
        ready = brief::parse_condition(start_text, ctx);
    // STATUS.Ready is computed by Permissives later in the scan than a
    // sequence reads it, so the builder inlines the expression instead; with
    // no Permissives routine the tag itself is all there is.
    if (ready && ready->ok
        && !routine_where(list_of(p, u"logic_routines"), [](const Value& r) {
                return str(r, u"name") == u"Permissives";
            }).is_dict())
        ready.reset();

    // The whole project, so that a refusal leaves it exactly as it was (a
    // sequences list this call adds included).
    QStringList members = WriteGuard::all_members(*this);
    if (!members.contains(u"sequences"))
        members.append(QStringLiteral("sequences"));
    WriteGuard guard(*this, members);
    if (!p.get(u"sequences").is_list())
        p.set(QStringLiteral("sequences"), List());
    const List sequences = p.get(u"sequences").as_list();

    const QString sname = brief::sequence_name(Dict{{QStringLiteral("name"), name}}, 1);
    const Value old = routine_where(sequences, [&](const Value& s) { return str(s, u"name") == sname; });
    // A sequence's routine bears its name, and ST names ignore case: a name
    // that a routine of the project or of every build has already would put
    // a second routine of that name in the project (a second Main that Main
    // calls, an Alarms whose CALL no longer reaches the user's logic). Its
    // tags form the group of its name: a group of the user's tags would take
    // them in, its members (Tank.Step) then read as the sequence's own, and
    // so would its other groups (Tank_STEP, Tank_Settings_Time...); a plain
    // tag of one of these names would stand beside the group.
    const std::int64_t own = old.is_dict() ? integer(old, u"linked_routine_id") : 0;
    const List tag_list = list_of(p, u"tags");
    const QStringList seq_groups = brief::sequence_tag_groups(sname);
    const Dict prefixes = device_prefixes();
    const bool taken = brief::is_fixed_build_name(sname)
                       || routine_where(list_of(p, u"logic_routines"), [&](const Value& r) {
                              return str(r, u"name").compare(sname, Qt::CaseInsensitive) == 0
                                     && !(own && integer(r, u"routine_id") == own);
                          }).is_dict()
                       || std::any_of(tag_list.begin(), tag_list.end(), [&](const Value& t) {
                              const QString name = str(t, u"name");
                              const QStringView declared = declared_tag_name(name);
                              // A sequence replaced here owns the tags its
                              // builds made, and only those.
                              return seq_groups.contains(declared, Qt::CaseInsensitive)
                                     && !(old.is_dict() && made_by_sequence(t, sname));
                          })
                       // A device's tags form the group of its prefix, made
                       // or not yet.
                       || std::any_of(prefixes.begin(), prefixes.end(), [&](const auto& entry) {
                              return seq_groups.contains(entry.first, Qt::CaseInsensitive);
                          });
    // Its groups are named after it: a group no tag may have (If, a keyword)
    // is refused with the tag dialog's reason.
    if (const std::optional<QString> refused = brief::refused_tag_group(sname))
        throw ToolError(QStringLiteral("Sequence ") + sname + QStringLiteral(" would name its tags ") + *refused
                        + QStringLiteral(" (nothing saved) -- give the sequence another name."));
    if (taken)
        throw ToolError(QStringLiteral("Sequence ") + sname
                        + QStringLiteral(" is named like a routine or tag group of the project (nothing saved) -- "
                                         "give the sequence another name."));
    const std::int64_t seq_id = old.is_dict() ? integer(old, u"sequence_id") : next_id(sequences, u"sequence_id");
    const Dict item{{QStringLiteral("name"), name},
                    {QStringLiteral("start_condition"), start_condition},
                    {QStringLiteral("steps"), steps}};
    brief::SeqBuild b;
    try {
        b = brief::build_sequence(item, seq_id, ctx, ready ? &*ready : nullptr);
    } catch (const brief::BriefValueError& e) {
        throw ToolError(QString::fromUtf8(e.what()));
    }
    if (!b.todo.isEmpty())
        throw ToolError(QStringLiteral("Not built -- write these with known tag names: ")
                        + b.todo.join(QStringLiteral(" | ")));
    // Two steps of one name would share their step flag and settings tags.
    if (const QString repeated = brief::repeated_step(item); !repeated.isEmpty())
        throw ToolError(QStringLiteral("Not built -- sequence ") + sname + QStringLiteral(": ") + repeated
                        + QStringLiteral("; give each step its own name."));

    QStringList notes = b.created;
    try {
        notes += apply_sequence(b, old);
    } catch (const logic::codegen::CodegenError& e) {
        throw ToolError(NOT_COMPILED + QString::fromUtf8(e.what()));
    }
    const QStringList errs = compile_errors();
    if (!errs.isEmpty())
        throw ToolError(NOT_COMPILED + errs.mid(0, 4).join(QStringLiteral(" | ")));

    List step_texts;
    Dict outputs_on;
    for (const Value& s : list_of(b.sequence, u"steps")) {
        const QString text = QString::number(integer(s, u"step_number")) + u' ' + str(s, u"name");
        step_texts.append(text);
        const List outs = list_of(s, u"seq_outputs");
        if (!outs.empty())
            outputs_on.set(text, outs.deep_copy());
    }
    guard.commit((old.is_dict() ? QStringLiteral("replaced") : QStringLiteral("created"))
                 + QStringLiteral(" Sequence Designer sequence ") + sname + QStringLiteral(" (")
                 + QString::number(step_texts.size()) + QStringLiteral(" steps)"));
    List note_list;
    for (const QString& n : notes)
        note_list.append(n);
    return Dict{{QStringLiteral("sequence"), sname},
                {QStringLiteral("steps"), step_texts},
                {QStringLiteral("outputs_on"), outputs_on},
                {QStringLiteral("notes"), note_list}};
}

QString Workspace::delete_sequence(const QString& name)
{
    if (sequences_in_designer())
        throw ToolError(QStringLiteral("The brief says sequences are built in the Sequence Designer: keep it and "
                                       "change it with set_sequence (steps, conditions and actions in tag-name "
                                       "syntax)."));
    const List sequences = list_of(p, u"sequences");
    const Value found = routine_where(sequences, [&](const Value& s) { return str(s, u"name") == name; });
    if (!found.is_dict())
        throw ToolError(QStringLiteral("No sequence ") + name + u'.');

    // Main is edited in place below, so the routines before are a deep copy.
    const List old_routines = list_of(p, u"logic_routines").deep_copy();
    WriteGuard guard(*this, {QStringLiteral("sequences"), QStringLiteral("logic_routines")});
    List kept;
    for (const Value& s : sequences) {
        if (!(s.is_dict() && s.as_dict().same_object(found.as_dict())))
            kept.append(s);
    }
    p.set(QStringLiteral("sequences"), kept);
    const Value* linked = found.as_dict().find(u"linked_routine_id");
    QStringList removed;
    if (linked && !linked->is_null()) {
        List routines;
        for (const Value& r : list_of(p, u"logic_routines")) {
            if (!r.is_dict() || r.as_dict().get(u"routine_id") != *linked)
                routines.append(r);
            else
                removed.append(str(r, u"name"));
        }
        p.set(QStringLiteral("logic_routines"), routines);
    }
    remove_call(name);
    // Logic that no longer compiles, or that still CALLs a removed routine
    // (the engine loads a CALL of a missing routine; it would do nothing),
    // keeps the sequence.
    QStringList brought = errors_brought(&old_routines, nullptr);
    for (const QString& gone : removed) {
        for (const Value& r : list_of(p, u"logic_routines")) {
            if (source_calls(str(r, u"source"), gone))
                brought.append(str(r, u"name") + QStringLiteral(" still CALLs ") + gone);
        }
    }
    if (!brought.isEmpty())
        throw ToolError(QStringLiteral("Removing sequence ") + name
                        + QStringLiteral(" breaks the logic (not removed): ")
                        + brought.mid(0, 4).join(QStringLiteral(" | ")));
    guard.commit(QStringLiteral("removed Sequence Designer sequence ") + name);
    return QStringLiteral("Removed sequence ") + name + QStringLiteral(" and its routine.");
}

}  // namespace hmi::ai_workspace

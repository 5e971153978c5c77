/*
 * Writes the routines that run the machine: sequences, alarms, outputs, the Main scan, startup and
 * shutdown, plus to-dos for control notes that need manual work. The builders share the
 * BuildState: each adds its routines and appends their names to s.main_calls, which
 * build_scan_routines turns into the CALL lines of Main. The order in build_logic is therefore the
 * order of execution in a scan. Sequence flags, alarm members and output members link the routines
 * through the SEQ_OUT, ALARMS and OUTPUTS structures.
 */
#include "brief_import/build_logic.h"

#include "brief_import/brief_values.h"
#include "brief_import/build_routines.h"
#include "brief_import/condition_parser.h"
#include "brief_import/sequence_builder.h"
#include "brief_import/sequence_outputs.h"
#include "comms/kit/device_tags.h"
#include "core/pycompat.h"
#include "logic/codegen/auto_alarm_codegen.h"
#include "logic/codegen/ladder_codegen.h"
#include "logic/ladder/auto_output.h"

#include <QRegularExpression>

#include <algorithm>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

// XIC is the normally open ladder contact: it passes power while its tag is TRUE.
Dict contact(const QString& tag)
{
    return Dict{{u"type"_s, u"contact"_s}, {u"op"_s, u"XIC"_s}, {u"tag"_s, tag}};
}

// A control note: the control section's text, else the target's, trimmed.
QString note_text(const Value& brief, const QString& key)
{
    const Value c = section(brief, u"control").get(key);
    QString t = c.truthy() ? py_str(c) : QString();
    if (t.isEmpty()) {
        const Value g = section(brief, u"target").get(key);
        t = g.truthy() ? py_str(g) : QString();
    }
    return py_strip(t);
}

}  // namespace

// Generates one routine per sequence, then a single routine that merges the output requests of all
// sequences into SEQ_OUT.
void build_sequence_routines(BuildState& s)
{
    Routines rt = routines_of(s);
    const logic::codegen::KnownTags& known = known_tags(s);
    const logic::codegen::ArrayGroups groups = logic::codegen::array_groups_from_tags(known);
    for (const Value& v : s.sequences) {
        Dict seq = v.as_dict();
        const QString name = seq.get(u"name").to_text();
        const logic::codegen::GeneratedRoutine g = sequence_routine(seq, known, groups);
        // The routine is made with id 0 and its real id is known only from add_raw, which is why
        // the link is written into the sequence afterwards.
        const std::int64_t rid = rt.add_raw(routine(0, name, g.source, g.var_bindings));
        seq.set(u"linked_routine_id"_s, Value(static_cast<long long>(rid)));
        s.main_calls.append(name);
    }

    // Taken over all sequences at once, because several may request the same output. With no
    // requests there is neither a Seq_Outputs routine nor a call to it.
    const Dict requests = seq_output_requests(s.sequences);
    if (requests.empty())
        return;
    // One flag can serve several outputs but may be declared just once, so repeats are dropped.
    // Sorting makes the declarations independent of the order of the requests.
    QStringList flags;
    for (const auto& [member, list] : requests)
        for (const Value& f : list.as_list())
            if (!flags.contains(f.to_text()))
                flags << f.to_text();
    std::sort(flags.begin(), flags.end());
    rt.add(u"Seq_Outputs"_s, seq_outputs_body(requests), decl(s.T, flags, {u"SEQ_OUT"_s}));
    s.main_calls.append(u"Seq_Outputs"_s);
}

// Builds the latching Alarms routine and, when alarms are defined, Auto_Alarms, which derives
// Active_Alarm_ID from the latched members. Auto_Alarms is called second so that it sees the bits
// set in the same scan.
void build_alarm_routines(BuildState& s)
{
    Routines rt = routines_of(s);

    QStringList device_lines;
    std::vector<ScalarDecl> connected;
    // For a prefix that both name helpers leave as "Drive1", this sets ALARMS.Drive1_Comm_Fail
    // while Drive1_Connected is FALSE, and binds that input to the tag Drive1.Connected.
    for (const QString& dev : s.dev_names) {
        const QString p = comms::sanitize_device_prefix(dev);
        const QString var = st_name(p) + u"_Connected"_s;
        device_lines << u"IF NOT "_s + var + u" THEN"_s << u"    ALARMS."_s + keep_name(p) + u"_Comm_Fail := TRUE;"_s
                     << u"END_IF;"_s;
        connected.push_back({var, u"VAR_INPUT"_s, u"BOOL"_s, p + u".Connected"_s});
    }

    QStringList lines;
    QStringList refs;
    for (const AlarmDef& a : s.alarm_defs) {
        // An alarm without a trigger gets no condition here, but it still takes part in the reset
        // and in the status expressions below.
        if (a.trigger.isEmpty())
            continue;
        const std::optional<Result> parsed = parse_condition(a.trigger, s.ctx);
        const Result r = parsed.value_or(Result());
        if (r.ok) {
            ++s.built.alarm_conditions;
            // Only conditions that parsed contribute references, so the routine declares just the
            // tags its code really uses.
            refs << r.refs;
            lines << u"IF "_s + r.resolved + u" THEN"_s << u"    ALARMS."_s + a.member + u" := TRUE;"_s << u"END_IF;"_s;
        } else {
            // The trigger is kept as an ST comment at the place where its condition belongs, and
            // the to-do tells the reader to write it there.
            lines << u"// TODO: '"_s + a.trigger + u"' -> ALARMS."_s + a.member + u" := TRUE;"_s;
            s.todo(u"Alarm ALARMS."_s + a.member + u": add its condition in the Alarms routine -- brief trigger: '"_s
                   + a.trigger + u"'"_s + why(&r) + u'.');
        }
    }
    for (const auto& [seq, member] : s.seq_timeout_alarms)
        lines << u"IF "_s + seq + u".Alarm_ID <> 0 THEN      // a step of "_s + seq + u" timed out"_s
              << u"    ALARMS."_s + member + u" := TRUE;"_s << u"END_IF;"_s;

    // With alarms A1 and A2 and A2 listed in s.no_stop, Any_Alarm becomes ALARMS.A1 OR ALARMS.A2,
    // while Alarm_Stop is ALARMS.A1 alone.
    QStringList resets, any, stop;
    for (const AlarmDef& a : s.alarm_defs) {
        resets << u"    ALARMS."_s + a.member + u" := FALSE;"_s;
        any << u"ALARMS."_s + a.member;
        if (!s.no_stop.contains(a.member))
            stop << u"ALARMS."_s + a.member;
    }
    QStringList inouts{u"ALARMS"_s, u"HMI_CMD"_s, u"STATUS"_s};
    for (const auto& [seq, member] : s.seq_timeout_alarms) {
        // The step's alarm number has to be cleared together with the alarm; left nonzero, it
        // would set the alarm again on the next scan.
        resets << u"    "_s + seq + u".Alarm_ID := 0;"_s;
        inouts << seq;
    }
    RoutineDecls d = decl(s.T, refs, inouts);
    // The Connected inputs are bound to device tags by hand, so they are appended to what decl has
    // worked out from the references.
    d.scalars.insert(d.scalars.end(), connected.begin(), connected.end());
    d.locals = {{u"Al_Reset"_s, u"R_TRIG"_s}};

    // Setting comes before resetting, and the status lines come last so they reflect both. R_TRIG
    // makes a held reset act for one scan, so a cause that persists latches its alarm again on the
    // next scan. FALSE stands in for an empty OR list, which would not be a valid expression.
    const QString body = u"// Alarms latch until RESET.\n"_s + device_lines.join(u'\n') + u'\n' + lines.join(u'\n')
                         + u"\n\nAl_Reset(CLK := HMI_CMD.Reset);\nIF Al_Reset.Q THEN\n"_s + resets.join(u'\n')
                         + u"\nEND_IF;\nSTATUS.Any_Alarm := "_s + (any.isEmpty() ? u"FALSE"_s : any.join(u" OR "_s))
                         + u";\n"_s
                         + u"// alarms that stop the cycle (brief reaction not 'Warning only' / 'Stop at end of cycle')\n"_s
                         + u"STATUS.Alarm_Stop := "_s + (stop.isEmpty() ? u"FALSE"_s : stop.join(u" OR "_s)) + u";\n"_s;
    rt.add(u"Alarms"_s, body, d);
    s.main_calls.append(u"Alarms"_s);

    // The Alarms routine exists even without alarms, so that the two status bits are still
    // written; only the numbering routine is left out.
    if (s.alarm_defs.empty())
        return;
    List alarms;
    for (std::size_t i = 0; i < s.alarm_defs.size(); ++i) {
        const AlarmDef& a = s.alarm_defs[i];
        const List conditions{
            Dict{{u"type"_s, u"BOOL Tag"_s}, {u"value"_s, u"ALARMS."_s + a.member}, {u"onoff"_s, u"ON"_s}}};
        // Ids follow the position in s.alarm_defs, starting at 1 like start_id, so reordering the
        // definitions renumbers the alarms.
        alarms.append(Dict{{u"id"_s, Value(static_cast<long long>(i + 1))},
                           {u"message"_s, a.message},
                           {u"conditions"_s, conditions}});
    }
    const Dict config{{u"name"_s, u"Auto_Alarms"_s},
                      {u"target_tag"_s, u"Active_Alarm_ID"_s},
                      {u"start_id"_s, 1},
                      {u"alarms"_s, alarms}};
    const logic::codegen::GeneratedRoutine g = logic::codegen::generate_auto_alarm_st(config, known_tags(s));
    // The config that produced the code is stored with the routine as its source record.
    rt.add_raw(routine(0, u"Auto_Alarms"_s, g.source, g.var_bindings, false, QString(),
                       Dict{{u"auto_alarm_source"_s, config}}));
    s.main_calls.append(u"Auto_Alarms"_s);
}

void build_output_routines(BuildState& s)
{
    Routines rt = routines_of(s);
    if (!s.DOS.empty()) {
        namespace ld = logic::ladder;
        const QString auto_mode = u"STATUS.Auto_Mode"_s;
        const QString man_mode = u"STATUS.Man_Mode"_s;
        List rungs;
        ld::AutoOutputSource saved;
        saved.name = u"Output_Program"_s;
        // The three empty names and the two mode tags repeat the arguments of
        // build_auto_output_rung below; the two have to agree, or the saved source would describe
        // other rungs than those built.
        saved.system_tags = {QString(), QString(), QString(), auto_mode, man_mode};
        for (const IoPoint& p : s.DOS) {
            // One member name ties the rung together: for "Valve1" the automatic branch needs
            // SEQ_OUT.Valve1, the manual command is MAN_CMD.Valve1 and the coil is OUTPUTS.Valve1.
            const QString out = u"OUTPUTS."_s + p.member;
            const QString man = u"MAN_CMD."_s + p.member;
            // The rung and the saved row each hold their own contact.
            const ld::ExtraInterlocks rung_extras{{u"auto"_s, u"AND"_s, contact(u"SEQ_OUT."_s + p.member)}};
            rungs.append(ld::build_auto_output_rung(QString(), QString(), QString(), auto_mode, man_mode, man, out,
                                                    rung_extras, out));
            saved.rows.push_back({out, man, true, {{u"auto"_s, u"AND"_s, contact(u"SEQ_OUT."_s + p.member)}}});
        }
        Dict ladder{{u"ladder_id"_s, 1},
                    {u"name"_s, u"Output_Program"_s},
                    {u"rungs"_s, rungs},
                    {u"auto_output_source"_s, saved.to_record()}};
        const logic::codegen::GeneratedRoutine g = logic::codegen::generate_routine(ladder, known_tags(s));
        const std::int64_t rid = rt.add_raw(routine(0, u"Output_Program"_s, g.source, g.var_bindings));
        // The ladder is linked after its code is generated, since the routine id exists only once
        // the routine has been added.
        ladder.set(u"linked_routine_id"_s, Value(static_cast<long long>(rid)));
        s.ladders.append(ladder);
        s.main_calls.append(u"Output_Program"_s);
    }

    // Stands outside the digital-output block, so a machine with analog outputs alone still gets
    // its scaling.
    if (!s.scale_out.empty())
        add_scaling_routine(s, rt, u"Analog_Output_Scaling"_s, s.scale_out, s.AOS);
}

// Has to follow the other routine builders: Main is written from s.main_calls as it is now, and a
// name added later would not be called.
void build_scan_routines(BuildState& s)
{
    Routines rt = routines_of(s);
    QString main = u"// Generated from the project brief -- scan order:\n"_s;
    for (const QString& call : s.main_calls)
        main += u"CALL "_s + call + u";\n"_s;
    rt.add(u"Main"_s, main, {}, true);

    RoutineDecls st;
    st.inouts = QStringList{u"STATUS"_s};
    st.scalars = {{u"Screen_No"_s, u"VAR_IN_OUT"_s, u"DINT"_s, u"HMI.Screen_No"_s}};
    rt.add(u"STARTUP"_s,
           u"// Runs once when the Runtime starts: MANUAL, first screen.\n"
           u"Screen_No := 1;\n"
           u"STATUS.Man_Mode := TRUE;\n"
           u"STATUS.Auto_Mode := FALSE;\n"_s,
           st, false, u"startup"_s);

    if (s.DOS.empty())
        return;
    // Written only when there are digital outputs, which build_control_notes relies on when it
    // reports that the shutdown note is fulfilled.
    QString body = u"// Runs once when the Runtime closes: all outputs OFF.\n"_s;
    for (const IoPoint& p : s.DOS)
        body += u"OUTPUTS."_s + p.member + u" := FALSE;\n"_s;
    // The mapping is called after the assignments so that it works on the cleared outputs; called
    // first, it would still see the old values. The check avoids a call to a routine that this
    // build does not have.
    if (s.main_calls.contains(u"IO_Mapping"_s))
        body += u"CALL IO_Mapping;\n"_s;
    RoutineDecls sd;
    sd.outputs = QStringList{u"OUTPUTS"_s};
    rt.add(u"SHUTDOWN"_s, body, sd, false, u"shutdown"_s);
}

void build_control_notes(BuildState& s, const Value& brief)
{
    // The words must come in this order: "Switch all outputs OFF" matches, while "Turn off all
    // outputs" does not and becomes an ordinary to-do.
    static const QRegularExpression all_off = py_regex(u"\\ball\\b.*\\boutputs?\\b.*\\boff\\b"_s,
                                                       QRegularExpression::CaseInsensitiveOption);
    for (const QString& key : {u"startup"_s, u"shutdown"_s, u"interlocks"_s, u"estop"_s, u"reset_homing"_s,
                              u"counters"_s, u"start_conditions"_s}) {
        const QString t = note_text(brief, key);
        if (key == u"shutdown" && !s.DOS.empty() && all_off.match(t).hasMatch()) {
            s.report.created.append(u"SHUTDOWN switches all outputs OFF (brief: shutdown)"_s);
            continue;
        }
        // This note becomes a to-do only when the build could not write STATUS.Ready from it; the
        // reason is taken from s.rdy when that holds a result.
        if (key == u"start_conditions") {
            if (!t.isEmpty() && !s.built.ready)
                s.todo(u"Conditions to start an AUTO cycle (brief): '"_s + t + u"' is not written with tag names"_s
                       + why(s.rdy ? &*s.rdy : nullptr)
                       + u" -- STATUS.Ready is always TRUE until you set it in the Permissives routine."_s);
            continue;
        }
        if (t.isEmpty())
            continue;
        QString label = key;
        label.replace(u'_', u' ');
        // Turns the key into a sentence start: "reset_homing" becomes "Reset homing".
        label = label.left(1).toUpper() + label.mid(1).toLower();
        s.todo(label + u" (brief): '"_s + t + u"' -- implement in the logic."_s);
    }
    // A reminder on top of the to-do from the loop. It looks at the control section alone, so an
    // E-stop note given just under target yields the loop's to-do without it.
    const Value estop = section(brief, u"control").get(u"estop");
    if (estop.truthy() && !py_strip(py_str(estop)).isEmpty())
        s.todo(u"E-stop must be hard-wired; the HMI only reports it."_s);
}

void build_logic(BuildState& s, const Value& brief)
{
    // Sequences come before outputs so that a step's request reaches its output in the same scan,
    // and the scan routines follow once the call list is complete.
    build_sequence_routines(s);
    build_alarm_routines(s);
    build_output_routines(s);
    build_scan_routines(s);
    build_control_notes(s, brief);
}

}  // namespace hmi::brief

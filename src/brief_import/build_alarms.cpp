/*
 * Builds the alarm list and the actuator records from the brief and creates the ALARMS tags. The
 * steps share one BuildState: build_brief_alarms and build_actuators append to s.alarm_defs under
 * members that alarm_member reserves in s.used, then build_alarm_tags appends the device alarms
 * and turns the list into tags. That step must run last and with s.dev_names filled, since it tags
 * what the list holds at that moment. Unresolved cells become to-dos, while an unusable timeout or
 * a clashing device tag throws.
 */
#include "brief_import/build_alarms.h"

#include "brief_import/brief_values.h"
#include "brief_import/condition_parser.h"
#include "brief_import/sequence_builder.h"
#include "comms/kit/device_tags.h"
#include "core/pycompat.h"

#include <QHash>

#include <cmath>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

// The message of a brief alarm: its message, else its trigger, trimmed.
QString alarm_message(const Dict& item)
{
    // The choice is made on the untrimmed text, so a message of blanks still wins over the
    // trigger; it trims to empty and build_brief_alarms skips the row.
    QString said = raw_text(item, u"message");
    if (said.isEmpty())
        said = raw_text(item, u"trigger");
    return py_strip(said);
}

// A movement timeout in whole milliseconds, the fraction dropped toward
// zero (1.001 s is 1000 ms); 0 when not given.
std::int64_t timeout_ms(const Dict& item, const QString& name)
{
    const Value v = item.get(u"timeout_s");
    if (!v.truthy())
        return 0;
    // Stays empty for a list, an object or a text that does not parse, which the check below turns
    // into an error. A plain true counts as 1 second.
    std::optional<double> seconds;
    if (v.is_string()) {
        const QString t = py_strip(v.as_string());
        if (t.isEmpty())
            return 0;
        seconds = parse_py_float(t);
    } else if (v.is_number() || v.is_bool()) {
        seconds = v.to_double();
    }
    if (!seconds || !std::isfinite(*seconds * 1000.0))
        throw BriefValueError(u"Actuator "_s + name + u": timeout_s "_s + py_repr(v) + u" is no number of seconds"_s);
    return static_cast<std::int64_t>(std::trunc(*seconds * 1000.0));
}

// The tag of one actuator cell, or "" with a to-do.
QString actuator_cell(BuildState& s, const Dict& item, const QString& name, const QString& side, QChar want)
{
    const QString key = (want == u'O' ? u"out_"_s : u"fb_"_s) + side.toLower();
    const TagContext::IoRef ref = s.ctx.io_tag(text(item, key), want);
    if (ref.problem)
        s.todo(u"Actuator "_s + name + u": "_s + *ref.problem + u" -- fix the "_s
               + (want == u'O' ? u"Output"_s : u"Feedback"_s) + u' ' + side + u" cell in the brief's Actuators table."_s);
    return ref.tag;
}

// The part after the first dot: "DO.Clamp" gives "Clamp". Without a dot indexOf returns -1, so the
// whole text is kept.
QString member_of(const QString& full_tag)
{
    return full_tag.mid(full_tag.indexOf(u'.') + 1);
}

}  // namespace

QString alarm_member(BuildState& s, const QString& text)
{
    QString m = member(text, u"Title_Snake"_s, 32);
    // The suffix is added after the cut to 32, so a member can be longer than that. Three alarms
    // that all give Low_Pressure become Low_Pressure, Low_Pressure_2 and Low_Pressure_2_2.
    while (s.used.contains(m))
        m += u"_2"_s;
    s.used.insert(m);
    return m;
}

void build_brief_alarms(BuildState& s, const Value& brief)
{
    for (const Value& v : rows(section(brief, u"alarms"), u"items")) {
        const Dict item = row_dict(v, u"alarms");
        const QString message = alarm_message(item);
        if (message.isEmpty())
            continue;
        const QString m = alarm_member(s, message);
        const QString priority = text(item, u"priority");
        s.alarm_defs.push_back({m, message, text(item, u"trigger"), priority.isEmpty() ? u"Med"_s : priority});
        const QString reaction = raw_text(item, u"reaction").toLower();
        // "warning" is tested first, so a reaction holding both phrases gets no to-do. A reaction
        // with neither phrase, or none at all, leaves the alarm out of s.no_stop.
        if (reaction.contains(u"warning"_s)) {
            s.no_stop.insert(m);
        } else if (reaction.contains(u"end of cycle"_s)) {
            s.no_stop.insert(m);
            s.todo(u"Alarm ALARMS."_s + m
                   + u": 'stop at end of cycle' -- add it to the sequence's last step / start condition (the "
                     u"importer only builds 'stop immediately')."_s);
        }
    }
}

void build_actuators(BuildState& s, const Value& brief)
{
    s.auto_timeouts = switch_on(section(brief, u"alarms"), u"auto_timeouts");
    QHash<QString, QString> names;  // lower-cased -> as built
    for (const Value& v : rows(section(brief, u"actuators"), u"items")) {
        const Dict item = row_dict(v, u"actuators");
        const QString id = actuator_name(item);
        if (id.isEmpty())
            continue;
        ActuatorRec a;
        // A second actuator of the same identifier would share the first
        // one's edge, timer and manual command names in the Actuators
        // routine: it becomes <id>_2. ST ignores case, so Clamp and clamp
        // are one name.
        a.name = id;
        // Read before the new name is inserted, so it holds the earlier actuator's spelling for
        // the to-do: with Clamp built, clamp becomes clamp_2 and the message names Clamp.
        const QString other = names.value(id.toLower());
        while (names.contains(a.name.toLower()))
            a.name += u"_2"_s;
        names.insert(a.name.toLower(), a.name);
        if (a.name != id)
            s.todo(u"Actuator '"_s + py_strip(raw_text(item, u"name")) + u"': another actuator is named "_s + other
                   + u" -- this one is built as "_s + a.name + u"; rename it in the brief's Actuators table."_s);
        const bool cylinder = raw_text(item, u"type").toLower().contains(u"cylinder"_s);
        a.label_a = cylinder ? u"Extend"_s : u"On"_s;
        a.label_b = cylinder ? u"Retract"_s : u"Off"_s;
        a.out_a = actuator_cell(s, item, a.name, u"A"_s, u'O');
        a.fb_a = actuator_cell(s, item, a.name, u"A"_s, u'I');
        a.out_b = actuator_cell(s, item, a.name, u"B"_s, u'O');
        a.fb_b = actuator_cell(s, item, a.name, u"B"_s, u'I');

        const QString lock = text(item, u"manual_interlock");
        if (!lock.isEmpty()) {
            std::optional<Result> r = parse_condition(lock, s.ctx);
            if (r && r->ok)
                a.interlock = std::move(r);
            else if (r)
                s.todo(u"Actuator "_s + a.name + u": manual interlock '"_s + lock + u"' is not written with tag names"_s
                       + why(&*r) + u" -- add it to the Actuators routine by hand."_s);
        }

        // Read even when auto_timeouts is off, so a timeout that is no number ends the build
        // either way. A negative one passes here and is dropped by the ms > 0 test.
        const std::int64_t ms = timeout_ms(item, a.name);
        if (s.auto_timeouts && ms > 0) {
            for (const QString& side : {u"A"_s, u"B"_s}) {
                const bool is_a = side == u"A"_s;
                const QString& fb = is_a ? a.fb_a : a.fb_b;
                const QString& out = is_a ? a.out_a : a.out_b;
                if (fb.isEmpty())
                    continue;
                QString condition;
                // The alarm condition is "commanded but not confirmed". Side B without an output
                // of its own counts as commanded while output A is off: out_a DO.Clamp and fb_b
                // DI.Back give "NOT OUTPUTS.Clamp AND NOT DI.Back". Side A without an output has
                // no command to watch and gets no alarm.
                if (!out.isEmpty())
                    condition = u"OUTPUTS."_s + member_of(out) + u" AND NOT "_s + fb;
                else if (!is_a && !a.out_a.isEmpty())
                    condition = u"NOT OUTPUTS."_s + member_of(a.out_a) + u" AND NOT "_s + fb;
                else
                    continue;
                const QString& label = is_a ? a.label_a : a.label_b;
                // Built from id, not a.name: a second Clamp asks for Clamp_Extend_Timeout again
                // and alarm_member makes it Clamp_Extend_Timeout_2. The message carries a.name, so
                // it shows which actuator is meant.
                const QString m = alarm_member(s, id + u' ' + label + u" Timeout"_s);
                s.alarm_defs.push_back({m,
                                        a.name + u": "_s + label.toLower() + u" not reached in "_s
                                            + format_g(double(ms) / 1000.0) + u" s"_s,
                                        QString(), u"Med"_s});
                a.timeouts.push_back({side, m, condition, ms});
            }
        }
        s.acts.push_back(std::move(a));
    }
}

void build_alarm_tags(BuildState& s)
{
    for (const QString& dev : s.dev_names) {
        // The member keeps a device named "2nd RIO" a name: _2nd_RIO_Comm_Fail.
        const QString prefix = keep_name(comms::sanitize_device_prefix(dev));
        s.alarm_defs.push_back({prefix + u"_Comm_Fail"_s, dev + u": no communication"_s, QString(), u"High"_s});
    }
    // Relies on the loop above having just pushed one entry per device, in s.dev_names order: 7
    // alarms with 2 devices give 5, and entry 6 belongs to device 1 (0-based). Pushing anything in
    // between would shift the names in the error below.
    const std::size_t first_comm = s.alarm_defs.size() - std::size_t(s.dev_names.size());
    for (std::size_t i = 0; i < s.alarm_defs.size(); ++i) {
        const AlarmDef& d = s.alarm_defs[i];
        const QString tag = u"ALARMS."_s + d.member;
        // Communication members do not go through alarm_member, so they get no "_2" and a clash
        // has to be caught here.
        if (i >= first_comm && s.T.types.contains(tag)) {
            // Name the rows that clash: the brief alarm (or the other
            // device) that took the member first, and this device.
            QString first;
            for (std::size_t j = 0; j < i && first.isEmpty(); ++j) {
                if (s.alarm_defs[j].member == d.member)
                    first = j >= first_comm ? u"the device '"_s + s.dev_names[qsizetype(j - first_comm)] + u"'"_s
                                            : u"the alarm '"_s + s.alarm_defs[j].message + u"'"_s;
            }
            throw BriefValueError(u"duplicate tag "_s + tag + u" -- "_s + first
                                  + u" and the communication alarm of the device '"_s
                                  + s.dev_names[qsizetype(i - first_comm)] + u"' share it; rename one in the brief."_s);
        }
        // Added within the same pass, so that a later device with an equal prefix finds the tag
        // taken.
        s.T.add(tag, u"BOOL"_s, d.message, true);
    }
    s.T.add(u"Active_Alarm_ID"_s, u"DINT"_s, u"Number of the first active alarm (Auto_Alarms)"_s);
    s.T.add(u"HMI.Screen_No"_s, u"DINT"_s, u"Screen navigation tag"_s, false, Value(1));
}

}  // namespace hmi::brief

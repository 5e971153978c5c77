/*
 * Works out the live view's state from one scan in two steps. live_names derives the variable
 * names from the sequence record, the caller reads those variables into a LiveScan, and
 * decide_live_view turns the scan into status, highlight, timeout and banner. The override lists
 * of the names, the scan and the record are matched by index, so all three must come from the same
 * state of step_overrides.
 */
#include "logic/sequence/sequence_live.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/codegen/sequence_parts.h"
#include "logic/codegen/st_names.h"
#include "logic/sequence/sequence_record.h"
#include "logic/sequence/step_tag_upkeep.h"

#include <algorithm>
#include <cmath>

namespace hmi::logic::sequence {

using namespace Qt::Literals::StringLiterals;

std::optional<double> coerce_live_seconds(const Value& value)
{
    // Booleans are settled here and do not reach initial_value_seconds.
    if (value.is_bool())
        return value.as_bool() ? 1.0 : 0.0;
    return initial_value_seconds(value);
}

LiveNames live_names(const Value& sequence)
{
    LiveNames names;
    names.prefix = codegen::sanitize_name(str(sequence, u"name"));
    names.step = names.prefix + u"_Step"_s;
    names.mirror = names.prefix + u"_Auto_Seq_Step"_s;
    names.timer = names.prefix + u"_Timer"_s;
    names.last_step = names.prefix + u"_LastStep"_s;
    const Value overrides = sequence.is_dict() ? sequence.as_dict().get(u"step_overrides") : Value();
    if (overrides.is_list() && sequence.is_dict())
        for (const Value& o : overrides.as_list())
            names.overrides << (o.is_dict() ? codegen::override_active_var(sequence.as_dict(), o.as_dict())
                                            : QString());
    return names;
}

namespace {

// Whole ms of a duration in seconds, halves to the even neighbour; 0 for
// no number.
double whole_ms(std::optional<double> secs)
{
    if (!secs || !std::isfinite(*secs))
        return 0;
    return round_half_even(*secs * 1000.0);
}

// A live tag value wins over the stored seconds. An empty `tag_seconds` function is tested first,
// since calling one throws.
std::optional<double> step_seconds(const Value& step, QStringView secs_key, QStringView tag_key,
                                   const LiveSeconds& tag_seconds)
{
    const QString tag = str(step, tag_key).trimmed();
    if (!tag.isEmpty() && tag_seconds)
        if (const std::optional<double> live = tag_seconds(tag))
            return live;
    const double fixed = num(step, secs_key);
    return std::isfinite(fixed) ? std::optional<double>(fixed) : std::nullopt;
}

bool timeout_shows(const Value& step, double elapsed_ms, const LiveSeconds& tag_seconds)
{
    if (target_of(step, u"timeout_next_step") == std::nullopt)
        return false;
    const QString tag = str(step, u"timeout_tag").trimmed();
    const double fixed = num(step, u"timeout_secs");
    // Rounded before the test for more than 0, so a timeout of 0.0004 s becomes 0 ms and does not
    // enable anything without a tag.
    double timeout_ms = whole_ms(std::isfinite(fixed) ? std::optional<double>(fixed) : std::nullopt);
    if (tag.isEmpty()) {
        if (!(timeout_ms > 0))
            return false;
    } else if (tag_seconds) {
        // Replaces the stored seconds even when the tag gives no number, which makes it 0. Without
        // a `tag_seconds` function the stored seconds stay in use, and a tagged timeout remains
        // enabled even at 0.
        timeout_ms = whole_ms(tag_seconds(tag));
    }
    const double time_ms = whole_ms(step_seconds(step, u"time_secs", u"time_tag", tag_seconds));
    // With a time of 5 s and a timeout of 3 s the timeout shows from 5000 ms on, not from 3000.
    return elapsed_ms >= std::max(time_ms, timeout_ms);
}

}  // namespace

LiveDecision decide_live_view(const Value& sequence, const LiveNames& names, const LiveScan& scan,
                              const LiveSeconds& tag_seconds)
{
    LiveDecision d;
    // Nothing else is decided without a step variable: highlight, timeout and banner keep their
    // empty defaults.
    if (!scan.has_step) {
        d.status = u"No live data for '"_s + names.step +
                   u"' \u2014 generate/enable this sequence's routine (Generate ST\u2026), or check it hasn't "
                   u"been renamed since it was last generated."_s;
        d.status_error = true;
        return d;
    }
    d.active_step = scan.step;
    // The guard also keeps an empty scan step from matching a step record without a number, as two
    // empty optionals compare equal.
    if (scan.step) {
        for (const Value& s : steps_of(sequence)) {
            if (step_number(s) == scan.step) {
                // With last step 10, step 20 and 5000 ms elapsed, the time still belongs to step
                // 10 and counts as 0 for step 20. An absent last step leaves the elapsed time as
                // read.
                const bool just_entered = scan.last_step && scan.last_step != scan.step;
                d.timeout = timeout_shows(s, just_entered ? 0 : scan.elapsed_ms, tag_seconds);
                break;
            }
        }
    }
    d.status_error = d.timeout;
    if (!scan.step)
        d.status = u"No data yet"_s;
    else if (*scan.step == IDLE_STEP)
        d.status = u"Idle (waiting for start condition)"_s;
    else if (*scan.step == COMPLETE_STEP)
        d.status = u"Sequence Complete"_s;
    else
        d.status = u"Active step: #"_s + QString::number(*scan.step);
    if (d.timeout)
        d.status += u"  \u2014  TIMEOUT"_s;

    const Value overrides = sequence.is_dict() ? sequence.as_dict().get(u"step_overrides") : Value();
    if (!overrides.is_list())
        return d;
    QStringList entries;
    const List list = overrides.as_list();
    // Bounded by both lists, and the scan's flags are bounds-checked below, so a shorter list just
    // leaves its missing overrides out of the banner.
    for (qsizetype i = 0; i < list.size() && i < names.overrides.size(); ++i) {
        if (names.overrides[i].isEmpty() || std::size_t(i) >= scan.overrides.size() || !scan.overrides[std::size_t(i)])
            continue;
        const Value dest = list[i].is_dict() ? list[i].as_dict().get(u"destination_step") : Value();
        const bool continuous = str(list[i], u"mode") == u"continuous";
        entries << u"\u2192 Step "_s + py_str(dest) + u" ["_s + (continuous ? u"Continuous"_s : u"One Time"_s) + u"]"_s;
    }
    if (!entries.isEmpty())
        d.banner = u"\u26a0 Step Override Active:  "_s + entries.join(u"   "_s);
    return d;
}

}  // namespace hmi::logic::sequence

// What the sequence live view shows of one scan, decided without a widget:
// the status line, the step to highlight, whether its timeout shows, and the
// step override banner. The view reads the scan's variables by the names
// here and hands what it read to decide_live_view.
//
// Every name the generated routine declares begins with the sequence's
// prefix (its name made an identifier), so the names are worked out afresh
// from the record at each scan and follow a rename at once. Pure functions.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace hmi::logic::sequence {

// A live tag value as seconds: a number (a boolean as 0 or 1) or a text that
// parses as one. None for no value, any other value, and NaN and infinities,
// which no timer preset can be.
std::optional<double> coerce_live_seconds(const Value& value);

// The variables the view reads for `sequence`.
struct LiveNames {
    QString prefix;  // sanitize_name of the sequence's name
    QString step;    // prefix + "_Step", the CASE's step variable
    QString mirror;  // prefix + "_Auto_Seq_Step", read when `step` is absent
    QString timer;   // prefix + "_Timer", the shared dwell and timeout TON
    QString last_step;  // prefix + "_LastStep", the step the timer was last reset for
    // One per entry of step_overrides, in order: its "_Ovr<i>_Active" flag,
    // or empty for an override the routine does not generate.
    QStringList overrides;
};
LiveNames live_names(const Value& sequence);

// What the view read of one scan.
struct LiveScan {
    // The step variable, or else its mirror, is in the scan.
    bool has_step = false;
    // Its value; none when it holds none.
    std::optional<std::int64_t> step;
    // The dwell timer's ET in ms; 0 without a timer.
    double elapsed_ms = 0;
    // The routine's last-step variable; none when absent or holding none.
    // The routine jumps on the timer in one scan and resets it only on the
    // next, so a scan whose last step differs from its step still carries
    // the step it left's ET: that step's elapsed time counts as 0.
    std::optional<std::int64_t> last_step;
    // Per entry of LiveNames::overrides: its flag holds (missing: false).
    std::vector<bool> overrides;
};

// A tag's live value as seconds (coerce_live_seconds of it), or none.
using LiveSeconds = std::function<std::optional<double>(const QString& tag)>;

struct LiveDecision {
    QString status;
    bool status_error = false;  // red (a timeout, or no data); else green
    // The step for the canvas's highlight: none when there is no data.
    std::optional<std::int64_t> active_step;
    bool timeout = false;
    // The override banner's text; empty: hidden.
    QString banner;
};

// The view's state for one scan. The timeout shows, as the routine jumps,
// once the elapsed time reaches the step's dwell preset: the larger of its
// time and its timeout, each from its tag's live value where the tag gives
// a number (from `tag_seconds`; none ignores the tags), else its seconds.
// As in the routine, the timeout is enabled for a step with a timeout
// target and either a timeout tag or a timeout of more than 0 ms; a timeout
// tag that gives no number counts as 0 (a time tag falls back to its
// seconds).
LiveDecision decide_live_view(const Value& sequence, const LiveNames& names, const LiveScan& scan,
                              const LiveSeconds& tag_seconds);

}  // namespace hmi::logic::sequence

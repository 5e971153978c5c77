// How every widget that writes tags asks for a write.
//
// A writing widget declares the Qt signal
//     void write_tag(const QString& tag, const hmi::Value& value);
// and emits it once for each value the operator chooses: one emission is one
// request to write one value to one tag of the project's tag list. The value
// is what the widget holds (an integer, a real, a text typed in the
// designer); the window's write path converts it to the tag's data type,
// stores it, routes it to the tag's device and delivers the stored value back
// to the screens before the emission returns, so a widget that shows its own
// tag sees the echo at once and a refused write leaves it as it was. A widget
// never writes to a driver, a device or the tag cache itself.
//
// A widget emits only for an operator's action in Run mode: never in Edit
// mode, never without a bound tag, never while it is hidden or disabled (the
// Read-only lock of an operator without access disables it). The window
// connects write_tag of every widget on the current screen and its master to
// its write path whenever the set of live widgets changes.
#pragma once

#include "widgets/base/hmi_widget.h"

namespace hmi::widgets {

// Whether an operator's action on the widget may write its tag `tag` now.
inline bool operator_may_write(const HMIWidget& w, const QString& tag)
{
    return !w.edit_mode() && !tag.isEmpty() && !w.isHidden() && w.isEnabled();
}

}  // namespace hmi::widgets

// The run-time rules of a widget, without a display: whether an operator may
// see and use it, decided from its record (or the same values held by a
// widget) and the operator session. The canvas's widgets, the web viewer and
// the screen export all decide with these functions.
#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

namespace hmi {

class OperatorSession;

// What a widget's record says about its run-time visibility and access.
struct WidgetAccess {
    bool visibility_enabled = true;  // `visibility_enabled`
    List allowed_groups;             // `allowed_groups`: empty, everyone
    QString auth_mode;               // `auth_mode`: "Hidden" or "Read-only"
    QString visibility_tag;          // `visibility_tag`: empty, none
};

// The access keys of a widget record, with the common keys' defaults for
// those it lacks.
WidgetAccess widget_access(const Dict& record);

// The widget's state in Run mode.
struct WidgetRunState {
    bool visible = true;
    // Whether it takes input (a disabled widget shows the read-only overlay);
    // none when access hides it, which leaves the state as it was.
    std::optional<bool> enabled;
};

// True when the operator may use a widget limited to `allowed_groups`
// (OperatorSession::is_authorized); no session counts as security off.
bool widget_authorized(const List& allowed_groups, const OperatorSession* session) noexcept;

// The Run-mode state: hidden when visibility is switched off; an
// unauthorized operator sees the widget only when it is explicitly
// "Read-only" (disabled, locked), any other mode hides it; a widget with a
// visibility tag shows only while that tag's last value made it visible
// (`tag_visible`).
WidgetRunState widget_run_state(const WidgetAccess& access, bool tag_visible, const OperatorSession* session);

}  // namespace hmi

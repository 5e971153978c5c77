/*
 * Turns a widget's record, the operator session and the visibility tag's result into a visible and
 * enabled state, keeping nothing between calls.
 */
#include "runtime/widget_rules.h"

#include "core/record.h"
#include "project/widget_records.h"
#include "runtime/operator_session.h"

namespace hmi {

WidgetAccess widget_access(const Dict& record)
{
    const Value rec(record);
    WidgetAccess a;
    a.visibility_enabled = flag(rec, u"visibility_enabled", true);
    a.allowed_groups = list_of(rec, u"allowed_groups");
    a.auth_mode = str(rec, u"auth_mode", AUTH_MODE_HIDDEN.toString());
    a.visibility_tag = str(rec, u"visibility_tag");
    return a;
}

bool widget_authorized(const List& allowed_groups, const OperatorSession* session) noexcept
{
    // The null test must come first: is_authorized is reached only with a session and a non-empty
    // group list.
    return !session || allowed_groups.empty() || session->is_authorized(allowed_groups);
}

WidgetRunState widget_run_state(const WidgetAccess& access, bool tag_visible, const OperatorSession* session)
{
    WidgetRunState state;
    const bool unauthorized = !widget_authorized(access.allowed_groups, session);
    const bool read_only = access.auth_mode == AUTH_MODE_READ_ONLY;
    // Decided before the tag is looked at, so a true tag_visible cannot bring back a widget hidden
    // here.
    if (!access.visibility_enabled || (unauthorized && !read_only)) {
        state.visible = false;
        return state;
    }
    state.visible = access.visibility_tag.isEmpty() || tag_visible;
    // Independent of the tag: an unauthorized operator on a read-only widget gets false even while
    // the tag hides it.
    state.enabled = !(unauthorized && read_only);
    return state;
}

}  // namespace hmi

/*
 * Holds the session's user and group as a pair and matches a list of groups against it; an empty
 * user name alone means logged out, whatever the group is.
 */
#include "runtime/operator_session.h"

namespace hmi {

void OperatorSession::log_in(const QString& user, const QString& group)
{
    user_ = user;
    group_ = group;
}

void OperatorSession::log_out()
{
    user_.clear();
    group_.clear();
}

bool OperatorSession::is_authorized(const List& allowed_groups) const noexcept
{
    if (!security_enabled_ || allowed_groups.empty())
        return true;
    if (!logged_in())
        return false;
    for (const Value& g : allowed_groups) {
        if (g.is_string() && g.as_string() == group_)
            return true;
    }
    return false;
}

}  // namespace hmi

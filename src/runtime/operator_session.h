// The operator session: who operates the panel, and the authorization rule
// that screens and widgets apply to it.
//
// Each project session owns one (ProjectSession::operator_session); the login
// in Run mode and user switches change it, and widgets and screens read it
// (runtime/widget_rules.h) when they decide what an operator may see and use.
// Everything here runs on the GUI thread.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi {

// The account a login matched: its user name and group ("" when it has none).
struct LoginResult {
    QString username;
    QString group;
};

class OperatorSession {
public:
    // Project security switched on (`security.enabled` of the project).
    bool security_enabled() const noexcept { return security_enabled_; }
    void set_security_enabled(bool on) noexcept { security_enabled_ = on; }

    // The logged-in operator and group; empty when nobody is logged in.
    const QString& user() const noexcept { return user_; }
    const QString& group() const noexcept { return group_; }
    bool logged_in() const noexcept { return !user_.isEmpty(); }
    void log_in(const QString& user, const QString& group);
    void log_out();

    // True when security is off, when `allowed_groups` is empty, or when the
    // logged-in operator's group equals one of its texts exactly. False
    // otherwise, also while nobody is logged in. Items that are no text never
    // match. Never fails.
    bool is_authorized(const List& allowed_groups) const noexcept;

private:
    bool security_enabled_ = false;
    QString user_;
    QString group_;
};

}  // namespace hmi

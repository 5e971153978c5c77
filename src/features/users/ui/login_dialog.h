// The login dialog: a user name and a password, tested against the accounts
// of the project's live `security` record.
//
// Made for touch panels: a tap on either field, or its "⌨" button, opens the
// on-screen keyboard; a mouse click gives ordinary typing. On success the
// dialog is accepted with `username` and `group` set; it never touches the
// operator session itself, the caller records the operator there.
//
// A failed attempt shows one message for every cause (unknown name, disabled
// account, wrong password), and the next attempt waits a short, growing pause
// (LoginThrottle) on a timer, so the GUI keeps running and Cancel always works.
// The pause is the session's: a fresh dialog opened while it runs waits out
// what is left of it.
#pragma once

#include "core/value.h"
#include "features/users/core/login.h"

#include <QDialog>

#include <optional>

class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace hmi {
class LoginThrottle;
}

namespace hmi::widgets {

class Prompter;
class TouchLineEdit;

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // security_data: the live record, read anew at every attempt and never
    // changed. throttle: the pause after failures; null for none. The
    // keyboards run through the prompter.
    LoginDialog(const Dict& security_data, Prompter& prompter, LoginThrottle* throttle = nullptr,
                QWidget* parent = nullptr);

    // Set by a successful attempt, just before the dialog accepts.
    std::optional<QString> username;
    std::optional<QString> group;

    TouchLineEdit* user_edit() const { return _e_user; }
    TouchLineEdit* password_edit() const { return _e_pass; }
    QLabel* error_label() const { return _lbl_error; }
    QDialogButtonBox* buttons() const { return _buttons; }
    // Pausing after a failed attempt: no attempt runs until it ends.
    bool waiting() const { return _waiting; }

public slots:
    void _kb_user();
    void _kb_pass();
    void _try_login();
    // Follows the session's pause: waits while it runs (the timer calls this
    // again when it should have run out), ends the wait once it has.
    void _update_wait();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHBoxLayout* _with_kb_button(QLineEdit* edit, void (LoginDialog::*handler)(), QToolButton** button);
    void _set_waiting(bool on);

    Dict _security;
    Prompter& _prompter;
    LoginThrottle* _throttle;
    QLabel* _lbl_error = nullptr;
    TouchLineEdit* _e_user = nullptr;
    TouchLineEdit* _e_pass = nullptr;
    QToolButton* _kb_pass_button = nullptr;
    QDialogButtonBox* _buttons = nullptr;
    QTimer* _wait_timer = nullptr;
    bool _waiting = false;
};

// Runs a fresh login dialog through the prompter: the account that logged
// in, or none when the operator cancelled (or the dialog went away).
std::optional<LoginResult> ask_login(Prompter& prompter, const Dict& security, LoginThrottle* throttle,
                                     QWidget* parent);

}  // namespace hmi::widgets

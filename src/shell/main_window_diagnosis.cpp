// The main window's side of the diagnosis windows, which the logic-window
// controller opens (one of each): the forced write of IO diagnosis, gated by
// a login while security is on, its watch list in the project, its tag
// subscription, and the refresh pass that follows every scan while a Logic
// Diagnosis window or a sequence or ladder live view is open.
#include "shell/main_window.h"

#include "core/error_log.h"
#include "features/users/core/login_throttle.h"
#include "features/users/ui/login_dialog.h"
#include "kit/diagnosis_windows.h"
#include "logic/engine/value_text.h"
#include "runtime/soft_plc_scan.h"
#include "runtime/tag_router.h"
#include "runtime/tag_subscriptions.h"

#include <QPushButton>

namespace hmi {

namespace {

template <class F>
void at_diagnosis_boundary(const char* slot, F&& body)
{
    try {
        body();
    } catch (...) {
        get_logger(u"diagnosis").error("%s failed:\n%s", slot, describe_current_exception());
    }
}

}  // namespace

void MainWindow::_add_diagnosis_hooks(LogicWindowController::Hooks& hooks)
{
    hooks.live_logic = [this] { return &session().live_logic(); };
    hooks.io_diagnosis_write = [this](const QString& tag, const Value& value) { _on_io_diagnosis_write(tag, value); };
    hooks.io_diag_watch_changed = [this](const QStringList& names) { _on_io_diag_watch_changed(names); };
    hooks.io_diagnosis_opened = [this] {
        TagSubscriptions& subscriptions = session().connections().subscriptions();
        // While it is open every project tag is polled, not only the screen's.
        subscriptions.set_io_diagnosis_open(true);
        if (session().main_driver() || session().devices().any_connected())
            subscriptions.subscribe_tags(QStringList(_canvas->all_tags().values()));
    };
    // The extra tags stay subscribed until the next subscription pass.
    hooks.io_diagnosis_closed = [this] { session().connections().subscriptions().set_io_diagnosis_open(false); };
}

void MainWindow::_on_io_diagnosis_write(const QString& tag, const Value& value)
{
    at_diagnosis_boundary("_on_io_diagnosis_write", [&] {
        ProjectSession& s = session();
        OperatorSession& op = s.operator_session();
        if (op.security_enabled() && op.user().isEmpty()) {
            const std::optional<LoginResult> login =
                widgets::ask_login(prompter(), s.document().dict(u"security"), &LoginThrottle::of(s), this);
            // Refused or cancelled: nothing is written, and the status line
            // says so rather than keeping the last force's outcome.
            if (!login || login->username.isEmpty()) {
                if (auto* window = qobject_cast<IoDiagnosisWindow*>(_logic_ctl->io_diagnosis()))
                    window->show_write_result(tag, false,
                                              QStringLiteral("Nothing was written to ") + tag +
                                                  QStringLiteral(": no one is logged in."));
                return;
            }
            op.log_in(login->username, login->group);
            s._push_system_tags();
            if (_btn_user && _btn_user->isVisible()) {
                _btn_user->setText(QStringLiteral("\U0001F464 ") + op.user() + QStringLiteral(" (") + op.group() +
                                   QStringLiteral(")"));
                _status.reposition_user_badge();
            }
        }
        const WriteResult result = s.write_tag(tag, value, WriteOrigin::Diagnosis);
        // A forced value that did not reach its tag never looks done.
        QString text = result.message;
        if (result.ok())
            text = QStringLiteral("Forced ") + tag + QStringLiteral(" = ") + logic::_fmt_value(value);
        else if (text.isEmpty())
            text = QStringLiteral("The value was not written to ") + tag + QStringLiteral(".");
        if (auto* window = qobject_cast<IoDiagnosisWindow*>(_logic_ctl->io_diagnosis()))
            window->show_write_result(tag, result.ok(), text);
    });
}

void MainWindow::_on_io_diag_watch_changed(const QStringList& watch_tags)
{
    List names;
    for (const QString& name : watch_tags)
        names.append(Value(name));
    session().document().set(u"io_diagnosis_watch", Value(names));
    _mark_unsaved();
}

}  // namespace hmi

// The window's side of the diagnosis windows, which the logic-window
// controller opens (one of each), and of the Cross Reference window.
#include "shell/window_logic_hooks.h"

#include "shell/main_window.h"

#include "core/error_log.h"
#include "kit/diagnosis_windows.h"
#include "kit/services.h"
#include "kit/tag_services.h"
#include "kit/window_services.h"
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

namespace {

// Force Value of the IO diagnosis window: a login first while security is
// on and nobody is logged in, then the write path.
void io_diagnosis_write(MainWindow& w, const QString& tag, const Value& value)
{
    at_diagnosis_boundary("_on_io_diagnosis_write", [&] {
        ProjectSession& s = w.session();
        OperatorSession& op = s.operator_session();
        if (op.security_enabled() && op.user().isEmpty()) {
            Logins* logins = w._feature_host->services().find<Logins>();
            const std::optional<LoginResult> login = logins ? logins->ask_login(s, &w) : std::nullopt;
            // Refused, cancelled or no login to ask: nothing is written, and
            // the status line says so rather than keeping the last force's
            // outcome.
            if (!login || login->username.isEmpty()) {
                if (auto* window = qobject_cast<IoDiagnosisWindow*>(w._logic_ctl->io_diagnosis()))
                    window->show_write_result(tag, false,
                                              QStringLiteral("Nothing was written to ") + tag +
                                                  QStringLiteral(": no one is logged in."));
                return;
            }
            op.log_in(login->username, login->group);
            s._push_system_tags();
            if (w._btn_user && w._btn_user->isVisible()) {
                w._btn_user->setText(QStringLiteral("\U0001F464 ") + op.user() + QStringLiteral(" (") + op.group() +
                                     QStringLiteral(")"));
                w._status.reposition_user_badge();
            }
        }
        const WriteResult result = s.write_tag(tag, value, WriteOrigin::Diagnosis);
        // A forced value that did not reach its tag never looks done.
        QString text = result.message;
        if (result.ok())
            text = QStringLiteral("Forced ") + tag + QStringLiteral(" = ") + logic::_fmt_value(value);
        else if (text.isEmpty())
            text = QStringLiteral("The value was not written to ") + tag + QStringLiteral(".");
        if (auto* window = qobject_cast<IoDiagnosisWindow*>(w._logic_ctl->io_diagnosis()))
            window->show_write_result(tag, result.ok(), text);
    });
}

// Stores the window's watch list in the project (a copy).
void io_diag_watch_changed(MainWindow& w, const QStringList& watch_tags)
{
    List names;
    for (const QString& name : watch_tags)
        names.append(Value(name));
    w.session().document().set(u"io_diagnosis_watch", Value(names));
    w._mark_unsaved();
}

}  // namespace

void add_diagnosis_hooks(MainWindow& w, LogicWindowController::Hooks& hooks)
{
    hooks.live_logic = [&w] { return &w.session().live_logic(); };
    hooks.io_diagnosis_write = [&w](const QString& tag, const Value& value) { io_diagnosis_write(w, tag, value); };
    hooks.io_diag_watch_changed = [&w](const QStringList& names) { io_diag_watch_changed(w, names); };
    hooks.io_diagnosis_opened = [&w] {
        TagSubscriptions& subscriptions = w.session().connections().subscriptions();
        // While it is open every project tag is polled, not only the screen's.
        subscriptions.set_io_diagnosis_open(true);
        if (w.session().main_driver() || w.session().devices().any_connected())
            subscriptions.subscribe_tags(QStringList(w._canvas->all_tags().values()));
    };
    // The extra tags stay subscribed until the next subscription pass.
    hooks.io_diagnosis_closed = [&w] { w.session().connections().subscriptions().set_io_diagnosis_open(false); };
}

void attach_cross_reference(MainWindow& w)
{
    FeatureServices& services = w._feature_host->services();
    // The Tags panel is built before the features publish their services.
    if (TagReferenceUpkeep* upkeep = services.find<TagReferenceUpkeep>())
        if (TagsPanel* panel = w._panels.tag_browser.built())
            upkeep->hook_panel(*panel);
    // Without a feature that shows the Cross Reference window its entries
    // stay disabled: a click could only fail.
    if (!services.find<CrossReferenceViewer>())
        return;
    const auto show = [&services](const QString& tag_name, const List& references,
                                  std::function<void(const Value&)> on_jump, QWidget* parent) {
        services.get<CrossReferenceViewer>().show_cross_reference(tag_name, references, std::move(on_jump), parent);
    };
    w._logic_ctl->set_cross_reference_viewer(show);
}

}  // namespace hmi

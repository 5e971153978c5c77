// The diagnosis windows of the main window: opening the IO diagnosis and
// Logic Diagnosis windows (one of each), their signals (the forced write,
// gated by a login while security is on, and the watch list), the routine
// live views they ask for (one per routine), and the refresh pass that
// follows every scan while a Logic Diagnosis window is open.
//
// The windows are built by the logic-window factory (kit/logic_windows.h);
// the registries are the project windows' (shell/project_windows.h), which
// close them when Run mode ends or the project closes.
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

LogicWindowContext MainWindow::_diagnosis_context()
{
    LogicWindowContext c;
    const ProjectDocument& doc = session().document();
    c.logic_routines = doc.list(u"logic_routines");
    c.sequences = doc.list(u"sequences");
    c.ladder_routines = doc.list(u"ladder_routines");
    c.tag_source = [this] { return _all_browsable_tags(); };
    c.live_tag_value = [this](const QString& name) { return session().router().cached_value(name); };
    return c;
}

void MainWindow::_open_io_diagnosis()
{
    at_diagnosis_boundary("_open_io_diagnosis", [&] {
        if (auto* open = qobject_cast<IoDiagnosisWindow*>(_project_windows.io_diagnosis.data())) {
            open->set_tags(_all_browsable_tags());
            open->raise();
            open->activateWindow();
            return;
        }
        LogicWindowRequest request;
        request.kind = LogicWindowKind::IoDiagnosis;
        request.parent = this;
        LogicWindow* built = _logic_window_factory.create(request);
        auto* window = qobject_cast<IoDiagnosisWindow*>(built);
        if (!window) {
            delete built;
            return;
        }
        connect(window, &IoDiagnosisWindow::write_requested, this, &MainWindow::_on_io_diagnosis_write);
        connect(window, &IoDiagnosisWindow::watch_list_changed, this, &MainWindow::_on_io_diag_watch_changed);
        // No cross reference is offered yet: the window shows its entry
        // disabled and says so.
        connect(window, &QDialog::finished, this, [this, window] {
            if (_project_windows.io_diagnosis == window) {
                _project_windows.io_diagnosis = nullptr;
                // The extra tags stay subscribed until the next pass.
                session().connections().subscriptions().set_io_diagnosis_open(false);
            }
            window->deleteLater();
        });
        _project_windows.io_diagnosis = window;
        window->show();
        TagSubscriptions& subscriptions = session().connections().subscriptions();
        subscriptions.set_io_diagnosis_open(true);
        if (session().main_driver() || session().devices().any_connected())
            subscriptions.subscribe_tags(QStringList(_canvas->all_tags().values()));
    });
}

void MainWindow::_open_logic_diagnosis()
{
    at_diagnosis_boundary("_open_logic_diagnosis", [&] {
        if (QWidget* open = _project_windows.logic_diagnosis) {
            open->raise();
            open->activateWindow();
            return;
        }
        LogicWindowRequest request;
        request.kind = LogicWindowKind::LogicDiagnosis;
        request.parent = this;
        request.context = _diagnosis_context();
        LogicWindow* built = _logic_window_factory.create(request);
        auto* window = qobject_cast<LogicDiagnosisWindow*>(built);
        if (!window) {
            delete built;
            return;
        }
        connect(window, &LogicDiagnosisWindow::view_routine_requested, this,
                [this](const Value& record) { _open_routine_view(record); });
        // The sequence and ladder live views open once their designers
        // register them with the factory.
        connect(window, &LogicDiagnosisWindow::view_sequence_requested, this,
                [this](const Value& record) { _open_record_view(LogicWindowKind::SequenceView, record); });
        connect(window, &LogicDiagnosisWindow::view_ladder_requested, this,
                [this](const Value& record) { _open_record_view(LogicWindowKind::LadderView, record); });
        connect(window, &QDialog::finished, this, [this, window] {
            if (_project_windows.logic_diagnosis == window)
                _project_windows.logic_diagnosis = nullptr;
            window->deleteLater();
        });
        _project_windows.logic_diagnosis = window;
        window->show();
    });
}

void MainWindow::_open_routine_view(const Value& routine)
{
    _open_record_view(LogicWindowKind::RoutineLiveView, routine);
}

void MainWindow::_open_record_view(LogicWindowKind kind, const Value& record)
{
    if (!record.is_dict())
        return;
    const Dict rec = record.as_dict();
    ProjectWindows::Registry& views = kind == LogicWindowKind::RoutineLiveView ? _project_windows.routine_views
                                      : kind == LogicWindowKind::SequenceView  ? _project_windows.sequence_views
                                                                               : _project_windows.ladder_views;
    const QStringView id_field = kind == LogicWindowKind::RoutineLiveView ? u"routine_id"
                                 : kind == LogicWindowKind::SequenceView  ? u"sequence_id"
                                                                          : u"ladder_id";
    // Records without an integer id share one key, as the registries do.
    const std::int64_t key = record_key(rec, id_field).value_or(-1);
    if (QWidget* open = views.value(key)) {
        open->raise();
        open->activateWindow();
        return;
    }
    LogicWindowRequest request;
    request.kind = kind;
    request.record = rec;
    request.parent = this;
    request.context = _diagnosis_context();
    LogicWindow* window = _logic_window_factory.create(request);
    if (!window)
        return;
    connect(window, &QDialog::finished, this, [this, kind, key, window] {
        ProjectWindows::Registry& registry = kind == LogicWindowKind::RoutineLiveView ? _project_windows.routine_views
                                             : kind == LogicWindowKind::SequenceView
                                                 ? _project_windows.sequence_views
                                                 : _project_windows.ladder_views;
        if (registry.value(key) == window)
            registry.remove(key);
        window->deleteLater();
    });
    views.insert(key, window);
    window->show();
}

void MainWindow::_on_io_diagnosis_write(const QString& tag, const Value& value)
{
    at_diagnosis_boundary("_on_io_diagnosis_write", [&] {
        ProjectSession& s = session();
        OperatorSession& op = s.operator_session();
        if (op.security_enabled() && op.user().isEmpty()) {
            const std::optional<LoginResult> login =
                widgets::ask_login(prompter(), s.document().dict(u"security"), &LoginThrottle::of(s), this);
            // Refused or cancelled: nothing is written.
            if (!login || login->username.isEmpty())
                return;
            op.log_in(login->username, login->group);
            s._push_system_tags();
            if (_btn_user && _btn_user->isVisible()) {
                _btn_user->setText(QStringLiteral("\U0001F464 ") + op.user() + QStringLiteral(" (") + op.group() +
                                   QStringLiteral(")"));
                _reposition_user_badge();
            }
        }
        const WriteResult result = s.write_tag(tag, value, WriteOrigin::Diagnosis);
        // A forced value that did not reach its tag never looks done.
        QString text = result.message;
        if (result.ok())
            text = QStringLiteral("Forced ") + tag + QStringLiteral(" = ") + logic::_fmt_value(value);
        else if (text.isEmpty())
            text = QStringLiteral("The value was not written to ") + tag + QStringLiteral(".");
        if (auto* window = qobject_cast<IoDiagnosisWindow*>(_project_windows.io_diagnosis.data()))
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

void MainWindow::_plug_diagnosis_into_session()
{
    session().soft_plc().set_view_hooks(
        [this] {
            return _project_windows.logic_diagnosis || !_project_windows.sequence_views.isEmpty() ||
                   !_project_windows.ladder_views.isEmpty();
        },
        [this](const logic::LogicSnapshot& snapshot, double scan_ms, const Dict& errors) {
            if (auto* window = qobject_cast<LogicDiagnosisWindow*>(_project_windows.logic_diagnosis.data()))
                window->refresh(snapshot, scan_ms, errors);
        });
}

}  // namespace hmi

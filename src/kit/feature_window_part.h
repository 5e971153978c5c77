// What a feature with one settings window per project shares: the session
// part that holds the open window, and the guard around the window's slots.
#pragma once

#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "kit/feature_module.h"
#include "runtime/project_session.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <memory>

namespace hmi {

// A slot's body: an exception is logged to `logger` as "<where> failed" and
// shown under `title`, never let through.
template <class Fn>
void run_at_boundary(FeatureHost& host, QStringView logger, const QString& title, const char* where, Fn&& fn)
{
    try {
        fn();
    } catch (...) {
        const QString reason = describe_current_exception();
        get_logger(logger).error("%s failed:\n%s", where, reason);
        host.host_prompter().warning(host.host_window(), title, reason);
    }
}

// The session's part of type `Part`, attached when the session has none yet.
template <class Part>
Part& session_part_of(FeatureHost& host)
{
    ProjectSession& session = host.host_session();
    if (Part* part = session.part<Part>())
        return *part;
    return session.attach(std::make_unique<Part>());
}

// The session's part holding the open window of this project, closed when
// Run mode ends or the project closes. A derived part's destructor calls
// close_dialog() itself, so that its own closing steps still run.
template <class Dialog>
class FeatureWindowPart : public SessionPart {
public:
    void run_stopping(ProjectSession&) override { close_dialog(); }
    void project_closing(ProjectSession&) override { close_dialog(); }
    void close_dialog()
    {
        if (!dialog)
            return;
        Dialog* d = dialog;
        dialog = nullptr;
        d->reject();
        closing(*d);
        d->deleteLater();
    }
    // Shows `d` as the open window. A finished window is forgotten at once:
    // the command opens a new one.
    void show_dialog(Dialog* d)
    {
        QObject::connect(d, &QDialog::finished, d, [d, this] {
            if (dialog == d)
                dialog = nullptr;
            d->deleteLater();
        });
        dialog = d;
        d->show();
    }
    // Brings the open window to the front; false when none is open.
    bool raise_dialog()
    {
        if (!dialog)
            return false;
        dialog->raise();
        dialog->activateWindow();
        return true;
    }

    QPointer<Dialog> dialog;

protected:
    // What closing does after the window's reject, before it goes.
    virtual void closing(Dialog& d) { (void)d; }
};

}  // namespace hmi

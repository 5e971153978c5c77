// Close handling (ending the live services in order, the designer's
// autosave) and the guard before unsaved edits are discarded.
//
// Whether the window may close is decided first, before anything is ended:
// in the designer a save that fails, or a never-saved project whose user
// cancels, keeps the window open with its work. Once decided, the close runs
// to the end; a step that fails anyway is logged and the next one still runs.
#include "shell/main_window.h"

#include "core/error_log.h"
#include "dialogs/prompter.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace hmi {

namespace {

template <class Step>
void run_close_step(const char* name, Step&& step)
{
    try {
        step();
    } catch (...) {
        get_logger(u"crash").critical("Close step %s failed:\n%s", name, describe_current_exception());
    }
}

}  // namespace

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool go_on = true;
    QPointer<MainWindow> self(this);
    try {
        go_on = _autosave_on_close();
    } catch (...) {
        // Nothing was saved: keep the work rather than lose it.
        get_logger(u"crash").critical("Autosave on close failed:\n%s", describe_current_exception());
        go_on = false;
    }
    if (!self)
        return;
    if (!go_on) {
        event->ignore();
        return;
    }

    // No scan may run after SHUTDOWN, even while a box of a later step is open.
    run_close_step("halt logic", [this] { session().logic_timer()->stop(); });
    run_close_step("SHUTDOWN routine", [this] { session()._run_logic_shutdown_routine(); });
    // A Run still on ends for the features here, after SHUTDOWN and before
    // what it wrote is flushed.
    run_close_step("features", [this] { session().close_project(); });
    run_close_step("retention flush", [this] { session()._flush_soft_plc_retention(); });
    run_close_step("OPC UA server and web viewer", [this] { session().stop_servers(); });
    // Nothing reports to the window after it is gone.
    run_close_step("drivers and workers", [this] { _stop_drivers_and_workers(); });

    QMainWindow::closeEvent(event);
    event->accept();
    emit _window_closed();
}

bool MainWindow::_autosave_on_close()
{
    // A deployed runtime has no design edits to keep.
    if (_runtime_mode || !_unsaved)
        return true;
    const std::optional<QString> file = _current_file();
    if (_run_ctl->stop_requested) {
        // A stop signal: nobody is there to answer. The close saves what it
        // may save without asking, says in the log what it could not, and
        // the program ends.
        Logger& log = get_logger(u"designer");
        if (!file || file->isEmpty()) {
            log.warning("Closing for a stop signal: the project was never saved, so its changes are not kept");
        } else if (_files.is_newer_format_file(*file)) {
            log.warning("Closing for a stop signal: %s was saved by a newer version and is left as it was, without "
                        "this session's changes",
                        *file);
        } else {
            try {
                _save_project(*file);
                _unsaved = false;
                log.info("Closing for a stop signal: the project was saved to %s", *file);
            } catch (const std::exception& e) {
                log.error("Closing for a stop signal: could not save the project to %s: %s", *file,
                          QString::fromUtf8(e.what()));
            }
        }
        return true;
    }
    if (!file || file->isEmpty()) {
        // Never saved: there is nowhere to save without asking.
        const auto answer = prompter().question(
            this, QStringLiteral("Unsaved changes"),
            QStringLiteral("This project has never been saved.\nSave it before closing?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Discard)
            return true;
        if (answer != QMessageBox::Save)
            return false;
        QPointer<MainWindow> self(this);
        _on_save();
        // A cancelled or failed save keeps the window open.
        return self && !_unsaved;
    }
    // A file of a newer project format is only replaced when the user agrees.
    if (!_files.confirm_newer_format_overwrite(*file))
        return false;
    try {
        _save_project(*file);
        _unsaved = false;
        return true;
    } catch (const std::exception& e) {
        prompter().warning(this, QStringLiteral("Autosave Failed"),
                           QStringLiteral("Could not autosave the project on exit:\n") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool MainWindow::_confirm_discard()
{
    // An editor's unsaved text goes into its routine first if the user
    // wants it, so that it counts as the project's unsaved change.
    if (_logic_ctl)
        _logic_ctl->offer_to_save_editors();
    if (!_unsaved)
        return true;
    return prompter().question(this, QStringLiteral("Unsaved changes"), QStringLiteral("Discard unsaved changes?"),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::_stop_drivers_and_workers()
{
    session().stop_drivers();
}

}  // namespace hmi

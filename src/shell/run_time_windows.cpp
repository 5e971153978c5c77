/*
 * Closes windows through guarded pointers, singly or a registry at a time, and then empties the
 * slot. No window is deleted here, only closed and forgotten.
 */
#include "shell/run_time_windows.h"

#include <QDialog>
#include <QList>

namespace hmi {

namespace {

void close_window(QPointer<QWidget>& window)
{
    if (window)
        window->close();
    // Forgotten even when close() returns false because the window ignored the close event.
    window = nullptr;
}

void close_windows(RunTimeWindows::Registry& windows)
{
    // Over a copy: a closing window may take its own entry out meanwhile.
    const QList<QPointer<QWidget>> open = windows.values();
    for (const QPointer<QWidget>& window : open) {
        // Tested at each turn: closing one window can destroy another, and its QPointer in the
        // copy then reads null.
        if (window)
            window->close();
    }
    windows = {};
}

}  // namespace

void RunTimeWindows::close_run_time_windows()
{
    close_windows(data_log_viewers);
    close_window(io_diagnosis);
    close_window(logic_diagnosis);
    close_window(logic_editor_dlg);
    for (Registry* registry :
         {&sequence_views, &routine_views, &ladder_views, &sequence_editors, &ladder_editors, &routine_editors})
        close_windows(*registry);
    close_window(device_io_dialog);
}

void RunTimeWindows::close_service_windows()
{
    close_window(opcua_server_dialog);
    close_auto_alarm_dialog();
    close_windows(recipe_editors);
}

void RunTimeWindows::close_auto_alarm_dialog()
{
    // Nothing of it is applied.
    if (auto* dialog = qobject_cast<QDialog*>(auto_alarm_dialog.data()))
        dialog->reject();
    // Tested again because slots run by reject() may have destroyed the dialog; a widget that is
    // no QDialog gets only this close.
    if (auto_alarm_dialog)
        auto_alarm_dialog->close();
    auto_alarm_dialog = nullptr;
}

}  // namespace hmi

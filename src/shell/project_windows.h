// ProjectWindows: the open project's data-service and settings windows, and
// taking them down, with the logic windows of its LogicWindowController,
// when Run mode ends or the project closes.
//
// Leaving Run mode closes the Run-mode windows (the data log viewers, the
// logic windows and the Data Exchange dialog) before the tag servers stop,
// then the service windows (the OPC UA server dialog, the Auto Alarms dialog,
// the Auto-Generate Output Program run and the recipe editors); closing the project closes both. A closed window
// is forgotten, so opening it again makes a new one.
//
// The window owns one; the features that open these windows put them here.
// Everything runs on the GUI thread.
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace hmi {

class LogicWindowController;

class ProjectWindows {
public:
    using Registry = QHash<std::int64_t, QPointer<QWidget>>;

    Registry data_log_viewers;
    Registry recipe_editors;
    QPointer<QWidget> device_io_dialog;
    QPointer<QWidget> opcua_server_dialog;
    QPointer<QWidget> auto_alarm_dialog;
    // The logic windows closed with the Run-mode windows (set by the window).
    LogicWindowController* logic = nullptr;

    // The Run-mode windows (see the class comment). `ask_editors`: routine
    // editors holding unsaved text ask whether to save it first.
    void close_run_time_windows(bool ask_editors = false);
    // The service windows, after the tag servers.
    void close_service_windows();
    // Rejects the Auto Alarms dialog: nothing of it is applied.
    void close_auto_alarm_dialog();
    // Closes the Auto-Generate Output Program run as Cancel, so its form
    // cannot write into the outgoing project.
    void close_auto_output_run();
};

}  // namespace hmi

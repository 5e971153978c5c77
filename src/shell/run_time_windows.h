// RunTimeWindows: the open project's editor, viewer and settings windows
// that Run mode and the project's close take down, one window per object
// where it has several.
//
// Leaving Run mode closes the Run-mode windows (the data log viewers, the
// diagnosis windows, the Logic Editor, the live views and editors and the
// Data Exchange dialog) before the tag servers stop, then the service
// windows (the OPC UA server dialog, the Auto Alarms dialog and the recipe
// editors); closing the project closes both. A closed window is forgotten,
// so opening it again makes a new one.
//
// The window owns one registry; the features that open these windows put
// them here. Everything runs on the GUI thread.
#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace hmi {

class RunTimeWindows {
public:
    using Registry = QHash<std::int64_t, QPointer<QWidget>>;

    Registry data_log_viewers;
    Registry recipe_editors;
    QPointer<QWidget> device_io_dialog;
    QPointer<QWidget> opcua_server_dialog;
    QPointer<QWidget> io_diagnosis;
    QPointer<QWidget> logic_diagnosis;
    QPointer<QWidget> logic_editor_dlg;
    QPointer<QWidget> auto_output_ladder_mgr;
    QPointer<QWidget> auto_alarm_dialog;
    Registry sequence_views;
    Registry routine_views;
    Registry ladder_views;
    Registry sequence_editors;
    Registry ladder_editors;
    Registry routine_editors;

    // The Run-mode windows (see the class comment).
    void close_run_time_windows();
    // The service windows, after the tag servers.
    void close_service_windows();
    // Rejects the Auto Alarms dialog: nothing of it is applied.
    void close_auto_alarm_dialog();
};

}  // namespace hmi

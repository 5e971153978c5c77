// ProjectWindows: the open project's editor, viewer and settings windows,
// one window per object where it has several: opening them and the jumps to
// a reference, and taking them down when Run mode ends or the project
// closes.
//
// The diagnosis windows and the routine live views are opened by the window
// (shell/main_window_diagnosis.cpp) and filed here. Not built yet: the Logic
// Editor, the sequence and ladder designers and function blocks; each of
// their openings or jumps does nothing.
//
// Leaving Run mode closes the Run-mode windows (the data log viewers, the
// diagnosis windows, the Logic Editor, the live views and editors and the
// Data Exchange dialog) before the tag servers stop, then the service
// windows (the OPC UA server dialog, the Auto Alarms dialog and the recipe
// editors); closing the project closes both. A closed window is forgotten,
// so opening it again makes a new one.
//
// The window owns one; the features that open these windows put them here.
// Everything runs on the GUI thread.
#pragma once

#include "core/value.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace hmi {

class ProjectWindows {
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

    void jump_to_tag_reference(const Value& target, bool live = false);
    void jump_to_routine(std::int64_t routine_id, std::optional<std::int64_t> line = std::nullopt);
    void jump_to_sequence(std::int64_t sequence_id, std::optional<std::int64_t> step = std::nullopt);
    void jump_to_ladder(std::int64_t ladder_id);
    void jump_to_function_block(std::int64_t fb_id);
    void add_routine();
    void add_sequence();
    void add_ladder();
    void add_function_block();

    // The Run-mode windows (see the class comment).
    void close_run_time_windows();
    // The service windows, after the tag servers.
    void close_service_windows();
    // Rejects the Auto Alarms dialog: nothing of it is applied.
    void close_auto_alarm_dialog();
};

}  // namespace hmi

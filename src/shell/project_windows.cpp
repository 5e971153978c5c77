#include "shell/project_windows.h"

#include <QDialog>
#include <QList>

namespace hmi {

namespace {

void close_window(QPointer<QWidget>& window)
{
    if (window)
        window->close();
    window = nullptr;
}

void close_windows(ProjectWindows::Registry& windows)
{
    // Over a copy: a closing window may take its own entry out meanwhile.
    const QList<QPointer<QWidget>> open = windows.values();
    for (const QPointer<QWidget>& window : open) {
        if (window)
            window->close();
    }
    windows = {};
}

}  // namespace

void ProjectWindows::jump_to_tag_reference(const Value& target, bool live)
{
    Q_UNUSED(target);
    Q_UNUSED(live);
}
void ProjectWindows::jump_to_routine(std::int64_t routine_id, std::optional<std::int64_t> line)
{
    Q_UNUSED(routine_id);
    Q_UNUSED(line);
}
void ProjectWindows::jump_to_sequence(std::int64_t sequence_id, std::optional<std::int64_t> step)
{
    Q_UNUSED(sequence_id);
    Q_UNUSED(step);
}
void ProjectWindows::jump_to_ladder(std::int64_t ladder_id)
{
    Q_UNUSED(ladder_id);
}
void ProjectWindows::jump_to_function_block(std::int64_t fb_id)
{
    Q_UNUSED(fb_id);
}
void ProjectWindows::add_routine() {}
void ProjectWindows::add_sequence() {}
void ProjectWindows::add_ladder() {}
void ProjectWindows::add_function_block() {}

void ProjectWindows::close_run_time_windows()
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

void ProjectWindows::close_service_windows()
{
    close_window(opcua_server_dialog);
    close_auto_alarm_dialog();
    close_windows(recipe_editors);
}

void ProjectWindows::close_auto_alarm_dialog()
{
    // Nothing of it is applied.
    if (auto* dialog = qobject_cast<QDialog*>(auto_alarm_dialog.data()))
        dialog->reject();
    if (auto_alarm_dialog)
        auto_alarm_dialog->close();
    auto_alarm_dialog = nullptr;
}

}  // namespace hmi

#include "features/alarms/ui/alarms_module.h"

#include "dialogs/prompter.h"
#include "kit/feature_registration.h"
#include "runtime/app_context.h"

#include <QPointer>

namespace hmi {

AlarmRowsEditorOpener alarm_list_editor_opener(List clipboard, widgets::Prompter& prompter)
{
    return [clipboard, &prompter](List rows, std::function<List()> tag_source, QWidget* parent,
                                  List column_widths) {
        auto* dialog = new AlarmListDialog(std::move(rows), std::move(tag_source), parent,
                                           std::move(column_widths), clipboard, prompter);
        const QPointer<AlarmListDialog> guard(dialog);
        AlarmRowsEditor editor;
        editor.dialog = dialog;
        editor.changed = [guard] { return guard && guard->changed(); };
        editor.column_widths = [guard] { return guard ? guard->column_widths() : List(); };
        return editor;
    };
}

void AlarmsModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    (void)commands;
    AppContext* context = host.host_app_context();
    const List clipboard = context ? context->alarm_clipboard() : own_clipboard_;
    // The opener outlives no window it was made for: it goes with that
    // window, and opens nothing while the window is being torn down.
    const QPointer<QWidget> window = host.host_window();
    widgets::Prompter* prompter = &host.host_prompter();
    const AlarmRowsEditorOpener open = alarm_list_editor_opener(clipboard, *prompter);
    set_alarm_rows_editor_opener([window, open](List rows, std::function<List()> tag_source, QWidget* parent,
                                                List column_widths) {
        if (!window)
            return AlarmRowsEditor{};
        return open(std::move(rows), std::move(tag_source), parent, std::move(column_widths));
    }, host.host_window());
}

TORNELO_REGISTER_FEATURE(AlarmsModule)

}  // namespace hmi

// The alarm configuration feature: it gives the Alarm Banner section of the
// properties panel its alarm list editor.
#pragma once

#include "core/value.h"
#include "features/alarms/ui/alarm_list_dialog.h"
#include "kit/feature_module.h"
#include "properties/alarm_banner_section.h"

namespace hmi {

// The opener the banner section calls: a new AlarmListDialog over the rows,
// sharing `clipboard` with every other editor it opens.
AlarmRowsEditorOpener alarm_list_editor_opener(List clipboard, widgets::Prompter& prompter);

class AlarmsModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("alarms"); }
    // Installs the alarm list editor's opener for the host window.
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;

private:
    // The clipboard when the host has no application context (a test's).
    List own_clipboard_;
};

}  // namespace hmi

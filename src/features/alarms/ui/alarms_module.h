// The alarm configuration feature: it gives the Alarm Banner section of the
// properties panel its alarm list editor, and the Project menu its Auto
// Alarms window, whose accepted routine set becomes the project's Auto
// Alarms routines.
#pragma once

#include "core/value.h"
#include "features/alarms/core/auto_alarm_config.h"
#include "features/alarms/ui/alarm_list_dialog.h"
#include "features/alarms/ui/auto_alarm_dialog.h"
#include "kit/feature_module.h"
#include "kit/feature_window_part.h"
#include "kit/window_services.h"
#include "properties/alarm_banner_section.h"
#include "runtime/project_session.h"

#include <QPointer>

namespace hmi {

// The opener the banner section calls: a new AlarmListDialog over the rows,
// sharing `clipboard` with every other editor it opens.
AlarmRowsEditorOpener alarm_list_editor_opener(List clipboard, widgets::Prompter& prompter);

// The session's part: the project's open Auto Alarms window, rejected when
// Run mode ends or the project closes (nothing of it is applied then).
class AutoAlarmPart : public FeatureWindowPart<AutoAlarmDialog> {
public:
    ~AutoAlarmPart() override;
};

// "Auto Alarms…": raises the open window, or opens one over copies of the
// project's Auto Alarms configurations. Generate && Save runs `generator`
// over the accepted set before the window closes (a failure keeps it open
// with the message) and then writes the routines into the project; one
// routine written opens in the routine editors where `services` offers them.
void _act_auto_alarms(FeatureHost& host, const FeatureServices& services, const AutoAlarmStGenerator& generator);

// Also gives a newly dropped alarm banner its first rows.
class AlarmsModule : public FeatureModule, public AlarmBannerDefaults {
public:
    // `generator`: the Auto Alarms code generator (a test's stand-in, or
    // none to leave Generate && Save refused).
    explicit AlarmsModule(AutoAlarmStGenerator generator = generate_auto_alarm_routine)
        : generator_(std::move(generator)) {}
    QString name() const override { return QStringLiteral("alarms"); }
    // Installs the alarm list editor's opener for the host window and binds
    // "Auto Alarms…".
    void bind_commands(CommandBindings& commands, FeatureHost& host) override;
    void attach(ProjectSession& session, FeatureHost& host) override;
    // Keeps the registry, where the routine editors are looked up, and
    // publishes the banner's default rows.
    void connect_services(FeatureServices& services, FeatureHost& host) override;
    std::optional<List> default_alarms() override;

private:
    AutoAlarmStGenerator generator_;
    // None connected (a test's host): no service is offered.
    FeatureServices no_services_;
    const FeatureServices* services_ = &no_services_;
    // The clipboard when the host has no application context (a test's).
    List own_clipboard_;
    FeatureHost* host_ = nullptr;
};

}  // namespace hmi

/*
 * Opens the alarm editors and writes accepted Auto Alarms back into the project. The
 * configurations kept in the logic routines are copied into a dialog; its Generate && Save first
 * runs the generator through a callback, and once the dialog is accepted the change is planned,
 * applied to the routines and announced to the host. The banner's row editor is reached through an
 * opener set for the host window. The session needs its AutoAlarmPart before the command runs, and
 * connect_services() must precede any request for default rows.
 */
#include "features/alarms/ui/alarms_module.h"

#include "core/error_log.h"
#include "dialogs/prompter.h"
#include "kit/feature_registration.h"
#include "kit/logic_services.h"
#include "project/project_document.h"
#include "runtime/app_context.h"

#include <QPointer>

#include <memory>

namespace hmi {

namespace {

// The project's tags as the generator reads them: name and data type.
List tag_types(const ProjectDocument& doc)
{
    List out;
    for (const Value& t : doc.tags()) {
        if (!t.is_dict())
            continue;
        out.append(Value(Dict{{QStringLiteral("name"), t.as_dict().get(u"name", Value(QString()))},
                              {QStringLiteral("data_type"), t.as_dict().get(u"data_type", Value(QString()))}}));
    }
    return out;
}

// `configs` is the accepted set and `sources` the code generated from it. The plan is worked out
// on the routine list before anything in it changes, then carried out on that list; the host is
// told once the document holds the result.
void apply_result(FeatureHost& host, const FeatureServices& services, const List& configs,
                  const std::vector<AutoAlarmSt>& sources)
{
    ProjectDocument& doc = host.host_session().document();
    List routines = doc.logic_routines();
    const AutoAlarmPlan plan = plan_auto_alarm_apply(routines, configs);
    // Main's open editor follows the CALL lines, so its next Save keeps them.
    RoutineEditors* editors = services.find<RoutineEditors>();
    const QStringList names = apply_auto_alarm_plan(routines, plan, sources, main_call_editor(editors));
    doc.set(u"logic_routines", Value(routines));
    host.host_mark_unsaved();
    host.host_logic_routines_changed();
    // One routine written: its editor shows it, where this build has one.
    if (editors && names.size() == 1) {
        // The name alone is not enough: asking for auto_alarm_source too passes over a routine of
        // the same name written by other means. Without a match the status text below is shown.
        for (const Value& r : routines)
            if (r.is_dict() && r.as_dict().get(u"name") == Value(names.front()) &&
                r.as_dict().contains(u"auto_alarm_source")) {
                editors->show_routine_editor(r.as_dict());
                return;
            }
    }
    // Names A and B read "generated 2 routines (A, B)." They are joined on after arg(), so a % in
    // a name is not taken as a placeholder.
    host.host_show_status(QStringLiteral("Auto Alarms: generated %1 routines (").arg(names.size()) +
                              names.join(QStringLiteral(", ")) + QStringLiteral(")."),
                          8000);
}

}  // namespace

AutoAlarmPart::~AutoAlarmPart()
{
    // The dialog's callbacks hold a plain pointer to the session, so the dialog must not outlive
    // this part.
    close_dialog();
}

void _act_auto_alarms(FeatureHost& host, const FeatureServices& services, const AutoAlarmStGenerator& generator)
{
    ProjectSession& session = host.host_session();
    AutoAlarmPart& part = session_part_of<AutoAlarmPart>(host);
    if (part.raise_dialog())
        return;
    List existing;
    for (const Value& r : session.document().logic_routines()) {
        if (!r.is_dict())
            continue;
        const Value source = r.as_dict().get(u"auto_alarm_source");
        if (!source.is_dict() || source.as_dict().empty())
            continue;
        // The id is added to a copy, which leaves the source stored in the project as it was.
        Dict copy;
        copy.update(source.as_dict());
        copy.set(QStringLiteral("routine_id"), r.as_dict().get(u"routine_id"));
        existing.append(Value(copy));
    }
    ProjectSession* s = &session;
    FeatureHost* h = &host;
    const FeatureServices* sv = &services;  // the window's, which outlives the dialog
    // What Generate && Save generated, applied once the window accepted.
    auto generated = std::make_shared<std::vector<AutoAlarmSt>>();
    // Called by the dialog before it accepts. Tags are read at that moment, so changes made since
    // the dialog opened count. `generated` is shared with the accepted handler, which finds the
    // sources of the last check, the one that passed.
    auto check = [s, generator, generated](const Dict& result) {
        const AutoAlarmSources out =
            generate_auto_alarm_sources(result.get(u"routines").as_list(), tag_types(s->document()), generator);
        *generated = out.sources;
        return out.error;
    };
    // No tag creation from here yet: the pickers offer only existing tags.
    auto* dialog = new AutoAlarmDialog(std::function<List()>([s] { return s->browsable_tags(); }), {}, existing,
                                       host.host_prompter(), host.host_window(), check);
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, h, sv, generated] {
        if (!dialog->result())
            return;
        run_at_boundary(*h, u"features.alarms", QStringLiteral("Auto Alarms"), "Applying the Auto Alarms", [&] {
            apply_result(*h, *sv, dialog->result()->get(u"routines").as_list(), *generated);
        });
    });
    part.show_dialog(dialog);
}

AlarmRowsEditorOpener alarm_list_editor_opener(List clipboard, widgets::Prompter& prompter)
{
    return [clipboard, &prompter](List rows, std::function<List()> tag_source, QWidget* parent,
                                  List column_widths) {
        auto* dialog = new AlarmListDialog(std::move(rows), std::move(tag_source), parent,
                                           std::move(column_widths), clipboard, prompter);
        // The callbacks can outlive the dialog. They then report no change and an empty width
        // list, which AlarmListDialog takes as the default widths.
        const QPointer<AlarmListDialog> guard(dialog);
        AlarmRowsEditor editor;
        editor.dialog = dialog;
        editor.changed = [guard] { return guard && guard->changed(); };
        editor.column_widths = [guard] { return guard ? guard->column_widths() : List(); };
        return editor;
    };
}

void AlarmsModule::attach(ProjectSession& session, FeatureHost&)
{
    session.attach(std::make_unique<AutoAlarmPart>());
}

void AlarmsModule::bind_commands(CommandBindings& commands, FeatureHost& host)
{
    // services_ is read when the command fires, so binding before connect_services() still reaches
    // the real registry.
    commands.bind(QStringLiteral("_act_auto_alarms"), [this, &host](bool) { _act_auto_alarms(host, *services_, generator_); });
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

void AlarmsModule::connect_services(FeatureServices& services, FeatureHost& host)
{
    services_ = &services;
    host_ = &host;
    // Published after host_ is set, because default_alarms() goes through it.
    services.publish<AlarmBannerDefaults>(*this);
}

std::optional<List> AlarmsModule::default_alarms()
{
    const ProjectDocument& doc = host_->host_session().document();
    return auto_alarm_default_alarms(doc.logic_routines(), doc.list(u"sequences"));
}

TORNELO_REGISTER_FEATURE(AlarmsModule)

}  // namespace hmi

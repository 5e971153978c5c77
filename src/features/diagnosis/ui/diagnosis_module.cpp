// The diagnosis feature's module: the builders of the IO diagnosis window,
// the logic diagnosis window and the routine live view for the window's
// logic-window controller.
#include "features/diagnosis/ui/io_diagnosis_dialog.h"
#include "features/diagnosis/ui/logic_diagnosis_dialog.h"
#include "features/diagnosis/ui/routine_live_view_dialog.h"

#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/logic_windows.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/soft_plc_scan.h"
#include "widgets/st/st_highlighter.h"

namespace hmi {

namespace {

// Reads the saved watch list from the project document and skips entries that are not strings.
// Empty and repeated names pass through here; IoWatchModel::set_names drops them later.
QStringList watch_names(const ProjectDocument& doc)
{
    QStringList names;
    for (const Value& v : doc.list(u"io_diagnosis_watch"))
        if (v.is_string())
            names.append(v.as_string());
    return names;
}

class DiagnosisModule : public FeatureModule {
public:
    QString name() const override { return QStringLiteral("diagnosis"); }

    void register_logic_windows(LogicWindowFactory& factory, FeatureHost& host) override
    {
        // The builders below run after this method has returned and keep only this pointer, so the
        // host must outlive them.
        FeatureHost* h = &host;
        factory.register_window(LogicWindowKind::IoDiagnosis, [h](const LogicWindowRequest& request) {
            ProjectSession& session = h->host_session();
            // The tags and cached values are those of the moment the window opens. Later changes
            // reach it through its set_tags and update_tag.
            auto* dialog = new IODiagnosisDialog(session.browsable_tags(), session.tag_cache().snapshot(),
                                                 watch_names(session.document()), h->host_prompter(), request.parent);
            // This sets only the results window. The menu entry for a cross reference stays
            // disabled until a finder is set as well.
            dialog->set_cross_reference_viewer(request.context.show_cross_reference);
            return dialog;
        });
        factory.register_window(LogicWindowKind::LogicDiagnosis, [h](const LogicWindowRequest& request) {
            // One snapshot supplies the values, the scan time and the errors, so the three belong
            // together. Asking for it three times could mix different scans.
            const LiveLogicState snap = h->host_session().soft_plc().current_snapshot();
            const LogicWindowContext& c = request.context;
            return new LogicDiagnosisDialog(snap.values, snap.scan_ms, snap.errors, c.sequences, c.logic_routines,
                                            c.ladder_routines, request.parent);
        });
        factory.register_window(LogicWindowKind::RoutineLiveView, [h](const LogicWindowRequest& request) {
            const LogicWindowContext& c = request.context;
            // The live view gets its callbacks from the request's context, so it uses whatever the
            // opener of the window supplied. The options are moved in at the end because nothing
            // here needs them afterwards.
            RoutineLiveViewDialog::Options options;
            options.find_tag_references = c.find_tag_references;
            options.jump_to_tag_reference = c.jump_to_tag_reference;
            options.cross_reference_viewer = c.show_cross_reference;
            options.tag_source = c.tag_source;
            // The document owns the highlighter. Built without the project's
            // function blocks: only the built-in blocks' instances are
            // coloured as such.
            options.highlighter = [](QPlainTextEdit* editor) { new widgets::StHighlighter(editor); };
            return new RoutineLiveViewDialog(request.record, c.live_tag_value, h->host_prompter(), request.parent,
                                             std::move(options));
        });
    }
};

}  // namespace

TORNELO_REGISTER_FEATURE(DiagnosisModule)

}  // namespace hmi

// The list editors' module: runs the Master Templates and Dialogs managers
// for the window, and clears the references to an entry they delete.
#include "features/dialog_list/core/list_references.h"
#include "features/dialog_list/ui/dialog_manager_dialog.h"
#include "features/dialog_list/ui/master_manager_dialog.h"

#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "kit/feature_module.h"
#include "kit/feature_registration.h"
#include "kit/window_services.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "widgets/base/hmi_widget.h"

#include <QPointer>

namespace hmi {

namespace {

// Runs a list manager modally through the prompter and reads what it came to
// while the dialog still exists: a value arriving meanwhile may have taken
// its parent, and the dialog with it, down.
template <class Outcome, class Dialog, class Read>
Outcome run_list_manager(widgets::Prompter& prompter, Dialog* created, Read read)
{
    // The QPointer turns null if the dialog is destroyed during exec, for instance along with its
    // parent. In that case nothing is read or deleted, and the caller gets a default-constructed
    // Outcome.
    QPointer<Dialog> dialog = created;
    prompter.exec(dialog);
    Outcome outcome;
    if (dialog) {
        // The results are members of the dialog, so they have to be copied out before the delete
        // on the next line.
        read(*dialog, outcome);
        delete dialog.data();
    }
    return outcome;
}

// Serves both list managers from one object. Each run method builds a dialog, connects its
// callbacks to the host and the request, and turns the dialog's public result members into an
// outcome.
class DialogListModule : public FeatureModule, public ListManagers {
public:
    QString name() const override { return QStringLiteral("dialog_list"); }

    void connect_services(FeatureServices& services, FeatureHost& host) override
    {
        // Both run methods dereference host_, so this has to happen before either of them is
        // called.
        host_ = &host;
        services.publish<ListManagers>(*this);
    }

    MasterManagerOutcome run_master_manager(const MasterManagerRequest& request) override
    {
        FeatureHost* host = host_;
        MasterManagerOptions options;
        // The dialog passes an optional id, while the request's callback needs a real one. A
        // master record without a `master_id` therefore ends here and is not exported. With no
        // callback in the request, the option stays empty as well.
        if (request.export_master)
            options.export_master_cb = [export_master = request.export_master](std::optional<std::int64_t> id) {
                if (id)
                    export_master(*id);
            };
        options.import_master_cb = request.import_master;
        options.current_screen_name = request.current_screen_name;
        options.current_screen_has_master = request.current_screen_has_master;
        options.assign_to_current_cb = request.assign_to_current;
        // The document is looked up when a master is deleted, not when the dialog opens, so the
        // screens searched are those of that moment.
        options.master_deleted = [host](std::int64_t id) {
            clear_master_references(host->host_session().document().screens(), id);
        };
        widgets::Prompter& prompter = host_->host_prompter();
        return run_list_manager<MasterManagerOutcome>(
            prompter, new MasterManagerDialog(request.masters, prompter, options, request.parent),
            [](const MasterManagerDialog& dialog, MasterManagerOutcome& outcome) {
                outcome.changed = dialog.changed;
                outcome.result = dialog.result;
            });
    }

    DialogManagerOutcome run_dialog_manager(const DialogManagerRequest& request) override
    {
        FeatureHost* host = host_;
        widgets::Prompter& prompter = host_->host_prompter();
        DialogManagerHooks list_hooks;
        list_hooks.tag_source = request.tag_source;
        list_hooks.pick_tag = [&prompter](QWidget* parent, const List& tags, const QString& current) {
            return widgets::pick_tag(prompter, parent, tags, {}, current);
        };
        list_hooks.dialog_deleted = [host, canvas_widgets = request.canvas_widgets](std::int64_t id) {
            const ProjectDocument& doc = host->host_session().document();
            // Wrapping the three lists in one outer list lets a single recursive call search
            // screens, masters and dialogs.
            Value layouts(List{Value(doc.screens()), Value(doc.masters()), Value(doc.get(u"dialogs"))});
            clear_dialog_references(layouts, id);
            if (!canvas_widgets)
                return;
            for (widgets::HMIWidget* w : canvas_widgets()) {
                // Live canvas widgets are handled apart from the document, through their
                // serialized form. Only a widget whose record changed is loaded back: after
                // deleting dialog 3, a button targeting 3 gives a count of 1 and is reloaded,
                // while one targeting 2 gives 0 and is left alone.
                const Dict rec = w->to_dict();
                if (clear_dialog_references(Value(rec), id) > 0)
                    w->from_dict(rec);
            }
        };
        return run_list_manager<DialogManagerOutcome>(
            prompter, new DialogManagerDialog(request.dialogs, prompter, std::move(list_hooks), request.parent),
            [](const DialogManagerDialog& dialog, DialogManagerOutcome& outcome) {
                outcome.changed = dialog.changed;
                outcome.design_dialog_id = dialog.design_dialog_id;
            });
    }

private:
    FeatureHost* host_ = nullptr;
};

}  // namespace

TORNELO_REGISTER_FEATURE(DialogListModule)

}  // namespace hmi

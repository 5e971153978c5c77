/*
 * Brings a saved project up to its brief's newer revision in three steps: plan, preview, apply.
 * run finds the brief folder, makes an UpdatePlan, shows it in the dialog and applies it only if
 * the dialog was accepted. The dialog holds its own copy of the plan and changes no files; its
 * buttons just end exec. The returned bool tells the caller whether to load the project again, not
 * whether every step succeeded.
 */
#include "features/brief/ui/update_from_brief_dialog.h"

#include "dialogs/prompter.h"
#include "features/brief/core/brief_services.h"
#include "features/brief/core/brief_update_apply.h"
#include "features/brief/core/brief_update_plan.h"
#include "features/brief/core/update_preview.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace hmi {

namespace {

const QString TITLE = QStringLiteral("Update Project from Brief");

}  // namespace

bool UpdateFromBriefDialog::run(widgets::Prompter& prompter, QWidget* parent, const QString& project_path)
{
    // An empty answer means no brief folder could be named for this project, so the user is asked,
    // starting from the project's own folder.
    QString folder = brief_dir_for(project_path);
    if (folder.isEmpty()) {
        // Not tested here: planning names a folder without brief.json.
        folder = prompter.get_existing_directory(parent,
                                                 QStringLiteral("Select the project's brief folder (with brief.json)"),
                                                 QFileInfo(project_path).absolutePath());
        if (folder.isEmpty())
            return false;
    }
    // Optional so that it can be filled inside the try. The handler returns, so the uses of *plan
    // below find a value.
    std::optional<brief::UpdatePlan> plan;
    try {
        plan = brief::plan_update(project_path, folder);
    } catch (const brief::UpdateError& e) {
        prompter.warning(parent, TITLE, e.message());
        return false;
    }
    // Handled before a dialog is made, so there is no preview with nothing to apply. The message
    // shows both revision numbers.
    if (plan->up_to_date()) {
        prompter.information(parent, TITLE,
                             QStringLiteral("The project is up to date: it already has brief revision %1 (the "
                                            "brief's latest is %2).\n\nChange the brief in the Brief Builder and "
                                            "Save it first -- each Save makes a new revision.")
                                 .arg(plan->old_revision)
                                 .arg(plan->new_revision));
        return false;
    }
    // Deleted here unless its parent went first while it was open.
    QPointer<UpdateFromBriefDialog> dialog = new UpdateFromBriefDialog(*plan, parent);
    // The dialog was given a copy, so the plan held here outlives it and is the one applied below.
    const int result = prompter.exec(dialog);
    delete dialog.data();
    if (result != QDialog::Accepted)
        return false;

    // Declared outside the try because the closing message needs its backup path and warnings.
    brief::ApplyResult applied;
    try {
        applied = brief::apply_update(*plan);
    } catch (const brief::UpdateApplyError& e) {
        prompter.critical(parent, TITLE, QStringLiteral("The update failed: ") + QString::fromUtf8(e.what()));
        // This error knows whether the project file was already replaced, and its answer goes
        // straight to the caller. The handler below has no such question to ask and reports no
        // change.
        return e.project_changed();
    } catch (const brief::UpdateError& e) {
        prompter.critical(parent, TITLE, QStringLiteral("The update failed: ") + e.message());
        return false;
    }
    // The revision is filled in first and the file name last, so a percent sign with a digit in
    // the name is not taken for a placeholder.
    QString text = QStringLiteral("Updated to brief revision %1.\n\nThe previous project is kept as\n%2")
                       .arg(plan->new_revision)
                       .arg(QFileInfo(applied.backup).fileName());
    if (!plan->new_todo.isEmpty())
        text += QStringLiteral("\n\n%1 new item(s) on File \u203A Project To-Do List.").arg(plan->new_todo.size());
    // The project is updated, but a side step did not go in: say which.
    for (const QString& warning : std::as_const(applied.warnings))
        text += QStringLiteral("\n\n") + warning;
    prompter.information(parent, TITLE, text);
    // Warnings do not alter the result, because the project file has been rewritten and must be
    // opened again.
    return true;
}

// The trailing underscore matters: in the body, plan names the member, which holds the value, and
// not the parameter that was moved from.
UpdateFromBriefDialog::UpdateFromBriefDialog(brief::UpdatePlan plan_, QWidget* parent)
    : QDialog(parent), plan(std::move(plan_))
{
    setWindowTitle(TITLE);
    // Added to the flags already set, so the dialog keeps its usual frame and gains a maximise
    // button.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);
    view = new QTextBrowser;
    view->setHtml(brief::update_preview::preview_html(plan));
    layout->addWidget(view, 1);
    auto* buttons = new QDialogButtonBox;
    // The accept role makes a click emit the button box's accepted signal, so the button needs no
    // connection of its own.
    btn_apply = buttons->addButton(QStringLiteral("Apply update"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace hmi

// The window's side of the project file commands (the commands themselves
// are the project files part's, shell/project_files.h) and the AI cost
// display.
#include "shell/main_window.h"

#include "features/ai_credits/ui/ai_cost_runs.h"

#include "ai/ai_client.h"
#include "runtime/ai_usage_ledger.h"
#include "runtime/app_context.h"
#include "dialogs/prompter.h"

#include <QDialog>
#include <QPointer>

namespace hmi {

// The commands the window's features call by name; the file commands are
// the project files part's (shell/project_files.h).
void MainWindow::_on_save()
{
    _files.save();
}

void MainWindow::_open_project_path(const QString& path)
{
    _files.open_path(path);
}

QString MainWindow::_projects_dir()
{
    return ProjectFiles::projects_dir();
}

QString MainWindow::_browse_start_dir()
{
    return _files.browse_start_dir();
}

// ---------------------------------------------------------------------------
// AI cost display

void MainWindow::_update_ai_cost_label()
{
    if (!_btn_ai_cost)
        return;  // the first session comes before the status bar
    apply_ai_cost_label(_btn_ai_cost, usage_summary(_session->usage_ledger()), _context->credit_rate().value());
}

void MainWindow::_show_ai_cost_runs()
{
    UsageLedger& ledger = _session->usage_ledger();
    const std::vector<UsageRun> runs = usage_runs(ledger);
    const AiAccountSetup account{ai_service_of(*_context), &_context->credit_rate(), _prompter, {}};
    QPointer<QDialog> dialog = make_ai_cost_runs_dialog(this, runs, usage_summary(ledger), account);
    _prompter->exec(dialog);
    delete dialog.data();
    _update_ai_cost_label();  // at the rate the account box may have received
}

}  // namespace hmi

/*
 * Turns a show request into one _auto_generate call on the manager, and turns the end of the form
 * into QDialog::done. With a form open, closing rejects the form and waits for
 * auto_generate_finished; with none open, end_form finishes the run itself. started_ and finished_
 * are set once and never cleared, so repeated shows or closes have no second effect.
 */
#include "features/ladder/ui/auto_output_run.h"

#include "features/ladder/ui/auto_output_ladder_dialog.h"
#include "features/ladder/ui/ladder_manager_dialog.h"

#include <QCloseEvent>

namespace hmi {

AutoOutputRun::AutoOutputRun(LadderManagerDialog* manager, QWidget* parent) : LogicWindow(parent), manager_(manager)
{
    setWindowTitle(QStringLiteral("Auto-Generate Output Program"));
    connect(manager_, &LadderManagerDialog::auto_generate_finished, this, [this] {
        if (finished_)
            return;
        finished_ = true;
        QDialog::done(changed() ? QDialog::Accepted : QDialog::Rejected);
        deleteLater();
    });
}

AutoOutputRun::~AutoOutputRun()
{
    // The manager is no child of the run (its designers must not be either);
    // its form goes with it.
    delete manager_.data();
}

bool AutoOutputRun::changed() const { return manager_ && manager_->changed(); }

QWidget* AutoOutputRun::active_window() { return manager_ ? manager_->auto_output_dialog() : nullptr; }

void AutoOutputRun::setVisible(bool visible)
{
    // QDialog::done hides the dialog through this method, so hiding must reach the base class.
    if (!visible) {
        QDialog::setVisible(false);
        return;
    }
    if (started_ || !manager_)
        return;
    // Set before the call, so a show arriving while the form runs cannot start another.
    started_ = true;
    manager_->_auto_generate();
}

void AutoOutputRun::end_form()
{
    if (AutoOutputLadderDialog* form = manager_ ? manager_->auto_output_dialog() : nullptr)
        form->reject();  // the manager finishes the run through its signal
    else if (!finished_) {
        finished_ = true;
        QDialog::done(QDialog::Rejected);
        deleteLater();
    }
}

void AutoOutputRun::reject() { end_form(); }

void AutoOutputRun::closeEvent(QCloseEvent* event)
{
    end_form();
    event->accept();
}

}  // namespace hmi

// AutoOutputRun: the main window's Auto-Generate Output Program command as
// one logic window. It owns a ladder routine manager that is never shown and
// runs the manager's generator form; it finishes (once) when the manager
// announces auto_generate_finished, with the manager's `changed`, and then
// deletes itself (the manager and its form with it). Closing
// the run, as the window does when another project is loaded, closes the
// form as Cancel, so a later Generate cannot write into the outgoing
// project. GUI thread.
#pragma once

#include "kit/logic_windows.h"

#include <QPointer>

namespace hmi {

class LadderManagerDialog;

class AutoOutputRun : public LogicWindow {
    Q_OBJECT
public:
    // Takes the manager over; it opens its form when the run is shown.
    explicit AutoOutputRun(LadderManagerDialog* manager, QWidget* parent = nullptr);
    ~AutoOutputRun() override;

    bool changed() const override;
    // The open generator form; null once it has closed.
    QWidget* active_window() override;
    LadderManagerDialog* manager() const { return manager_; }

    // Showing starts the form; the run itself never appears.
    void setVisible(bool visible) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void end_form();

    QPointer<LadderManagerDialog> manager_;
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace hmi

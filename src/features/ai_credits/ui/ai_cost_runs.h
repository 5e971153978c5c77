// The status bar's AI cost button and the "AI credits" window.
#pragma once

#include "features/ai_credits/core/ai_credits.h"

class QPushButton;
class QWidget;
class QDialog;

namespace hmi {

// Writes the button's text and tooltip from the summary.
void apply_ai_cost_label(QPushButton* button, const UsageSummary& summary);

// The "AI credits" window (not shown): the AI account panel, the summary line
// and the runs, newest first. Owned by `parent`.
QDialog* make_ai_cost_runs_dialog(QWidget* parent, const std::vector<UsageRun>& runs, const UsageSummary& summary);

}  // namespace hmi

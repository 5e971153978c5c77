// The status bar's AI cost button and the "AI credits" window.
#pragma once

#include "features/ai_credits/core/ai_credits.h"
#include "features/ai_credits/ui/ai_account_panel.h"

#include <memory>

class QPushButton;
class QWidget;
class QDialog;

namespace hmi {

// Writes the button's text and tooltip from the summary.
void apply_ai_cost_label(QPushButton* button, const UsageSummary& summary, double credits_per_usd = CREDITS_PER_USD);

// What the window's AI account box needs.
struct AiAccountSetup {
    std::shared_ptr<AiService> service;
    CreditRate* rate = nullptr;
    widgets::Prompter* prompter = nullptr;
    AIAccountPanel::OpenUrl open_url;  // null: the default browser
};

// The "AI credits" window (not shown): the AI account box (which fetches
// the account at once), the summary line and the runs, newest first, in
// credits at the current rate. Owned by `parent`.
QDialog* make_ai_cost_runs_dialog(QWidget* parent, const std::vector<UsageRun>& runs, const UsageSummary& summary,
                                  const AiAccountSetup& account);

}  // namespace hmi

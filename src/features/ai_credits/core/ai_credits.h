// AI cost as the user sees it: US dollars turned into AI credits, and the
// texts of the status bar's AI cost button and of the runs window.
#pragma once

#include "core/value.h"
#include "runtime/ai_usage_ledger.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi {

class UsageLedger;

// AI credits per US dollar until the gateway gives another rate (the
// application context's CreditRate holds the current one).
inline constexpr double CREDITS_PER_USD = 100.0;

// fmt_credits (the amount in AI credits) lives with the ledger, below the
// features, so the AI Project Builder writes the same text.

// One AI run of a project, as the ledger keeps it.
struct UsageRun {
    QString started;  // "YYYY-MM-DD HH:MM:SS"
    QString ended;    // the last call or the end; empty before the first call
    QString kind;     // the AI feature ("AI Project Builder")
    QString model;
    std::int64_t calls = 0;
    double cost_usd = 0.0;
};

// The open project's AI usage.
struct UsageSummary {
    std::optional<QString> project;  // none: never saved
    double total_usd = 0.0;
    std::int64_t runs = 0;
    std::int64_t calls = 0;
    std::optional<UsageRun> current;  // the run that last started or called, when it is this project's
};

// A run record of the ledger as the windows show it.
UsageRun usage_run(const Value& record);
// What the ledger holds for its open project.
UsageSummary usage_summary(UsageLedger& ledger);
// The open project's runs in the order they were started.
std::vector<UsageRun> usage_runs(UsageLedger& ledger);

// The AI cost button's text and tooltip.
struct AiCostLabel {
    QString text;
    QString tooltip;
};
AiCostLabel ai_cost_label(const UsageSummary& s, double credits_per_usd = CREDITS_PER_USD);

// The runs window's summary line (rich text); `place` is where the figures
// are stored ("not saved yet" for a project never saved).
QString ai_cost_summary_line(const UsageSummary& s, double credits_per_usd = CREDITS_PER_USD);

}  // namespace hmi

#include "features/ai_credits/core/ai_credits.h"

#include <gtest/gtest.h>

#include <limits>

namespace hmi {
namespace {

TEST(AiCredits, FmtCreditsTable)
{
    struct Case {
        double usd;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {0.0005, "0.1"},       // 0.05 credits: a little over in binary
        {0.0025, "0.2"},       // 0.25 credits, an exact half: to the even neighbour
        {0.0035, "0.4"},       // the product is 0.35000000000000003
        {0.05, "5.0"},         // one decimal below 10, also when whole
        {0.0999, "10.0"},      // 9.99 is under 10: one decimal, rounded up
        {0.1, "10"},
        {0.125, "12"},         // 12.5: an exact half goes to the even neighbour
        {0.135, "14"},         // 13.5 exactly: to the even neighbour
        {15.666, "1,567"},
        {12345.678, "1,234,568"},
        {-0.05, "-5"},         // not strictly between 0 and 10: whole
        {-12345.0, "-1,234,500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmt_credits(c.usd, false), QString::fromUtf8(c.text)) << c.usd;
    EXPECT_EQ(fmt_credits(0.05), QStringLiteral("5.0 AI credits"));
    EXPECT_EQ(fmt_credits(1.0, true, 250.0), QStringLiteral("250 AI credits"));
    EXPECT_EQ(fmt_credits(std::numeric_limits<double>::infinity(), false), QStringLiteral("inf"));
}

TEST(AiCredits, TheButtonSaysWhatWasSpentOnTheOpenProject)
{
    UsageSummary none;
    none.project = QStringLiteral("/p/Line1.hmi");
    const AiCostLabel empty = ai_cost_label(none);
    EXPECT_EQ(empty.text, QStringLiteral("AI credits used: \u2014"));
    EXPECT_EQ(empty.tooltip, QStringLiteral("No AI used on this project yet."));

    // Two runs of 0.012 and 15.666 US dollars, the second one current.
    UsageSummary s;
    s.project = QStringLiteral("/p/Line1.hmi");
    s.total_usd = 15.678;
    s.runs = 2;
    s.calls = 31;
    s.current = UsageRun{QStringLiteral("2026-01-02 10:00:00"), QString(), QStringLiteral("AI Project Builder"),
                         QStringLiteral("model-x %1"), 30, 15.666};
    AiCostLabel label = ai_cost_label(s);
    EXPECT_EQ(label.text, QStringLiteral("AI credits used  run 1,567  \u00B7  project 1,568"));
    EXPECT_EQ(label.tooltip,
              QStringLiteral("AI credits used on this project (estimates): 1,568 AI credits in 2 run(s), 31 AI calls.\n"
                             "Current run: AI Project Builder, model-x %1, started 2026-01-02 10:00:00, 30 calls, "
                             "1,567 AI credits.\n"
                             "Click for the list of runs, your AI credit balance and Buy AI credits."));

    // Earlier runs only, and a project never saved.
    s.current.reset();
    s.project.reset();
    label = ai_cost_label(s);
    EXPECT_EQ(label.text, QStringLiteral("AI credits used  run \u2014  \u00B7  project 1,568"));
    EXPECT_TRUE(label.tooltip.contains(QStringLiteral("\nThe project is not saved yet: the cost is kept until you save it.\n")));
    EXPECT_FALSE(label.tooltip.contains(QStringLiteral("Current run: ")));
    EXPECT_TRUE(ai_cost_summary_line(s).endsWith(QStringLiteral("stored in not saved yet</span>")));
    s.project = QStringLiteral("/p/Line1.hmi");
    EXPECT_TRUE(ai_cost_summary_line(s).endsWith(QStringLiteral("stored in /p/Line1.ai_usage.json</span>")));
}

}  // namespace
}  // namespace hmi

/*
 * Turns the ledger's records into plain structs, and those structs into display text.
 * usage_summary() and usage_runs() both convert records through usage_run(); the two text
 * functions work from a finished summary and a rate, without asking the ledger for figures. The
 * amounts stay in dollars until fmt_credits() writes them.
 */
#include "features/ai_credits/core/ai_credits.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "runtime/ai_usage_ledger.h"

#include <QStringList>

#include <cmath>

namespace hmi {

UsageRun usage_run(const Value& record)
{
    UsageRun run;
    run.started = str(record, u"started");
    run.ended = str(record, u"ended");
    run.kind = str(record, u"kind");
    run.model = str(record, u"model");
    run.calls = integer(record, u"calls");
    run.cost_usd = num(record, u"cost_usd");
    return run;
}

UsageSummary usage_summary(UsageLedger& ledger)
{
    const LedgerSummary l = ledger.summary();
    UsageSummary s;
    s.project = l.project;
    s.total_usd = l.total_usd;
    s.runs = l.runs;
    s.calls = l.calls;
    // Anything but a record means no current run: the optional stays empty, and the label shows a
    // dash for the run.
    if (l.current.is_dict())
        s.current = usage_run(l.current);
    return s;
}

std::vector<UsageRun> usage_runs(UsageLedger& ledger)
{
    std::vector<UsageRun> out;
    for (const Value& record : ledger.runs())
        out.push_back(usage_run(record));
    return out;
}

AiCostLabel ai_cost_label(const UsageSummary& s, double credits_per_usd)
{
    const double r = credits_per_usd;
    // Both tests are needed: a current run gives the full label even while the count of runs is 0.
    if (s.runs == 0 && !s.current)
        return {QStringLiteral("AI credits used: \u2014"), QStringLiteral("No AI used on this project yet.")};
    // The rate is credits per dollar: at 100, a cost of 0.25 dollars stands for 25 credits.
    const QString run = s.current ? fmt_credits(s.current->cost_usd, false, r) : QStringLiteral("\u2014");
    AiCostLabel label;
    label.text = QStringLiteral("AI credits used  run ") + run + QStringLiteral("  \u00B7  project ") +
                 fmt_credits(s.total_usd, false, r);
    QStringList lines;
    // Concatenated, not arg()-ed: a model name may hold "%1".
    lines << QStringLiteral("AI credits used on this project (estimates): ") + fmt_credits(s.total_usd, true, r) +
                 QStringLiteral(" in ") + QString::number(s.runs) + QStringLiteral(" run(s), ") +
                 QString::number(s.calls) + QStringLiteral(" AI calls.");
    if (s.current)
        lines << QStringLiteral("Current run: ") + s.current->kind + QStringLiteral(", ") + s.current->model +
                     QStringLiteral(", started ") + s.current->started + QStringLiteral(", ") +
                     QString::number(s.current->calls) + QStringLiteral(" calls, ") +
                     fmt_credits(s.current->cost_usd, true, r) + u'.';
    // An absent path and an empty one both count as not saved, here and in ai_cost_summary_line().
    if (!s.project || s.project->isEmpty())
        lines << QStringLiteral("The project is not saved yet: the cost is kept until you save it.");
    lines << QStringLiteral("Click for the list of runs, your AI credit balance and Buy AI credits.");
    // Two to four lines: a saved project without a current run gets just the totals and the click
    // hint.
    label.tooltip = lines.join(u'\n');
    return label;
}

QString ai_cost_summary_line(const UsageSummary& s, double credits_per_usd)
{
    const double r = credits_per_usd;
    // Tested before ledger_path(), which is asked only for a project that has a path.
    const QString place =
        s.project && !s.project->isEmpty() ? ledger_path(*s.project) : QStringLiteral("not saved yet");
    return QStringLiteral("<b>Used on this project: ") + fmt_credits(s.total_usd, true, r) + QStringLiteral("</b> in ") +
           QString::number(s.runs) + QStringLiteral(" run(s), ") + QString::number(s.calls) +
           QStringLiteral(" AI calls &nbsp;\u00B7&nbsp; <span style='color:#64748b'>estimates from token counts; "
                          "stored in ") +
           place + QStringLiteral("</span>");
}

}  // namespace hmi

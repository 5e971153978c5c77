/*
 * Turns usage figures into what the user sees of AI cost: a button's text and tooltip, and a
 * dialog that stacks the account box, a summary line and a read-only table of runs. Dollar costs
 * become credits through a rate, which the button's caller passes in and the dialog takes from the
 * account setup. The dialog is only built here; showing it is left to the caller.
 */
#include "features/ai_credits/ui/ai_cost_runs.h"

#include "features/ai_credits/ui/ai_account_panel.h"
#include "runtime/ai_usage_ledger.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi {

void apply_ai_cost_label(QPushButton* button, const UsageSummary& summary, double credits_per_usd)
{
    const AiCostLabel label = ai_cost_label(summary, credits_per_usd);
    button->setText(label.text);
    button->setToolTip(label.tooltip);
}

QDialog* make_ai_cost_runs_dialog(QWidget* parent, const std::vector<UsageRun>& runs, const UsageSummary& summary,
                                  const AiAccountSetup& account)
{
    // Read once, so the summary line and the table use the same rate; a rate that arrives later
    // through the account box does not alter texts already built. The rate and prompter pointers
    // are dereferenced here, so both must be set although they default to null.
    const double rate = account.rate->value();
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("AI credits"));
    dialog->resize(820, 520);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new AIAccountPanel(account.service, *account.rate, *account.prompter, dialog, account.open_url));

    auto* line = new QLabel(ai_cost_summary_line(summary, rate));
    line->setObjectName(QStringLiteral("summary_line"));
    line->setTextFormat(Qt::RichText);
    layout->addWidget(line);

    auto* table = new QTableWidget(int(runs.size()), 6);
    table->setObjectName(QStringLiteral("runs_table"));
    table->setHorizontalHeaderLabels({QStringLiteral("Started"), QStringLiteral("Last call"),
                                      QStringLiteral("Feature"), QStringLiteral("Model"), QStringLiteral("AI calls"),
                                      QStringLiteral("AI credits")});
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    int row = 0;
    // Walking backwards relies on the runs being given oldest first: with three runs, row 0 shows
    // runs[2].
    for (auto it = runs.rbegin(); it != runs.rend(); ++it, ++row) {  // newest first
        const QStringList cells{it->started, it->ended, it->kind, it->model, QString::number(it->calls),
                                fmt_credits(it->cost_usd, false, rate)};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            // Columns 4 and 5 hold the call count and the credits, set to the right so that their
            // digits line up.
            if (col >= 4)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, col, item);
        }
    }
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so a click arrives as rejected and not as accepted.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

}  // namespace hmi

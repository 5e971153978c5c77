#include "features/ai_credits/ui/ai_cost_runs.h"

#include "dialogs/not_available.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi {

namespace {

// The AI account (balance, Refresh, Buy AI credits) belongs to the AI service
// client, which is not part of this version: its buttons are shown disabled
// with the note the unbuilt commands carry, and the box says so rather than
// show a balance it cannot know.
QWidget* make_account_panel(QWidget* parent)
{
    auto* box = new QGroupBox(parent);
    box->setObjectName(QStringLiteral("account_panel"));
    auto* layout = new QVBoxLayout(box);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("<b>AI account</b>")));
    row->addStretch(1);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("btn_refresh"));
    auto* buy = new QPushButton(QStringLiteral("Buy AI credits\u2026"));
    buy->setObjectName(QStringLiteral("btn_buy"));
    buy->setStyleSheet(QStringLiteral("QPushButton{background:#F26B1D;color:#0B1220;font-weight:600;padding:5px 14px;"
                                      "border-radius:5px}QPushButton:disabled{background:#f7c3a3}"));
    for (QPushButton* b : {refresh, buy}) {
        mark_not_available(b);
        row->addWidget(b);
    }
    layout->addLayout(row);
    auto* note = new QLabel(QStringLiteral("The AI account (balance and buying AI credits) is not part of this "
                                           "version yet."));
    note->setWordWrap(true);
    layout->addWidget(note);
    return box;
}

}  // namespace

void apply_ai_cost_label(QPushButton* button, const UsageSummary& summary)
{
    const AiCostLabel label = ai_cost_label(summary);
    button->setText(label.text);
    button->setToolTip(label.tooltip);
}

QDialog* make_ai_cost_runs_dialog(QWidget* parent, const std::vector<UsageRun>& runs, const UsageSummary& summary)
{
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("AI credits"));
    dialog->resize(820, 520);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(make_account_panel(dialog));

    auto* line = new QLabel(ai_cost_summary_line(summary));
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
    for (auto it = runs.rbegin(); it != runs.rend(); ++it, ++row) {  // newest first
        const QStringList cells{it->started, it->ended, it->kind, it->model, QString::number(it->calls),
                                fmt_credits(it->cost_usd, false)};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            if (col >= 4)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, col, item);
        }
    }
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

}  // namespace hmi

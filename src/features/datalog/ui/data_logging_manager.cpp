#include "data_logging_manager.h"

#include "core/record.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "features/datalog/core/log_entry_edits.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace hmi {

namespace {
constexpr int kColName = 1;
}

DataLoggingManagerDialog::DataLoggingManagerDialog(List configs, widgets::Prompter& prompter,
                                                   EntryFactory config_factory, EntryFactory viewer_factory,
                                                   QWidget* parent)
    : QDialog(parent), configs_(std::move(configs)), prompter_(prompter),
      config_factory_(std::move(config_factory)), viewer_factory_(std::move(viewer_factory))
{
    setWindowTitle(QStringLiteral("Data Logging"));
    setMinimumSize(480, 380);
    setStyleSheet(QStringLiteral("background:#f0f2f7; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        QStringLiteral("Each Data Log is its own separate, independent database (timestamped historian rows). "
                       "Configure a log's tags and Log/Report/Get Data trigger tags, or open its data directly to "
                       "view and export what's been recorded."),
        this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(hint);

    table_ = new QTableWidget(0, 2, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name")});
    table_->horizontalHeader()->setSectionResizeMode(kColName, QHeaderView::Stretch);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    connect(table_, &QTableWidget::itemChanged, this, &DataLoggingManagerDialog::on_item_changed);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const QString& text, void (DataLoggingManagerDialog::*slot)()) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button(QStringLiteral("+ Add Data Log"), &DataLoggingManagerDialog::add);
    button(QStringLiteral("Delete"), &DataLoggingManagerDialog::remove_selected);
    QPushButton* configure = button(QStringLiteral("Configure…"), &DataLoggingManagerDialog::configure);
    configure->setStyleSheet(QStringLiteral("QPushButton{background:#2563ab;color:white;padding:4px 12px;border-radius:4px;}"
                                            "QPushButton:disabled{background:#9aa8bc;color:#e8edf4;}"));
    // Without the configuration dialog the button looks as unavailable as it is.
    if (!config_factory_)
        mark_not_available(configure);
    button(QStringLiteral("View Data…"), &DataLoggingManagerDialog::view_data);
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    refresh_table();
}

void DataLoggingManagerDialog::refresh_table()
{
    const QSignalBlocker block(table_);
    table_->setRowCount(static_cast<int>(configs_.size()));
    for (int i = 0; i < static_cast<int>(configs_.size()); ++i) {
        const Value& entry = configs_[i];
        const Value* id = entry.is_dict() ? entry.as_dict().find(u"data_log_id") : nullptr;
        auto* id_item = new QTableWidgetItem(id ? id->to_text() : QString());
        id_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table_->setItem(i, 0, id_item);
        table_->setItem(i, kColName, new QTableWidgetItem(str(entry, u"name")));
    }
}

void DataLoggingManagerDialog::on_item_changed(QTableWidgetItem* item)
{
    const int row = item->row();
    if (row < 0 || row >= configs_.size() || item->column() != kColName || !configs_[row].is_dict())
        return;
    Dict entry = configs_[row].as_dict();
    log_entry::rename_entry(entry, item->text());
    changed_ = true;
}

std::vector<int> DataLoggingManagerDialog::selected_rows() const
{
    std::set<int> rows;
    for (const QModelIndex& idx : table_->selectionModel()->selectedIndexes())
        rows.insert(idx.row());
    return {rows.begin(), rows.end()};
}

void DataLoggingManagerDialog::add()
{
    log_entry::add_entry(configs_);
    changed_ = true;
    refresh_table();
}

void DataLoggingManagerDialog::remove_selected()
{
    const std::vector<int> rows = selected_rows();
    if (rows.empty())
        return;
    if (prompter_.question(this, QStringLiteral("Delete Data Log(s)"),
                           QStringLiteral("Delete the selected data log config(s)?"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it < configs_.size())
            configs_.remove_at(*it);
    }
    changed_ = true;
    refresh_table();
}

void DataLoggingManagerDialog::configure()
{
    const std::vector<int> rows = selected_rows();
    if (rows.size() != 1 || rows.front() >= configs_.size() || !configs_[rows.front()].is_dict()) {
        prompter_.information(this, QStringLiteral("Configure Data Log"),
                              QStringLiteral("Select exactly one data log to configure."));
        return;
    }
    if (!config_factory_)
        return;
    Dict entry = configs_[rows.front()].as_dict();
    config_factory_(entry);
    changed_ = true;
    refresh_table();
}

void DataLoggingManagerDialog::view_data()
{
    const std::vector<int> rows = selected_rows();
    if (rows.size() != 1 || rows.front() >= configs_.size() || !configs_[rows.front()].is_dict()) {
        prompter_.information(this, QStringLiteral("View Data Log"),
                              QStringLiteral("Select exactly one data log to view."));
        return;
    }
    if (viewer_factory_) {
        Dict entry = configs_[rows.front()].as_dict();
        viewer_factory_(entry);
    }
}

}  // namespace hmi

/*
 * Shows a list of report records as a table and writes each edit into the matching record, with
 * table row i standing for reports_[i]. Typed cells reach the record through on_item_changed,
 * picked tags through pick_tag_into_cell and the two combo columns through record_combo, and each
 * path sets changed_. Adding or deleting changes the list first and then rebuilds the whole table,
 * since the row number is what links the two. The caller reads changed() and design_report_id()
 * after the dialog has closed.
 */
#include "features/reports/ui/report_manager_dialog.h"

#include "core/record.h"
#include "dialogs/list_table_edits.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "project/list_ids.h"
#include "features/reports/ui/report_generator.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi {

namespace {

// Column 0 holds the ID and has no constant. These numbers must stay in step with the header
// labels and the column count of 6 set in the constructor.
constexpr int COL_NAME = 1;
constexpr int COL_NAME_TAG = 2;
constexpr int COL_PAGE_SIZE = 3;
constexpr int COL_ORIENTATION = 4;
constexpr int COL_TRIGGER_TAG = 5;

const QString TAG_TIP = QStringLiteral("Double-click to browse available tags");

// The record key a typed cell writes; empty for the other columns.
QString text_key(int column)
{
    switch (column) {
    case COL_NAME:
        return QStringLiteral("name");
    case COL_NAME_TAG:
        return QStringLiteral("name_tag");
    case COL_TRIGGER_TAG:
        return QStringLiteral("trigger_tag");
    default:
        return QString();
    }
}

}  // namespace

ReportManagerDialog::ReportManagerDialog(List reports, widgets::Prompter& prompter, TagSource tag_source,
                                         ExportCallback export_callback, QWidget* parent)
    : QDialog(parent), reports_(std::move(reports)), prompter_(prompter), tag_source_(std::move(tag_source)),
      export_callback_(std::move(export_callback))
{
    setWindowTitle(QStringLiteral("Reports"));
    setMinimumSize(680, 380);
    setStyleSheet(QStringLiteral("background:#f0f2f7; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(
        QStringLiteral("Reports are print-oriented widget layouts, designed the same way as screens. When Trigger "
                       "Tag rises (0 \u2192 nonzero), the report is populated with live tag values and exported to "
                       "<Name>.pdf in the project's folder automatically \u2014 no prompts. Set a Name Tag to export "
                       "to <current value of that tag>.pdf instead (e.g. a Batch ID), so each export gets its own "
                       "file rather than overwriting the last one."),
        this);
    // The text contains <Name> and <current value of that tag>, which automatic format detection
    // could take for markup and drop from the display.
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(help);

    table_ = new QTableWidget(0, 6, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Name Tag"),
                                       QStringLiteral("Page Size"), QStringLiteral("Orientation"),
                                       QStringLiteral("Trigger Tag")});
    table_->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    // Double-click is left out of the edit triggers because it opens the tag picker; cells are
    // edited with the edit key or by typing.
    table_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    connect(table_, &QTableWidget::itemChanged, this, &ReportManagerDialog::on_item_changed);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &ReportManagerDialog::on_cell_double_clicked);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const QString& text, void (ReportManagerDialog::*slot)()) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button(QStringLiteral("+ Add Report"), &ReportManagerDialog::add);
    button(QStringLiteral("Delete"), &ReportManagerDialog::remove_selected);
    button(QStringLiteral("Design\u2026"), &ReportManagerDialog::design)
        ->setStyleSheet(QStringLiteral("QPushButton{background:#2563ab;color:white;padding:4px 12px;border-radius:4px;}"));
    button(QStringLiteral("Export Now"), &ReportManagerDialog::export_now)
        ->setToolTip(QStringLiteral("Export the selected report to PDF immediately, using current tag values."));
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    refresh_table();
}

void ReportManagerDialog::refresh_table()
{
    // Filling cells emits itemChanged, which is already connected at this point. Without the
    // blocker, on_item_changed would run for the new items and set changed_ although the user had
    // edited nothing.
    const QSignalBlocker block(table_);
    table_->setRowCount(int(reports_.size()));
    for (int i = 0; i < int(reports_.size()); ++i) {
        // An entry that is not a dict still takes a row, with a blank ID, so that table rows and
        // list positions stay aligned.
        const Value& entry = reports_[i];
        const Value* id = entry.is_dict() ? entry.as_dict().find(u"report_id") : nullptr;
        auto* id_item = new QTableWidgetItem(id ? id->to_text() : QString());
        // Leaving out Qt::ItemIsEditable keeps the ID read-only; design() and its caller identify
        // a report by it.
        id_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table_->setItem(i, 0, id_item);
        table_->setItem(i, COL_NAME, new QTableWidgetItem(str(entry, u"name")));
        auto* name_tag = new QTableWidgetItem(str(entry, u"name_tag"));
        name_tag->setToolTip(TAG_TIP);
        table_->setItem(i, COL_NAME_TAG, name_tag);
        table_->setCellWidget(i, COL_PAGE_SIZE, make_combo(i, QStringLiteral("page_size"), report_page_sizes()));
        table_->setCellWidget(i, COL_ORIENTATION,
                              make_combo(i, QStringLiteral("orientation"), report_orientations()));
        auto* trigger = new QTableWidgetItem(str(entry, u"trigger_tag"));
        trigger->setToolTip(TAG_TIP);
        table_->setItem(i, COL_TRIGGER_TAG, trigger);
    }
}

QComboBox* ReportManagerDialog::make_combo(int row, const QString& key, const QStringList& options)
{
    // The combo is tied to the row number it gets here, so after rows shift it must be rebuilt, as
    // refresh_table does.
    return widgets::record_combo(this, reports_, row, key, options, [this] { changed_ = true; });
}

void ReportManagerDialog::on_item_changed(QTableWidgetItem* item)
{
    const int row = item->row();
    if (!widgets::is_record_row(reports_, row))
        return;
    const QString key = text_key(item->column());
    // The stored text is trimmed while the cell keeps what was typed: " Batch " is saved as
    // "Batch" and shows without its spaces after the next refresh.
    if (!key.isEmpty())
        reports_[row].as_dict().set(key, Value(item->text().trimmed()));
    changed_ = true;
}

void ReportManagerDialog::on_cell_double_clicked(int row, int column)
{
    if (column != COL_NAME_TAG && column != COL_TRIGGER_TAG)
        return;
    if (!widgets::is_record_row(reports_, row))
        return;
    // tag_source_ is called for each pick rather than once, so the picker gets the tags as they
    // are now; without a source it gets an empty list.
    if (widgets::pick_tag_into_cell(prompter_, this, table_, reports_, row, column, text_key(column),
                                    tag_source_ ? tag_source_() : List()))
        changed_ = true;
}

std::vector<int> ReportManagerDialog::selected_rows() const
{
    return widgets::selected_rows(table_);
}

void ReportManagerDialog::add()
{
    // The id also numbers the default name, so id 3 gives "Report 3". The record is appended,
    // which leaves the rows of existing reports where they were.
    const std::int64_t id = lowest_free_id(reports_, u"report_id");
    reports_.append(Value(Dict{{"report_id", Value(id)},
                               {"name", Value(QStringLiteral("Report %1").arg(id))},
                               {"name_tag", Value(QString())},
                               {"page_size", Value(QStringLiteral("A4"))},
                               {"orientation", Value(QStringLiteral("Portrait"))},
                               {"trigger_tag", Value(QString())},
                               {"canvas", Value(Dict())}}));
    changed_ = true;
    refresh_table();
}

void ReportManagerDialog::remove_selected()
{
    if (!widgets::remove_rows_asked(prompter_, this, reports_, selected_rows(), QStringLiteral("Delete Report"),
                                    QStringLiteral("Delete the selected report(s)?")))
        return;
    changed_ = true;
    refresh_table();
}

std::optional<int> ReportManagerDialog::single_selected(const QString& title, const QString& text)
{
    const std::vector<int> rows = selected_rows();
    // The count is tested first because front() on an empty vector is undefined, and the bounds
    // are tested before the list is indexed. With no row or two rows selected, the message appears
    // and the caller stops.
    if (rows.size() != 1 || rows.front() >= reports_.size() || !reports_[rows.front()].is_dict()) {
        prompter_.information(this, title, text);
        return std::nullopt;
    }
    return rows.front();
}

void ReportManagerDialog::design()
{
    const std::optional<int> row =
        single_selected(QStringLiteral("Design Report"), QStringLiteral("Select exactly one report to design."));
    if (!row)
        return;
    const Value* id = reports_[*row].as_dict().find(u"report_id");
    // The id is stored before accept() because the caller reads it once the dialog has closed. An
    // id that is not an exact integer leaves it empty, and no page is opened.
    design_report_id_ = id ? id->to_int_exact() : std::nullopt;
    accept();
}

void ReportManagerDialog::export_now()
{
    const std::optional<int> row =
        single_selected(QStringLiteral("Export Report"), QStringLiteral("Select exactly one report to export."));
    if (!row || !export_callback_)
        return;
    Dict entry = reports_[*row].as_dict();
    export_callback_(entry);
}

}  // namespace hmi

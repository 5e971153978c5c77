/*
 * Shows the transfer rows in a table and writes each edit into its record at once, so Close has
 * nothing left to save. Table row i stands for list entry i, and the handlers find the record by
 * that number; adding or deleting therefore refills the whole table. Typed text reaches the record
 * through on_item_changed, also when cells are cleared by key or menu, while combos, check boxes
 * and the tag browser take their own paths and set changed_. A change to either side's tag ends in
 * update_pair_status, which rewrites the notes below the table.
 */
#include "features/transfers/ui/data_transfer_manager_dialog.h"

#include "core/record.h"
#include "dialogs/list_table_edits.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "project/list_ids.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hmi {

namespace {

// These are the stored texts themselves: TransferService compares direction and trigger_mode with
// the same spellings, and an unknown direction copies nothing there. The first entry of each list
// is what add() gives a new row.
const QStringList DIRECTIONS{QStringLiteral("A to B"), QStringLiteral("B to A"), QStringLiteral("Bidirectional")};
const QStringList TRIGGER_MODES{QStringLiteral("On Update"), QStringLiteral("Tag Trigger")};
const QStringList COLUMNS{QStringLiteral("ID"),           QStringLiteral("Name"),        QStringLiteral("Tag A"),
                          QStringLiteral("Direction"),    QStringLiteral("Tag B"),       QStringLiteral("Trigger Mode"),
                          QStringLiteral("Trigger Tag"),  QStringLiteral("Enabled")};
constexpr int UNMATCHED_SHOWN = 6;

// The table, with its editing state readable.
class TransferTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // state() is protected in QAbstractItemView, so the event filter needs this subclass to ask.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
};

bool is_tag_column(int column)
{
    return column == DataTransferManagerDialog::COL_TAG_A || column == DataTransferManagerDialog::COL_TAG_B ||
           column == DataTransferManagerDialog::COL_TRIGGER_TAG;
}

// The record key a typed cell writes; empty for the other columns.
QString text_key(int column)
{
    switch (column) {
    case DataTransferManagerDialog::COL_NAME:
        return QStringLiteral("name");
    case DataTransferManagerDialog::COL_TAG_A:
        return QStringLiteral("tag_a");
    case DataTransferManagerDialog::COL_TAG_B:
        return QStringLiteral("tag_b");
    case DataTransferManagerDialog::COL_TRIGGER_TAG:
        return QStringLiteral("trigger_tag");
    default:
        return QString();
    }
}

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

}  // namespace

// Adds a line for each row that has something to report; an empty result hides the label. Disabled
// rows are reported like enabled ones, since the flag is not read.
QString transfer_pair_status(const List& transfers, const QSet<QString>& udt_instances,
                             const DataTransferManagerDialog::PairInfo& pair_info)
{
    QStringList lines;
    for (const Value& entry : transfers) {
        const QString a = str(entry, u"tag_a");
        const QString b = str(entry, u"tag_b");
        QString label = str(entry, u"name");
        if (label.isEmpty()) {
            const Value* id = entry.is_dict() ? entry.as_dict().find(u"transfer_id") : nullptr;
            label = QStringLiteral("Transfer ") + (id ? id->to_text() : QString());
        }
        if (a.isEmpty() || b.isEmpty())
            continue;
        const bool a_udt = udt_instances.contains(a);
        const bool b_udt = udt_instances.contains(b);
        if (a_udt != b_udt) {
            lines.append(QStringLiteral("\u26A0 ") + label + QStringLiteral(": ") + quoted(a_udt ? a : b) +
                         QStringLiteral(" is a UDT instance -- the other side must be a UDT instance too."));
            continue;
        }
        if (!pair_info)
            continue;
        const TransferPairInfo info = pair_info(a, b);
        // A pair matched with itself is an ordinary tag transfer and needs no note. Past the check
        // above both sides are of the same kind, so testing a_udt covers b_udt too.
        if (info.pairs.size() == 1 && info.pairs.front() == std::pair<QString, QString>(a, b) && !a_udt)
            continue;
        if (info.pairs.empty()) {
            lines.append(QStringLiteral("\u26A0 ") + label + QStringLiteral(": no matching elements between ") +
                         quoted(a) + QStringLiteral(" and ") + quoted(b) + QLatin1Char('.'));
            continue;
        }
        QString line = label + QStringLiteral(": UDT transfer -- %1 element(s) move together.").arg(info.pairs.size());
        if (!info.only_in_a.isEmpty() || !info.only_in_b.isEmpty()) {
            // A's leftovers come before B's, so the cut falls on B's first: with 5 in A and 3 in
            // B, all of A's and one of B's are shown, then an ellipsis. Each path is joined
            // straight to the tag name, with no separator added.
            QStringList unmatched;
            for (const QString& path : info.only_in_a)
                unmatched.append(a + path);
            for (const QString& path : info.only_in_b)
                unmatched.append(b + path);
            line += QStringLiteral(" Not transferred (no match on the other side): ") +
                    unmatched.mid(0, UNMATCHED_SHOWN).join(QStringLiteral(", "));
            if (unmatched.size() > UNMATCHED_SHOWN)
                line += QChar(0x2026);
        }
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

DataTransferManagerDialog::DataTransferManagerDialog(List transfers, widgets::Prompter& prompter,
                                                     TagSource tag_source, QWidget* parent,
                                                     TagSource structure_source, PairInfo pair_info)
    : QDialog(parent), transfers_(std::move(transfers)), prompter_(prompter), tag_source_(std::move(tag_source)),
      structure_source_(std::move(structure_source)), pair_info_(std::move(pair_info))
{
    setWindowTitle(QStringLiteral("Data Transfers"));
    setMinimumSize(760, 380);
    setStyleSheet(QStringLiteral("background:#f0f2f7; color:#1e2d4a;"));
    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(
        QStringLiteral("Each row copies a value between two tags. On Update fires continuously, whenever the source "
                       "tag(s) change; Tag Trigger fires only on the Trigger Tag's rising edge (0 \u2192 nonzero) -- "
                       "for a Bidirectional + Tag Trigger row, that swaps A and B's current values."),
        this);
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(help);

    table_ = new TransferTable(0, int(COLUMNS.size()), this);
    table_->setHorizontalHeaderLabels(COLUMNS);
    table_->horizontalHeader()->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    // Double-click is left out of the edit triggers because it opens the tag browser; a cell is
    // edited with the edit key or by typing.
    table_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    connect(table_, &QTableWidget::itemChanged, this, &DataTransferManagerDialog::on_item_changed);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &DataTransferManagerDialog::browse);
    table_->installEventFilter(this);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &DataTransferManagerDialog::show_table_context_menu);
    layout->addWidget(table_, 1);

    // Names and texts come from the project file: shown as plain text.
    lbl_pairs_ = new QLabel(this);
    lbl_pairs_->setTextFormat(Qt::PlainText);
    lbl_pairs_->setWordWrap(true);
    lbl_pairs_->setStyleSheet(QStringLiteral("color:#4a5d80; font-size:9pt;"));
    lbl_pairs_->hide();
    layout->addWidget(lbl_pairs_);

    auto* buttons = new QHBoxLayout;
    auto* add_button = new QPushButton(QStringLiteral("+ Add Transfer"), this);
    connect(add_button, &QPushButton::clicked, this, &DataTransferManagerDialog::add);
    buttons->addWidget(add_button);
    auto* delete_button = new QPushButton(QStringLiteral("Delete"), this);
    connect(delete_button, &QPushButton::clicked, this, &DataTransferManagerDialog::remove_selected);
    buttons->addWidget(delete_button);
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setStyleSheet(QStringLiteral("QPushButton{background:#2563ab;color:white;padding:4px 14px;border-radius:4px;}"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    refresh_table();
}

// Asked before a record is written, because a row number may come from a signal or from a widget
// made for an earlier state of the list, and as_dict() needs a record there.
bool DataTransferManagerDialog::valid_row(int row) const
{
    return widgets::is_record_row(transfers_, row);
}

void DataTransferManagerDialog::refresh_table()
{
    {
        // setItem() can emit itemChanged; unblocked, filling the table would run on_item_changed,
        // write the cells back and set changed_ without any edit by the user. The inner scope
        // unblocks the table before the status is updated.
        const QSignalBlocker block(table_);
        table_->setRowCount(int(transfers_.size()));
        const QString tip = QStringLiteral("Double-click to browse available tags");
        for (int i = 0; i < int(transfers_.size()); ++i) {
            // An entry that is not a dictionary still gets a table row, so that row numbers and
            // list positions stay in step.
            const Value& entry = transfers_[i];
            const Value* id = entry.is_dict() ? entry.as_dict().find(u"transfer_id") : nullptr;
            auto* id_item = new QTableWidgetItem(id ? id->to_text() : QString());
            // Without ItemIsEditable the id cannot be typed over; the service keeps a row's pairs
            // and edge memory under it.
            id_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table_->setItem(i, 0, id_item);
            table_->setItem(i, COL_NAME, new QTableWidgetItem(str(entry, u"name")));
            auto* tag_a = new QTableWidgetItem(str(entry, u"tag_a"));
            tag_a->setToolTip(tip);
            table_->setItem(i, COL_TAG_A, tag_a);
            table_->setCellWidget(i, COL_DIRECTION, make_combo(i, QStringLiteral("direction"), DIRECTIONS));
            auto* tag_b = new QTableWidgetItem(str(entry, u"tag_b"));
            tag_b->setToolTip(tip);
            table_->setItem(i, COL_TAG_B, tag_b);
            table_->setCellWidget(i, COL_TRIGGER_MODE, make_combo(i, QStringLiteral("trigger_mode"), TRIGGER_MODES));
            auto* trigger = new QTableWidgetItem(str(entry, u"trigger_tag"));
            trigger->setToolTip(tip + QStringLiteral(" -- only used when Trigger Mode is \"Tag Trigger\""));
            table_->setItem(i, COL_TRIGGER_TAG, trigger);
            table_->setCellWidget(i, COL_ENABLED, make_enabled_checkbox(i));
        }
    }
    update_pair_status();
}

QComboBox* DataTransferManagerDialog::make_combo(int row, const QString& key, const QStringList& options)
{
    // The callback just notes the change. The status lines are made from tag names, row name and
    // id, not from direction or trigger mode, so they need no update here.
    return widgets::record_combo(this, transfers_, row, key, options, [this] { changed_ = true; });
}

QWidget* DataTransferManagerDialog::make_enabled_checkbox(int row)
{
    // The wrapper centres the box in its cell. It is made without a parent because setCellWidget()
    // hands it to the table.
    auto* wrapper = new QWidget;
    auto* layout = new QHBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto* box = new QCheckBox(wrapper);
    // Set before the signal is connected, so showing the stored state does not count as a change.
    box->setChecked(flag(transfers_[row], u"enabled", true));
    connect(box, &QCheckBox::toggled, this, [this, row](bool on) {
        if (!valid_row(row))
            return;
        transfers_[row].as_dict().set(QStringLiteral("enabled"), Value(on));
        changed_ = true;
    });
    layout->addWidget(box);
    return wrapper;
}

void DataTransferManagerDialog::update_pair_status()
{
    QSet<QString> instances;
    if (structure_source_) {
        for (const Value& rec : structure_source_())
            instances.insert(str(rec, u"name"));
    }
    const QString text = transfer_pair_status(transfers_, instances, pair_info_);
    lbl_pairs_->setText(text);
    lbl_pairs_->setVisible(!text.isEmpty());
}

void DataTransferManagerDialog::on_item_changed(QTableWidgetItem* item)
{
    const int row = item->row();
    if (!valid_row(row))
        return;
    const QString key = text_key(item->column());
    if (key.isEmpty())
        return;
    // The record gets the trimmed text while the cell keeps what was typed: " Pump1 " is stored as
    // "Pump1". A cleared cell arrives here too and stores an empty text; for Tag A or Tag B that
    // makes the service skip the row.
    transfers_[row].as_dict().set(key, Value(item->text().trimmed()));
    changed_ = true;
    if (item->column() == COL_TAG_A || item->column() == COL_TAG_B)
        update_pair_status();
}

void DataTransferManagerDialog::browse(int row, int column)
{
    if (!is_tag_column(column) || !valid_row(row))
        return;
    List offered;
    const List tags = tag_source_ ? tag_source_() : List();
    // Structure instances are offered first, and for the two sides only: an update of the Trigger
    // Tag is read as one on or off value.
    if (column != COL_TRIGGER_TAG && structure_source_) {
        for (const Value& rec : structure_source_())
            offered.append(rec);
    }
    for (const Value& rec : tags)
        offered.append(rec);
    if (!widgets::pick_tag_into_cell(prompter_, this, table_, transfers_, row, column, text_key(column), offered))
        return;
    changed_ = true;
    update_pair_status();
}

// setText() emits itemChanged, and on_item_changed stores the empty text, so nothing is written to
// the records here. Cells that are already empty are passed over and do not set changed_.
void DataTransferManagerDialog::clear_selected_tag_cells()
{
    for (const QModelIndex& idx : table_->selectionModel()->selectedIndexes()) {
        if (!is_tag_column(idx.column()))
            continue;
        if (QTableWidgetItem* item = table_->item(idx.row(), idx.column()); item && !item->text().isEmpty())
            item->setText(QString());
    }
}

void DataTransferManagerDialog::show_table_context_menu(const QPoint& pos)
{
    const QModelIndex index = table_->indexAt(pos);
    if (!index.isValid() || !is_tag_column(index.column()))
        return;
    // A right-click outside the selection moves to the clicked cell first; inside it the selection
    // is kept, so one Clear can empty several cells. Selected cells in other than tag columns are
    // left alone.
    if (!table_->selectionModel()->isSelected(index))
        table_->setCurrentCell(index.row(), index.column());
    bool any_text = false;
    for (const QModelIndex& idx : table_->selectionModel()->selectedIndexes()) {
        if (!is_tag_column(idx.column()))
            continue;
        const QTableWidgetItem* item = table_->item(idx.row(), idx.column());
        any_text = any_text || (item && !item->text().isEmpty());
    }
    QMenu menu(table_);
    QAction* clear = menu.addAction(QStringLiteral("Clear ") + COLUMNS[index.column()]);
    clear->setEnabled(any_text);
    QAction* pick = menu.addAction(QStringLiteral("Browse Tag\u2026"));
    QAction* chosen = prompter_.exec_menu(&menu, table_->viewport()->mapToGlobal(pos));
    if (chosen == clear)
        clear_selected_tag_cells();
    else if (chosen == pick)
        browse(index.row(), index.column());
}

bool DataTransferManagerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // While a cell editor is open the key is passed on, so that it deletes characters and not
        // whole cells. Otherwise it is consumed here, even if no tag cell is selected. The cast
        // holds because the constructor makes table_ a TransferTable.
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !static_cast<TransferTable*>(table_)->editing()) {
            clear_selected_tag_cells();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::vector<int> DataTransferManagerDialog::selected_rows() const
{
    return widgets::selected_rows(table_);
}

// The lowest free id may be one that a deleted row had. The new row has both sides empty, so
// live_id() in the service turns it away until two different tags are set, although it starts
// enabled.
void DataTransferManagerDialog::add()
{
    const std::int64_t id = lowest_free_id(transfers_, u"transfer_id");
    transfers_.append(Value(Dict{{"transfer_id", Value(id)},
                                 {"name", Value(QStringLiteral("Transfer %1").arg(id))},
                                 {"tag_a", Value(QString())},
                                 {"tag_b", Value(QString())},
                                 {"direction", Value(DIRECTIONS.front())},
                                 {"trigger_mode", Value(TRIGGER_MODES.front())},
                                 {"trigger_tag", Value(QString())},
                                 {"enabled", Value(true)}}));
    changed_ = true;
    refresh_table();
}

// The refill matters for the rows that stay, too: their check boxes captured the old row numbers.
// After row 0 is deleted, the box made for row 1 would still write to entry 1, while its record is
// now entry 0.
void DataTransferManagerDialog::remove_selected()
{
    if (!widgets::remove_rows_asked(prompter_, this, transfers_, selected_rows(),
                                    QStringLiteral("Delete Transfer(s)"),
                                    QStringLiteral("Delete the selected transfer(s)?")))
        return;
    changed_ = true;
    refresh_table();
}

}  // namespace hmi

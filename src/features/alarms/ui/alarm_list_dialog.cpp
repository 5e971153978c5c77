/*
 * Edits a list of alarm records through a table in which row i shows record i. The records are the
 * master copy: cell edits, the priority selectors and the tag browser write into them directly,
 * while adding, deleting and pasting change the list and then rebuild the table. That rebuild must
 * follow each change of the list's length, or rows and records drift apart. Edits set a changed
 * flag, and table signals are blocked during a rebuild so that filling cells does not count as
 * one.
 */
#include "features/alarms/ui/alarm_list_dialog.h"

#include "core/pycompat.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "project/alarm_records.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace hmi {

namespace {

// The column arrays share one order, so a column is added or moved in all of them together, and
// the COL_ constants must agree with it.
constexpr std::array<const char*, 5> COLUMNS{"Tag", "Condition", "Message", "Priority", "Group"};
constexpr std::array<int, 5> COLUMN_WIDTHS{150, 90, 240, 90, 110};
// The record key of each text column; the Priority column has its selector.
constexpr std::array<const char*, 5> COLUMN_KEYS{"tag", "condition", "message", nullptr, "group"};
const char* const TAG_TOOLTIP = "Double-click to browse available tags";

QString text_field(const Dict& row, const char* key)
{
    const Value* v = row.find(QString::fromLatin1(key));
    if (v == nullptr || v->is_null())
        return QString();
    // A number in a record is shown as its text; once the user edits that cell, the record holds
    // text instead.
    return v->is_string() ? v->as_string() : py_str(*v);
}

}  // namespace

List default_alarm_column_widths()
{
    List out;
    for (int w : COLUMN_WIDTHS)
        out.append(Value(w));
    return out;
}

AlarmListDialog::AlarmListDialog(List alarms, std::function<List()> tag_source, QWidget* parent,
                                 List column_widths, List clipboard, widgets::Prompter& prompter)
    : QDialog(parent)
    , alarms_(std::move(alarms))
    , tag_source_(std::move(tag_source))
    , clipboard_(std::move(clipboard))
    , prompter_(prompter)
{
    setWindowTitle(QStringLiteral("Alarms"));
    setMinimumSize(560, 360);
    resize(760, 420);
    setStyleSheet(QStringLiteral("background:#f0f2f7; color:#1e2d4a;"));

    auto* layout = new QVBoxLayout(this);
    QStringList priorities;
    for (QStringView p : ALARM_PRIORITIES)
        priorities << p.toString();
    auto* help = new QLabel(
        QStringLiteral("Each row is one alarm condition: when Tag equals Condition, its Message\n"
                       "is added to the banner's flashing/scrolling display. Double-click Tag to\n"
                       "browse, or any other cell to edit its text. Priority is one of: ")
        + priorities.join(QStringLiteral(", "))
        + QStringLiteral(". Group is a\n"
                         "free-text category (e.g. \"Process\", \"Safety\") for filtering/sorting."));
    help->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(help);

    table_ = new QTableWidget(0, int(COLUMNS.size()), this);
    QStringList headers;
    for (const char* c : COLUMNS)
        headers << QString::fromLatin1(c);
    table_->setHorizontalHeaderLabels(headers);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setCascadingSectionResizes(false);
    header->setStretchLastSection(false);
    // A saved list is taken only whole; a hand-edited entry that is no finite
    // number keeps its column's default.
    const bool use_saved = column_widths.size() == qsizetype(COLUMNS.size());
    // The range test comes before the cast to int, so a huge saved number cannot overflow it.
    // Saved widths of 150, -1, 300, 90, 110 give 150, 90, 300, 90, 110, as only the second falls
    // back to its default.
    for (int c = 0; c < int(COLUMNS.size()); ++c) {
        int width = COLUMN_WIDTHS[std::size_t(c)];
        if (use_saved)
            if (auto w = py_int(column_widths[c]); w && *w >= 0 && *w <= 1'000'000)
                width = int(*w);
        table_->setColumnWidth(c, width);
    }
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    // Double-click is left out of the triggers because on_cell_double_clicked handles it: the Tag
    // column opens the browser instead of an editor.
    table_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    connect(table_, &QTableWidget::itemChanged, this, &AlarmListDialog::on_item_changed);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &AlarmListDialog::on_cell_double_clicked);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+ Add Alarm"));
    connect(add, &QPushButton::clicked, this, &AlarmListDialog::add_row);
    auto* copy = new QPushButton(QStringLiteral("Copy"));
    copy->setToolTip(QStringLiteral("Copy the selected alarm(s) (Ctrl+C)"));
    connect(copy, &QPushButton::clicked, this, &AlarmListDialog::copy_rows);
    btn_paste_ = new QPushButton(QStringLiteral("Paste"));
    btn_paste_->setToolTip(QStringLiteral("Add copied alarm(s) as new rows (Ctrl+V)"));
    connect(btn_paste_, &QPushButton::clicked, this, &AlarmListDialog::paste_rows);
    auto* del = new QPushButton(QStringLiteral("Delete"));
    connect(del, &QPushButton::clicked, this, &AlarmListDialog::delete_rows);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setStyleSheet(QStringLiteral(
        "QPushButton{background:#2563ab;color:white;padding:5px 16px;border-radius:4px;}"));
    // Edits are written into the records as they are made, so closing has nothing left to store.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(add);
    buttons->addWidget(copy);
    buttons->addWidget(btn_paste_);
    buttons->addWidget(del);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    auto* sc_copy = new QShortcut(QKeySequence(QKeySequence::Copy), this);
    sc_copy->setContext(Qt::WindowShortcut);
    connect(sc_copy, &QShortcut::activated, this, &AlarmListDialog::copy_rows);
    auto* sc_paste = new QShortcut(QKeySequence(QKeySequence::Paste), this);
    sc_paste->setContext(Qt::WindowShortcut);
    connect(sc_paste, &QShortcut::activated, this, &AlarmListDialog::paste_rows);

    refresh_table();
    // The clipboard can come in filled from the caller, in which case Paste is available from the
    // start.
    update_paste_enabled();
}

List AlarmListDialog::column_widths() const
{
    // One width per column in column order, the same shape the constructor accepts, so the list
    // can be passed back to a later dialog.
    List out;
    for (int c = 0; c < int(COLUMNS.size()); ++c)
        out.append(Value(table_->columnWidth(c)));
    return out;
}

QComboBox* AlarmListDialog::priority_combo(int row) const
{
    return qobject_cast<QComboBox*>(table_->cellWidget(row, COL_PRIORITY));
}

// Returns a handle on the stored record and not a copy: a set() on the result changes the list's
// own record, which the edit handlers rely on. An entry that is no dict gives a detached empty
// one. The row must be in range.
Dict AlarmListDialog::row_at(int row) const
{
    const Value& v = alarms_[row];
    return v.is_dict() ? v.as_dict() : Dict();
}

void AlarmListDialog::refresh_table()
{
    // Setting items emits itemChanged. Without the block, each cell filled here would be written
    // back to its record and mark the list as changed. The view still updates, since the model's
    // own signals are not blocked.
    const QSignalBlocker block(table_);
    table_->setRowCount(int(alarms_.size()));
    for (int i = 0; i < int(alarms_.size()); ++i) {
        const Dict row = row_at(i);
        for (int c = 0; c < int(COLUMNS.size()); ++c) {
            if (c == COL_PRIORITY) {
                table_->setCellWidget(i, c, make_priority_combo(i));
                continue;
            }
            auto* item = new QTableWidgetItem(text_field(row, COLUMN_KEYS[std::size_t(c)]));
            if (c == COL_TAG)
                item->setToolTip(QString::fromLatin1(TAG_TOOLTIP));
            table_->setItem(i, c, item);
        }
    }
}

// The selector remembers the row number it was made for, which holds only until rows shift. The
// rebuild makes new ones for all rows: after row 1 is deleted, the former row 2 gets a selector
// bound to 1.
QComboBox* AlarmListDialog::make_priority_combo(int row)
{
    auto* combo = new QComboBox;
    combo->setEditable(false);
    for (QStringView p : ALARM_PRIORITIES)
        combo->addItem(p.toString());
    const Dict rec = row_at(row);
    // A record without a priority is displayed as medium but is not given one; the key is written
    // only when the user picks another entry.
    const Value* stored = rec.find(u"priority");
    combo->setCurrentText(stored ? migrate_priority(*stored) : migrate_priority(QStringView(u"Med")));
    // Connected only now: showing the migrated name writes nothing back.
    connect(combo, &QComboBox::currentTextChanged, this,
            [this, row](const QString& value) { on_priority_changed(row, value); });
    return combo;
}

void AlarmListDialog::on_priority_changed(int row, const QString& value)
{
    if (row < 0 || row >= alarms_.size())
        return;
    row_at(row).set(QStringLiteral("priority"), Value(value));
    changed_ = true;
}

void AlarmListDialog::on_item_changed(QTableWidgetItem* item)
{
    const int row = item->row();
    const int column = item->column();
    if (row < 0 || row >= alarms_.size())
        return;
    // The Priority column has no key and is passed over, because its selector writes that value
    // itself.
    if (column >= 0 && column < int(COLUMNS.size()) && COLUMN_KEYS[std::size_t(column)] != nullptr) {
        const QString key = QString::fromLatin1(COLUMN_KEYS[std::size_t(column)]);
        // A message keeps its outer spaces; the other texts are names.
        const QString text = column == 2 ? item->text() : py_strip(item->text());
        row_at(row).set(key, Value(text));
    }
    changed_ = true;
}

void AlarmListDialog::on_cell_double_clicked(int row, int column)
{
    if (row < 0 || row >= alarms_.size() || column == COL_PRIORITY)
        return;
    if (column != COL_TAG) {
        edit_in_place(row, column);
        return;
    }
    // Asked for at each double-click, so the browser lists the tags as they are at that moment;
    // without a source it gets an empty list.
    const List tags = tag_source_ ? tag_source_() : List();
    const std::optional<QString> name =
        widgets::pick_tag(prompter_, this, tags, {}, text_field(row_at(row), "tag"));
    if (!name || name->isEmpty())
        return;
    row_at(row).set(QStringLiteral("tag"), Value(*name));
    changed_ = true;
    if (QTableWidgetItem* item = table_->item(row, COL_TAG)) {
        // The record already has the new tag, so the cell is updated silently to keep
        // on_item_changed from storing it a second time.
        const QSignalBlocker block(table_);
        item->setText(*name);
    }
}

void AlarmListDialog::edit_in_place(int row, int column)
{
    QTableWidgetItem* item = table_->item(row, column);
    if (item == nullptr)
        return;
    // Opens the editor whatever the edit triggers are. The view does not hand the editor out, so
    // it is looked up among the viewport's line edits by visibility and by overlap with the cell.
    // Clearing the selection and moving the cursor to the end makes typing add to the text instead
    // of replacing it.
    table_->editItem(item);
    const QRect rect = table_->visualItemRect(item);
    for (QLineEdit* edit : table_->viewport()->findChildren<QLineEdit*>()) {
        if (edit->isVisible() && edit->geometry().intersects(rect)) {
            edit->deselect();
            edit->end(false);
            break;
        }
    }
}

QList<int> AlarmListDialog::selected_rows() const
{
    QList<int> rows;
    // The selection lists cells, not rows, and in no promised order. Cells in rows 3, 1 and 3
    // become 1, 3; copying needs the ascending order to keep the list's sequence, and deleting
    // walks it backwards.
    for (const QModelIndex& idx : table_->selectionModel()->selectedIndexes())
        if (!rows.contains(idx.row()))
            rows << idx.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void AlarmListDialog::add_row()
{
    const qsizetype n = alarms_.size();
    alarms_.append(Dict{{QStringLiteral("tag"), Value(QString())},
                        {QStringLiteral("condition"), Value("1")},
                        {QStringLiteral("message"), Value(QStringLiteral("Alarm %1").arg(n + 1))},
                        {QStringLiteral("priority"), Value("Med")},
                        {QStringLiteral("group"), Value(QString())}});
    changed_ = true;
    refresh_table();
}

void AlarmListDialog::delete_rows()
{
    const QList<int> rows = selected_rows();
    if (rows.isEmpty())
        return;
    if (prompter_.question(this, QStringLiteral("Delete Alarm"), QStringLiteral("Delete the selected alarm(s)?"))
        != QMessageBox::Yes)
        return;
    // Highest row first, so that a removal does not move the rows still to go. With rows 1 and 3
    // selected, removing 1 first would turn 3 into 2.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        if (*it < alarms_.size())
            alarms_.remove_at(*it);
    changed_ = true;
    refresh_table();
}

void AlarmListDialog::copy_rows()
{
    const QList<int> rows = selected_rows();
    if (rows.isEmpty())
        return;
    // Cleared only once a selection is known to exist, so copying with nothing selected keeps the
    // earlier contents. The deep copies taken next stay as they were when the rows are edited
    // later.
    clipboard_.clear();
    for (int r : rows)
        if (r < alarms_.size())
            clipboard_.append(alarms_[r].deep_copy());
    update_paste_enabled();
}

void AlarmListDialog::paste_rows()
{
    if (clipboard_.empty())
        return;
    // The old row count is the first new row: with four rows and two pasted, rows 4 and 5 end up
    // selected.
    const int first = int(alarms_.size());
    // Copied again on each paste, as records are shared handles: pasting twice without it would
    // give two rows that change together.
    for (const Value& rec : clipboard_)
        alarms_.append(rec.deep_copy());
    changed_ = true;
    refresh_table();
    // Done after the rebuild, when the new rows exist in the model. The Rows flag widens the
    // single index in column 0 to its whole row.
    QItemSelectionModel* sel = table_->selectionModel();
    sel->clearSelection();
    for (int r = first; r < int(alarms_.size()); ++r)
        sel->select(table_->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void AlarmListDialog::update_paste_enabled()
{
    btn_paste_->setEnabled(!clipboard_.empty());
}

}  // namespace hmi

/*
 * Lets the user edit one data log entry: its triggers, database file, cell access tags and the
 * table of logged tags. Edits go straight into dl_, through the fields' callback or the log_entry
 * functions, and set changed_; the Close button only accepts the dialog. The table is a view of
 * dl_: after a structural change refresh_table rebuilds its rows, so row numbers match positions
 * in the tag list. Before tags are added or replaced, or logging is enabled, room_for or room_with
 * counts the resulting columns and warns if the file's table can't hold them. A drag reorders the
 * names inside the table first and then reports back, so that the dialog can store the new order.
 */
#include "data_logger_dialog.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/datalog/core/log_entry_edits.h"
#include "project/data_log_columns.h"
#include "project/project_document.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace hmi {

namespace {

const QString EDIT_SS = QStringLiteral("background:#ffffff; border:1px solid #c8d0e0; padding:4px;");
const QString C_ACCENT = QStringLiteral("#2563ab");
const QString C_PANEL_BG = QStringLiteral("#f0f2f7");
// The mark the table's own drags carry in their data.
const QString OWN_ROWS_FORMAT = QStringLiteral("application/x-tornelo-tags-to-log-rows");

// A key that should hold text but holds something else (a hand-edited file)
// shows as empty and is not written back.
QString text_at(const Dict& r, QStringView key)
{
    const Value v = r.get(key);
    return v.is_string() ? v.as_string() : QString();
}

// A scrolling section asks for room for all its fields and its scroll bar,
// so the splitter's first sizes show them whole.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea limits its own size hint, which would hide part of a long form. This one reports
    // the content's full size, and the constructor relies on that when it sizes the main splitter
    // from the sections' hints.
    QSize sizeHint() const override
    {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return {inner.width() + verticalScrollBar()->sizeHint().width(), inner.height() + 2};
    }
};

QString quoted(const QString& tag)
{
    return QLatin1Char('"') + tag + QLatin1Char('"');
}

}  // namespace

// ---- The table --------------------------------------------------------------

TagsToLogTable::TagsToLogTable(QWidget* parent) : QTableWidget(0, 4, parent) {}

// Returns the row before which a drop at pos inserts, from 0 to rowCount(). The upper half of a
// row means before it and the lower half after it: for row 2 covering y 60 to 89 the centre is 74,
// so y 70 gives 2 and y 80 gives 3. Below the last row it is the end of the table.
int TagsToLogTable::drop_row(const QPoint& pos) const
{
    const int row = rowAt(pos.y());
    if (row < 0)
        return rowCount();
    const QRect rect = visualRect(model()->index(row, 0));
    return pos.y() < rect.center().y() ? row : row + 1;
}

// The process id and this object's address together tell this table from other tables, both in
// this process and in another running instance.
QByteArray TagsToLogTable::marker() const
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(this));
}

QMimeData* TagsToLogTable::mimeData(const QList<QTableWidgetItem*>& items) const
{
    QMimeData* data = QTableWidget::mimeData(items);
    // The marker travels with the drag, so own_drag can still recognise it when the drop event
    // names no source widget.
    if (data)
        data->setData(OWN_ROWS_FORMAT, marker());
    return data;
}

bool TagsToLogTable::own_drag(const QDropEvent* event) const
{
    // Qt gives a source only for drags begun by a widget of this application. If there is one it
    // decides alone; the marker is compared only when it is null. Data without the format yields
    // an empty array, which never equals a marker because that contains a colon.
    if (event->source())
        return event->source() == this;
    return event->mimeData() && event->mimeData()->data(OWN_ROWS_FORMAT) == marker();
}

void TagsToLogTable::dragEnterEvent(QDragEnterEvent* event)
{
    if (!own_drag(event)) {
        event->ignore();
        return;
    }
    // The base class still runs for its own drag state. In InternalMove mode it does not accept a
    // drag whose source isn't this view, so a drag recognised by its marker alone has to be
    // accepted here.
    QTableWidget::dragEnterEvent(event);
    if (!event->isAccepted()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
}

void TagsToLogTable::dragMoveEvent(QDragMoveEvent* event)
{
    if (!own_drag(event)) {
        event->ignore();
        return;
    }
    // The base class does the auto-scrolling and the drop indicator, but refuses positions it
    // can't drop on, such as the middle of an item without the drop flag. Accepting these
    // afterwards keeps the whole table a target, since drop_row finds a row for each position.
    QTableWidget::dragMoveEvent(event);
    if (!event->isAccepted()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
}

// Handles the whole drop itself and doesn't call the base class. Only the names in column 0 are
// rearranged here; the widgets in the other columns stay where they are until the dialog rebuilds
// the table in answer to rows_dropped.
void TagsToLogTable::dropEvent(QDropEvent* event)
{
    if (!own_drag(event)) {
        event->ignore();
        return;
    }
    // A selected row has an index for each selected cell; the set reduces these to one number per
    // row, in ascending order, so moved rows keep their relative order.
    std::set<int> moving;
    for (const QModelIndex& idx : selectionModel()->selectedIndexes())
        moving.insert(idx.row());
    // The base class would end the drag on a drop. As it is not called, auto-scrolling, the
    // dragging state and the painted drop indicator are cleared by hand.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    // Taken here whatever it holds, so the view never removes a source row.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (moving.empty())
        return;
    const int target = drop_row(event->position().toPoint());
    QStringList names;
    for (int r = 0; r < rowCount(); ++r)
        names.append(item(r, 0) ? item(r, 0)->text() : QString());
    QStringList moved;
    QStringList rest;
    // The target counts rows of the old table, but the insertion happens in the list without the
    // moved rows, so only the staying rows above the target count. With A B C D, rows 0 and 2
    // moving and target 3, rest is B D and insert_at is 1, which gives B A C D.
    int insert_at = 0;
    for (int r = 0; r < rowCount(); ++r) {
        if (moving.count(r)) {
            moved.append(names[r]);
        } else {
            rest.append(names[r]);
            if (r < target)
                ++insert_at;
        }
    }
    for (qsizetype i = 0; i < moved.size(); ++i)
        rest.insert(insert_at + i, moved[i]);
    {
        // Rewriting the texts would otherwise emit item change signals for a half-finished order.
        // The inner scope matters: the blocker silences all signals of this table, rows_dropped
        // included, so it has to end before the emit below.
        const QSignalBlocker block(this);
        for (int r = 0; r < rowCount(); ++r) {
            if (item(r, 0))
                item(r, 0)->setText(rest[r]);
        }
    }
    // Emitted even if the order came out the same; the dialog compares it with the entry and
    // ignores a drop that changed nothing.
    emit rows_dropped();
}

// ---- The dialog -------------------------------------------------------------

DataLoggerConfigDialog::DataLoggerConfigDialog(Dict entry, widgets::Prompter& prompter, TagSource tag_source,
                                               QWidget* parent, FileColumns file_columns)
    : QDialog(parent),
      dl_(std::move(entry)),
      prompter_(prompter),
      file_columns_(std::move(file_columns)),
      fields_(this, prompter, std::move(tag_source), [this](const QString& key, const Value& value) {
          // Handed to the fields as their way to write: a value goes into the entry under its key
          // as soon as they report it, and not first at Close.
          dl_.set(key, value);
          changed_ = true;
      })
{
    // The keys the dialog edits, added as defaults: no edit of the entry.
    complete_record(dl_, data_log_defaults());

    setWindowTitle(QStringLiteral("Data Logging"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setMinimumSize(640, 460);
    // Without a screen an empty rectangle is passed, for which initial_size returns its full
    // default size. The result is kept because the splitter sizes below need the planned height
    // before the dialog is laid out.
    const QSize start = initial_size(screen() ? screen()->availableGeometry() : QRect());
    resize(start);
    setStyleSheet(QStringLiteral("QDialog { background:") + C_PANEL_BG +
                  QStringLiteral("; color:#1e2d4a; }"
                                 "QGroupBox { font-weight:bold; border:1px solid #c8d0e0; border-radius:4px; "
                                 "margin-top:10px; background:#f7f8fb; }"
                                 "QGroupBox::title { subcontrol-origin:margin; left:8px; padding:0 4px; "
                                 "color:#2563ab; }"
                                 "QSplitter::handle { background:#c8d0e0; }"
                                 "QSplitter::handle:hover { background:#2563ab; }"));
    auto* layout = new QVBoxLayout(this);

    cb_enabled_ = new QCheckBox(QStringLiteral("Enable Data Logging"), this);
    // Set before the signal is connected, so showing the stored state does not count as an edit.
    cb_enabled_->setChecked(flag(Value(dl_), u"enabled"));
    connect(cb_enabled_, &QCheckBox::toggled, this, [this](bool on) {
        // Enabled, the log writes to its file beside the other enabled logs
        // there: the box stays off when their columns and its own are too
        // many for the file's table.
        if (on && !room_for({})) {
            // Unticking the box emits toggled again. Without the blocker the handler would
            // re-enter with false, write "enabled" and mark the entry as changed, although the
            // tick was refused.
            const QSignalBlocker hold(cb_enabled_);
            cb_enabled_->setChecked(false);
            return;
        }
        dl_.set(QStringLiteral("enabled"), on);
        changed_ = true;
    });
    layout->addWidget(cb_enabled_);

    auto* form1 = new QFormLayout;
    form1->setVerticalSpacing(5);
    form1->addRow(sub_heading(QStringLiteral("Triggers")));
    trigger_row(form1, QStringLiteral("Log Trigger Tag:"), QStringLiteral("log_trigger_tag"),
                QStringLiteral("Rising edge (0 -> nonzero) of this tag writes one log event, recording the current "
                               "value of every tag in Tags to Log."));
    trigger_row(form1, QStringLiteral("Report Trigger Tag:"), QStringLiteral("retrieve_trigger_tag"),
                QStringLiteral("Rising edge of this tag opens (or refreshes) the Data Log Viewer."));
    trigger_row(form1, QStringLiteral("Get Data Trigger Tag:"), QStringLiteral("get_data_trigger_tag"),
                QStringLiteral("Rising edge of this tag looks up the row whose Unique tag matches\nits current value, "
                               "and writes every other stored value back out\nto its matching live tag — recalling a "
                               "saved batch/recipe."));
    form1->addRow(sub_heading(QStringLiteral("Handshake (ACK)")));
    trigger_row(form1, QStringLiteral("Write ACK Tag (BOOL):"), QStringLiteral("write_ack_tag"),
                QStringLiteral("Set TRUE when a Log Trigger's (or Write Cell Trigger's) database\nwrite succeeds. "
                               "Reset FALSE when that trigger goes back to FALSE."));
    trigger_row(form1, QStringLiteral("Read ACK Tag (BOOL):"), QStringLiteral("read_ack_tag"),
                QStringLiteral("Set TRUE when a Get Data Trigger's (or Read Cell Trigger's) database\nread succeeds. "
                               "Reset FALSE when that trigger goes back to FALSE."));
    form1->addRow(sub_heading(QStringLiteral("Database")));
    e_db_ = fields_.add_db_path(form1, text_at(dl_, u"db_path"), QStringLiteral("datalog.db"));
    // A file that other logs write to, or that holds columns already, may
    // not take this log's tags besides: said once the path is typed.
    connect(e_db_, &QLineEdit::editingFinished, this, [this] { room_for({}); });
    trigger_row(form1, QStringLiteral("Database File Tag (STRING):"), QStringLiteral("db_file_tag"),
                QStringLiteral("Loaded with the current database file name at Run start.\nWrite a different name/path "
                               "to it from the PLC to switch logging\nto that file (created if it doesn't exist). A "
                               "bare name goes in the\nproject's data folder; \".db\" is added if no extension is "
                               "given."));
    form1->addRow(hint(QStringLiteral("Leave the database file blank to store logs next to the saved project file "
                                      "(<project>_datalog.db). The project must be saved at least once before "
                                      "logging can start.")));
    // The doubled ampersand shows as a single one; a lone "&" in a group box title marks a
    // shortcut key.
    QGroupBox* section1 = section(QStringLiteral("1. Triggers && Database"), form1);

    auto* form2 = new QFormLayout;
    form2->setVerticalSpacing(5);
    form2->addRow(hint(QStringLiteral(
        "Lets the PLC read or write ONE cell of the log: the row is found by its Unique tag value, the column by tag "
        "name (or Tag Description). Needs a tag marked Unique in Tags to Log. Set Row ID / Column / Value first, then "
        "raise the trigger. Success sets the Read/Write ACK tag.")));
    trigger_row(form2, QStringLiteral("Row ID Tag:"), QStringLiteral("cell_id_tag"),
                QStringLiteral("Holds the Unique ID value of the row to read/write\n(matched against the Unique tag's "
                               "column)."));
    trigger_row(form2, QStringLiteral("Column Tag (STRING):"), QStringLiteral("cell_column_tag"),
                QStringLiteral("Holds the column to read/write: a logged tag's name,\nor its Tag Description. "
                               "\"logged_at\" can be read, not written."));
    trigger_row(form2, QStringLiteral("Value Tag:"), QStringLiteral("cell_value_tag"),
                QStringLiteral("Read: the cell's value is written into this tag.\nWrite: this tag's value is stored "
                               "into the cell."));
    trigger_row(form2, QStringLiteral("Read Cell Trigger Tag:"), QStringLiteral("cell_read_trigger_tag"),
                QStringLiteral("Rising edge reads the cell into the Value Tag.\nRead ACK goes TRUE on success, FALSE "
                               "when this trigger drops."));
    trigger_row(form2, QStringLiteral("Write Cell Trigger Tag:"), QStringLiteral("cell_write_trigger_tag"),
                QStringLiteral("Rising edge stores the Value Tag into the cell (existing rows only).\nWrite ACK goes "
                               "TRUE on success, FALSE when this trigger drops."));
    QGroupBox* section2 = section(QStringLiteral("2. Cell Access by Unique ID (PLC)"), form2);

    // Built without a scroll area, because the table scrolls by itself and should take the height
    // that is left.
    QGroupBox* section3 = section(QStringLiteral("3. Tags to Log"), build_tags_section(), false);

    split_top_ = new QSplitter(Qt::Horizontal, this);
    split_top_->addWidget(section1);
    split_top_->addWidget(section2);
    split_top_->setChildrenCollapsible(false);
    split_top_->setHandleWidth(6);
    split_top_->setSizes({600, 560});

    split_main_ = new QSplitter(Qt::Vertical, this);
    split_main_->addWidget(split_top_);
    split_main_->addWidget(section3);
    split_main_->setChildrenCollapsible(false);
    split_main_->setHandleWidth(6);
    // When the dialog grows, the added height goes to the tags table and the upper sections keep
    // theirs.
    split_main_->setStretchFactor(0, 0);
    split_main_->setStretchFactor(1, 1);
    // These sizes are weights: if they add up to more or less than the splitter's real height, Qt
    // scales them to fit.
    split_main_->setSizes(
        main_split_sizes(start.height(), section1->sizeHint().height(), section2->sizeHint().height()));
    layout->addWidget(split_main_, 1);

    auto* close_row = new QHBoxLayout;
    close_row->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setStyleSheet(QStringLiteral("background:") + C_ACCENT +
                         QStringLiteral("; color:white; padding:5px 16px; border-radius:4px;"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    close_row->addWidget(close);
    layout->addLayout(close_row);

    // Comes last, as it needs the table made by build_tags_section and the entry already completed
    // with its defaults.
    refresh_table();
}

// At most 1220 by 900, and no more than 92 percent of the available screen area in either
// direction. An area of 1366 by 728 gives 1220 by 669: the width limit of 1256 is not reached, the
// height is cut.
QSize DataLoggerConfigDialog::initial_size(const QRect& available)
{
    if (available.isEmpty())
        return {1220, 900};
    return {std::min(1220, static_cast<int>(available.width() * 0.92)),
            std::min(900, static_cast<int>(available.height() * 0.92))};
}

// The top pane gets the height of the taller section and the table the rest, but at least 260. For
// a height of 900 with sections of 520 and 480 that is 520 and 380; for a height of 669 the rest
// would be 149, so the table's share is raised to 260.
QList<int> DataLoggerConfigDialog::main_split_sizes(int initial_height, int section1_height, int section2_height)
{
    const int top = std::max(section1_height, section2_height);
    return {top, std::max(260, initial_height - top)};
}

QLabel* DataLoggerConfigDialog::hint(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color:#6680aa; font-size:8pt; font-weight:normal; background:transparent;"));
    return label;
}

QLabel* DataLoggerConfigDialog::sub_heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-weight:bold; color:#1e2d4a; margin-top:4px; border-bottom:1px solid "
                                        "#c8d0e0; background:transparent;"));
    return label;
}

// Wraps a layout in a titled box, with a scroll area in between unless scroll is false. The layout
// is adopted by the box or by the inner widget. The box has no parent yet: it gets one when the
// caller adds it to a splitter.
QGroupBox* DataLoggerConfigDialog::section(const QString& title, QLayout* layout, bool scroll)
{
    auto* box = new QGroupBox(title);
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(8, 14, 8, 8);
    if (!scroll) {
        outer->addLayout(layout);
        return box;
    }
    auto* inner = new QWidget;
    inner->setStyleSheet(QStringLiteral("background:transparent; font-weight:normal;"));
    inner->setLayout(layout);
    auto* area = new FittingScrollArea(box);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    // The scroll area takes ownership of the inner widget. Its layout must already be set at this
    // point, or the content would not become visible.
    area->setWidget(inner);
    outer->addWidget(area);
    return box;
}

// One form row for a key of the entry that holds a tag name. It starts from text_at, so a value
// that isn't text shows as an empty field.
void DataLoggerConfigDialog::trigger_row(QFormLayout* form, const QString& label, const QString& key,
                                         const QString& tooltip)
{
    fields_.add(form, label, key, text_at(dl_, key), tooltip);
}

QLineEdit* DataLoggerConfigDialog::field(const QString& key) const
{
    return fields_.field(key);
}

QPushButton* DataLoggerConfigDialog::browse_button(const QString& key) const
{
    return fields_.browse_button(key);
}

List DataLoggerConfigDialog::browsable() const
{
    return fields_.tags();
}

QString DataLoggerConfigDialog::pick_one(const List& tags, const QString& current, const QString& title)
{
    return fields_.pick_one(tags, current, title);
}

void DataLoggerConfigDialog::already_added(const QString& tag)
{
    prompter_.information(this, QStringLiteral("Already Added"), quoted(tag) + QStringLiteral(" is already in the log list."));
}

// Setting a line edit's text from code does not emit editingFinished, so the column check
// connected to that signal would not run after a browse. It is made here instead, and only if the
// path really changed.
void DataLoggerConfigDialog::browse_db_path()
{
    const QString before = e_db_->text();
    fields_.browse_db_path();
    if (e_db_->text() != before)
        room_for({});
}

// ---- Tags to Log --------------------------------------------------------------

QLayout* DataLoggerConfigDialog::build_tags_section()
{
    // The layout is returned without a parent and is adopted by section(). The table and buttons
    // start as children of the dialog and are reparented once the layout belongs to a box.
    auto* layout = new QVBoxLayout;
    layout->addWidget(hint(QStringLiteral(
        "Each tag becomes its own column. Tag Description is optional — when set, it's used as that column's heading "
        "in the Data Log Viewer and CSV export instead of the raw tag name. Decimals rounds a floating-point tag's "
        "value before it's logged (\"Full\" logs it unrounded). Check \"Unique\" for the one tag (e.g. a Batch/Recipe "
        "ID) that should identify a single record — logging that value again updates the existing row instead of "
        "adding a new one. Drag rows to reorder.")));

    table_ = new TagsToLogTable(this);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Tag Name"), QStringLiteral("Tag Description"), QStringLiteral("Decimals"),
         QStringLiteral("Unique")});
    table_->horizontalHeaderItem(0)->setToolTip(QStringLiteral(
        "The project tag being logged — one column in the SQLite table. Hover a row's cell to see the full tag name "
        "if it's truncated. Double-click a row to replace its tag."));
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setCascadingSectionResizes(false);
    header->setStretchLastSection(false);
    table_->setColumnWidth(0, 220);
    table_->setColumnWidth(1, 160);
    table_->setColumnWidth(2, 84);
    table_->setColumnWidth(3, 60);
    // Names can't be typed into the cells: a double click goes to on_tag_cell_double_clicked,
    // which offers the tag browser instead.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setDragEnabled(true);
    table_->setAcceptDrops(true);
    table_->setDropIndicatorShown(true);
    table_->setDragDropMode(QAbstractItemView::InternalMove);
    // Without this policy customContextMenuRequested is not emitted and the row menu would not
    // open.
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    // The table reorders only its own texts; this connection is what carries the new order into
    // the entry.
    connect(table_, &TagsToLogTable::rows_dropped, this, &DataLoggerConfigDialog::on_tag_rows_moved);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &DataLoggerConfigDialog::on_tag_cell_double_clicked);
    connect(table_, &QWidget::customContextMenuRequested, this, &DataLoggerConfigDialog::show_row_context_menu);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+ Add Tag"), this);
    connect(add, &QPushButton::clicked, this, &DataLoggerConfigDialog::add_tag);
    auto* remove = new QPushButton(QStringLiteral("Delete"), this);
    connect(remove, &QPushButton::clicked, this, &DataLoggerConfigDialog::delete_tag);
    duplicate_ = new QPushButton(QStringLiteral("Duplicate"), this);
    duplicate_->setToolTip(QStringLiteral(
        "For each selected tag, opens the tag browser so you can pick a\ndifferent tag to add as a new row with the "
        "same Tag Description\nand Decimals setting already filled in -- a tag can't appear\ntwice, so the duplicate "
        "still needs its own tag chosen."));
    connect(duplicate_, &QPushButton::clicked, this, &DataLoggerConfigDialog::duplicate_tag);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(duplicate_);
    buttons->addStretch();
    layout->addLayout(buttons);
    return layout;
}

// Rebuilds one row per tag from dl_, in list order. The table owns its items and cell widgets and
// discards the replaced ones, so no pointer to them may be kept across a call, and it must not run
// while one of those widgets is emitting a signal.
void DataLoggerConfigDialog::refresh_table()
{
    const QSignalBlocker block(table_);
    const QStringList names = log_entry::tag_names(dl_);
    const Dict descriptions = dict_of(Value(dl_), u"tag_descriptions");
    const Dict decimals = dict_of(Value(dl_), u"tag_decimals");
    const QString unique = text_at(dl_, u"unique_tag");
    table_->setRowCount(static_cast<int>(names.size()));
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const QString& name = names[i];
        auto* item = new QTableWidgetItem(name);
        item->setToolTip(name);
        // Not a drop target of its own: a drop goes above or below a row.
        item->setFlags(item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsDropEnabled));
        table_->setItem(i, 0, item);

        const Value d = descriptions.get(name);
        // The text is passed to the constructor and the signal connected afterwards, so filling
        // the table does not write to the entry.
        auto* edit = new QLineEdit(d.is_string() ? d.as_string() : QString());
        edit->setStyleSheet(EDIT_SS);
        edit->setPlaceholderText(name);
        // The lambda holds its own copy of the name, not the row number, so the edit reaches the
        // right tag's description. It runs on each keystroke: the entry gets the trimmed text,
        // while the field keeps the blanks being typed.
        connect(edit, &QLineEdit::textChanged, this, [this, name](const QString& text) {
            log_entry::set_description(dl_, name, text);
            changed_ = true;
        });
        table_->setCellWidget(i, 1, edit);

        auto* spin = new QSpinBox;
        spin->setStyleSheet(EDIT_SS);
        spin->setRange(-1, 6);
        // Shown in place of the minimum, -1, the value for which set_decimals removes the stored
        // entry.
        spin->setSpecialValueText(QStringLiteral("Full"));
        spin->setToolTip(QStringLiteral("Decimal places to round this tag's value to before logging.\n\"Full\" logs "
                                        "it exactly as read, unrounded."));
        // A stored value above 6 shows as 6 and stays as it is until edited.
        const Value places = decimals.get(name);
        // A missing entry or one of another type, such as text, selects "Full".
        const bool number = places.is_int() || places.is_float() || places.is_bool();
        // Clamped while still 64 bits wide, so a huge stored number can't wrap in the cast to int:
        // 9 becomes 6 and -4 becomes -1.
        spin->setValue(number ? static_cast<int>(std::clamp<std::int64_t>(integer(Value(decimals), name), -1, 6)) : -1);
        // Connected only after setValue; otherwise opening the dialog would replace a stored 9
        // with the clamped 6.
        connect(spin, &QSpinBox::valueChanged, this, [this, name](int v) {
            log_entry::set_decimals(dl_, name, v);
            changed_ = true;
        });
        table_->setCellWidget(i, 2, spin);

        // A bare check box set as the cell widget would sit at the cell's left edge; the holder's
        // layout centres it.
        auto* holder = new QWidget;
        auto* centre = new QHBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->setAlignment(Qt::AlignCenter);
        auto* box = new QCheckBox;
        box->setChecked(name == unique);
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) { on_unique_toggled(name, on); });
        centre->addWidget(box);
        table_->setCellWidget(i, 3, holder);
    }
}

// Ticking a box moves the mark, so the box that held it before has to be redrawn as unticked,
// which takes a rebuild. After unticking, the box already shows the right state and no rebuild is
// needed.
void DataLoggerConfigDialog::on_unique_toggled(const QString& tag, bool checked)
{
    // Until the posted rebuild runs, the former unique tag's box is still ticked. Unticking it in
    // that moment returns false here and leaves the new mark in place.
    if (!log_entry::toggle_unique(dl_, tag, checked))
        return;
    changed_ = true;
    // Rebuilt from the event loop: the box whose signal is running is one of
    // the widgets the rebuild replaces.
    if (checked)
        QTimer::singleShot(0, this, &DataLoggerConfigDialog::refresh_table);
}

// Reads the names back from column 0 in the order the drop left them. The rebuild then brings the
// description, decimals and unique widgets into line with the names, as the drop did not move
// them.
void DataLoggerConfigDialog::on_tag_rows_moved()
{
    QStringList order;
    for (int r = 0; r < table_->rowCount(); ++r)
        order.append(table_->item(r, 0) ? table_->item(r, 0)->text() : QString());
    if (!log_entry::reorder_tags(dl_, order))
        return;
    changed_ = true;
    refresh_table();
}

// Ascending and without duplicates, since the set merges the cells of a row. duplicate_tag relies
// on this to ask for its tags from top to bottom.
std::vector<qsizetype> DataLoggerConfigDialog::selected_rows() const
{
    std::set<qsizetype> rows;
    for (const QModelIndex& idx : table_->selectionModel()->selectedIndexes())
        rows.insert(idx.row());
    return {rows.begin(), rows.end()};
}

void DataLoggerConfigDialog::add_tag()
{
    // A QPointer becomes null if the picker is destroyed while exec is running; the lines below
    // then read no selection from it, and deleting null does nothing.
    QPointer<widgets::TagBrowserDialog> picker =
        new widgets::TagBrowserDialog(browsable(), this, prompter_, {}, QString(), QString(), true);
    const int result = prompter_.exec(picker);
    const QStringList picked = picker && result == QDialog::Accepted ? picker->selected_names() : QStringList();
    delete picker.data();
    if (picked.isEmpty())
        return;
    // Checked for the whole pick: if it doesn't fit, none of the names are added.
    if (!room_for(picked))
        return;
    const log_entry::AddOutcome out = log_entry::add_tags(dl_, picked);
    // A pick made up only of listed names leaves changed_ and the table alone and just shows the
    // message below.
    if (!out.added.isEmpty()) {
        changed_ = true;
        refresh_table();
    }
    if (!out.skipped.isEmpty())
        prompter_.information(this, QStringLiteral("Already Added"),
                              QStringLiteral("Already in the log list (skipped):\n") +
                                  out.skipped.join(QLatin1Char('\n')));
}

void DataLoggerConfigDialog::insert_tag_at(int index)
{
    // Asked before the pick: room for one tag more (the empty name stands
    // for it: no tag has it).
    if (!room_for({QString()}))
        return;
    const QString chosen = pick_one(browsable(), QString(), QString());
    if (chosen.isEmpty())
        return;
    // The browser offers listed tags too, so the refusal comes only here, after the pick.
    if (!log_entry::insert_tag(dl_, index, chosen)) {
        already_added(chosen);
        return;
    }
    changed_ = true;
    refresh_table();
}

void DataLoggerConfigDialog::on_tag_cell_double_clicked(int row, int col)
{
    const QStringList names = log_entry::tag_names(dl_);
    // Only the name column replaces a tag. The row is also checked against the entry's list,
    // because names is indexed with it next.
    if (col != 0 || row < 0 || row >= names.size())
        return;
    const QString old = names[row];
    const QString chosen = pick_one(browsable(), old, QStringLiteral("Replace \"%1\" With…").arg(old));
    if (chosen.isEmpty())
        return;
    // The chosen tag takes the old one's place: the room counts the list
    // without the old tag (a tag listed already is said below).
    QStringList replaced = names;
    // Replacing B in A, B, C by D is counted as A, D, C. room_for would count the old tag as well
    // and could refuse an exchange that fits.
    replaced[row] = chosen;
    // The check is skipped if the tag stays the same or is already listed: replace_tag turns both
    // down anyway, and a warning about space would be the wrong message.
    if (chosen != old && !names.contains(chosen) && !room_with(replaced))
        return;
    switch (log_entry::replace_tag(dl_, row, chosen)) {
    case log_entry::ReplaceOutcome::Unchanged:
        return;
    case log_entry::ReplaceOutcome::AlreadyListed:
        already_added(chosen);
        return;
    case log_entry::ReplaceOutcome::Replaced:
        changed_ = true;
        refresh_table();
        return;
    }
}

// Asks for a new tag for each selected one in turn and appends it with the source's description
// and decimals. The names are collected before the loop, so the picks don't depend on the table,
// which is rebuilt once at the end.
void DataLoggerConfigDialog::duplicate_tag()
{
    const QStringList names = log_entry::tag_names(dl_);
    QStringList sources;
    for (const qsizetype row : selected_rows()) {
        if (row < names.size())
            sources.append(names[row]);
    }
    if (sources.isEmpty()) {
        prompter_.information(this, QStringLiteral("Duplicate Tag"), QStringLiteral("Select one or more tags first."));
        return;
    }
    const List offered = browsable();
    bool added = false;
    for (const QString& source : sources) {
        const QString chosen = pick_one(offered, QString(), QStringLiteral("Duplicate \"%1\" As…").arg(source));
        // Cancelling one pick skips that source only; the next one is still offered.
        if (chosen.isEmpty())
            continue;
        // A lack of room ends the loop, but tags added before it stay and are shown by the refresh
        // below.
        if (!room_for({chosen}))
            break;
        // Also refuses a tag that an earlier round of this loop has just added.
        if (!log_entry::duplicate_tag(dl_, source, chosen)) {
            already_added(chosen);
            continue;
        }
        added = true;
    }
    if (added) {
        changed_ = true;
        refresh_table();
    }
}

// Counts the current tags plus those about to join; an empty list checks the entry as it stands.
bool DataLoggerConfigDialog::room_for(const QStringList& joining)
{
    return room_with(log_entry::tag_names(dl_) + joining);
}

// Returns whether a log with these tags fits its file, and shows the warning itself, so callers
// just stop on false. Nothing in the entry is changed.
bool DataLoggerConfigDialog::room_with(const QStringList& tags)
{
    QSet<QString> columns = data_log_columns(tags);
    // The columns the file needs besides are optional. The union counts shared names once: 10
    // columns of this log and 12 of the file with 8 in common make 14.
    if (file_columns_)
        columns.unite(file_columns_(dl_));
    const QString refusal = data_log_size_refusal(str(Value(dl_), u"name"), columns.size());
    // An empty text means there is no objection.
    if (refusal.isEmpty())
        return true;
    prompter_.warning(this, QStringLiteral("Too Many Tags"), refusal);
    return false;
}

void DataLoggerConfigDialog::delete_tag()
{
    const std::vector<qsizetype> rows = selected_rows();
    if (rows.empty())
        return;
    // The table's row numbers can be used as list positions because refresh_table creates one row
    // per tag in list order. delete_rows sorts them itself and also drops the tags' descriptions,
    // decimals and unique mark.
    log_entry::delete_rows(dl_, rows);
    changed_ = true;
    refresh_table();
}

// Offers inserting, duplicating and deleting at the clicked place. A click on a row first selects
// just that row, so Duplicate and Delete act on it even if several were selected. A click below
// the rows keeps the selection, and those two commands then apply to it.
void DataLoggerConfigDialog::show_row_context_menu(const QPoint& pos)
{
    int row = table_->rowAt(pos.y());
    const bool on_row = row >= 0;
    if (on_row)
        table_->selectRow(row);
    else
        row = table_->rowCount();

    QMenu menu(this);
    QAction* above = menu.addAction(QStringLiteral("Insert Row Above"));
    QAction* below = menu.addAction(QStringLiteral("Insert Row Below"));
    above->setEnabled(on_row);
    below->setEnabled(on_row);
    // Exists only for a click below the rows, where "above" and "below" have no row to refer to
    // and are disabled.
    QAction* at_end = on_row ? nullptr : menu.addAction(QStringLiteral("Insert Row"));
    menu.addSeparator();
    QAction* duplicate = menu.addAction(QStringLiteral("Duplicate"));
    QAction* remove = menu.addAction(QStringLiteral("Delete"));

    // The position is relative to the viewport, not to the table with its headers, so it is mapped
    // from there.
    QAction* chosen = prompter_.exec_menu(&menu, table_->viewport()->mapToGlobal(pos));
    // Must come before the comparisons: on a row at_end is null, and a dismissed menu, also null,
    // would match it and start an insert.
    if (!chosen)
        return;
    if (chosen == above)
        insert_tag_at(row);
    else if (chosen == below)
        insert_tag_at(row + 1);
    else if (chosen == at_end)
        insert_tag_at(row);
    else if (chosen == duplicate)
        duplicate_tag();
    else if (chosen == remove)
        delete_tag();
}

}  // namespace hmi

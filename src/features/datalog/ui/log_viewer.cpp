/*
 * Shows the recorded rows of one data log in a table with a filter box under each column heading,
 * and copies or exports them. refresh() reads columns and rows from the store into all_rows_, then
 * apply_filter() turns the box texts into tests, collects the passing row numbers in filtered_ and
 * hands the first of them to show_rows(). Typing reaches apply_filter() through a short timer,
 * while refreshing and clearing call it directly. Export works from filtered_, so it can hold more
 * rows than the table shows. Box i of the header belongs to cols_[i], a pairing that set_columns()
 * keeps.
 */
#include "log_viewer.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "features/datalog/core/log_filter.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>

namespace hmi {

namespace {

const char* const kFilterTooltip =
    "Filter this column:\n"
    "  text   contains (case-insensitive)\n"
    "  =text  equals exactly\n"
    "  !text  does not contain\n"
    "  >5  >=5  <5  <=5   compare (numbers, or text e.g. dates)\n"
    "  >=10 & <20   combine conditions";

const QString kPanelBg = QStringLiteral("#f0f2f7");
const QString kAccent = QStringLiteral("#2563ab");

// One filter on one column of the rows read (-1: a column the rows do not
// have, whose cells read as empty texts).
class ColumnFilter {
public:
    ColumnFilter(int column, log_filter::CellTest test) : column_(column), test_(std::move(test)) {}

    // A missing column is still tested, against an empty text, so the filter itself decides
    // whether such rows pass.
    bool passes(const TextTable& rows, qsizetype row) const
    {
        return test_(column_ < 0 ? QStringView() : rows.text(row, column_));
    }

private:
    int column_;
    log_filter::CellTest test_;
};

// Takes the text of a DataLogOpenError from its own message(); other exceptions only have what(),
// which is read as UTF-8.
QString what_of(const std::exception& e)
{
    if (const auto* open = dynamic_cast<const DataLogOpenError*>(&e))
        return open->message();
    return QString::fromUtf8(e.what());
}

}  // namespace

// ---------------------------------------------------------------------------
// FilterHeader

FilterHeader::FilterHeader(QTableWidget* table) : QHeaderView(Qt::Horizontal, table)
{
    setSectionsClickable(true);
    setHighlightSections(true);
    setDefaultAlignment(Qt::AlignCenter);
    // The boxes are plain children of the header, not part of its sections, so nothing moves them
    // along when a column is resized or the table scrolls sideways. Both signals therefore lay
    // them out again.
    connect(this, &QHeaderView::sectionResized, this, [this] { adjust_positions(); });
    connect(table->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { adjust_positions(); });
}

// Adds or removes boxes at the end only, so the remaining ones keep their text and their index.
// The event filter goes on newly made boxes alone, as the kept ones received theirs when they were
// created.
void FilterHeader::set_editor_count(int count, QObject* event_filter)
{
    while (static_cast<int>(editors_.size()) > count) {
        // deleteLater() waits for the event loop, so the box is also hidden at once; otherwise it
        // would stay visible over the header until then.
        editors_.back()->deleteLater();
        editors_.back()->hide();
        editors_.pop_back();
    }
    while (static_cast<int>(editors_.size()) < count) {
        auto* box = new QLineEdit(this);
        box->setPlaceholderText(QStringLiteral("filter…"));
        box->setToolTip(QString::fromUtf8(kFilterTooltip));
        box->setClearButtonEnabled(true);
        box->setStyleSheet(QStringLiteral("background:#ffffff; padding:1px 3px; border:1px solid #b8c2d6;"));
        connect(box, &QLineEdit::textChanged, this, &FilterHeader::filtersChanged);
        if (event_filter)
            box->installEventFilter(event_filter);
        editors_.push_back(box);
    }
    // The strip below the headings exists only while there are boxes, so its margin is worked out
    // again after the count changes.
    updateGeometries();
}

int FilterHeader::editor_height() const
{
    return editors_.empty() ? 0 : editors_.front()->sizeHint().height();
}

// Asks for extra height for the boxes; without it they would have to share the height meant for
// the headings.
QSize FilterHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    if (!editors_.empty())
        s.setHeight(s.height() + editor_height() + kPad);
    return s;
}

void FilterHeader::updateGeometries()
{
    const int strip = editors_.empty() ? 0 : editor_height() + kPad;
    // The bottom margin shrinks the viewport, where the headings are painted, and leaves the strip
    // free for the boxes. It has to be set before adjust_positions(), which takes the viewport's
    // bottom edge as the top of the strip.
    setViewportMargins(0, 0, 0, strip);
    QHeaderView::updateGeometries();
    adjust_positions();
}

void FilterHeader::adjust_positions()
{
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1: a viewport 24
    // high at y 0 has its bottom at 23, so the strip starts at 24. Half of kPad then goes above
    // the box.
    const int y = viewport()->geometry().bottom() + 1 + kPad / 2;
    const int h = editor_height();
    for (int i = 0; i < static_cast<int>(editors_.size()); ++i) {
        QLineEdit* box = editors_[static_cast<std::size_t>(i)];
        if (isSectionHidden(i)) {
            box->hide();
            continue;
        }
        // Leaves one pixel free on either side: a section at 100 that is 80 wide gets a box at
        // 101, 78 wide. The max() keeps a section narrower than two pixels from giving a negative
        // width.
        box->setGeometry(sectionViewportPosition(i) + 1, y, std::max(0, sectionSize(i) - 2), h);
        box->show();
    }
}

// ---------------------------------------------------------------------------
// DataLogViewerDialog

DataLogViewerDialog::DataLogViewerDialog(const Dict& entry, const QString& db_path, DataLogger& store,
                                         widgets::Prompter& prompter, QWidget* parent)
    : QDialog(parent), entry_(entry), db_path_(db_path), store_(store), prompter_(prompter)
{
    // The store and the prompter are kept by reference or used later from the slots, so both must
    // outlive this window, which is not modal.
    setWindowTitle(QStringLiteral("Data Log Viewer"));
    setModal(false);
    setMinimumSize(640, 360);
    setStyleSheet(QStringLiteral("background:%1; color:#1e2d4a;").arg(kPanelBg));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    kb_box_ = new QCheckBox(QStringLiteral("On-Screen Keyboard"), this);
    kb_box_->setToolTip(QStringLiteral(
        "When enabled, clicking a column filter box opens the on-screen keyboard instead of typing directly -- "
        "for touchscreen panels with no physical keyboard attached."));
    connect(kb_box_, &QCheckBox::toggled, this, [this](bool on) { kb_enabled_ = on; });
    top->addWidget(kb_box_);
    top->addStretch();
    lbl_count_ = new QLabel(this);
    top->addWidget(lbl_count_);
    layout->addLayout(top);

    table_ = new QTableWidget(0, 0, this);
    header_ = new FilterHeader(table_);
    table_->setHorizontalHeader(header_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    connect(table_, &QWidget::customContextMenuRequested, this, &DataLogViewerDialog::show_table_menu);
    auto* copy_key = new QShortcut(QKeySequence::Copy, table_);
    // Limited to the table having the focus, so the copy key pressed in a filter box still copies
    // that box's text.
    copy_key->setContext(Qt::WidgetShortcut);
    connect(copy_key, &QShortcut::activated, this, &DataLogViewerDialog::copy_selection);
    layout->addWidget(table_, 1);

    auto* bottom = new QHBoxLayout;
    auto* btn_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    connect(btn_refresh, &QPushButton::clicked, this, [this] {
        // Reading the store can throw, and an exception must not leave a slot called by Qt's event
        // loop, so it ends here as a warning.
        try {
            refresh();
        } catch (const std::exception& e) {
            prompter_.warning(this, QStringLiteral("Refresh"), what_of(e));
        }
    });
    auto* btn_clear = new QPushButton(QStringLiteral("Clear Filters"), this);
    connect(btn_clear, &QPushButton::clicked, this, &DataLogViewerDialog::clear_filters);
    auto* btn_copy = new QPushButton(QStringLiteral("Copy"), this);
    btn_copy->setToolTip(QStringLiteral("Copy the selected cell(s) to the clipboard"));
    connect(btn_copy, &QPushButton::clicked, this, &DataLogViewerDialog::copy_selection);
    btn_export_ = new QPushButton(QStringLiteral("Export CSV…"), this);
    connect(btn_export_, &QPushButton::clicked, this, &DataLogViewerDialog::export_csv);
    auto* btn_close = new QPushButton(QStringLiteral("Close"), this);
    btn_close->setStyleSheet(
        QStringLiteral("background:%1; color:white; padding:5px 16px; border-radius:4px;").arg(kAccent));
    connect(btn_close, &QPushButton::clicked, this, &QDialog::close);
    for (QPushButton* b : {btn_refresh, btn_clear, btn_copy, btn_export_})
        bottom->addWidget(b);
    bottom->addStretch();
    bottom->addWidget(btn_close);
    layout->addLayout(bottom);

    // Each edit restarts the 200 ms, so a quickly typed word leads to one pass over the rows after
    // the last key, not one per letter.
    filter_timer_.setSingleShot(true);
    filter_timer_.setInterval(200);
    connect(header_, &FilterHeader::filtersChanged, this, [this] { filter_timer_.start(); });
    connect(&filter_timer_, &QTimer::timeout, this, &DataLogViewerDialog::apply_filter);

    // Comes last because it fills the table, the header boxes, the count label and the export
    // button made above. Nothing catches a failure here, so it leaves the constructor and the
    // creator has to handle it.
    refresh();
}

// The headings are rebuilt only when the column list differs, so a plain refresh keeps the column
// widths the user has set. The filters are run again in either case, because filtered_ holds row
// numbers that are valid only for the previous all_rows_.
void DataLogViewerDialog::refresh()
{
    QStringList cols{QStringLiteral("logged_at")};
    cols += store_.column_names(db_path_);
    if (cols != cols_)
        set_columns(cols);
    all_rows_ = store_.fetch_table(db_path_, 10000000);
    apply_filter();
}

void DataLogViewerDialog::set_columns(const QStringList& cols)
{
    // Typed filters are remembered by column name, before cols_ is replaced, since a column may
    // change its place. With ">5" typed on B in logged_at, A, B, a new list logged_at, B moves
    // that text from box 2 to box 1. The text of a column that is gone is dropped.
    std::map<QString, QString> typed;
    const auto& boxes = header_->editors();
    for (qsizetype i = 0; i < cols_.size() && i < static_cast<qsizetype>(boxes.size()); ++i)
        typed[cols_[i]] = boxes[static_cast<std::size_t>(i)]->text();
    cols_ = cols;

    const Dict descriptions = dict_of(entry_, u"tag_descriptions");
    QStringList headings{QStringLiteral("Logged At")};
    for (qsizetype i = 1; i < cols_.size(); ++i) {
        // A tag without a text description is headed by its column name.
        const Value* d = descriptions.find(cols_[i]);
        headings.append(d && d->is_string() ? d->as_string() : cols_[i]);
    }
    table_->setColumnCount(static_cast<int>(headings.size()));
    table_->setHorizontalHeaderLabels(headings);
    for (int i = 0; i < headings.size(); ++i)
        header_->setSectionResizeMode(i, QHeaderView::Interactive);
    // Overrides the mode the loop has just given column 0, so the time column fits its contents.
    header_->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header_->setStretchLastSection(true);

    // Follows setColumnCount(), because the boxes are placed by the position and size of the
    // header's sections.
    header_->set_editor_count(static_cast<int>(cols_.size()), this);
    for (qsizetype i = 0; i < cols_.size(); ++i) {
        QLineEdit* box = header_->editors()[static_cast<std::size_t>(i)];
        // Restoring a text must not count as typing and start the timer; refresh() runs the
        // filters itself right after this.
        const QSignalBlocker block(box);
        const auto it = typed.find(cols_[i]);
        box->setText(it == typed.end() ? QString() : it->second);
    }
}

// Fills the table from row numbers into all_rows_, not from the rows' own data. Painting is off
// meanwhile, and the guard's destructor turns it on again even if an exception leaves the
// function.
void DataLogViewerDialog::show_rows(std::span<const qsizetype> rows)
{
    table_->setUpdatesEnabled(false);
    struct Reenable {
        QTableWidget* t;
        ~Reenable() { t->setUpdatesEnabled(true); }
    } reenable{table_};
    table_->setRowCount(static_cast<int>(rows.size()));
    // Looks up each column once instead of once per cell. A name the rows read do not have gives a
    // negative index and blank cells.
    std::vector<int> at;
    for (const QString& c : cols_)
        at.push_back(all_rows_.column_index(c));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        for (int j = 0; j < static_cast<int>(at.size()); ++j) {
            const int column = at[std::size_t(j)];
            const QString text = column < 0 ? QString() : all_rows_.text(rows[std::size_t(i)], column).toString();
            // The table takes ownership of the new item and deletes the one it replaces.
            table_->setItem(i, j, new QTableWidgetItem(text));
        }
    }
}

void DataLogViewerDialog::apply_filter()
{
    // This pass already covers whatever was typed, so a pending timer would only repeat it.
    filter_timer_.stop();
    ++passes_;
    std::vector<ColumnFilter> active;
    const auto& boxes = header_->editors();
    for (qsizetype i = 0; i < cols_.size() && i < static_cast<qsizetype>(boxes.size()); ++i) {
        // A text that compiles to no test leaves its column out, so it neither costs time per row
        // nor counts as an active filter for the texts below.
        if (auto test = log_filter::compile_filter(boxes[static_cast<std::size_t>(i)]->text()))
            active.emplace_back(all_rows_.column_index(cols_[i]), std::move(*test));
    }
    filtered_.clear();
    const qsizetype count = all_rows_.row_count();
    for (qsizetype row = 0; row < count; ++row) {
        // A row has to pass the filters of all columns. With no active filter all_of() is true, so
        // every row gets through.
        const bool pass = std::all_of(active.begin(), active.end(),
                                      [this, row](const ColumnFilter& f) { return f.passes(all_rows_, row); });
        if (pass)
            filtered_.push_back(row);
    }
    // Only the table is cut to kDisplayLimit; filtered_ keeps all matches for the count and the
    // export. The first matches are the ones shown and the label calls them the latest, which
    // relies on fetch_table() giving the newest rows first.
    const std::size_t shown = std::min<std::size_t>(filtered_.size(), kDisplayLimit);
    show_rows(std::span<const qsizetype>(filtered_.data(), shown));
    QString text = active.empty() ? QStringLiteral("%1 rows").arg(count)
                                  : QStringLiteral("%1 of %2 rows match").arg(filtered_.size()).arg(count);
    if (shown < filtered_.size())
        text += QStringLiteral(" — showing latest %1").arg(shown);
    lbl_count_->setText(text);
    btn_export_->setText(active.empty() ? QStringLiteral("Export CSV…") : QStringLiteral("Export Filtered CSV…"));
}

void DataLogViewerDialog::clear_filters()
{
    for (QLineEdit* box : header_->editors()) {
        // Signals are held back so that clearing several boxes leads to the single immediate pass
        // below and no delayed one.
        const QSignalBlocker block(box);
        box->clear();
    }
    apply_filter();
}

void DataLogViewerDialog::copy_selection()
{
    const QModelIndexList picked = table_->selectionModel()->selectedIndexes();
    if (picked.isEmpty())
        return;
    // Sets sort the rows and columns and drop duplicates, whatever order the cells were picked in.
    // Only rows and columns with a picked cell take part: picking (2,0) and (5,3) gives two lines
    // of two fields, the first with its second field empty, the second with its first empty, so
    // the columns stay aligned when pasted.
    std::set<int> rows;
    std::set<int> cols;
    QSet<QPair<int, int>> cells;
    for (const QModelIndex& idx : picked) {
        rows.insert(idx.row());
        cols.insert(idx.column());
        cells.insert({idx.row(), idx.column()});
    }
    QStringList lines;
    for (const int r : rows) {
        QStringList fields;
        for (const int c : cols) {
            const QTableWidgetItem* item = table_->item(r, c);
            fields.append(cells.contains({r, c}) && item ? item->text() : QString());
        }
        lines.append(fields.join(u'\t'));
    }
    QApplication::clipboard()->setText(lines.join(u'\n'));
}

void DataLogViewerDialog::show_table_menu(const QPoint& pos)
{
    if (table_->selectionModel()->selectedIndexes().isEmpty())
        return;
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    // The position arrives in the viewport's coordinates, not the table's, so the viewport has to
    // map it; otherwise the menu would be off by the size of the headers.
    if (prompter_.exec_menu(&menu, table_->viewport()->mapToGlobal(pos)) == copy)
        copy_selection();
}

void DataLogViewerDialog::export_csv()
{
    // A failed write is shown here rather than escaping the button's slot.
    try {
        do_export();
    } catch (const std::exception& e) {
        prompter_.warning(this, QStringLiteral("Export"), what_of(e));
    }
}

void DataLogViewerDialog::do_export()
{
    // A running timer means that a filter was typed but not applied yet. Applying it now makes the
    // file match the boxes and not the previous pass.
    if (filter_timer_.isActive())
        apply_filter();
    if (filtered_.empty()) {
        prompter_.information(this, QStringLiteral("Export"), QStringLiteral("No rows match the current filters."));
        return;
    }
    QString path = prompter_.get_save_file_name(this, QStringLiteral("Export Data Log"), QStringLiteral("data_log.csv"),
                                                QStringLiteral("CSV Files (*.csv)"));
    // An empty path means the file dialog was cancelled, so it has to be tested before the suffix
    // is added, which would turn it into ".csv".
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        path += QStringLiteral(".csv");
    // Receives all matching rows, including those beyond the display limit. A failure goes up to
    // export_csv(), which skips the completion message.
    store_.write_csv(db_path_, path, all_rows_, filtered_, dict_of(entry_, u"tag_descriptions"));
    prompter_.information(this, QStringLiteral("Export Complete"),
                          QStringLiteral("%1 rows exported to:\n%2").arg(filtered_.size()).arg(path));
}

bool DataLogViewerDialog::eventFilter(QObject* obj, QEvent* event)
{
    // With the keyboard option on, a press on a filter box opens the text prompt, filled with the
    // current filter. An accepted text goes through setText() and so starts the timer like typing
    // does; a cancelled prompt leaves the filter alone. Returning true keeps the press from
    // reaching the box in both cases.
    if (kb_enabled_ && event->type() == QEvent::MouseButtonPress) {
        const auto& boxes = header_->editors();
        const auto it = std::find(boxes.begin(), boxes.end(), obj);
        if (it != boxes.end()) {
            const int idx = static_cast<int>(it - boxes.begin());
            const QTableWidgetItem* heading = table_->horizontalHeaderItem(idx);
            const QString title = heading ? QStringLiteral("Filter: ") + heading->text() : QStringLiteral("Filter");
            if (const auto text = prompter_.get_text(this, title, QString(), (*it)->text()))
                (*it)->setText(*text);
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

}  // namespace hmi

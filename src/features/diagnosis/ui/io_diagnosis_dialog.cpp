/*
 * Shows all tags in a filterable table above a watch list, and lets the user force a value. The
 * tag model holds one row per name with its latest value; the watch model stores only names and
 * looks up their values in the tag model, so it has to be told whenever tags change. Incoming
 * values pass through update_tag, which stamps the time and repaints both tables. Forcing asks for
 * a value in a touch dialog and then only emits write_requested; the table changes when the new
 * value comes back through update_tag.
 */
#include "features/diagnosis/ui/io_diagnosis_dialog.h"

#include "core/datetime_value.h"
#include "core/error_log.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"
#include "dialogs/touch/datetime_picker.h"
#include "dialogs/touch/numeric_keypad.h"
#include "dialogs/touch/text_keyboard.h"
#include "features/diagnosis/ui/diagnosis_style.h"
#include "logic/engine/value_text.h"
#include "project/tag_database.h"
#include "project/tag_types.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace hmi {

namespace {

// Zero stands for a tag that has had no update yet and gives an empty cell. Other times are shown
// in local time.
QString update_time_text(std::int64_t ms)
{
    if (ms == 0)
        return QString();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// The value a numeric entry forces: a BOOL as TRUE or FALSE, a whole number
// of an integer type as an integer; the write path converts and checks it
// against the tag's type.
Value forced_number(const QString& data_type, double entered)
{
    const QString type = data_type.toUpper();
    if (type == u"BOOL")
        return Value(entered != 0.0);
    const bool integer_type = type == u"SINT" || type == u"INT" || type == u"DINT";
    // For a DINT, 42.0 becomes the integer 42, while 42.5 stays a double. The limit lies just
    // below 2^53 (about 9.007e15), up to which a double holds every whole number exactly, and the
    // finite check keeps infinity and NaN away from the cast.
    if (integer_type && std::isfinite(entered) && entered == std::trunc(entered) && std::fabs(entered) < 9.0e15)
        return Value(std::int64_t(entered));
    return Value(entered);
}

}  // namespace

// --- IoTagModel -------------------------------------------------------------------

void IoTagModel::set_tags(const List& tags, const QHash<QString, Value>& values)
{
    // The new rows are built beside the old ones, because rows_ and index_ are still read below to
    // carry values over. A reset also makes attached views drop their selection.
    beginResetModel();
    std::vector<Row> rows;
    rows.reserve(std::size_t(tags.size()));
    QHash<QString, int> index;
    index.reserve(tags.size());
    for (const Value& rec : tags) {
        const QString name = tag::name(rec);
        // The first record of a name wins. Names must be unique because index_ maps each one to a
        // single row.
        if (name.isEmpty() || index.contains(name))
            continue;
        Row row;
        row.name = name;
        row.data_type = tag::data_type(rec);
        const int old = index_.value(name, -1);
        // A value already held goes before the one passed in and keeps its update time. The passed
        // values only fill tags that have none, and such rows get no update time here.
        if (old >= 0 && rows_[std::size_t(old)].has_value) {
            const Row& before = rows_[std::size_t(old)];
            row.value = before.value;
            row.has_value = true;
            row.updated_ms = before.updated_ms;
        } else if (const auto it = values.constFind(name); it != values.cend()) {
            row.value = *it;
            row.has_value = true;
        }
        // Taken before the push, the size is the position the new row is about to get.
        index.insert(name, int(rows.size()));
        rows.push_back(std::move(row));
    }
    // Rows and index are replaced together, since each index entry is a position in rows_.
    rows_ = std::move(rows);
    index_ = std::move(index);
    endResetModel();
}

// Stores a new value and its time in the tag's row. An unknown tag changes nothing and returns
// false, which lets the dialog skip the watch list.
bool IoTagModel::update_tag(const QString& tag, const Value& value, std::int64_t now_ms)
{
    const auto it = index_.constFind(tag);
    if (it == index_.cend())
        return false;
    Row& row = rows_[std::size_t(*it)];
    row.value = value;
    row.has_value = true;
    row.updated_ms = now_ms;
    // The range runs from the value cell to the time cell of one row; name and type cannot change
    // here.
    emit dataChanged(index(*it, ValueColumn), index(*it, UpdatedColumn), {Qt::DisplayRole});
    return true;
}

int IoTagModel::rowCount(const QModelIndex& parent) const
{
    // A flat table has no children, so a valid parent gets zero rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

int IoTagModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

// Used by the watch table too, so a value reads the same in both. A row without a value gives
// empty text, whereas a row holding a null value goes on to the general formatter, even for a date
// or time type.
QString IoTagModel::value_text(const Row& row)
{
    if (!row.has_value)
        return QString();
    if (datetime_value::is_date_time_type(row.data_type) && !row.value.is_null())
        return datetime_value::to_string(row.value);
    return logic::_fmt_value(row.value);
}

QVariant IoTagModel::data(const QModelIndex& index, int role) const
{
    // The tooltip repeats the cell text, so a value cut off by a narrow column can still be read.
    if (!index.isValid() || index.row() >= int(rows_.size()) || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const Row& row = rows_[std::size_t(index.row())];
    switch (index.column()) {
    case TagColumn: return row.name;
    case TypeColumn: return row.data_type;
    case ValueColumn: return value_text(row);
    case UpdatedColumn: return update_time_text(row.updated_ms);
    default: return {};
    }
}

QVariant IoTagModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles stand in column order and must stay in step with the columns handled in data.
    static const char* const titles[] = {"Tag", "Data Type", "Value", "Last Update"};
    return section >= 0 && section < COLUMN_COUNT ? QString::fromLatin1(titles[section]) : QVariant();
}

// --- IoWatchModel -----------------------------------------------------------------

void IoWatchModel::set_names(const QStringList& names)
{
    // Names are kept in the given order, without empties or repeats. They need not belong to a
    // known tag.
    beginResetModel();
    names_.clear();
    for (const QString& n : names)
        if (!n.isEmpty() && !names_.contains(n))
            names_.append(n);
    reindex();
    endResetModel();
}

bool IoWatchModel::add(const QString& name)
{
    // Returning false for an empty or already watched name tells the caller that the list is
    // unchanged and needs no signal.
    if (name.isEmpty() || index_.contains(name))
        return false;
    const int row = int(names_.size());
    // Qt requires the announcement before the data changes; the new row number equals the old
    // count, so with three names it is row 3.
    beginInsertRows(QModelIndex(), row, row);
    names_.append(name);
    index_.insert(name, row);
    endInsertRows();
    return true;
}

void IoWatchModel::remove_at(int row)
{
    if (row < 0 || row >= names_.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    names_.removeAt(row);
    // Every name below the removed one moves up: removing row 1 of A, B, C takes C from row 2 to
    // row 1. Without the rebuild, updates for C would repaint the wrong row.
    reindex();
    endRemoveRows();
}

void IoWatchModel::tag_updated(const QString& tag)
{
    const auto it = index_.constFind(tag);
    // Only the value and time columns are repainted; column 0 holds the name itself.
    if (it != index_.cend())
        emit dataChanged(index(*it, 1), index(*it, 2), {Qt::DisplayRole});
}

void IoWatchModel::tags_reset()
{
    // The guard matters because an empty list would give a last row of -1 and so an invalid index.
    if (!names_.isEmpty())
        emit dataChanged(index(0, 0), index(int(names_.size()) - 1, 2), {Qt::DisplayRole});
}

void IoWatchModel::reindex()
{
    index_.clear();
    for (int i = 0; i < names_.size(); ++i)
        index_.insert(names_[i], i);
}

int IoWatchModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(names_.size());
}

int IoWatchModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant IoWatchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= names_.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QString& name = names_[index.row()];
    if (index.column() == 0)
        return name;
    // The row is looked up by name on each read, so the watch list survives a replaced tag list. A
    // name without a tag keeps its row with blank value and time.
    const int r = tags_.row_of(name);
    if (r < 0)
        return QString();
    const IoTagModel::Row& row = tags_.row(r);
    return index.column() == 1 ? IoTagModel::value_text(row) : update_time_text(row.updated_ms);
}

QVariant IoWatchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[] = {"Tag", "Value", "Last Update"};
    return section >= 0 && section < 3 ? QString::fromLatin1(titles[section]) : QVariant();
}

// --- IODiagnosisDialog ------------------------------------------------------------

namespace {

// Sets up both tables alike: read-only, whole-row selection of one row, and a context menu
// delivered as a signal. Both models put the tag name in column 0, which the menu code relies on.
QTableView* make_table(QAbstractItemModel* model, QWidget* parent)
{
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setStyleSheet(table_style());
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->verticalHeader()->setVisible(false);
    // Rows of one height: the view never measures 20,000 rows' contents.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

}  // namespace

IODiagnosisDialog::IODiagnosisDialog(const List& tags, const QHash<QString, Value>& value_cache,
                                     const QStringList& watch_tags, widgets::Prompter& prompter, QWidget* parent)
    : IoDiagnosisWindow(parent), _prompter(prompter)
{
    setWindowTitle(QStringLiteral("IO Diagnosis"));
    setModal(false);
    setMinimumSize(640, 480);
    resize(960, 640);
    setStyleSheet(panel_style());

    _tags = new IoTagModel(this);
    // The tag model is filled before the watch model is created on top of it, and the watch model
    // keeps referring to it from then on.
    _tags->set_tags(tags, value_cache);
    _watch = new IoWatchModel(*_tags, this);
    _watch->set_names(watch_tags);
    _proxy = new QSortFilterProxyModel(this);
    _proxy->setSourceModel(_tags);
    _proxy->setFilterKeyColumn(IoTagModel::TagColumn);
    _proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Names never change with a value: no re-filtering on every update.
    _proxy->setDynamicSortFilter(false);

    auto* layout = new QVBoxLayout(this);
    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(new QLabel(QStringLiteral("Filter:"), this));
    _filter = new QLineEdit(this);
    _filter->setStyleSheet(QStringLiteral("background:#ffffff; padding:3px;"));
    _filter->setPlaceholderText(QStringLiteral("Tag name contains\u2026"));
    _filter->setClearButtonEnabled(true);
    filter_row->addWidget(_filter, 1);
    layout->addLayout(filter_row);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    auto* all_panel = new QWidget(splitter);
    auto* all_layout = new QVBoxLayout(all_panel);
    all_layout->setContentsMargins(0, 0, 0, 0);
    all_layout->addWidget(new QLabel(QStringLiteral("All Tags:"), all_panel));
    _tag_view = make_table(_proxy, all_panel);
    _tag_view->horizontalHeader()->resizeSection(IoTagModel::TagColumn, 260);
    all_layout->addWidget(_tag_view, 1);
    auto* watch_panel = new QWidget(splitter);
    auto* watch_layout = new QVBoxLayout(watch_panel);
    watch_layout->setContentsMargins(0, 0, 0, 0);
    watch_layout->addWidget(new QLabel(QStringLiteral("Watch List:"), watch_panel));
    _watch_view = make_table(_watch, watch_panel);
    _watch_view->horizontalHeader()->resizeSection(0, 260);
    watch_layout->addWidget(_watch_view, 1);
    splitter->addWidget(all_panel);
    splitter->addWidget(watch_panel);
    splitter->setSizes({400, 200});
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    _btn_add_watch = new QPushButton(QStringLiteral("Add to Watch"), this);
    _btn_remove_watch = new QPushButton(QStringLiteral("Remove from Watch"), this);
    _btn_force = new QPushButton(QStringLiteral("Force Value\u2026"), this);
    _btn_force->setToolTip(QStringLiteral("Writes a value to the selected tag"));
    buttons->addWidget(_btn_add_watch);
    buttons->addWidget(_btn_remove_watch);
    buttons->addStretch(1);
    buttons->addWidget(_btn_force);
    layout->addLayout(buttons);
    _lbl_status = new QLabel(this);
    _lbl_status->setWordWrap(true);
    layout->addWidget(_lbl_status);

    // The text is matched as a plain substring, so characters special to regular expressions count
    // as themselves. Blanks around it are ignored.
    connect(_filter, &QLineEdit::textChanged, this,
            [this](const QString& text) { _proxy->setFilterFixedString(text.trimmed()); });
    connect(_btn_add_watch, &QPushButton::clicked, this, &IODiagnosisDialog::_on_add_to_watch);
    connect(_btn_remove_watch, &QPushButton::clicked, this, &IODiagnosisDialog::_on_remove_from_watch);
    connect(_btn_force, &QPushButton::clicked, this, &IODiagnosisDialog::_on_force_value);
    connect(_tag_view, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& pos) { _show_context_menu(_tag_view, pos, false); });
    connect(_watch_view, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& pos) { _show_context_menu(_watch_view, pos, true); });
    // Each table notes when its current row changes, so that Force Value knows which table the
    // user chose from last. The selection models exist only once a model is set, which make_table
    // has done by now.
    connect(_tag_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { _last_focus_watch = false; });
    connect(_watch_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { _last_focus_watch = true; });
}

void IODiagnosisDialog::set_cross_reference_finder(CrossReferenceFinder find_fn, CrossReferenceJump jump_fn)
{
    _find_cross_references = std::move(find_fn);
    _jump_to_cross_reference = std::move(jump_fn);
}

// Replaces the list without emitting watch_list_changed, which is kept for changes the user makes
// in this window.
void IODiagnosisDialog::set_watch_tags(const List& names)
{
    QStringList watched;
    for (const Value& v : names)
        if (v.is_string())
            watched.append(v.as_string());
    _watch->set_names(watched);
}

void IODiagnosisDialog::set_tags(const List& tags)
{
    // No values are passed, so tags that remain keep their value and time, and new ones stay blank
    // until their first update.
    _tags->set_tags(tags, {});
    // The watched names are the same, but the tag rows behind them may have changed, so all their
    // cells are repainted.
    _watch->tags_reset();
}

void IODiagnosisDialog::update_tag(const QString& tag, const Value& value)
{
    if (_tags->update_tag(tag, value, _now()))
        _watch->tag_updated(tag);
}

void IODiagnosisDialog::show_write_result(const QString& tag, bool ok, const QString& message)
{
    (void)tag;
    // The tag name is not used, so it appears on the status line only if the message contains it.
    _lbl_status->setStyleSheet(status_style(ok));
    _lbl_status->setText(message);
}

// Lists the names that pass the filter, in the order of the table.
QStringList IODiagnosisDialog::shown_tags() const
{
    QStringList out;
    for (int r = 0; r < _proxy->rowCount(); ++r)
        out.append(_proxy->index(r, IoTagModel::TagColumn).data().toString());
    return out;
}

void IODiagnosisDialog::select_tag(const QString& tag)
{
    const int row = _tags->row_of(tag);
    if (row < 0)
        return;
    QModelIndex index = _proxy->mapFromSource(_tags->index(row, 0));
    // An invalid index means that the filter hides the tag. Clearing the box re-filters at once
    // through textChanged, so the second mapping finds the row.
    if (!index.isValid()) {
        _filter->clear();
        index = _proxy->mapFromSource(_tags->index(row, 0));
    }
    _tag_view->setCurrentIndex(index);
    _tag_view->scrollTo(index);
    // Set by hand because no currentChanged arrives when the tag was already the current one.
    _last_focus_watch = false;
}

QString IODiagnosisDialog::_selected_tag() const
{
    const QModelIndex current = _tag_view->currentIndex();
    if (!current.isValid())
        return QString();
    // The current cell may lie in any column, so the name is read from the tag column of its row.
    // The row number is the filtered table's, not the tag model's.
    return _proxy->index(current.row(), IoTagModel::TagColumn).data().toString();
}

QString IODiagnosisDialog::_selected_watch_tag() const
{
    const QModelIndex current = _watch_view->currentIndex();
    if (!current.isValid() || current.row() >= _watch->names().size())
        return QString();
    return _watch->names()[current.row()];
}

void IODiagnosisDialog::_on_add_to_watch()
{
    if (_watch->add(_selected_tag()))
        emit watch_list_changed(_watch->names());
}

void IODiagnosisDialog::_on_remove_from_watch()
{
    const QModelIndex current = _watch_view->currentIndex();
    if (!current.isValid())
        return;
    _watch->remove_at(current.row());
    emit watch_list_changed(_watch->names());
}

void IODiagnosisDialog::_on_force_value()
{
    // The table whose current row changed last decides, since both can have a current row at the
    // same time.
    const QString tag = _last_focus_watch ? _selected_watch_tag() : _selected_tag();
    if (tag.isEmpty()) {
        _lbl_status->setStyleSheet(status_style(false));
        _lbl_status->setText(QStringLiteral("Select a tag to force."));
        return;
    }
    force_value(tag);
}

// Picks the input dialog by the tag's type, starts it from the current value where there is one,
// and emits the result as a write request. Cancelling emits nothing. An unknown tag is taken with
// an empty type and a null value.
void IODiagnosisDialog::force_value(const QString& tag)
{
    const int r = _tags->row_of(tag);
    const QString type = r >= 0 ? _tags->row(r).data_type : QString();
    const Value current = r >= 0 ? _tags->row(r).value : Value();
    const QString title = QStringLiteral("Force Value \u2014 ") + tag;
    const QPointer<IODiagnosisDialog> self(this);
    Value value;
    if (type.toUpper() == u"STRING") {
        const auto [text, ok] = widgets::TextKeyboardDialog::get_text(
            _prompter, this, title, current.is_null() ? QString() : current.to_text());
        if (!ok)
            return;
        value = Value(text);
    } else if (datetime_value::is_date_time_type(type)) {
        const auto [picked, ok] = widgets::DateTimePickerDialog::get_value(
            _prompter, this, title, current.is_null() ? Value(datetime_value::now_ms()) : current);
        if (!ok)
            return;
        value = picked;
    } else if (type.toUpper() == u"UDT") {
        // A UDT is turned down before a dialog opens, with the reason on the status line.
        _lbl_status->setStyleSheet(status_style(false));
        _lbl_status->setText(QStringLiteral("A UDT instance cannot be forced as a whole: force one of its members."));
        return;
    } else {
        const auto range = type_range(type.toUpper());
        // The keypad works with numbers, so a TRUE starts as 1 and a FALSE as 0. A value that has
        // no number starts as 0.
        const std::optional<double> now = current.is_bool() ? std::optional<double>(current.as_bool() ? 1.0 : 0.0)
                                                            : current.to_double();
        const bool real = type.toUpper() == u"REAL" || type.toUpper() == u"LREAL";
        // A type without a range of its own is limited only by the largest finite double on either
        // side.
        const auto [entered, ok] = widgets::NumericKeypadDialog::get_value(
            _prompter, this, title, now.value_or(0.0), real ? 3 : 0, range ? range->first : -1.7976931348623157e+308,
            range ? range->second : 1.7976931348623157e+308);
        if (!ok)
            return;
        value = forced_number(type, entered);
    }
    // The touch dialog ran a modal loop: the window may have gone meanwhile.
    if (!self)
        return;
    emit write_requested(tag, value);
}

void IODiagnosisDialog::_open_cross_reference(const QString& tag)
{
    if (!_find_cross_references || tag.isEmpty())
        return;
    // The try covers both the search and the results window, so a failure in either is logged and
    // shown without leaving the menu action. An empty result is still handed to the viewer.
    try {
        const List hits = _find_cross_references(tag);
        if (_cross_reference_viewer)
            _cross_reference_viewer(tag, hits, _jump_to_cross_reference, this);
    } catch (const std::exception& e) {
        get_logger(u"diagnosis").error("Cross Reference of %s failed: %s", tag, QString::fromUtf8(e.what()));
        _prompter.warning(this, QStringLiteral("Cross Reference"), QString::fromUtf8(e.what()));
    }
}

// Builds the menu for one tag; the caller runs and deletes it. The actions hold the tag's name
// rather than its row, because rows can move while the menu is open.
QMenu* IODiagnosisDialog::context_menu_for(const QString& tag, bool in_watch_list)
{
    auto* menu = new QMenu(this);
    if (in_watch_list) {
        QAction* remove = menu->addAction(QStringLiteral("Remove from Watch"));
        connect(remove, &QAction::triggered, this, [this, tag] {
            // The position is looked up when the action fires, and a name that has left the list
            // by then is ignored.
            const int row = int(_watch->names().indexOf(tag));
            if (row < 0)
                return;
            _watch->remove_at(row);
            emit watch_list_changed(_watch->names());
        });
    } else {
        QAction* add = menu->addAction(QStringLiteral("Add to Watch"));
        add->setEnabled(!_watch->names().contains(tag));
        connect(add, &QAction::triggered, this, [this, tag] {
            // The entry was enabled by the list as it stood when the menu was built, so add checks
            // again and a repeat emits nothing.
            if (_watch->add(tag))
                emit watch_list_changed(_watch->names());
        });
    }
    QAction* force = menu->addAction(QStringLiteral("Force Value\u2026"));
    connect(force, &QAction::triggered, this, [this, tag] { force_value(tag); });
    menu->addSeparator();
    QAction* xref = menu->addAction(QStringLiteral("Cross Reference '") + tag + QStringLiteral("'\u2026"));
    if (_find_cross_references && _cross_reference_viewer) {
        connect(xref, &QAction::triggered, this, [this, tag] { _open_cross_reference(tag); });
    } else {
        // Without its search and results window the entry is shown
        // disabled and says why.
        xref->setEnabled(false);
        xref->setToolTip(not_available_tooltip(QString()));
        // QMenu hides the tooltips of its actions unless told otherwise, and the reason would go
        // unseen.
        menu->setToolTipsVisible(true);
    }
    return menu;
}

void IODiagnosisDialog::_show_context_menu(QTableView* view, const QPoint& pos, bool in_watch_list)
{
    // A click below the last row hits no index and opens no menu.
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid())
        return;
    const QString tag = view->model()->index(index.row(), 0).data().toString();
    if (tag.isEmpty())
        return;
    // The menu is a child of this window and runs its own event loop. If the window is destroyed
    // meanwhile, the menu goes with it and the guarded pointer turns null, which makes the delete
    // below harmless.
    const QPointer<QMenu> menu = context_menu_for(tag, in_watch_list);
    _prompter.exec_menu(menu, view->viewport()->mapToGlobal(pos));
    delete menu.data();
}

std::int64_t IODiagnosisDialog::_now() const
{
    // A clock that has been set replaces the system time, so update times can be made predictable.
    return _clock ? _clock() : QDateTime::currentMSecsSinceEpoch();
}

}  // namespace hmi

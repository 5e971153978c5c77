/*
 * Lets the user give project tags to the fields of a device, one table row for each entry of
 * _rows. The constructor expands the module into _rows and fills the table; from then on the table
 * cells hold the user's edits, while _rows stays the fixed description they belong to. Typing, the
 * tag browser, auto-fill and clearing all change the Mapped Tag column, and _apply reads the table
 * back into the result. Table row i must remain _rows[i], so rows must not be sorted, inserted or
 * removed on their own.
 */
#include "features/data_exchange/ui/auto_assign_tags_dialog.h"

#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/tag_browser_dialog.h"
#include "features/data_exchange/ui/device_io_dialog.h"
#include "features/data_exchange/ui/typed_choice_combo.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStringListModel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace hmi::data_exchange {

namespace {

// These two indexes must match the header labels and the order in which _populate fills the
// columns.
constexpr int kMappedTagColumn = 5;
constexpr int kAssignAsColumn = 4;

const QString kInfoText = QStringLiteral(
    "Each Process/Configuration Byte field below can be mapped to a plain project tag (a bridge tag). A generated "
    "IO_Mapping routine then copies its value every scan \u2014 Read fields into the tag, the tag into Write fields "
    "\u2014 so Screens, Sequences and other routines can use a meaningful name instead of the device's raw field. "
    "A packed-bit BOOL field (several bits sharing one field, e.g. a 16- or 32-bit word) lists one row per bit, and "
    "a non-BOOL array field (Length > 1) one row per element. Assign As picks which way the copy runs for this one "
    "mapped tag: Input (device \u2192 tag) or Output (tag \u2192 device address); it defaults from the field's own "
    "Direction but can be changed per row, since a Read/Write field (e.g. a Holding Register) can't say which way "
    "on its own. Auto-Fill Unassigned proposes a name for any blank row; every row can still be edited by hand, and "
    "double-clicking a Mapped Tag cell picks an existing tag from the Tag Browser instead of typing it.");

const QString kAssignTooltip = QStringLiteral(
    "Which way IO_Mapping copies THIS mapped tag: Input reflects the device value INTO the Mapped Tag "
    "(device -> tag); Output writes the Mapped Tag's value OUT to the device address instead (tag -> device). "
    "Defaults from this row's own Direction (Write -> Output, Read/Read-Write -> Input) but can be changed here -- "
    "needed for a Read/Write field (e.g. a Holding Register) whose own Direction can't say which way by itself.");

// The table, with its editing state readable by the dialog's key filter.
class MappingTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // state() is protected in QAbstractItemView, so a subclass is needed to let the dialog ask for
    // it.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
};

QPushButton* button(const QString& text, const char* style)
{
    auto* b = new QPushButton(text);
    b->setStyleSheet(QString::fromLatin1(style));
    return b;
}

QTableWidgetItem* read_only_item(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Leaving out ItemIsEditable keeps the edit triggers from opening an editor in these columns.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QStringList sorted_names(const QSet<QString>& names)
{
    // A QSet gives its names in no fixed order; sorting makes the suggestions and the browser list
    // the same on each opening.
    QStringList out(names.begin(), names.end());
    std::sort(out.begin(), out.end());  // by character codes
    return out;
}

}  // namespace

MappedTagCompleterDelegate::MappedTagCompleterDelegate(const QSet<QString>& tag_names, QObject* parent)
    : QStyledItemDelegate(parent), _tag_names(sorted_names(tag_names))
{
}

QWidget* MappedTagCompleterDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                  const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    // The model and the completer are children of the editor, so they go away with it each time
    // editing ends.
    auto* completer = new QCompleter(new QStringListModel(_tag_names, editor), editor);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the name and ignores case, so typing "pump" also offers "Main_Pump". The
    // names are suggestions only, and a name not in the list is accepted.
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    editor->setCompleter(completer);
    return editor;
}

void MappedTagCompleterDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(index.data(Qt::DisplayRole).toString());
}

void MappedTagCompleterDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                              const QModelIndex& index) const
{
    // Trimmed here and again in _row_mapped_tag, so a cell holding only spaces counts as unmapped.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        model->setData(index, line->text().trimmed(), Qt::EditRole);
}

AutoAssignTagsDialog::AutoAssignTagsDialog(const Dict& module, const QSet<QString>& existing_tag_names,
                                           widgets::Prompter& prompter, QWidget* parent,
                                           std::optional<List> available_tags)
    : QDialog(parent), _module(module), _existing_tag_names(existing_tag_names), _prompter(prompter)
{
    // Without a list from the caller, the browser gets records that carry nothing but a name. A
    // list that is given but empty is respected and does not fall back to the names.
    if (available_tags) {
        const List& given = *available_tags;
        // Builds a separate list, so adding or removing entries in one does not change the other.
        _available_tags = List(std::vector<Value>(given.begin(), given.end()));
    } else {
        for (const QString& name : sorted_names(_existing_tag_names))
            _available_tags.append(Value(Dict{{QStringLiteral("name"), Value(name)}}));
    }

    setWindowTitle(QStringLiteral("Auto Assign Tags \u2014 ") + str(Value(module), u"name"));
    setStyleSheet(QString::fromLatin1(SS_BASE));
    resize(760, 500);

    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(kInfoText);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color:#6680aa; font-size:9pt;"));
    layout->addWidget(info);

    auto* toolbar = new QHBoxLayout;
    QPushButton* btn_fill = button(QStringLiteral("Auto-Fill Unassigned"), BTN_ACTION);
    QPushButton* btn_clear = button(QStringLiteral("Clear Selected"), BTN_NEUTRAL);
    btn_clear->setToolTip(
        QStringLiteral("Clear the Mapped Tag of every selected row (also: Delete key, or right-click a cell)."));
    connect(btn_fill, &QPushButton::clicked, this, [this] { _auto_fill_unassigned(); });
    connect(btn_clear, &QPushButton::clicked, this, [this] { _clear_selected_mapped_tags(); });
    toolbar->addWidget(btn_fill);
    toolbar->addWidget(btn_clear);
    toolbar->addStretch();
    layout->addLayout(toolbar);

    _table = new MappingTable(0, 6);
    _table->setHorizontalHeaderLabels({QStringLiteral("Table"), QStringLiteral("Field"), QStringLiteral("Direction"),
                                       QStringLiteral("Data Type"), QStringLiteral("Assign As"),
                                       QStringLiteral("Mapped Tag")});
    _table->horizontalHeader()->setSectionResizeMode(kMappedTagColumn, QHeaderView::Stretch);
    _table->setStyleSheet(QStringLiteral("background:#ffffff; color:#1e2d4a;"));
    // The view does not take ownership of a column delegate; giving it the table as parent is what
    // frees it.
    _tag_completer_delegate = new MappedTagCompleterDelegate(_existing_tag_names, _table);
    _table->setItemDelegateForColumn(kMappedTagColumn, _tag_completer_delegate);
    // Double-click is left out of the triggers because it opens the tag browser; with it, a text
    // editor would open in the same cell as well.
    _table->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    connect(_table, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) { _open_tag_browser(r, c); });
    // The filter sees key presses before the table does, which matters because AnyKeyPressed could
    // otherwise take them as the start of an edit.
    _table->installEventFilter(this);
    _table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { _show_table_context_menu(pos); });
    layout->addWidget(_table, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    QPushButton* btn_cancel = button(QStringLiteral("Cancel"), BTN_NEUTRAL);
    QPushButton* btn_apply = button(QStringLiteral("Apply"), BTN_PRIMARY);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_apply, &QPushButton::clicked, this, [this] { _apply(); });
    footer->addWidget(btn_cancel);
    footer->addWidget(btn_apply);
    layout->addLayout(footer);

    // The order matters: _populate builds the table from _rows, and the loop after it reads the
    // mapped tags back from the table.
    _rows = expand_auto_assign_rows(_module);
    _populate();
    for (int i = 0; i < int(_rows.size()); ++i)
        if (!_row_mapped_tag(i).isEmpty())
            _had_mappings_on_open = true;
}

void AutoAssignTagsDialog::_populate()
{
    _table->setRowCount(int(_rows.size()));
    for (int i = 0; i < int(_rows.size()); ++i) {
        const AutoAssignRow& row = _rows[std::size_t(i)];
        const Value field(row.field);
        _table->setItem(i, 0, read_only_item(row.table_name));
        _table->setItem(i, 1, read_only_item(row_field_label(row)));
        // A field without a direction or data type is shown as "Read" or "BOOL"; the field itself
        // is not changed.
        _table->setItem(i, 2, read_only_item(str(field, u"direction", QStringLiteral("Read"))));
        _table->setItem(i, 3, read_only_item(str(field, u"data_type", QStringLiteral("BOOL"))));
        auto* combo = new TypedChoiceCombo;
        for (QLatin1StringView d : ASSIGN_DIRECTIONS)
            combo->addItem(d);
        // The entries have to be in the combo before the current one can be selected by its text.
        combo->setCurrentText(row_current_assign_direction(row));
        combo->setToolTip(kAssignTooltip);
        _table->setCellWidget(i, kAssignAsColumn, combo);
        _table->setItem(i, kMappedTagColumn, new QTableWidgetItem(row_current_mapped_tag(row)));
    }
}

QString AutoAssignTagsDialog::_row_mapped_tag(int row) const
{
    const QTableWidgetItem* item = _table->item(row, kMappedTagColumn);
    // A cell without an item reads as unmapped.
    return item ? item->text().trimmed() : QString();
}

QString AutoAssignTagsDialog::_row_assign_direction(int row) const
{
    const auto* combo = qobject_cast<QComboBox*>(_table->cellWidget(row, kAssignAsColumn));
    return combo ? combo->currentText() : QStringLiteral("Input");
}

void AutoAssignTagsDialog::_set_mapped_tag(int row, const QString& name)
{
    // setItem deletes the item it replaces, so no pointer to a Mapped Tag item may be kept across
    // this call.
    _table->setItem(row, kMappedTagColumn, new QTableWidgetItem(name));
}

void AutoAssignTagsDialog::_auto_fill_unassigned()
{
    // Takes the names from the table, not from the module, so tags typed or cleared since opening
    // are taken into account.
    std::vector<QString> mapped;
    for (int i = 0; i < int(_rows.size()); ++i)
        mapped.push_back(_row_mapped_tag(i));
    const std::vector<QString> proposals = propose_bridge_names(_rows, mapped, _existing_tag_names);
    // An empty proposal means the row is left alone; the others are written to the row with the
    // same index.
    for (int i = 0; i < int(proposals.size()); ++i)
        if (!proposals[std::size_t(i)].isEmpty())
            _set_mapped_tag(i, proposals[std::size_t(i)]);
}

void AutoAssignTagsDialog::_apply()
{
    std::vector<AutoAssignEdit> edits;
    // One edit is made for every row, blank ones included, so that edits and _rows stay matched by
    // index.
    for (int i = 0; i < int(_rows.size()); ++i)
        edits.push_back(AutoAssignEdit{_row_mapped_tag(i), _row_assign_direction(i)});
    List result = apply_auto_assign(_module, _rows, edits);
    // An empty result is refused only if the dialog also opened without mappings. If it opened
    // with three and the user cleared them all, the empty list is accepted and removes them.
    if (result.empty() && !_had_mappings_on_open) {
        _prompter.information(this, QStringLiteral("Auto Assign Tags"), QStringLiteral("No field has a Mapped Tag set."));
        return;
    }
    // Stored before accept(), so the result is in place when the caller's exec returns.
    mappings = result;
    accept();
}

void AutoAssignTagsDialog::_open_tag_browser(int row, int col)
{
    // Double-clicks arrive from every column, and only the Mapped Tag column opens the browser.
    // The row check guards the index used below.
    if (col != kMappedTagColumn || row < 0 || row >= int(_rows.size()))
        return;
    widgets::TagBrowserDialog picker(_available_tags, this, _prompter, {}, _row_mapped_tag(row));
    if (_prompter.exec(&picker) != QDialog::Accepted)
        return;
    const QString chosen = picker.selected();
    // Accepting without a selection keeps the present name; clearing a row is left to the clear
    // actions.
    if (!chosen.isEmpty())
        _set_mapped_tag(row, chosen);
}

std::vector<int> AutoAssignTagsDialog::_selected_rows() const
{
    // The set reduces selected cells to distinct rows in ascending order: cells in rows 4, 2 and 4
    // give 2, 4. Selecting any cell of a row is therefore enough to include it.
    std::set<int> rows;
    for (const QModelIndex& index : _table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    // With nothing selected, the row holding the cursor is used, so the Delete key still has a
    // target. The result is empty only when there is no current cell either.
    if (rows.empty() && _table->currentRow() >= 0)
        rows.insert(_table->currentRow());
    return {rows.begin(), rows.end()};
}

void AutoAssignTagsDialog::_clear_selected_mapped_tags()
{
    for (int row : _selected_rows())
        _set_mapped_tag(row, QString());
}

void AutoAssignTagsDialog::_show_table_context_menu(const QPoint& pos)
{
    const QModelIndex index = _table->indexAt(pos);
    if (!index.isValid())
        return;
    std::vector<int> rows = _selected_rows();
    // A right-click inside the selection keeps all of it, while one outside moves to the clicked
    // cell first. The rows are then read again, so the menu text, its enabled state and the
    // clearing itself all refer to the same rows.
    if (std::find(rows.begin(), rows.end(), index.row()) == rows.end()) {
        _table->setCurrentCell(index.row(), index.column());
        rows = _selected_rows();
    }
    QMenu menu(_table);
    QAction* clear = menu.addAction(rows.size() <= 1 ? QStringLiteral("Clear Mapped Tag")
                                                     : QStringLiteral("Clear Mapped Tag (%1 rows)").arg(rows.size()));
    // Clearing is offered as soon as one of the rows has a tag, even if the others are blank.
    clear->setEnabled(std::any_of(rows.begin(), rows.end(), [this](int r) { return !_row_mapped_tag(r).isEmpty(); }));
    QAction* browse = menu.addAction(QStringLiteral("Browse Tag\u2026"));
    QAction* chosen = _prompter.exec_menu(&menu, _table->viewport()->mapToGlobal(pos));
    if (chosen == clear)
        _clear_selected_mapped_tags();
    else if (chosen == browse)
        _open_tag_browser(index.row(), kMappedTagColumn);
}

bool AutoAssignTagsDialog::eventFilter(QObject* obj, QEvent* event)
{
    // While a cell is being edited, Delete and Backspace must remove characters and not whole
    // mappings. The cast relies on _table having been created as a MappingTable in the
    // constructor.
    if (obj == _table && event->type() == QEvent::KeyPress
        && !static_cast<MappingTable*>(_table)->editing()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            _clear_selected_mapped_tags();
            // Returning true ends the event here, so the table does not also react to the key.
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

}  // namespace hmi::data_exchange

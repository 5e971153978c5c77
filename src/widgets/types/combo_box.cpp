/*
 * Keeps one drop-down in step with two tags: incoming values pick a row, and an operator's pick
 * goes out as a value and a label. Rows hold the designed list followed by the run-time list, so a
 * row number alone tells which list an item belongs to. Tag values enter through receive_tag and
 * picks through _on_activated; the last value text and label text are remembered so that an echo
 * does not start another write. Code that moves the current row blocks the combo's signals, then
 * has the buttons refreshed by _update_clear_visibility.
 */
#include "widgets/types/combo_box.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "dialogs/prompter.h"
#include "dialogs/touch/text_keyboard.h"
#include "project/entry_widget_records.h"
#include "runtime/combo_items.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/types/display_common.h"
#include "widgets/types/write_contract.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi::widgets {

namespace {

constexpr QLatin1StringView TEXT_COLOR{"#3d4bc4"};
constexpr QLatin1StringView TEXT_COLOR_SEL{"#ffffff"};
constexpr QLatin1StringView BORDER_COLOR{"#c9d3e8"};
constexpr QLatin1StringView ARROW_BG{"#eef1fb"};
constexpr QLatin1StringView SELECT_BG{"#4a55c9"};
constexpr QLatin1StringView HOVER_BG{"#eef1fb"};
constexpr QLatin1StringView ACCENT_BAR{"#d6249f"};

const QString ITEM_LABEL = QStringLiteral("label");
const QString ITEM_VALUE = QStringLiteral("value");

// An item's field as shown and compared: its text, empty when missing; a
// non-text value by its text form.
QString item_text(const Value& item, QStringView key)
{
    // An entry that is no dict still gives a text, so it keeps its row in the list. Row numbers
    // must match list positions, because writes and removals index the lists by row.
    if (!item.is_dict())
        return QString();
    const Value* v = item.as_dict().find(key);
    if (!v || v->is_null())
        return QString();
    return v->is_string() ? v->as_string() : py_str(*v);
}

// An item's value as written: as stored, empty text when missing.
Value item_value(const Value& item)
{
    if (!item.is_dict())
        return Value(QString());
    const Value* v = item.as_dict().find(ITEM_VALUE);
    // The stored type is kept for the write, while comparisons use the text form: an item holding
    // the number 1.0 is matched as "1.0" but written as a number.
    return v && !v->is_null() ? stored_copy(*v) : Value(QString());
}

// Every run of the list's rows paints its own selection bar: style-sheet
// borders of items are not honoured under a delegate.
class ComboItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the whole row itself and never calls the base paint, so any further state, such as a
    // disabled look, would have to be added here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QRect r = option.rect;
        QColor text;
        if (selected) {
            painter->fillRect(r, QColor(SELECT_BG));
            // Painted after the background fill, which would otherwise cover the 4 px bar.
            painter->fillRect(QRect(r.left(), r.top(), 4, r.height()), QColor(ACCENT_BAR));
            text = QColor(TEXT_COLOR_SEL);
        } else {
            painter->fillRect(r, QColor(hovered ? QString(HOVER_BG) : QStringLiteral("#ffffff")));
            text = QColor(TEXT_COLOR);
        }
        // The selected text starts further right to clear the bar: in a row 200 px wide it spans
        // 14 to 194, in an unselected row 10 to 194.
        const QRect text_rect = r.adjusted(selected ? 14 : 10, 0, -6, 0);
        painter->setPen(text);
        painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // A lower bound only: a hint of 22 px becomes 30, one of 36 px stays.
        s.setHeight(std::max(s.height(), 30));
        return s;
    }
};

QToolButton* make_button(QWidget* parent, const QString& text, int width, const QString& sheet)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedWidth(width);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    b->setStyleSheet(sheet);
    return b;
}

}  // namespace

// Builds the caption and the framed row of controls, then fills the list. _rebuild_items and
// _update_fonts come last because they use the label, the combo and the buttons without creating
// them.
ComboBoxWidget::ComboBoxWidget(QWidget* parent) : HMIWidget(parent), items(default_combo_items())
{
    widget_label = QStringLiteral("Combo Box");
    set_font_size(9);
    resize(180, 60);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    _lbl_name = new QLabel(widget_label, this);
    _lbl_name->setStyleSheet(QStringLiteral("background:transparent; ") + sheet_decl(u"color:", Value(text_color)));
    layout->addWidget(_lbl_name);

    _box = new QFrame(this);
    _box->setStyleSheet(QStringLiteral("QFrame { background:#ffffff; border:1px solid ") + BORDER_COLOR +
                        QStringLiteral("; border-radius:6px; }"));
    auto* row = new QHBoxLayout(_box);
    row->setContentsMargins(10, 1, 1, 1);
    row->setSpacing(2);

    _combo = new QComboBox(_box);
    _combo->setEditable(false);
    _combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The native arrow is shrunk to nothing, since _btn_arrow at the end of the row opens the list
    // instead.
    _combo->setStyleSheet(QStringLiteral("QComboBox { background:transparent; border:none; color:") + TEXT_COLOR +
                          QStringLiteral("; padding:2px 2px; }"
                                         "QComboBox::drop-down { width:0px; border:none; }"
                                         "QComboBox::down-arrow { width:0px; height:0px; }"
                                         "QComboBox QAbstractItemView { background:#ffffff; border:1px solid ") +
                          BORDER_COLOR + QStringLiteral("; outline:none; }"));
    row->addWidget(_combo, 1);

    const QString glyph = QStringLiteral("QToolButton { background:transparent; border:none; color:") + TEXT_COLOR +
                          QStringLiteral("; font-weight:bold; padding:0px 4px; }");
    _btn_clear = make_button(_box, QStringLiteral("\u2715"), 22,
                             glyph + QStringLiteral("QToolButton:hover { color:#c53030; }"));
    row->addWidget(_btn_clear);
    const QString runtime_sheet = glyph + QStringLiteral("QToolButton:hover { color:") + ACCENT_BAR +
                                  QStringLiteral("; } QToolButton:disabled { color:#b8c0d8; }");
    _btn_add = make_button(_box, QStringLiteral("+"), 22, runtime_sheet);
    _btn_add->setToolTip(QStringLiteral("Add item"));
    row->addWidget(_btn_add);
    _btn_remove = make_button(_box, QStringLiteral("\u2212"), 22, runtime_sheet);
    _btn_remove->setToolTip(QStringLiteral("Remove selected item (run-time added items only)"));
    row->addWidget(_btn_remove);
    auto* divider = new QFrame(_box);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    divider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    divider->setStyleSheet(QStringLiteral("color:") + BORDER_COLOR + QStringLiteral(";"));
    row->addWidget(divider);
    _btn_arrow = make_button(_box, QStringLiteral("\u25BE"), 28,
                             QStringLiteral("QToolButton { background:") + ARROW_BG +
                                 QStringLiteral("; border:none; color:") + TEXT_COLOR +
                                 QStringLiteral("; padding:0px 8px; border-top-right-radius:5px; "
                                                "border-bottom-right-radius:5px; }"));
    row->addWidget(_btn_arrow);
    layout->addWidget(_box, 1);

    // The combo is the delegate's parent because setItemDelegate does not take ownership.
    _combo->setItemDelegate(new ComboItemDelegate(_combo));
    // Qt emits activated for a user's pick, also when the same row is picked again, and not for
    // setCurrentIndex. Selecting a row from a tag value therefore never comes back through here as
    // a choice.
    connect(_combo, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { run_guarded("ComboBoxWidget choice", [&] { _on_activated(index); }); });
    connect(_btn_clear, &QToolButton::clicked, this, [this] { _on_clear_clicked(); });
    connect(_btn_add, &QToolButton::clicked, this,
            [this] { run_guarded("ComboBoxWidget add", [this] { _on_add_clicked(); }); });
    connect(_btn_remove, &QToolButton::clicked, this,
            [this] { run_guarded("ComboBoxWidget remove", [this] { _on_remove_clicked(); }); });
    connect(_btn_arrow, &QToolButton::clicked, this, [this] { _show_popup(); });
    for (QObject* o : {static_cast<QObject*>(_box), static_cast<QObject*>(_combo), static_cast<QObject*>(_btn_clear),
                       static_cast<QObject*>(_btn_add), static_cast<QObject*>(_btn_remove),
                       static_cast<QObject*>(_btn_arrow)})
        o->installEventFilter(this);

    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
    _rebuild_items();
    _update_fonts();
}

// Only the designed items go into the record; the run-time ones are left out and reach the store
// through _on_add_clicked.
Dict ComboBoxWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    // Copies: the record and the widget share no item records.
    d.set(QStringLiteral("items"), items.deep_copy());
    d.set(QStringLiteral("text_tag_name"), text_tag_name);
    d.set(QStringLiteral("runtime_add_enabled"), runtime_add_enabled);
    return d;
}

void ComboBoxWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = combo_box_keys();
    const Value stored_items = read_key(d, t, u"items");
    // A stored value that is no list gives an empty drop-down, not the default items the
    // constructor set.
    items = stored_items.is_list() ? stored_items.as_list() : List();
    text_tag_name = text_of(read_key(d, t, u"text_tag_name"));
    runtime_add_enabled = is_on(read_key(d, t, u"runtime_add_enabled"));
    // The rows are rebuilt before the bindings are announced, so a tag value arriving in response
    // finds the new items.
    refresh_labels();
    notify_bindings_changed();  // the text tag is read after the base announced its bindings
}

// Both remembered texts are dropped on each switch, so the first value of either tag afterwards
// counts as new even when it equals the last one seen. Entering Edit mode also empties the
// run-time list; entering Run mode reloads it when adding is enabled.
void ComboBoxWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    _text_tag_value.reset();
    _last_value_key.reset();
    if (on) {
        _runtime_items = List();
    } else if (runtime_add_enabled) {
        ComboItems* store = canvas() ? canvas()->combo_items() : nullptr;
        try {
            // Without a canvas or a store the list starts empty, and items added later last for
            // the session only.
            _runtime_items = store ? store->load_items(widget_id) : List();
        } catch (const std::exception& e) {
            // The store's rows cannot be read: the designed items still work.
            get_logger(u"widgets.ComboBoxWidget").error("Loading run-time items failed: %s", e.what());
            _runtime_items = List();
        }
    }
    _rebuild_items();
}

void ComboBoxWidget::_update_fonts()
{
    // The constructor sets the font size before the combo exists, so a call arriving that early
    // has nothing to style yet.
    if (!_combo)
        return;
    const QFont f = _make_font();
    _combo->setFont(f);
    _lbl_name->setFont(f);
    _lbl_name->setStyleSheet(QStringLiteral("background:transparent; ") + sheet_decl(u"color:", Value(text_color)));
}

void ComboBoxWidget::refresh_labels()
{
    _lbl_name->setText(widget_label);
    _rebuild_items();
}

// Refills the combo from both lists and restores the selection by value text, not by row, as rows
// may have moved. With 3 designed and 2 run-time items, rows 0 to 2 are designed and rows 3 and 4
// run-time. The order of the two lists in the loop is what _is_runtime_index, _on_activated and
// _on_remove_clicked count on.
void ComboBoxWidget::_rebuild_items()
{
    {
        const QSignalBlocker block(_combo);
        // Read before clear(), which drops the current row and its data. An invalid variant means
        // that nothing was selected, which differs from an item whose value text is empty.
        const QVariant remembered = _combo->currentIndex() >= 0 ? _combo->currentData() : QVariant();
        _combo->clear();
        for (const List* list : {&items, &_runtime_items}) {
            for (const Value& item : *list)
                _combo->addItem(item_text(item, ITEM_LABEL), QVariant::fromValue(item_text(item, ITEM_VALUE)));
        }
        if (remembered.isValid()) {
            // If two items share a value text, the first one is selected; if the value is gone,
            // the row stays as the filling left it.
            const int row = _row_of_key(remembered.toString());
            if (row >= 0)
                _combo->setCurrentIndex(row);
        }
    }
    _update_clear_visibility();
}

int ComboBoxWidget::_row_of_key(const QString& key) const
{
    for (int i = 0; i < _combo->count(); ++i) {
        if (_combo->itemData(i).toString() == key)
            return i;
    }
    return -1;
}

// With 3 designed and 2 run-time items, 3 and 4 pass, while 2 and 5 do not. An index of -1 fails
// the first test even when the designed list is empty.
bool ComboBoxWidget::_is_runtime_index(int index) const
{
    const int designed = int(items.size());
    return index >= designed && index < designed + int(_runtime_items.size());
}

// Must run after every change of the current row, since those changes are made with the signals
// blocked and nothing else updates the buttons.
void ComboBoxWidget::_update_clear_visibility()
{
    const int current = _combo->currentIndex();
    _btn_clear->setVisible(current != -1);
    _btn_add->setVisible(runtime_add_enabled);
    _btn_remove->setVisible(runtime_add_enabled);
    _btn_add->setEnabled(true);
    // In Run mode only a run-time row can be removed; with a designed row or none selected the
    // button is greyed. In Edit mode it looks enabled, but _on_remove_clicked returns at once.
    _btn_remove->setEnabled(edit_mode() || _is_runtime_index(current));
}

QSet<QString> ComboBoxWidget::all_tags() const
{
    QSet<QString> tags = HMIWidget::all_tags();
    // An empty name means that no text tag is set and must not be listed as a tag. The set merges
    // the two names when they are equal.
    if (!text_tag_name.isEmpty())
        tags.insert(text_tag_name);
    return tags;
}

// The two tests are independent, so a tag named for both purposes is handled as text first and as
// value second. Each part acts only on a change of its remembered text.
void ComboBoxWidget::receive_tag(const QString& tag, const Value& value)
{
    if (tag == text_tag_name) {
        const QString text = value.is_null() ? QString() : py_str(value);
        const bool differs = !_text_tag_value || *_text_tag_value != text;
        // Stored before _select_text runs, so a write made from there already sees the new text as
        // known.
        _text_tag_value = text;
        if (differs)
            _select_text(text);
    }
    if (tag == tag_name) {
        const QString key = py_str(value);
        // A repeated value is ignored, so a box the operator has cleared stays empty until a
        // different value arrives. After a choice the key is unset, and even the old value passes.
        if (_last_value_key && *_last_value_key == key)
            return;
        _last_value_key = key;
        set_value(value);
    }
}

void ComboBoxWidget::set_value(const Value& value)
{
    {
        const QSignalBlocker block(_combo);
        // No item for the value: no item shown, rather than one the tag
        // does not hold.
        _combo->setCurrentIndex(_row_of_key(py_str(value)));
    }
    _update_clear_visibility();
    // The label follows the value to the text tag only once that tag has been heard from; until
    // then its content is left alone.
    if (_text_tag_value)
        _sync_text_tag();
}

void ComboBoxWidget::_write(const QString& tag, const Value& value)
{
    if (operator_may_write(*this, tag))
        emit write_tag(tag, value);
}

// Sends the shown label to the text tag unless the tag is known to hold it already. Nothing is
// sent when no row is selected, so clearing the box does not blank the tag.
void ComboBoxWidget::_sync_text_tag()
{
    if (edit_mode() || text_tag_name.isEmpty() || _combo->currentIndex() < 0)
        return;
    const QString label = _combo->itemText(_combo->currentIndex());
    if (_text_tag_value && *_text_tag_value == label)
        return;
    // Remembered before the write, so the echo of this label is no change for receive_tag and
    // starts no new selection.
    _text_tag_value = label;
    _write(text_tag_name, label);
}

// Shows the item whose label matches and passes its value on to the General Tag. A text without a
// match leaves the selection as it is, unlike set_value, which then shows no item.
void ComboBoxWidget::_select_text(const QString& text)
{
    if (edit_mode())
        return;
    int row = -1;
    for (int i = 0; i < _combo->count() && row < 0; ++i) {
        if (_combo->itemText(i) == text)
            row = i;
    }
    // Stripped comparison is a second pass, so an exact label wins: with " Auto" in row 0 and
    // "Auto" in row 1, the text "Auto" picks row 1, while "Auto " finds no exact match and picks
    // row 0.
    if (row < 0) {
        const QString trimmed = py_strip(text);
        for (int i = 0; i < _combo->count() && row < 0; ++i) {
            if (py_strip(_combo->itemText(i)) == trimmed)
                row = i;
        }
    }
    if (row < 0 || row == _combo->currentIndex())
        return;
    {
        const QSignalBlocker block(_combo);
        _combo->setCurrentIndex(row);
    }
    _update_clear_visibility();
    // Until the General Tag's own value is known, a text never decides it:
    // the PLC's mode or recipe is not overwritten by what the text tag held.
    const QString key = _combo->itemData(row).toString();
    if (tag_name.isEmpty() || !_last_value_key || *_last_value_key == key)
        return;
    // Set before the write so that receive_tag drops the echo of the same value.
    _last_value_key = key;
    // Rows past the designed list are shifted by its length: with 3 designed items, row 4 is
    // run-time item 1.
    _write(tag_name, item_value(row < int(items.size()) ? items[row] : _runtime_items[row - int(items.size())]));
}

void ComboBoxWidget::_show_popup()
{
    if (edit_mode())
        return;
    _combo->showPopup();
}

// Empties the box only. No tag is written and the remembered texts stay.
void ComboBoxWidget::_on_clear_clicked()
{
    if (edit_mode() || _combo->currentIndex() < 0)
        return;
    {
        const QSignalBlocker block(_combo);
        _combo->setCurrentIndex(-1);
    }
    _update_clear_visibility();
}

// Carries out an operator's choice; _on_add_clicked also calls it for the new row. The value goes
// out before the label, and without a General Tag only the label is sent.
void ComboBoxWidget::_on_activated(int index)
{
    if (edit_mode() || index < 0 || index >= _combo->count())
        return;
    _update_clear_visibility();
    if (!tag_name.isEmpty()) {
        const int designed = int(items.size());
        const Value value = index < designed ? item_value(items[index]) : item_value(_runtime_items[index - designed]);
        // Forgotten before the write: when the PLC does not take the
        // choice, the value it keeps selects its item again, even when it
        // is the value received before the choice. The write path's echo
        // sets it again at once.
        _last_value_key.reset();
        _write(tag_name, value);
    }
    // Unlike set_value, this does not wait for the text tag's first value, because the operator
    // asked for the change.
    _sync_text_tag();
}

// Proposes a value for a new item: one above the largest when all are whole numbers, else the item
// count. Values 3, 7 and 5 give "8"; 1, 2 and "A" give "3". It is only a proposal, which the
// operator can edit and _on_add_clicked checks for duplicates.
QString ComboBoxWidget::_next_default_value() const
{
    QStringList values;
    for (const List* list : {&items, &_runtime_items}) {
        for (const Value& item : *list)
            values << item_text(item, ITEM_VALUE);
    }
    // Without items there is no largest value to build on, so counting starts at 0.
    if (values.isEmpty())
        return QStringLiteral("0");
    std::optional<std::int64_t> largest;
    for (const QString& v : values) {
        const std::optional<std::int64_t> n = parse_py_int(v);
        // Whole decimal numbers only: "1.5", "" or "A" end the search.
        if (!n || v.contains(u'_'))
            return QString::number(values.size());
        largest = largest ? std::max(*largest, *n) : *n;
    }
    return QString::number(*largest + 1);
}

// Asks for text and value, stores the item, then selects and writes it like a normal choice.
// Cancelling either prompt or leaving it blank ends the action with nothing changed.
void ComboBoxWidget::_on_add_clicked()
{
    if (edit_mode())
        return;
    const auto [text_in, text_ok] = TextKeyboardDialog::get_text(prompter(), this, QStringLiteral("New Item Text"));
    const QString text = py_strip(text_in);
    if (!text_ok || text.isEmpty())
        return;
    const QString proposed = _next_default_value();
    const auto [value_in, value_ok] = TextKeyboardDialog::get_text(
        prompter(), this, QStringLiteral("Value for \"") + text + QStringLiteral("\""), proposed, proposed);
    const QString value = py_strip(value_in);
    if (!value_ok || value.isEmpty())
        return;
    // Values must differ because rows are found by value text and the first match wins; a second
    // item with the same value could not be selected from the tag. Equal labels are let through.
    if (_row_of_key(value) >= 0) {
        prompter().warning(window(), QStringLiteral("Add Item"),
                           QStringLiteral("Value \"") + value + QStringLiteral("\" is already used by another item."));
        return;
    }
    const Dict item{{ITEM_LABEL, text}, {ITEM_VALUE, value}};
    ComboItems* store = canvas() ? canvas()->combo_items() : nullptr;
    bool saved = false;
    try {
        // False without a store or when the store reports that nothing was kept. The item is then
        // still added, with the session-only notice; only an exception drops it.
        saved = store && store->add_item(widget_id, text, value);
    } catch (const std::exception& e) {
        // Not kept as if it were saved: the operator is told and the list
        // stays as it was.
        get_logger(u"widgets.ComboBoxWidget").error("Storing a run-time item failed: %s", e.what());
        prompter().warning(window(), QStringLiteral("Add Item"),
                           QStringLiteral("The item could not be stored:\n") + QString::fromUtf8(e.what()));
        return;
    }
    _runtime_items.append(item);
    if (!saved)
        _status_message(SESSION_ONLY_NOTICE);
    _rebuild_items();
    // Run-time items are filled in last, so the item just appended is always in the final row.
    const int last = _combo->count() - 1;
    {
        const QSignalBlocker block(_combo);
        _combo->setCurrentIndex(last);
    }
    // Called directly because setCurrentIndex emits no activated signal; without it the new item
    // would be shown but not written.
    _on_activated(last);
}

// Removes the selected run-time item after a question, from the list first and then from the
// store. It writes to no tag, so the General Tag may go on holding the removed value, for which
// the box then shows no item.
void ComboBoxWidget::_on_remove_clicked()
{
    if (edit_mode())
        return;
    const int current = _combo->currentIndex();
    if (!_is_runtime_index(current))
        return;
    // Row to list position: with 3 designed items, row 3 is run-time item 0.
    const int at = current - int(items.size());
    const Value item = _runtime_items[at];
    const QString label = item_text(item, ITEM_LABEL);
    if (prompter().question(window(), QStringLiteral("Remove Item"),
                            QStringLiteral("Remove item \"") + label + QStringLiteral("\"?")) != QMessageBox::Yes)
        return;
    // The list may have changed while the question was open.
    const int now = _runtime_items.index_of_object(item);
    if (now >= 0)
        _runtime_items.remove_at(now);
    if (ComboItems* store = canvas() ? canvas()->combo_items() : nullptr) {
        try {
            store->remove_item(widget_id, item_text(item, ITEM_VALUE));
        } catch (const std::exception& e) {
            // A locked or broken file: gone for this Run, back at the next.
            get_logger(u"widgets.ComboBoxWidget").error("Removing a run-time item failed: %s", e.what());
        }
    }
    {
        const QSignalBlocker block(_combo);
        // Deselected first, so _rebuild_items has no value to restore.
        _combo->setCurrentIndex(-1);
    }
    _rebuild_items();
    // The box shows what the General Tag holds, not the first item.
    if (_last_value_key) {
        const QSignalBlocker block(_combo);
        _combo->setCurrentIndex(_row_of_key(*_last_value_key));
    }
    _update_clear_visibility();
}

void ComboBoxWidget::_status_message(const QString& text)
{
    _last_notice = text;
    get_logger(u"widgets.ComboBoxWidget").info("%s", text);
    // The bar's visibility is tested as well as its existence, since a message on a hidden bar
    // would go unseen. With neither the bar nor the widget visible, the log and _last_notice are
    // the only trace.
    if (auto* main = qobject_cast<QMainWindow*>(window()); main && main->statusBar()->isVisible())
        main->statusBar()->showMessage(text, STATUS_MS);
    else if (isVisible())
        // Run mode hides the status bar: a tip over the widget tells the
        // operator without blocking.
        QToolTip::showText(mapToGlobal(rect().bottomLeft()), text, this, rect(), STATUS_MS);
}

// Returning true keeps the event from the inner control; the constructor installs this filter on
// the frame, the combo and the four buttons.
bool ComboBoxWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Only the inner controls are watched.
    if (auto* child = qobject_cast<QWidget*>(watched); child && isAncestorOf(child) && _edit_mouse_to_self(child, event))
        return true;
    return HMIWidget::eventFilter(watched, event);
}

}  // namespace hmi::widgets

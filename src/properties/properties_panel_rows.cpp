// Row helpers: styled editors, hint lines, tag rows and the tag picker, and
// the rows bound to one key of the widget's record.
#include "properties/properties_panel.h"

#include "core/pycompat.h"
#include "dialogs/spin_arrows.h"
#include "core/record.h"
#include "project/tag_types.h"
#include "properties/property_style.h"
#include "properties/tag_line_edit.h"
#include "properties/value_list_rows.h"
#include "properties/widget_record_access.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace hmi {

using widgets::HMIWidget;

namespace {

// A number for a spin box: NaN and non-numbers take the default; the
// result lies within the range.
double number_for_box(const Value& v, double def, double mn, double mx)
{
    // A stored bool is turned away before the conversion is tried, so a true in the record shows
    // the default and not a 1.
    double d = v.is_bool() ? def : v.to_double().value_or(def);
    // NaN has to go before the clamp: it compares false with both bounds, so std::clamp would hand
    // it back unchanged.
    if (std::isnan(d))
        d = def;
    // The default is clamped as well: a default of 100 in a box of 0 to 50 comes out as 50.
    return std::clamp(d, mn, mx);
}

}  // namespace

QLineEdit* PropertiesPanel::_styled_edit(const Value& val, QWidget* parent) const
{
    // The text goes in through the constructor, before any handler can be connected, so making the
    // edit never counts as a change.
    auto* e = new QLineEdit(value_text(val), parent);
    set_look(e, Look::Edit);
    return e;
}

QLabel* PropertiesPanel::_hint_label(const QString& text, QWidget* parent) const
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    // Wrapped labels otherwise ask for the width of their unwrapped text
    // and would widen the fixed-width column.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    set_look(l, Look::Hint);
    return l;
}

namespace {

// The range first, so that the value is not clamped by the box's initial one.
template <class Box, class T>
Box* spin_box(T val, T mn, T mx, QWidget* parent)
{
    auto* s = new Box(parent);
    // A new QSpinBox holds 0 to 99: a value of 500 set before the range would be cut to 99 and
    // stay there.
    s->setRange(mn, mx);
    s->setValue(val);
    set_look(s, Look::Spin);
    widgets::add_spin_arrows(s);
    return s;
}

}  // namespace

QDoubleSpinBox* PropertiesPanel::_dspin(double val, double mn, double mx, QWidget* parent) const
{
    return spin_box<QDoubleSpinBox>(val, mn, mx, parent);
}

QSpinBox* PropertiesPanel::_ispin(int val, int mn, int mx, QWidget* parent) const
{
    return spin_box<QSpinBox>(val, mn, mx, parent);
}

QComboBox* PropertiesPanel::_styled_combo(const QList<std::pair<QString, Value>>& items, QWidget* parent) const
{
    auto* c = new QComboBox(parent);
    // An item with null data is added with an invalid QVariant. The change handler of _combo_row
    // takes that as the sign that the item's text is its value.
    for (const auto& [text, data] : items)
        c->addItem(text, data.is_null() ? QVariant() : data.to_qvariant());
    set_look(c, Look::Edit);
    return c;
}

QComboBox* PropertiesPanel::_styled_combo(const QStringList& items, QWidget* parent) const
{
    auto* c = new QComboBox(parent);
    c->addItems(items);
    set_look(c, Look::Edit);
    return c;
}

void PropertiesPanel::_add_row(QFormLayout* form, const QString& label, QWidget* field)
{
    // An empty label leaves the label cell bare but keeps the field in the field column, unlike
    // the one-argument addRow, whose widget spans both columns.
    if (label.isEmpty()) {
        form->addRow(label, field);
        return;
    }
    auto* l = new QLabel(label, form->parentWidget());
    // The buddy lets a mnemonic in the label text move the focus to the field.
    l->setBuddy(field);
    form->addRow(l, field);
}

// Returns the layout inside the new box. Callers add the section's rows to that one, while the
// outer form holds the box as a single row across both columns.
QFormLayout* PropertiesPanel::_add_group(QFormLayout* form, const QString& title) const
{
    // Made outside the form and moved in: a group box measures its frame
    // from the style when it is made and again on a style change, not when
    // it is first shown, so one made in the form would keep the frame of a
    // box without its look.
    auto* box = new QGroupBox(title);
    set_look(box, Look::Group);
    auto* inner = new QFormLayout(box);
    form->addRow(box);
    return inner;
}

// ---------------------------------------------------------------- tag rows

QLineEdit* PropertiesPanel::_tag_row(QFormLayout* form, const QString& label, const QString& current_val,
                                     std::function<void(const QString&)> on_change, BrowseFn on_browse,
                                     bool double_click_browse)
{
    // Browsing needs the tag picker; without one the field is a plain edit
    // and the button says why it does nothing.
    const bool can_browse = bool(on_browse) && bool(_tag_picker);
    // The field the edit and its button sit in, or the form's widget.
    QWidget* field = on_browse ? new QWidget(form->parentWidget()) : form->parentWidget();
    QLineEdit* edit = nullptr;
    if (double_click_browse && on_browse) {
        auto* tag_edit = new TagLineEdit(current_val, {}, field);
        // The closure is stored in the edit it captures, so the bare pointer is good for as long
        // as the closure exists. Without a picker the hook stays unset.
        if (can_browse)
            tag_edit->_on_double_click = [on_browse, tag_edit] { on_browse(tag_edit); };
        set_look(tag_edit, Look::Edit);
        edit = tag_edit;
    } else {
        edit = _styled_edit(current_val, field);
    }
    // Enter emits editingFinished even when the text is unchanged, and _open_tag_browser emits it
    // by hand, so on_change must cope with being given the same tag again.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, on_change] {
        _guarded("applying a tag", [&] { on_change(edit->text()); });
    });
    // Without a browse function there is no wrapper widget: the edit already has the form's widget
    // as its parent and becomes the row's field itself.
    if (!on_browse) {
        _add_row(form, label, edit);
        return edit;
    }
    auto* h = new QHBoxLayout(field);
    // The wrapper adds no margins of its own, so the edit lines up with the fields of rows that
    // have no button.
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(edit);
    auto* browse = new QPushButton(QStringLiteral("\u2026"), field);
    set_look(browse, Look::Browse);
    browse->setFixedWidth(24);
    if (can_browse) {
        browse->setToolTip(QStringLiteral("Browse available tags"));
        connect(browse, &QPushButton::clicked, this, [this, edit, on_browse] {
            _guarded("browsing tags", [&] { on_browse(edit); });
        });
    } else {
        browse->setEnabled(false);
        browse->setToolTip(QStringLiteral("Browse available tags (the tag picker is not built yet)"));
    }
    h->addWidget(browse);
    _add_row(form, label, field);
    return edit;
}

void PropertiesPanel::_open_tag_browser(QLineEdit* edit)
{
    if (!_tag_picker || !edit)
        return;
    // Both pointers are taken before the picker runs, because each turns null if its object is
    // destroyed meanwhile.
    const QPointer<PropertiesPanel> self(this);
    const QPointer<QLineEdit> guard(edit);
    // Compared with the member again after the picker returns, but only once self has proved to be
    // alive: the member cannot be read through a destroyed panel.
    const std::uint64_t generation = _form_generation;
    const std::optional<QString> picked = _tag_picker(this, _tags(), _add_tags_source, edit->text());
    // The form may have been rebuilt, or the panel closed, while the picker
    // was open: write only into a field that is still on show, for the
    // widget it was opened for (a kept field shows another widget after a
    // rebuild).
    if (!self || !is_live(guard) || generation != _form_generation || !picked || picked->isEmpty())
        return;
    // setText does not emit editingFinished, so the signal is emitted by hand afterwards. That
    // runs the handler connected in _tag_row, and the pick is applied just as a typed tag would
    // be.
    guard->setText(*picked);
    emit guard->editingFinished();
}

// The returned closure holds the bare panel pointer, so it must not be called after the panel is
// gone.
PropertiesPanel::BrowseFn PropertiesPanel::browse_fn()
{
    return [this](QLineEdit* edit) { _open_tag_browser(edit); };
}

// Searches the tags in order and answers from the first one with this name, even if that tag's
// type yields no range. An empty or unknown name gives nullopt.
std::optional<std::pair<double, double>> PropertiesPanel::_type_range_for_tag(const QString& tag_name) const
{
    if (tag_name.isEmpty())
        return std::nullopt;
    for (const Value& t : _tags()) {
        if (str(t, u"name") == tag_name)
            return type_range(str(t, u"data_type"));
    }
    return std::nullopt;
}

// Replaces the bounds of a value cell by the range of its tag's type, and returns true only if it
// wrote them. Bounds of 0 and 100, stored or missing, count as untouched. With a type range of -10
// to 10, a cell of 0 to 100 becomes -10 to 10, while one of 0 to 50 is left alone.
bool PropertiesPanel::_maybe_default_cell_value_range(Dict& cell) const
{
    // A cell without a cell_type counts as a value cell.
    if (str(cell, u"cell_type", QStringLiteral("Value")) != u"Value")
        return false;
    if (num(cell, u"value_min", 0.0) != 0.0 || num(cell, u"value_max", 100.0) != 100.0)
        return false;
    const std::optional<std::pair<double, double>> range = _type_range_for_tag(str(cell, u"tag_name"));
    if (!range)
        return false;
    cell.set(QStringLiteral("value_min"), range->first);
    cell.set(QStringLiteral("value_max"), range->second);
    return true;
}

// ------------------------------------------------------ record-bound rows

std::function<void(const Value&)> PropertiesPanel::_key_setter(HMIWidget* w, const QString& key, Hook after,
                                                               EditKind kind)
{
    // The target is worked out once, when the setter is made, and the closure keeps that and not
    // the widget pointer. Each call then goes through _apply_to with the same edit kind.
    return [this, target = _target_of(w), key, after = std::move(after), kind](const Value& value) {
        _apply_to(
            *target,
            [&](HMIWidget& t) {
                // The record is written before the hook runs, so the hook sees the new value, and
                // both happen within one edit.
                set_record_value(t, key, value);
                if (after)
                    after(t);
            },
            kind);
    };
}

QLineEdit* PropertiesPanel::_tag_key_row(QFormLayout* form, const QString& label, HMIWidget* w, const QString& key,
                                         Hook after)
{
    QLineEdit* e = _tag_row(
        form, label, QString(),
        [set = _key_setter(w, key, std::move(after), EditKind::TagPick)](const QString& text) { set(text); },
        browse_fn(), true);
    // The loader reads the widget it is handed, not w, so the same row can be filled again from
    // another widget. That is why the edit is made with an empty text above.
    _bind(*w, [e, key](HMIWidget& t) {
        const QSignalBlocker block(e);
        e->setText(value_text(record_value(t, key, QString())));
    });
    return e;
}

// Writes the record when editing is finished, not on each keystroke, and hands over the edit's
// text as it stands, whatever type the default has.
QLineEdit* PropertiesPanel::_text_row(QFormLayout* form, const QString& label, HMIWidget* w, const QString& key,
                                      const Value& def, Hook after)
{
    QLineEdit* e = _styled_edit(QString(), form->parentWidget());
    _bind(*w, [e, key, def](HMIWidget& t) {
        const QSignalBlocker block(e);
        e->setText(value_text(record_value(t, key, def)));
    });
    connect(e, &QLineEdit::editingFinished, this,
            [e, set = _key_setter(w, key, std::move(after))] { set(e->text()); });
    _add_row(form, label, e);
    return e;
}

QSpinBox* PropertiesPanel::_int_row(QFormLayout* form, const QString& label, HMIWidget* w, const QString& key,
                                    int def, int mn, int mx, Hook after)
{
    QSpinBox* s = _ispin(mn, mn, mx, form->parentWidget());
    _bind(*w, [s, key, def, mn, mx](HMIWidget& t) {
        // valueChanged leads to the setter, so an unblocked load would write to the record. With a
        // range of 0 to 100, a stored 250 is shown as 100 and stays 250 until the user changes the
        // box.
        const QSignalBlocker block(s);
        // Clamping comes first, so the cast to int cannot overflow. Halves go to the even
        // neighbour: 2.5 shows as 2 and 3.5 as 4.
        s->setValue(int(round_half_even(number_for_box(record_value(t, key, def), def, mn, mx))));
    });
    // With keyboard tracking on, as it is by default in Qt, this fires while the user types:
    // entering 120 can write 1, 12 and 120 in turn.
    connect(s, &QSpinBox::valueChanged, this, [set = _key_setter(w, key, std::move(after))](int v) { set(v); });
    _add_row(form, label, s);
    return s;
}

QDoubleSpinBox* PropertiesPanel::_double_row(QFormLayout* form, const QString& label, HMIWidget* w,
                                             const QString& key, double def, double mn, double mx, double step,
                                             Hook after)
{
    QDoubleSpinBox* s = _dspin(mn, mn, mx, form->parentWidget());
    _bind(*w, [s, key, def, mn, mx](HMIWidget& t) {
        // The box rounds to its decimals, two unless the caller sets others, so a stored 0.1234
        // shows as 0.12. Blocking the signals keeps that rounding out of the record.
        const QSignalBlocker block(s);
        s->setValue(number_for_box(record_value(t, key, def), def, mn, mx));
    });
    s->setSingleStep(step);
    connect(s, &QDoubleSpinBox::valueChanged, this,
            [set = _key_setter(w, key, std::move(after))](double v) { set(v); });
    _add_row(form, label, s);
    return s;
}

QCheckBox* PropertiesPanel::_check_row(QFormLayout* form, const QString& label, const QString& text, HMIWidget* w,
                                       const QString& key, bool def, Hook after)
{
    auto* box = new QCheckBox(text, form->parentWidget());
    _bind(*w, [box, key, def](HMIWidget& t) {
        const QSignalBlocker block(box);
        // The stored value need not be a bool: its truthiness sets the tick, and the next toggle
        // writes a real bool.
        box->setChecked(record_value(t, key, def).truthy());
    });
    connect(box, &QCheckBox::toggled, this, [set = _key_setter(w, key, std::move(after))](bool on) { set(on); });
    // A null label and an empty one differ: null lets the box span both columns, while an empty
    // string keeps it in the field column.
    if (label.isNull())
        form->addRow(box);
    else
        _add_row(form, label, box);
    return box;
}

QComboBox* PropertiesPanel::_combo_row(QFormLayout* form, const QString& label, HMIWidget* w, const QString& key,
                                       const QList<std::pair<QString, Value>>& items, const Value& def, Hook after)
{
    QComboBox* c = _styled_combo(items, form->parentWidget());
    // Holds the value of each item at the item's own index, so a position found here is also the
    // combo box's index. An item "Left" with null data stands for the text "Left"; one with data
    // 700 stands for 700.
    QList<Value> values;
    for (const auto& [text, data] : items)
        values.append(data.is_null() ? Value(text) : data);
    // A stored value matching no item shows the first item.
    _bind(*w, [c, key, def, values = std::move(values)](HMIWidget& t) {
        // indexOf gives -1 for an unknown value, which becomes index 0 below. Only the display
        // falls back; the record keeps its value.
        const qsizetype at = values.indexOf(record_value(t, key, def));
        const QSignalBlocker block(c);
        c->setCurrentIndex(int(std::max<qsizetype>(at, 0)));
    });
    connect(c, &QComboBox::currentIndexChanged, this, [c, set = _key_setter(w, key, std::move(after))](int i) {
        // The index is -1 when the combo box has no current item, and then there is nothing to
        // store.
        if (i < 0)
            return;
        // Turns the item back into a value by the same rule as the list above. Data must come
        // through the QVariant round trip equal to what it was, or the loader would not find the
        // stored value again.
        const QVariant data = c->itemData(i);
        set(data.isValid() ? Value::from_qvariant(data) : Value(c->itemText(i)));
    });
    _add_row(form, label, c);
    return c;
}

// Makes no binding of its own: the key, the default and the hook all go to _color_button.
QPushButton* PropertiesPanel::_color_row(QFormLayout* form, const QString& label, HMIWidget* w, const QString& key,
                                         const QString& def, Hook after)
{
    QPushButton* b = _color_button(w, key, std::move(after), def, form->parentWidget());
    _add_row(form, label, b);
    return b;
}

}  // namespace hmi

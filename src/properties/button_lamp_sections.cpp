// The sections of the push button (Appearance, Write, Button Color Tag) and
// the indicator lamp (Colors, Lamp). They read and write the widgets' record
// keys, so they serve the types' own classes and the placeholders that keep
// their records alike.
#include "properties/builtin_sections.h"

#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "properties/widget_record_access.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

namespace hmi {

using widgets::HMIWidget;

namespace {

// The "Mode:" items: text and stored value, in item order.
constexpr std::array<std::pair<QStringView, QStringView>, 5> kButtonModes{{
    {u"Momentary", u"momentary"},
    {u"Toggle", u"toggle"},
    {u"Go to Screen", u"screen"},
    {u"Open Dialog", u"dialog"},
    {u"Close Dialog", u"close_dialog"},
}};

QList<std::pair<QString, Value>> same_text_items(std::initializer_list<const char*> texts)
{
    QList<std::pair<QString, Value>> items;
    for (const char* t : texts)
        items.append({QString::fromLatin1(t), QString::fromLatin1(t)});
    return items;
}

// Made in the group's widget, like the editors: a panel filled first and
// moved in later restyles everything on it, and its combo boxes build their
// lists on the way.
QWidget* sub_panel(QFormLayout* group, QFormLayout*& layout)
{
    auto* panel = new QWidget(group->parentWidget());
    layout = new QFormLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

// Which of the three sub-panels a mode shows; any other value shows the
// write value, as the first two modes do.
void show_mode_fields(const QString& mode, QWidget* write_fields, QWidget* screen_fields, QWidget* dialog_fields)
{
    const bool navigates = mode == u"screen" || mode == u"dialog" || mode == u"close_dialog";
    write_fields->setVisible(!navigates);
    screen_fields->setVisible(mode == u"screen");
    dialog_fields->setVisible(mode == u"dialog");
}

void build_appearance(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Appearance"));
    QComboBox* shape = panel._combo_row(
        g, QStringLiteral("Shape:"), w, QStringLiteral("button_shape"), same_text_items({"Rectangle", "Square", "Round"}),
        QStringLiteral("Rectangle"), [](HMIWidget& t) { call_hook(t, "_apply_shape()"); });
    shape->setToolTip(QStringLiteral(
        "Rectangle fills the widget box. Square and Round use a\ncentered square sized to the box's shorter side."));
    QCheckBox* style_3d = panel._check_row(g, QStringLiteral(""), QStringLiteral("3D style"), w,
                                           QStringLiteral("style_3d"), false,
                                           [](HMIWidget& t) { call_hook(t, "_apply_color()"); });
    style_3d->setToolTip(QStringLiteral(
        "Raised look: shaded gradient and bevelled edge.\nIn Run mode the button looks pushed in while pressed."));
}

// The "Target Dialog:" rows. A button whose target names no existing dialog
// gets the first dialog's id while the form is built; that write stays on the
// button shown.
void build_dialog_fields(PropertiesPanel& panel, QFormLayout* rows, HMIWidget* w)
{
    const List dialogs = panel.dialog_source() ? panel.dialog_source()() : List();
    QList<std::pair<QString, Value>> items;
    for (const Value& d : dialogs) {
        // A record without an id names no dialog that could be opened.
        const Value id = d.is_dict() ? d.as_dict().get(u"dialog_id") : Value();
        if (id.is_null())
            continue;
        const Value name = d.as_dict().get(u"name", QString());
        items.append({QStringLiteral("[") + value_text(id) + QStringLiteral("] ") + value_text(name), id});
    }
    QComboBox* combo = panel._styled_combo(items, rows->parentWidget());
    const auto set_target = [combo, pick = panel._key_setter(w, QStringLiteral("target_dialog_id")),
                             preset = panel._key_setter(w, QStringLiteral("target_dialog_id"), {},
                                                        EditKind::BuildDefault)](int i, bool building) {
        if (i < 0 || i >= combo->count())
            return;
        const Value id = Value::from_qvariant(combo->itemData(i));
        if (!id.is_null())
            (building ? preset : pick)(id);
    };
    const Value stored = record_value(*w, u"target_dialog_id", 1);
    int current = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].second == stored) {
            current = int(i);
            break;
        }
    }
    if (current < 0 && !items.isEmpty()) {
        combo->setCurrentIndex(0);
        set_target(0, true);
    } else if (current >= 0) {
        combo->setCurrentIndex(current);
    }
    QObject::connect(combo, &QComboBox::currentIndexChanged, &panel,
                     [set_target](int i) { set_target(i, false); });
    rows->addRow(QStringLiteral("Target Dialog:"), combo);
    if (items.isEmpty()) {
        QLabel* hint = panel._hint_label(
            QStringLiteral("No Dialogs defined yet \u2014 create one via\nProject \u2192 Dialogs\u2026"), rows->parentWidget());
        hint->setStyleSheet(QLatin1StringView(HINT_WARN_SS));
        rows->addRow(hint);
    }
}

void build_write(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Write"));
    QList<std::pair<QString, Value>> modes;
    for (const auto& [text, key] : kButtonModes)
        modes.append({text.toString(), key.toString()});
    QComboBox* mode = panel._styled_combo(modes, g->parentWidget());
    const Value stored = record_value(*w, u"button_mode", QStringLiteral("momentary"));
    for (qsizetype i = 0; i < modes.size(); ++i) {
        if (modes[i].second == stored)
            mode->setCurrentIndex(int(i));
    }
    g->addRow(QStringLiteral("Mode:"), mode);

    QFormLayout* write_rows = nullptr;
    QWidget* write_fields = sub_panel(g, write_rows);
    write_rows->addRow(panel._hint_label(QStringLiteral("Writes to the Tag set above in General."), write_fields));
    // The value is stored as typed, a text; the write converts it to the
    // tag's type.
    QLineEdit* value = panel._text_row(write_rows, QStringLiteral("Write value:"), w, QStringLiteral("write_value"), 1);
    value->setToolTip(QStringLiteral(
        "Momentary: value written on press (0 on release).\nToggle: value written ON (0 when toggled OFF)."));

    QFormLayout* screen_rows = nullptr;
    QWidget* screen_fields = sub_panel(g, screen_rows);
    panel._int_row(screen_rows, QStringLiteral("Target Screen ID:"), w, QStringLiteral("target_screen_id"), 1, 1, 999);

    QFormLayout* dialog_rows = nullptr;
    QWidget* dialog_fields = sub_panel(g, dialog_rows);
    build_dialog_fields(panel, dialog_rows, w);

    g->addRow(write_fields);
    g->addRow(screen_fields);
    g->addRow(dialog_fields);
    show_mode_fields(value_text(stored), write_fields, screen_fields, dialog_fields);

    QObject::connect(mode, &QComboBox::currentIndexChanged, &panel,
                     [set = panel._key_setter(w, QStringLiteral("button_mode")), mode, write_fields, screen_fields,
                      dialog_fields] {
                         const Value key = Value::from_qvariant(mode->currentData());
                         set(key);
                         show_mode_fields(value_text(key), write_fields, screen_fields, dialog_fields);
                     });
}

void build_color_tag(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Button Color Tag"));
    panel._tag_row(
        g, QStringLiteral("Color tag:"), value_text(record_value(*w, u"color_tag", QString())),
        [set = panel._key_setter(w, QStringLiteral("color_tag"), {}, EditKind::TagPick)](const QString& text) {
            set(text);
        },
        panel.browse_fn(), false);
    g->addRow(QStringLiteral("ON color:"), panel._color_swatch(w, QStringLiteral("color_on"), QStringLiteral("#22a855"), {}, g->parentWidget()));
    g->addRow(QStringLiteral("OFF color:"), panel._color_swatch(w, QStringLiteral("color_off"), QStringLiteral("#2563ab"), {}, g->parentWidget()));
    QLineEdit* label_on = panel._text_row(g, QStringLiteral("ON label:"), w, QStringLiteral("label_on"), QString(),
                                          [](HMIWidget& t) { call_hook(t, "refresh_labels()"); });
    label_on->setPlaceholderText(QStringLiteral("(same as Label)"));
    label_on->setToolTip(QStringLiteral(
        "Text shown while the button is ON (same state as ON color).\nThe Label in General is the OFF text. Leave blank "
        "to show\nthe Label in both states."));
    g->addRow(panel._hint_label(QStringLiteral(
        "OFF label = Label (General). ON = Color tag is non-zero, or the Tag if no Color tag is set, or the Toggle "
        "state. Momentary / Toggle buttons only."), g->parentWidget()));
}

void build_push_button_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    build_appearance(panel, form, w);
    build_write(panel, form, w);
    build_color_tag(panel, form, w);
}

// Kept for the next indicator: its rows are the panel's bound helpers only.
void build_indicator_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    const auto repaint = [](HMIWidget& t) { t.update(); };
    QFormLayout* colors = panel._add_group(form, QStringLiteral("Colors"));
    colors->addRow(QStringLiteral("ON color:"),
                   panel._color_swatch(w, QStringLiteral("color_on"), QStringLiteral("#00e676"), repaint, colors->parentWidget()));
    colors->addRow(QStringLiteral("OFF color:"),
                   panel._color_swatch(w, QStringLiteral("color_off"), QStringLiteral("#444444"), repaint, colors->parentWidget()));

    QFormLayout* lamp = panel._add_group(form, QStringLiteral("Lamp"));
    panel._combo_row(lamp, QStringLiteral("Shape:"), w, QStringLiteral("lamp_shape"),
                     same_text_items({"Circle", "Rectangle", "Triangle"}), QStringLiteral("Circle"), repaint);
    QDoubleSpinBox* ratio = panel._double_row(lamp, QStringLiteral("Size ratio:"), w, QStringLiteral("lamp_ratio"),
                                              4.0, 1.0, 12.0, 0.5, repaint);
    ratio->setToolTip(QStringLiteral(
        "Lamp diameter = Font Size x this ratio. Lower this if the\nlamp looks too large next to the Label text."));
}

}  // namespace

void add_button_lamp_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("PushButton"), build_push_button_section);
    registry.add(QStringLiteral("Indicator"), build_indicator_section, SectionReuse::Kept);
}

}  // namespace hmi

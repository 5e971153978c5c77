// The sections of the process equipment widgets: Tank, Valve, Motor / Pump,
// Pipe, Conveyor, Piston and Scale. Each is one group of rows bound to the
// widget's record keys, so they serve the types' own classes and the
// placeholders that keep their records alike. Every row writes through the
// panel's edit path, which re-applies the record (an animated widget's
// timers follow the new keys there) and repaints the widget.
#include "properties/builtin_sections.h"

#include "project/equipment_widget_records.h"
#include "properties/properties_panel.h"
#include "properties/section_registry.h"
#include "properties/widget_record_access.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <initializer_list>
#include <utility>

namespace hmi {

using widgets::HMIWidget;

namespace {

// A combo box of texts that stores the chosen text. A stored text that is
// not among them shows the first and stays stored until a choice is made.
QComboBox* choice_row(PropertiesPanel& panel, QFormLayout* g, const QString& label, HMIWidget* w, const QString& key,
                      const QStringList& texts)
{
    QList<std::pair<QString, Value>> items;
    for (const QString& t : texts)
        items.append({t, t});
    return panel._combo_row(g, label, w, key, items, texts.value(0));
}

// One colour row per (label, key), in order.
void color_rows(PropertiesPanel& panel, QFormLayout* g, HMIWidget* w,
                std::initializer_list<std::pair<const char*, const char*>> rows)
{
    for (const auto& [label, key] : rows)
        panel._color_row(g, QString::fromLatin1(label), w, QString::fromLatin1(key), QString());
}

void build_tank_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Tank"));
    choice_row(panel, g, QStringLiteral("Shape:"), w, QStringLiteral("tank_shape"), tank_shapes());
    panel._text_row(g, QStringLiteral("Units:"), w, QStringLiteral("units"));
    panel._int_row(g, QStringLiteral("Decimals:"), w, QStringLiteral("decimals"), 1, 0, 6);
    color_rows(panel, g, w, {{"Fill color:", "fill_color"}});
}

void build_valve_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Valve"));
    g->addRow(panel._hint_label(QStringLiteral("Tag value: 0=Closed, 1=Open, other=Moving")));
    choice_row(panel, g, QStringLiteral("Shape:"), w, QStringLiteral("valve_shape"), valve_shapes());

    const QStringList& modes = valve_write_modes();  // "none", "toggle", "momentary"
    QComboBox* mode = panel._combo_row(g, QStringLiteral("Write mode:"), w, QStringLiteral("write_mode"),
                                       {{QStringLiteral("None (display only)"), modes.value(0)},
                                        {QStringLiteral("Toggle"), modes.value(1)},
                                        {QStringLiteral("Momentary"), modes.value(2)}},
                                       modes.value(0));
    mode->setToolTip(QStringLiteral(
        "None: display only, clicking does nothing.\nToggle: click writes the opposite of the current state to Tag\n"
        "(or Write Tag below, if set) \u2014 for a maintained/latching command.\nMomentary: press writes 1, release "
        "writes 0 \u2014 for a valve that\nneeds the signal held to keep moving."));

    panel._tag_key_row(g, QStringLiteral("Write Tag:"), w, QStringLiteral("write_tag_name"));
    g->addRow(panel._hint_label(QStringLiteral(
        "Optional separate command BOOL tag for open/close clicks \u2014\nmatches installations where feedback (limit "
        "switch) and\ncommand (solenoid) are different addresses. Leave blank to\nwrite back to Tag itself, like "
        "before.")));
    color_rows(panel, g, w,
               {{"Open color:", "color_open"}, {"Closed color:", "color_closed"}, {"Moving color:", "color_moving"}});
}

void build_motor_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Motor / Pump"));
    g->addRow(panel._hint_label(QStringLiteral("Tag value: 0=Stopped, 1=Running, 2=Fault")));
    choice_row(panel, g, QStringLiteral("Shape:"), w, QStringLiteral("motor_shape"), motor_shapes());
    color_rows(panel, g, w,
               {{"Stopped color:", "color_stopped"}, {"Running color:", "color_running"}, {"Fault color:", "color_fault"}});
}

void build_pipe_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Pipe"));
    choice_row(panel, g, QStringLiteral("Direction:"), w, QStringLiteral("direction"), pipe_directions());
    panel._int_row(g, QStringLiteral("Pipe width:"), w, QStringLiteral("pipe_width"), 10, 2, 60);
    color_rows(panel, g, w, {{"Idle color:", "color_idle"}, {"Flowing color:", "color_flowing"}});
}

void build_conveyor_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Conveyor"));
    choice_row(panel, g, QStringLiteral("Direction:"), w, QStringLiteral("direction"), conveyor_directions());
    panel._int_row(g, QStringLiteral("Belt width:"), w, QStringLiteral("belt_width"), 30, 10, 120);
    color_rows(panel, g, w,
               {{"Idle color:", "color_idle"}, {"Running color:", "color_running"}, {"Chevron color:", "color_chevron"}});
}

void build_piston_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Piston"));
    // The direction only lays the cylinder out inside the frame; turning the
    // frame is the Rotation group's business.
    choice_row(panel, g, QStringLiteral("Direction:"), w, QStringLiteral("direction"), piston_directions());
    QDoubleSpinBox* speed =
        panel._double_row(g, QStringLiteral("Move speed:"), w, QStringLiteral("move_speed"), 0.15, 0.02, 0.6, 0.02);
    speed->setToolTip(QStringLiteral(
        "How fast the rod glides to its new commanded position (higher = faster stroke). The rod moves once per value "
        "change \u2014 value 1 extends, value 0 retracts."));
    panel._tag_key_row(g, QStringLiteral("Forward Tag:"), w, QStringLiteral("tag_forward"));
    panel._tag_key_row(g, QStringLiteral("Reverse Tag:"), w, QStringLiteral("tag_reverse"));
    g->addRow(panel._hint_label(QStringLiteral(
        "Optional separate BOOL command tags -- Forward Tag truthy extends, Reverse Tag truthy retracts, matching a "
        "real double-solenoid cylinder. Leave both blank to keep driving the rod from Tag alone (1=extend, "
        "0=retract), like before.")));
    color_rows(panel, g, w,
               {{"Barrel color:", "color_barrel"}, {"Rod color:", "color_rod"}, {"Running color:", "color_running"}});
}

void build_scale_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Scale"));
    panel._text_row(g, QStringLiteral("Units:"), w, QStringLiteral("units"));
    panel._int_row(g, QStringLiteral("Decimals:"), w, QStringLiteral("decimals"), 1, 0, 6);
    // A capacity of 0 or below would leave the load bar and Overload without
    // a scale, so the box stops short of it.
    QDoubleSpinBox* capacity =
        panel._double_row(g, QStringLiteral("Capacity:"), w, QStringLiteral("capacity"), 100.0, 0.01, 1000000.0, 1.0);
    capacity->setMaximumWidth(100);
    capacity->setToolTip(
        QStringLiteral("Rated capacity -- the load bar and Overload state are scaled against this."));
    color_rows(panel, g, w,
               {{"Platform color:", "color_platform"}, {"Load color:", "color_load"}, {"Overload color:", "color_overload"}});
}

}  // namespace

// Every row is one of the panel's bound helpers: the sections are kept for
// the next widget of their type.
void add_equipment_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("TankWidget"), build_tank_section, SectionReuse::Kept);
    registry.add(QStringLiteral("ValveWidget"), build_valve_section, SectionReuse::Kept);
    registry.add(QStringLiteral("MotorWidget"), build_motor_section, SectionReuse::Kept);
    registry.add(QStringLiteral("PipeWidget"), build_pipe_section, SectionReuse::Kept);
    registry.add(QStringLiteral("ConveyorWidget"), build_conveyor_section, SectionReuse::Kept);
    registry.add(QStringLiteral("PistonWidget"), build_piston_section, SectionReuse::Kept);
    registry.add(QStringLiteral("ScaleWidget"), build_scale_section, SectionReuse::Kept);
}

}  // namespace hmi

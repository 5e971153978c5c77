// The sections of the ruler (its scale and colours) and the toggle switch
// (its on value and colours). The tag a ruler's pointer follows and the tag a
// switch writes are the General Tag of the common groups.
#include "properties/builtin_sections.h"

#include "project/display_widget_records.h"
#include "properties/properties_panel.h"
#include "properties/section_registry.h"
#include "properties/widget_record_access.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace hmi {

using widgets::HMIWidget;

namespace {

void build_ruler_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Ruler"));
    QList<std::pair<QString, Value>> orientations;
    for (const QString& o : ruler_orientations())
        orientations.append({o, o});
    // Only the layout of the scale changes; turning the frame is the
    // Rotation group's business.
    panel._combo_row(g, QStringLiteral("Orientation:"), w, QStringLiteral("orientation"), orientations,
                     ruler_orientations().first());
    // Min and Max are independent: a span entered upside down is stored as
    // entered and the ruler draws what it can of it.
    panel._double_row(g, QStringLiteral("Min:"), w, QStringLiteral("min_value"), 0.0, -1000000.0, 1000000.0, 1.0);
    panel._double_row(g, QStringLiteral("Max:"), w, QStringLiteral("max_value"), 10.0, -1000000.0, 1000000.0, 1.0);
    QDoubleSpinBox* step =
        panel._double_row(g, QStringLiteral("Major step:"), w, QStringLiteral("major_step"), 1.0, 0.0001, 1000000.0, 1.0);
    step->setToolTip(QStringLiteral("Spacing between numbered major ticks."));
    QSpinBox* minor =
        panel._int_row(g, QStringLiteral("Minor/major:"), w, QStringLiteral("minor_per_major"), 10, 1, 50);
    minor->setToolTip(QStringLiteral("Minor ticks per major interval (10 = ruler-style mm-under-cm subdivisions)."));
    panel._color_row(g, QStringLiteral("Line color:"), w, QStringLiteral("line_color"), QStringLiteral("#1e2d4a"));
    panel._color_row(g, QStringLiteral("Pointer color:"), w, QStringLiteral("pointer_color"), QStringLiteral("#c53030"));
    g->addRow(panel._hint_label(QStringLiteral(
        "Leave Tag (above) blank for a plain static ruler. Set it to show a pointer sliding along the scale between "
        "Min/Max.")));
}

void build_toggle_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    QFormLayout* g = panel._add_group(form, QStringLiteral("Toggle Switch"));
    // Stored as typed, a text (the number 1 of a new switch shows as "1"); the
    // write converts it to the tag's type.
    QLineEdit* value = panel._text_row(g, QStringLiteral("Write value (ON):"), w, QStringLiteral("write_value"), 1);
    value->setToolTip(QStringLiteral("Value written to Tag when switched ON (0 when switched OFF)."));
    panel._color_row(g, QStringLiteral("ON color:"), w, QStringLiteral("color_on"), QStringLiteral("#22a855"));
    panel._color_row(g, QStringLiteral("OFF color:"), w, QStringLiteral("color_off"), QStringLiteral("#94a3b8"));
}

}  // namespace

// Kept for the next widget of their type: every row is a bound helper.
void add_ruler_toggle_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("RulerWidget"), build_ruler_section, SectionReuse::Kept);
    registry.add(QStringLiteral("ToggleSwitchWidget"), build_toggle_section, SectionReuse::Kept);
}

}  // namespace hmi

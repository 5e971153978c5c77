// The sections of two operator inputs: the rotary switch (Colors, Positions)
// and the slider (Setpoint). Their tag and range are edited in the common
// groups; these rows read and write the widgets' own record keys.
#include "properties/builtin_sections.h"

#include "project/input_widget_records.h"
#include "properties/properties_panel.h"
#include "properties/section_registry.h"
#include "properties/value_list_rows.h"
#include "properties/widget_record_access.h"

#include <QComboBox>
#include <QFormLayout>

namespace hmi {

using widgets::HMIWidget;

namespace {

// ------------------------------------------------------------ rotary switch

void build_rotary_switch_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    const QPointer<HMIWidget> wp(w);
    QFormLayout* colors = panel._add_group(form, QStringLiteral("Colors"));
    panel._color_row(colors, QStringLiteral("Knob color:"), w, QStringLiteral("knob_color"), QStringLiteral("#8899aa"));
    panel._color_row(colors, QStringLiteral("Pointer color:"), w, QStringLiteral("pointer_color"),
                     QStringLiteral("#2563ab"));

    QFormLayout* positions = panel._add_group(form, QStringLiteral("Positions"));
    // A stored value that is no list stands for no positions; the first add
    // replaces it with a list.
    const PropertiesPanel::ListRef list =
        PropertiesPanel::record_list(w, QStringLiteral("states"), default_rotary_states());
    const std::function<void()> repaint = [wp] {
        if (wp)
            wp->update();
    };
    add_value_list(
        panel, positions, w, list,
        [panel = &panel, list, repaint](int idx, const std::function<void()>& refresh) -> QWidget* {
            // The last position stays: a switch needs one to point at.
            return panel->_build_text_list_row(list, idx, refresh, repaint,
                                               {{QStringLiteral("label"), QStringLiteral("label")},
                                                {QStringLiteral("value"), QStringLiteral("value")}},
                                               1);
        },
        QStringLiteral("+ Add Position"),
        [](qsizetype count) {
            // No renumbering: the new value may repeat one already there.
            return Dict{{QStringLiteral("label"), QStringLiteral("Position ") + QString::number(count + 1)},
                        {QStringLiteral("value"), QString::number(count)}};
        },
        repaint);
}

// ------------------------------------------------------------------- slider

void build_slider_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    // Storing a key applies the slider's record, which lays out its
    // orientation, bar style and read-out again.
    QFormLayout* g = panel._add_group(form, QStringLiteral("Setpoint"));
    // Units follow the number directly: a separating blank is typed with them.
    panel._text_row(g, QStringLiteral("Units:"), w, QStringLiteral("units"), QString());
    panel._int_row(g, QStringLiteral("Decimals:"), w, QStringLiteral("decimals"), 1, 0, 6);
    panel._int_row(g, QStringLiteral("Bar thickness:"), w, QStringLiteral("bar_thickness"), 6, 2, 40);
    QComboBox* orientation = panel._combo_row(
        g, QStringLiteral("Orientation:"), w, QStringLiteral("orientation"),
        {{QStringLiteral("Horizontal"), QStringLiteral("Horizontal")}, {QStringLiteral("Vertical"), QStringLiteral("Vertical")}},
        QStringLiteral("Horizontal"));
    orientation->setToolTip(QStringLiteral("\"Rotates\" the slider between lying flat and standing up."));
}

}  // namespace

void add_rotary_slider_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("RotarySwitchWidget"), build_rotary_switch_section);
    registry.add(QStringLiteral("SliderWidget"), build_slider_section);
}

}  // namespace hmi

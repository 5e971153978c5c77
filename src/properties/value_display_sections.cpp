// The sections of the two value displays: NumericDisplay (Display, Write,
// Background) and Gauge (Display, Color Zones). They read and write the
// widgets' record keys, so they serve the types' own classes and the
// placeholders that keep their records alike.
#include "properties/builtin_sections.h"

#include "properties/properties_panel.h"
#include "properties/property_style.h"
#include "properties/section_registry.h"
#include "properties/value_list_rows.h"
#include "properties/widget_record_access.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace hmi {

using widgets::HMIWidget;

namespace {

// What a display shows until its type's key table says otherwise.
List default_gauge_zones()
{
    // Each value is an upper bound in percent, kept as text, and the rows stand in ascending
    // order. By the rule given in the Color Zones hint, a reading at 70% is past the 60 row and
    // takes #ffea00 from the 85 row.
    return List{Dict{{QStringLiteral("value"), QStringLiteral("60")}, {QStringLiteral("color"), QStringLiteral("#00e676")}},
                Dict{{QStringLiteral("value"), QStringLiteral("85")}, {QStringLiteral("color"), QStringLiteral("#ffea00")}},
                Dict{{QStringLiteral("value"), QStringLiteral("100")}, {QStringLiteral("color"), QStringLiteral("#ff1744")}}};
}

// Shared by both builders, so the two types edit the same `units` key with the same empty
// fallback.
void build_display_units(PropertiesPanel& panel, QFormLayout* display, HMIWidget* w)
{
    panel._text_row(display, QStringLiteral("Units:"), w, QStringLiteral("units"), QString());
}

// Kept for the next widget of the type: every handler reaches the widget
// through the section's target.
void build_numeric_display_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    // Dereferenced when a handler runs, not here. It may give null by then, so the lambdas below
    // test the pointer before they use it.
    const PropertiesPanel::Target target = panel._target_of(w);
    // The method is found by its signature text at run time. If it is renamed in the widget's
    // class, this still compiles, but the background no longer follows edits made here.
    const auto bg_hook = [](HMIWidget& t) { call_hook(t, "_apply_bg_color()"); };

    QFormLayout* display = panel._add_group(form, QStringLiteral("Display"));
    build_display_units(panel, display, w);
    panel._int_row(display, QStringLiteral("Decimals:"), w, QStringLiteral("decimals"), 2, 0, 6);
    // Each pair is the text shown and the value stored, so a label can be reworded without
    // touching saved records. Even with six decimals, fixed notation prints 1.23E-10 as 0.000000,
    // while scientific notation keeps its digits.
    QComboBox* notation = panel._combo_row(
        display, QStringLiteral("Notation:"), w, QStringLiteral("notation"),
        {{QStringLiteral("Fixed (0.00)"), QStringLiteral("fixed")},
         {QStringLiteral("Scientific (1.23E-10)"), QStringLiteral("scientific")}},
        QStringLiteral("fixed"));
    notation->setToolTip(QStringLiteral(
        "Scientific mode is what makes a value many orders of magnitude smaller/larger than Decimals alone can show "
        "(e.g. a leak-rate reading around 1E-10) actually visible -- Decimals still applies, just to the mantissa "
        "instead of the raw magnitude."));

    QFormLayout* write = panel._add_group(form, QStringLiteral("Write"));
    write->addRow(panel._hint_label(QStringLiteral(
        "Lets the operator type a new value into this display at\nruntime \u2014 writes to the Tag above (clamped to "
        "Min/Max).")));
    QCheckBox* enable_write = panel._check_row(write, QStringLiteral(""), QStringLiteral("Enable write"), w,
                                               QStringLiteral("write_enabled"), false);
    enable_write->setToolTip(QStringLiteral(
        "When enabled, an edit badge (\u270e) appears on the widget and\ndouble-clicking the value in Run mode makes it "
        "editable.\nEnter writes the new value to Tag; Escape cancels."));
    QLabel* how = panel._hint_label(QStringLiteral("How: double-click the value while running."));
    how->setStyleSheet(QLatin1StringView(HINT_ITALIC_SS));
    write->addRow(how);

    QFormLayout* background = panel._add_group(form, QStringLiteral("Background"));
    // The rows of this group pass bg_hook because their keys decide the fill; the rows of the
    // groups above change none of these keys and pass no hook.
    QCheckBox* enable_bg = panel._check_row(background, QString(), QStringLiteral("Enable background"), w,
                                            QStringLiteral("background_enabled"), true, bg_hook);
    enable_bg->setToolTip(
        QStringLiteral("Uncheck to make the box fully transparent \u2014 just the\ntag value, no fill or border."));
    panel._color_row(background, QStringLiteral("Default color:"), w, QStringLiteral("color_default"),
                     QStringLiteral("#f8faff"), bg_hook);
    panel._tag_key_row(background, QStringLiteral("Color Tag:"), w, QStringLiteral("color_tag"), bg_hook);
    background->addRow(panel._hint_label(QStringLiteral(
        "When Color Tag is set, the background uses the first row\nbelow whose Min-Max range contains the tag's current "
        "value\n(checked in order; either bound may be left blank for\nunbounded). Default color above is used if none "
        "match.")));
    // A new range has both bounds blank and so matches every value. Appended last, it takes only
    // the values that no earlier row matches. Where ranges overlap, the order decides: with 0-50
    // before 40-100, a value of 45 gets the first row's color.
    add_value_list(
        panel, background, w, PropertiesPanel::record_list(target, QStringLiteral("color_map")),
        [panel = &panel, target](int idx, const std::function<void()>& refresh) -> QWidget* {
            // Asked for again at each rebuild, since the section may serve another widget by then.
            // A null row is skipped by ValueListRows::refresh().
            HMIWidget* t = *target;
            return t ? panel->_build_bg_range_row(t, idx, refresh) : nullptr;
        },
        QStringLiteral("+ Add Color"),
        Dict{{QStringLiteral("min"), QString()}, {QStringLiteral("max"), QString()},
             {QStringLiteral("color"), QStringLiteral("#fff3b0")}},
        [target] {
            // Runs after the new list is written and the rows are rebuilt, so the hook finds the
            // added range already stored.
            if (HMIWidget* t = *target)
                call_hook(*t, "_apply_bg_color()");
        });
}

// Kept like the numeric display's.
void build_gauge_section(PropertiesPanel& panel, QFormLayout* form, HMIWidget* w)
{
    const PropertiesPanel::Target target = panel._target_of(w);
    QFormLayout* display = panel._add_group(form, QStringLiteral("Display"));
    build_display_units(panel, display, w);

    QFormLayout* zones = panel._add_group(form, QStringLiteral("Color Zones"));
    zones->addRow(panel._hint_label(QStringLiteral(
        "The arc changes color at runtime based on the reading's\n% of the Min-Max range. Each row's Value is the "
        "upper\nbound (%) for its color; rows are checked in ascending\norder, and the highest row also covers anything "
        "above it.")));
    // One ListRef serves the row count, the add button and the row editors, so they share the same
    // fallback zones. With different fallbacks, an index counted from one list might not exist in
    // the other.
    const PropertiesPanel::ListRef list =
        PropertiesPanel::record_list(target, QStringLiteral("color_map"), default_gauge_zones());
    // update() only schedules a paint, so several changes made in one handler are drawn together.
    const std::function<void()> repaint = [target] {
        if (HMIWidget* t = *target)
            t->update();
    };
    // The new zone goes to the end with Value 100. Added to the default zones it gives 60, 85,
    // 100, 100, so two rows share a bound until one of them is edited.
    add_value_list(
        panel, zones, w, list,
        [panel = &panel, list, repaint](int idx, const std::function<void()>& refresh) -> QWidget* {
            // The row works on the list, not on a widget pointer, so there is nothing to test for
            // null here; repaint makes its own check.
            return panel->_build_color_map_row(list, idx, refresh, repaint);
        },
        QStringLiteral("+ Add Zone"),
        Dict{{QStringLiteral("value"), QStringLiteral("100")}, {QStringLiteral("color"), QStringLiteral("#00e676")}},
        repaint);
}

}  // namespace

// Both sections are registered as Kept, so a form built for one widget goes on to serve others of
// its type. A handler added to either builder must therefore capture the target and not `w`, or it
// would go on editing the first widget.
void add_value_display_sections(SectionRegistry& registry)
{
    registry.add(QStringLiteral("NumericDisplay"), build_numeric_display_section, SectionReuse::Kept);
    registry.add(QStringLiteral("Gauge"), build_gauge_section, SectionReuse::Kept);
}

}  // namespace hmi

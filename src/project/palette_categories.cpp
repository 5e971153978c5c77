/*
 * Holds the widget palette as constant tables: one array of entries for each category, and one
 * array of categories that refers to them. palette_categories() hands out the whole table for
 * listing, while palette_display_name() searches the same rows, so a renamed entry changes in both
 * places at once. Nothing is allocated or copied, since names, icons and entry lists are all views
 * of static data.
 */
#include "project/palette_categories.h"

namespace hmi {

namespace {

constexpr std::array<PaletteEntry, 14> kDisplay{{
    {u"Numeric Display", u"NumericDisplay", u"\U0001F522"},
    {u"Gauge", u"Gauge", u"\U0001F7E1"},
    {u"Ruler", u"RulerWidget", u"\U0001F4CF"},
    {u"Indicator", u"Indicator", u"\U0001F7E2"},
    {u"Label", u"StaticLabel", u"\U0001F524"},
    {u"Trend Chart", u"TrendChart", u"\U0001F4C8"},
    {u"Dual-Axis Trend", u"DualAxisTrendChart", u"\U0001F4C8"},
    {u"Bar Chart", u"BarChartWidget", u"\U0001F4CA"},
    {u"X-Y Chart", u"XYChartWidget", u"\U0001F4C9"},
    {u"Stored X-Y Chart", u"StoredXYChartWidget", u"\U0001F4C9"},
    {u"Shape", u"ShapeWidget", u"\u2B1B"},
    {u"Image", u"ImageWidget", u"\U0001F5BC\uFE0F"},
    {u"Camera / Video", u"CameraWidget", u"\U0001F3A5"},
    {u"Dialogs\u2026", ACTION_OPEN_DIALOGS, u"\U0001F5D4"},
}};

constexpr std::array<PaletteEntry, 11> kControls{{
    {u"Push Button", u"PushButton", u"\U0001F532"},
    {u"Grid View", u"GridView", u"\u229E"},
    {u"Combo Box", u"ComboBoxWidget", u"\U0001F53D"},
    {u"Date/Time Entry", u"DateTimeEntryWidget", u"\U0001F4C5"},
    {u"Toggle Switch", u"ToggleSwitchWidget", u"\U0001F39A\uFE0F"},
    {u"Slider / Setpoint", u"SliderWidget", u"\U0001F39B\uFE0F"},
    {u"Multi-State Lamp", u"MultiStateLampWidget", u"\U0001F6A6"},
    {u"Rotary Switch", u"RotarySwitchWidget", u"\U0001F39A\uFE0F"},
    {u"Alarm Banner", u"AlarmBannerWidget", u"\u26A0\uFE0F"},
    {u"Recipe", u"RecipeWidget", u"\U0001F4CB"},
    {u"Report List", u"ReportListWidget", u"\U0001F4C4"},
}};

constexpr std::array<PaletteEntry, 7> kProcess{{
    {u"Tank / Level", u"TankWidget", u"\U0001F6E2\uFE0F"},
    {u"Valve", u"ValveWidget", u"\u23DA"},
    {u"Motor / Pump", u"MotorWidget", u"\u2699\uFE0F"},
    {u"Pipe / Flow", u"PipeWidget", u"\u2796"},
    {u"Conveyor Belt", u"ConveyorWidget", u"\U0001F7EB"},
    {u"Piston", u"PistonWidget", u"\U0001F527"},
    {u"Scale", u"ScaleWidget", u"\u2696\uFE0F"},
}};

constexpr std::array<PaletteEntry, 2> kPid{{
    {u"P&ID Symbol", u"PIDSymbolWidget", u"\U0001F3ED"},
    {u"Connect Pipe", ACTION_CONNECT_PIPE, u"\U0001F517"},
}};

constexpr std::array<PaletteEntry, 3> kAnalytics{{
    {u"Digital Twin (Pump Health)", u"DigitalTwinWidget", u"\U0001F9EC"},
    {u"Leak Test Twin", u"LeakTestTwinWidget", u"\U0001F4A7"},
    {u"Twin Charts", u"TwinChartsWidget", u"\U0001F4C8"},
}};

// Each category keeps only a span on its array, so the arrays must stay at namespace scope, where
// they live as long as the program.
constexpr std::array<PaletteCategory, 5> kCategories{{
    {u"Display", kDisplay},
    {u"Controls", kControls},
    {u"Process", kProcess},
    {u"P&ID Symbols", kPid},
    {u"Analytics", kAnalytics},
}};

}  // namespace

std::span<const PaletteCategory> palette_categories()
{
    return kCategories;
}

QStringView palette_display_name(QStringView type_name)
{
    for (const PaletteCategory& c : kCategories) {
        for (const PaletteEntry& e : c.entries) {
            if (e.type_name == type_name)
                return e.display_name;
        }
    }
    // For an unknown type the result is the caller's own view, so it is valid only as long as the
    // caller's text; a found name is static.
    return type_name;
}

}  // namespace hmi

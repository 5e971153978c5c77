#include "project/widget_records.h"

#include "project/alarm_records.h"
#include "project/camera_widget_records.h"
#include "project/chart_widget_records.h"
#include "project/display_widget_records.h"
#include "project/entry_widget_records.h"
#include "project/input_widget_records.h"
#include "project/equipment_widget_records.h"
#include "project/graphics_widget_records.h"
#include "project/recipe_widget_records.h"
#include "project/twin_widget_records.h"
#include "project/grid_view_records.h"

#include <QUuid>

#include <algorithm>
#include <array>

namespace hmi {

const KeyTable& widget_common_keys()
{
    static const KeyTable table = {
        {QStringLiteral("type"), QString()},
        {QStringLiteral("widget_id"), QString()},
        {QStringLiteral("group_id"), QString()},
        {QStringLiteral("x"), 0},
        {QStringLiteral("y"), 0},
        {QStringLiteral("w"), 120},
        {QStringLiteral("h"), 80},
        {QStringLiteral("tag_name"), QString()},
        {QStringLiteral("tag_min"), 0.0},
        {QStringLiteral("tag_max"), 100.0},
        {QStringLiteral("label"), QStringLiteral("Widget")},
        {QStringLiteral("font_family"), QStringLiteral("Tahoma")},
        {QStringLiteral("font_size"), 10},
        {QStringLiteral("font_bold"), false},
        {QStringLiteral("font_italic"), false},
        {QStringLiteral("text_color"), QStringLiteral("#1e2d4a")},
        {QStringLiteral("visibility_enabled"), true},
        {QStringLiteral("visibility_tag"), QString()},
        {QStringLiteral("visibility_invert"), false},
        {QStringLiteral("rotation"), 0.0},
        {QStringLiteral("allowed_groups"), List()},
        {QStringLiteral("auth_mode"), QString(AUTH_MODE_HIDDEN.toString())},
    };
    return table;
}

const QStringList& auth_modes()
{
    static const QStringList modes = {AUTH_MODE_HIDDEN.toString(), AUTH_MODE_READ_ONLY.toString()};
    return modes;
}

namespace {

const KeyTable& no_keys()
{
    static const KeyTable empty;
    return empty;
}

// The report list keeps nothing of its own: its listing is read from the
// project folder every time.
const KeyTable& report_list_keys()
{
    static const KeyTable table = {
        {QStringLiteral("w"), 300},
        {QStringLiteral("h"), 220},
        {QStringLiteral("label"), QStringLiteral("Reports")},
        {QStringLiteral("font_size"), 9},
    };
    return table;
}

struct TypeEntry {
    QStringView name;
    const KeyTable& (*keys)();
};

// Registry order. A type's table joins here when the type is built.
constexpr std::array<TypeEntry, 35> kTypes = {{
    {u"NumericDisplay", numeric_display_keys},
    {u"DateTimeEntryWidget", date_time_entry_keys},
    {u"Gauge", gauge_keys},
    {u"Indicator", indicator_keys},
    {u"PushButton", push_button_keys},
    {u"StaticLabel", static_label_keys},
    {u"TrendChart", trend_chart_keys},
    {u"DualAxisTrendChart", no_keys},
    {u"BarChartWidget", bar_chart_keys},
    {u"XYChartWidget", xy_chart_keys},
    {u"StoredXYChartWidget", stored_xy_chart_keys},
    {u"RecipeWidget", recipe_widget_keys},
    {u"ReportListWidget", report_list_keys},
    {u"ShapeWidget", shape_keys},
    {u"GridView", grid_view_keys},
    {u"ComboBoxWidget", combo_box_keys},
    {u"ImageWidget", image_keys},
    {u"CameraWidget", camera_keys},
    {u"TankWidget", tank_keys},
    {u"ValveWidget", valve_keys},
    {u"MotorWidget", motor_keys},
    {u"PipeWidget", pipe_keys},
    {u"ConveyorWidget", conveyor_keys},
    {u"PistonWidget", piston_keys},
    {u"ScaleWidget", scale_keys},
    {u"RulerWidget", ruler_keys},
    {u"ToggleSwitchWidget", toggle_switch_keys},
    {u"SliderWidget", slider_keys},
    {u"MultiStateLampWidget", multi_state_lamp_keys},
    {u"AlarmBannerWidget", alarm_banner_keys},
    {u"RotarySwitchWidget", rotary_switch_keys},
    {u"PIDSymbolWidget", pid_symbol_keys},
    {u"DigitalTwinWidget", digital_twin_widget_keys},
    {u"LeakTestTwinWidget", leak_test_twin_widget_keys},
    {u"TwinChartsWidget", twin_charts_widget_keys},
}};

const TypeEntry* find_type(QStringView type)
{
    const auto it = std::find_if(kTypes.begin(), kTypes.end(),
                                 [&](const TypeEntry& e) { return e.name == type; });
    return it == kTypes.end() ? nullptr : &*it;
}

std::array<QStringView, kTypes.size()> make_names()
{
    std::array<QStringView, kTypes.size()> names{};
    for (std::size_t i = 0; i < kTypes.size(); ++i)
        names[i] = kTypes[i].name;
    return names;
}

}  // namespace

std::span<const QStringView> widget_type_names()
{
    static const auto names = make_names();
    return names;
}

bool is_widget_type(QStringView type)
{
    return find_type(type) != nullptr;
}

const KeyTable& widget_type_keys(QStringView type)
{
    const TypeEntry* e = find_type(type);
    return e ? e->keys() : no_keys();
}

Dict default_widget_record(QStringView type)
{
    Dict rec = make_record(widget_common_keys());
    rec.set(QStringLiteral("type"), type.toString());
    rec.set(QStringLiteral("widget_id"), new_widget_id());
    for (const KeyDefault& kd : widget_type_keys(type))
        rec.set(kd.key, kd.def.deep_copy());
    return rec;
}

QString new_widget_id()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

}  // namespace hmi

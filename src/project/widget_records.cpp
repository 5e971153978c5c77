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

#include "core/dict_shape.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdint>
#include <random>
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

namespace {

// A record of the type made key by key from the tables, with the id given.
Dict record_from_tables(QStringView type, const QString& id)
{
    Dict rec = make_record(widget_common_keys());
    rec.set(QStringLiteral("type"), type.toString());
    rec.set(QStringLiteral("widget_id"), id);
    for (const KeyDefault& kd : widget_type_keys(type))
        rec.set(kd.key, kd.def.deep_copy());
    return rec;
}

// One record per registered type, made once from the tables and never handed
// out: a new record takes its keys and a deep copy of its values, so that a
// builder placing thousands of widgets does not look up and index some 40
// keys per widget.
const std::array<Dict, kTypes.size()>& prototypes()
{
    static const std::array<Dict, kTypes.size()> records = [] {
        std::array<Dict, kTypes.size()> out;
        for (std::size_t i = 0; i < kTypes.size(); ++i)
            out[i] = record_from_tables(kTypes[i].name, QString());
        return out;
    }();
    return records;
}

}  // namespace

Dict default_widget_record(QStringView type)
{
    const TypeEntry* e = find_type(type);
    if (!e)
        return record_from_tables(type, new_widget_id());
    const Dict& shape = prototypes()[std::size_t(e - kTypes.data())];
    std::vector<Value> values;
    values.reserve(std::size_t(shape.size()));
    for (const auto& [key, value] : shape)
        values.push_back(key == u"widget_id" ? Value(new_widget_id()) : value.deep_copy());
    return dict_with_values(shape, values.data());
}

QString new_widget_id()
{
    // A system random call per id is a large part of building many widgets
    // at once; ids only need to be unique, so each thread draws them from a
    // generator seeded once from the system source (the same 122 random bits
    // and version/variant digits as a random UUID).
    thread_local std::mt19937_64 engine = [] {
        std::array<std::uint32_t, 8> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), qsizetype(seed.size()));
        std::seed_seq seq(seed.begin(), seed.end());
        return std::mt19937_64(seq);
    }();
    const std::uint64_t hi = (engine() & ~std::uint64_t(0xF000)) | std::uint64_t(0x4000);
    const std::uint64_t lo = (engine() & ~(std::uint64_t(0xC) << 60)) | (std::uint64_t(0x8) << 60);
    QString out(32, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        d[i] = kHex[(hi >> (60 - 4 * i)) & 0xF];
        d[16 + i] = kHex[(lo >> (60 - 4 * i)) & 0xF];
    }
    return out;
}

}  // namespace hmi

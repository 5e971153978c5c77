// The records of the process equipment widgets: what a new widget writes,
// what a record gives back, and the defaults of missing keys.
#include "types_fixture.h"

#include "core/json.h"
#include "project/widget_records.h"
#include "widgets/base/placeholder_widget.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/conveyor.h"
#include "widgets/types/motor.h"
#include "widgets/types/pipe.h"
#include "widgets/types/piston.h"
#include "widgets/types/scale.h"
#include "widgets/types/tank.h"
#include "widgets/types/valve.h"

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

const QStringView kTypes[] = {u"ConveyorWidget", u"PipeWidget", u"MotorWidget", u"PistonWidget", u"ScaleWidget",
                              u"TankWidget", u"ValveWidget"};

QString dump(const Value& v)
{
    return json_dump_string(v, -1);
}

std::unique_ptr<HMIWidget> from_record(const Dict& rec)
{
    return build_widget(Value(rec), 1.0);
}

TEST(EquipmentRecords, NewWidgetsWriteTheirTypeTable)
{
    ensure_widget_types();
    for (const QStringView type : kTypes) {
        const std::unique_ptr<HMIWidget> w = create_widget(type);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(dynamic_cast<PlaceholderWidget*>(w.get()), nullptr) << type.toString().toStdString();
        EXPECT_EQ(w->typeName(), type.toString());
        Dict expected = default_widget_record(type);
        expected.set(QStringLiteral("widget_id"), w->widget_id);
        EXPECT_EQ(dump(w->to_dict()), dump(expected)) << type.toString().toStdString();
        EXPECT_EQ(dump(from_record(w->to_dict())->to_dict()), dump(expected));
    }
}

// Own keys come back as stored, whatever their kind: the designer reads
// them back unchanged, and a width or colour it cannot use is only ignored
// when painting.
TEST(EquipmentRecords, StoredValuesComeBackAsStored)
{
    ensure_widget_types();
    const std::pair<QStringView, const char*> cases[] = {
        {u"ConveyorWidget",
         R"({"direction": "vertical", "belt_width": "wide", "color_idle": "red", "color_running": 5,
             "color_chevron": "#123"})"},
        {u"PipeWidget", R"({"direction": "Vertical", "pipe_width": 2.5, "color_idle": "", "color_flowing": "#00ff00"})"},
        {u"MotorWidget",
         R"({"motor_shape": "pump skid", "color_stopped": "#000000", "color_running": "#111111",
             "color_fault": [1]})"},
        {u"PistonWidget",
         R"({"direction": "Vertical", "move_speed": 5, "color_barrel": "#010101", "color_rod": "#020202",
             "color_running": "#030303", "tag_forward": "Fwd", "tag_reverse": "Rev", "rotation": 90})"},
        {u"ScaleWidget",
         R"({"units": "lb", "decimals": 3, "capacity": -1, "color_platform": "#0a0a0a", "color_load": "#0b0b0b",
             "color_overload": "#0c0c0c"})"},
        {u"TankWidget", R"({"units": "m3", "decimals": "2", "fill_color": "blue", "tank_shape": "Sphere"})"},
        {u"ValveWidget",
         R"({"valve_shape": "electric actuator", "color_open": "#010101", "color_closed": "#020202",
             "color_moving": "#030303", "write_mode": "latch", "write_tag_name": "Cmd"})"},
    };
    for (const auto& [type, json] : cases) {
        Dict rec = default_widget_record(type);
        rec.update(json_parse(QByteArray(json)).as_dict());
        const std::unique_ptr<HMIWidget> w = from_record(rec);
        EXPECT_EQ(dump(w->to_dict()), dump(rec)) << type.toString().toStdString();
    }
}

// A record with only the common keys gives the type's defaults for its own
// keys, and the base's label and frame size (the record has them).
TEST(EquipmentRecords, MissingKeysTakeTheDefaults)
{
    ensure_widget_types();
    for (const QStringView type : kTypes) {
        Dict rec;
        rec.set(QStringLiteral("type"), type.toString());
        const std::unique_ptr<HMIWidget> w = from_record(rec);
        const Dict d = w->to_dict();
        const Dict fresh = default_widget_record(type);
        for (const auto& [key, value] : fresh) {
            if (key == u"w" || key == u"h" || key == u"label" || key == u"widget_id")
                continue;
            EXPECT_EQ(dump(d.get(key)), dump(value)) << type.toString().toStdString() << " " << key.toStdString();
        }
        EXPECT_EQ(w->width(), 120);
        EXPECT_EQ(w->height(), 80);
    }
}

// A loaded quarter-turned piston keeps the saved frame; only the panel's
// rotation change swaps it.
TEST(EquipmentRecords, PistonLoadedAtQuarterTurnKeepsItsFrame)
{
    ensure_widget_types();
    Dict rec = default_widget_record(u"PistonWidget");
    rec.set(QStringLiteral("rotation"), 90);
    rec.set(QStringLiteral("w"), 60);
    rec.set(QStringLiteral("h"), 160);
    const std::unique_ptr<HMIWidget> w = from_record(rec);
    EXPECT_EQ(w->size(), QSize(60, 160));
    EXPECT_EQ(static_cast<PistonWidget*>(w.get())->_effective_dims(), QSizeF(160, 60));
}

// An older valve record says click_to_toggle; it is read as the write mode
// and saved back as one.
TEST(EquipmentRecords, ValveLegacyClickToToggle)
{
    ensure_widget_types();
    const std::pair<const char*, const char*> cases[] = {
        {R"({"click_to_toggle": true})", "toggle"},
        {R"({"click_to_toggle": false})", "none"},
        {R"({})", "none"},
        {R"({"click_to_toggle": true, "write_mode": "none"})", "none"},
        {R"({"click_to_toggle": true, "write_mode": "momentary"})", "momentary"},
    };
    for (const auto& [json, mode] : cases) {
        Dict rec = json_parse(QByteArray(json)).as_dict();
        rec.set(QStringLiteral("type"), QStringLiteral("ValveWidget"));
        const Dict out = from_record(rec)->to_dict();
        EXPECT_EQ(out.get(u"write_mode"), Value(QString::fromLatin1(mode))) << json;
        EXPECT_FALSE(out.contains(u"click_to_toggle")) << json;
    }
}

}  // namespace
}  // namespace hmi::widgets::test

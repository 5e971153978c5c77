// The records of the value display widgets: what a new widget writes, what a
// record gives back, and the defaults of missing keys.
#include "types_fixture.h"

#include "core/json.h"
#include "project/widget_records.h"
#include "widgets/base/placeholder_widget.h"
#include "widgets/base/widget_registry.h"
#include "widgets/types/gauge.h"
#include "widgets/types/indicator.h"
#include "widgets/types/multi_state_lamp.h"
#include "widgets/types/numeric_display.h"
#include "widgets/types/ruler.h"
#include "widgets/types/static_label.h"

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

const QStringView kTypes[] = {u"StaticLabel", u"NumericDisplay", u"Indicator",
                              u"MultiStateLampWidget", u"Gauge", u"RulerWidget"};

QString dump(const Value& v)
{
    return json_dump_string(v, -1);
}

std::unique_ptr<HMIWidget> from_record(const Dict& rec)
{
    return build_widget(Value(rec), 1.0);
}

TEST(DisplayRecords, NewWidgetsWriteTheirTypeTable)
{
    ensure_widget_types();
    for (const QStringView type : kTypes) {
        const std::unique_ptr<HMIWidget> w = create_widget(type);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(dynamic_cast<PlaceholderWidget*>(w.get()), nullptr) << type.toString().toStdString();
        EXPECT_EQ(w->typeName(), type.toString());
        Dict expected = default_widget_record(type);
        expected.set(QStringLiteral("widget_id"), w->widget_id);
        EXPECT_EQ(dump(w->to_dict()), dump(expected));
        // Read back through the registry, the record comes back the same.
        EXPECT_EQ(dump(from_record(w->to_dict())->to_dict()), dump(expected));
    }
}

// Own keys are taken as stored, whatever their kind, and list entries keep
// the keys the widget does not know.
TEST(DisplayRecords, StoredValuesComeBackAsStored)
{
    ensure_widget_types();
    const std::pair<QStringView, const char*> cases[] = {
        {u"StaticLabel",
         R"({"show_frame": 1, "color_tag": "C", "color_default": "red",
             "color_map": [{"value": 1, "color": "#ff0000", "note": [1, {"a": 2}]}, "junk"],
             "message_enabled": "yes", "message_tag": "M", "message_default": "idle",
             "message_map": [{"value": "2", "message": "Run", "lang": "en"}],
             "write_enabled": true, "text_align_h": "left", "text_align_v": "Bottom"})"},
        {u"NumericDisplay",
         R"({"units": 5, "decimals": 3.0, "notation": "SCI", "write_enabled": 0, "background_enabled": false,
             "color_tag": "C", "color_default": "#000000",
             "color_map": [{"min": " 1 ", "max": 2, "color": "#00ff00", "blink": "yes", "tag": "x"}]})"},
        {u"Indicator", R"({"color_on": "green", "color_off": "#123", "lamp_ratio": 3, "lamp_shape": "Triangle"})"},
        {u"Gauge", R"({"units": "bar", "color_map": [{"value": 50, "color": "#ff1744", "note": "x"}]})"},
        {u"RulerWidget",
         R"({"orientation": "vertical", "min_value": 20, "max_value": 10, "major_step": "1", "minor_per_major": 0,
             "line_color": "#010101", "pointer_color": "#020202"})"},
    };
    for (const auto& [type, json] : cases) {
        Dict rec = default_widget_record(type);
        rec.update(json_parse(QByteArray(json)).as_dict());
        const std::unique_ptr<HMIWidget> w = from_record(rec);
        EXPECT_EQ(dump(w->to_dict()), dump(rec)) << type.toString().toStdString();
        // What the widget keeps is its own: emptying the record's list
        // changes nothing.
        if (const Value map = rec.get(u"color_map"); map.is_list()) {
            map.as_list().clear();
            EXPECT_NE(dump(w->to_dict()), dump(rec)) << type.toString().toStdString();
        }
    }

    // The lamps come back with every condition and stored kinds.
    Dict rec = default_widget_record(u"MultiStateLampWidget");
    rec.set(QStringLiteral("lamps"), json_parse(QByteArray(
        R"([{"color": "#111111", "conditions": [{"trigger": 4, "blink": 1}, {"trigger": "5", "blink": false}]}])")));
    const std::unique_ptr<HMIWidget> lamp = from_record(rec);
    EXPECT_EQ(dump(lamp->to_dict().get(u"lamps")), dump(rec.get(u"lamps")));
    EXPECT_EQ(dump(lamp->to_dict().get(u"states")), QStringLiteral(R"([{"trigger": 4, "color": "#111111", "blink": 1}])"));
}

TEST(DisplayRecords, MissingKeysTakeTheirDefaults)
{
    ensure_widget_types();
    const Dict bare{{QStringLiteral("type"), QString()}};
    const auto read = [&](QStringView type) {
        Dict rec = bare.deep_copy();
        rec.set(QStringLiteral("type"), type.toString());
        return from_record(rec);
    };

    // The common reader's caption, size and range; the type's own font size.
    for (const QStringView type : kTypes) {
        const std::unique_ptr<HMIWidget> w = read(type);
        EXPECT_EQ(w->widget_label, QStringLiteral("Widget")) << type.toString().toStdString();
        EXPECT_EQ(w->size(), QSize(120, 80));
    }
    EXPECT_EQ(read(u"StaticLabel")->font_size(), 12);
    EXPECT_EQ(read(u"NumericDisplay")->font_size(), 9);
    EXPECT_EQ(read(u"Indicator")->font_size(), 9);

    // A read indicator is dark grey when off; a new one light grey.
    EXPECT_EQ(static_cast<Indicator*>(read(u"Indicator").get())->color_off, Value("#444444"));
    EXPECT_EQ(Indicator().color_off, Value("#cccccc"));

    // A gauge keeps its zones when the record has none; an empty list stays empty.
    EXPECT_EQ(static_cast<Gauge*>(read(u"Gauge").get())->color_map.as_list().size(), 3);
    Dict empty_zones = bare.deep_copy();
    empty_zones.set(QStringLiteral("type"), QStringLiteral("Gauge"));
    empty_zones.set(QStringLiteral("color_map"), List());
    EXPECT_EQ(static_cast<Gauge*>(from_record(empty_zones).get())->color_map.as_list().size(), 0);

    // An older numeric display record: one row for the on colour.
    Dict legacy = json_parse(QByteArray(
        R"({"type": "NumericDisplay", "color_tag": "Alarm", "color_on": "#00ff00", "color_off": "#ff0000"})")).as_dict();
    auto* nd = static_cast<NumericDisplay*>(from_record(legacy).release());
    EXPECT_EQ(dump(nd->color_map), QStringLiteral(R"([{"color": "#00ff00", "min": "1", "max": "1"}])"));
    EXPECT_EQ(nd->color_default, Value("#ff0000"));
    delete nd;

    // A lamp record with no lamp form: the three flat lamps.
    const std::unique_ptr<HMIWidget> lamps = read(u"MultiStateLampWidget");
    EXPECT_EQ(static_cast<MultiStateLampWidget*>(lamps.get())->lamps.size(), 3u);

    // A ruler keeps its scale defaults.
    const std::unique_ptr<HMIWidget> ruler = read(u"RulerWidget");
    EXPECT_EQ(static_cast<RulerWidget*>(ruler.get())->max_value, Value(10.0));
}

}  // namespace
}  // namespace hmi::widgets::test

/*
 * Pins down how a project's screens and masters, given as parsed JSON lists, become one dictionary
 * keyed by screen id. The full result is compared as dumped text, so the order of keys and widgets
 * counts as much as their values. The other tests check that a supported type exports without
 * further fields, which malformed screens throw, and what a repeated id leaves behind.
 */
#include "features/webviewer/core/screen_export.h"

#include "core/json.h"

#include <gtest/gtest.h>

namespace hmi::webviewer {
namespace {

Value parse(const char* json)
{
    return json_parse(QByteArray(json));
}

// An indent of -1 gives the one-line form that the expected text is written in.
QByteArray dump(const Value& v)
{
    return json_dump(v, -1);
}

TEST(ScreenExport, ProjectOrderNamesMastersAndFilters)
{
    // Of the first screen's own widgets just "a" comes through, stripped of allowed_groups and
    // auth_mode. An empty name (screen 4) and an absent one (screen 5) both become "Screen" and
    // the id.
    const Value screens = parse(R"([
      {"screen_id": 7, "name": "Main", "master_id": 2, "canvas": {"zone_cols": 21, "zone_rows": 17,
        "zone_w": 35, "zone_h": 25, "background_color": "#e0e0e0", "connections": [1], "widgets": [
          {"type": "Indicator", "widget_id": "a", "x": 1, "allowed_groups": [], "auth_mode": "Hidden", "tag_name": "T"},
          {"type": "PushButton", "widget_id": "b"},
          {"type": "Gauge", "widget_id": "c", "allowed_groups": ["Operators"]},
          {"widget_id": "d"}]}},
      {"screen_id": 4, "name": "", "canvas": {}},
      {"screen_id": 5, "master_id": 9, "canvas": {"widgets": [{"type": "TankWidget", "widget_id": "e"}]}}
    ])");
    // Master 2 is listed twice and the later entry wins, so "old" must not appear. Screen 5 names
    // master 9, which is not listed, and keeps just its own widget.
    const Value masters = parse(R"([
      {"master_id": 2, "canvas": {"widgets": [{"type": "PipeWidget", "widget_id": "old"}]}},
      {"master_id": 2, "canvas": {"widgets": [{"type": "StaticLabel", "widget_id": "m1"},
        {"type": "ValveWidget", "widget_id": "m2"}, {"type": "MotorWidget", "widget_id": "m3"}]}}
    ])");
    const List before = screens.as_list()[0].as_dict().get(u"canvas").as_dict().get(u"widgets").as_list();
    const Dict result = export_project(screens.as_list(), masters.as_list());
    // Width is zone_cols * zone_w + 40 and height zone_rows * zone_h + 26: 21 * 35 + 40 = 775 and
    // 17 * 25 + 26 = 451. A canvas without zones is left with 40 by 26.
    EXPECT_EQ(dump(Value(result)),
              QByteArray(R"({"7": {"canvas_width": 775, "canvas_height": 451, "background_color": "#e0e0e0", )"
                         R"("widgets": [{"type": "Indicator", "widget_id": "a", "x": 1, "tag_name": "T"}, )"
                         R"({"type": "StaticLabel", "widget_id": "m1"}, {"type": "ValveWidget", "widget_id": "m2"}, )"
                         R"({"type": "MotorWidget", "widget_id": "m3"}], "name": "Main"}, )"
                         R"("4": {"canvas_width": 40, "canvas_height": 26, "background_color": "#ffffff", )"
                         R"("widgets": [], "name": "Screen 4"}, )"
                         R"("5": {"canvas_width": 40, "canvas_height": 26, "background_color": "#ffffff", )"
                         R"("widgets": [{"type": "TankWidget", "widget_id": "e"}], "name": "Screen 5"}})"));
    EXPECT_EQ(before.size(), 4);
    EXPECT_EQ(export_project(List()).size(), 0);
    // Without masters only the screen's own widgets.
    EXPECT_EQ(export_project(screens.as_list()).get(u"7").as_dict().get(u"widgets").as_list().size(), 1);
}

TEST(ScreenExport, EveryDrawnTypeIsExported)
{
    for (const QString& type : supported_widget_types())
        EXPECT_TRUE(export_widget(Dict{{QStringLiteral("type"), Value(type)}})) << type.toStdString();
    // Fixes the size of the list, so adding or dropping a type has to be matched here.
    EXPECT_EQ(supported_widget_types().size(), 12);
}

TEST(ScreenExport, MalformedProjectsFail)
{
    EXPECT_THROW(export_project(parse(R"([{"name": "x"}])").as_list()), std::runtime_error);
    // An absent zone_w is accepted, as the empty canvas in the first test shows; one that is not a
    // number throws.
    EXPECT_THROW(export_project(parse(R"([{"screen_id": 1, "canvas": {"zone_w": "wide"}}])").as_list()),
                 std::runtime_error);
    // A repeated id keeps its first place and its last content.
    const Dict twice = export_project(parse(R"([{"screen_id": 1, "name": "a"}, {"screen_id": 2},
                                                {"screen_id": 1, "name": "b"}])").as_list());
    EXPECT_EQ(twice.keys(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(twice.get(u"1").as_dict().get(u"name"), Value(QStringLiteral("b")));
}

}  // namespace
}  // namespace hmi::webviewer

// What the chat panels' models are told: the tool records, the prompts
// rebuilt from the routine and the project's tags, the ranking of tags
// beyond the prompt's limit, and the canvas assistant's zone arithmetic.
#include "ai/canvas_tools.h"
#include "ai/ladder_prompt.h"
#include "ai/logic_prompt.h"

#include "core/json.h"

#include <gtest/gtest.h>

namespace hmi::ai {
namespace {

using namespace Qt::Literals::StringLiterals;

Value tag(const QString& name, const QString& type = u"BOOL"_s, const QString& desc = {})
{
    return Value(Dict{{u"name"_s, Value(name)}, {u"data_type"_s, Value(type)}, {u"description"_s, Value(desc)}});
}

List filler(int n, const QString& prefix = u"Zz_"_s)
{
    List tags;
    for (int i = 0; i < n; ++i)
        tags.append(tag(prefix + QString::number(i)));
    return tags;
}

// The tag section of a prompt: the lines between its header and the next
// blank line.
QStringList tag_section(const QString& prompt, const QString& header)
{
    const qsizetype start = prompt.indexOf(header);
    EXPECT_GE(start, 0);
    QStringList lines = prompt.mid(start).split(u'\n');
    lines.removeFirst();
    const qsizetype end = lines.indexOf(QString());
    return end < 0 ? lines : lines.mid(0, end);
}

const QString kLogicTags = QString::fromUtf8("--- Available project tags (Name : DataType \u2014 Description) ---");
const QString kLadderTags = u"--- Available project tags (Name : DataType -- Description) ---"_s;

TEST(ChatPrompts, ToolRecordsInOrder)
{
    const auto names = [](const List& tools) {
        QStringList out;
        for (const Value& t : tools) {
            EXPECT_EQ(t.as_dict().keys(), (QStringList{u"name"_s, u"description"_s, u"input_schema"_s}));
            out << t.as_dict().get(u"name").as_string();
        }
        return out;
    };
    EXPECT_EQ(names(canvas_tools()), (QStringList{u"place_widget"_s, u"set_widget_tag"_s, u"set_widget_property"_s,
                                                  u"list_widgets"_s, u"delete_widget"_s}));
    EXPECT_EQ(json_dump_compact(canvas_tools()[3].as_dict().get(u"input_schema")),
              QByteArray(R"({"type":"object","properties":{}})"));
    EXPECT_EQ(json_dump_compact(canvas_tools()[2].as_dict().get(u"input_schema").as_dict().get(u"required")),
              QByteArray(R"(["widget_label","property","value"])"));
    EXPECT_EQ(names(logic_tools()), (QStringList{u"set_routine_source"_s, u"set_variable_binding"_s}));
    EXPECT_EQ(names(ladder_tools()), (QStringList{u"set_ladder_rungs"_s, u"create_tags"_s}));
    EXPECT_EQ(json_dump_compact(ladder_tools()[1].as_dict().get(u"input_schema")),
              QByteArray(R"({"type":"object","properties":{"tags":{"type":"array","items":{"type":"object",)"
                         R"("properties":{"name":{"type":"string"},"data_type":{"type":"string","enum":["BOOL",)"
                         R"("DINT","INT","REAL","STRING"]},"description":{"type":"string"}},"required":["name",)"
                         R"("data_type"]}}},"required":["tags"]})"));
    EXPECT_EQ(canvas_system_prompt().count(u'\n'), 22);
    EXPECT_TRUE(canvas_system_prompt().endsWith(u"ask once then proceed.\n"_s));
}

TEST(ChatPrompts, LogicPromptSections)
{
    const QString empty = logic_system_prompt(QString(), List(), List(), QString());
    EXPECT_TRUE(empty.contains(u"to change it) ---\n(empty)\n\n"_s));
    EXPECT_TRUE(empty.contains(kLogicTags + u"\n(no tags defined in this project yet)\n\n"_s));
    EXPECT_TRUE(empty.endsWith(u"--- Available data types (project UDTs) ---\n(no data types defined in this project yet)\n"_s));

    // A source holding a placeholder's text is inserted once, never rescanned;
    // blanks are kept; a tag without a name starts its line with " : ".
    const List udts{Value(Dict{{u"name"_s, Value(u"Tank"_s)}, {u"source"_s, Value(u"TYPE Tank : STRUCT END_STRUCT END_TYPE"_s)}}),
                    Value(Dict{{u"name"_s, Value(u"Pump"_s)}})};
    const QString p = logic_system_prompt(u"  {tag_block}  "_s, List{tag(u"Start_PB"_s, u"BOOL"_s, u"Start"_s),
                                                                     Value(Dict{{u"data_type"_s, Value(u"INT"_s)}})},
                                          udts, QString());
    EXPECT_TRUE(p.contains(u"to change it) ---\n  {tag_block}  \n\n"_s));
    EXPECT_EQ(tag_section(p, kLogicTags),
              (QStringList{QString::fromUtf8("Start_PB : BOOL \u2014 Start"), QString::fromUtf8(" : INT \u2014 ")}));
    EXPECT_TRUE(p.endsWith(u"(project UDTs) ---\nTank:\nTYPE Tank : STRUCT END_STRUCT END_TYPE\n\nPump:\n\n"_s));
}

TEST(ChatPrompts, TagLimitAndRanking)
{
    // 300 tags: all, in order, no omission line.
    EXPECT_EQ(tag_section(logic_system_prompt(QString(), filler(300), List(), u"start"_s), kLogicTags).size(), 300);

    // 301 tags and 'start the conveyor motor': the conveyor tag (3 words)
    // first, Theta_Sensor (holds "the") next, then the rest in order.
    List tags = filler(299);
    tags.append(tag(u"Theta_Sensor"_s));
    tags.append(tag(u"Conveyor_Motor_Start"_s));
    const QStringList words = message_words(u"start the conveyor motor"_s);
    EXPECT_EQ(tag_relevance(u"Conveyor_Motor_Start"_s, words), 3);
    EXPECT_EQ(tag_relevance(u"Theta_Sensor"_s, words), 1);
    const QStringList lines =
        tag_section(logic_system_prompt(QString(), tags, List(), u"start the conveyor motor"_s), kLogicTags);
    ASSERT_EQ(lines.size(), 301);
    EXPECT_TRUE(lines[0].startsWith(u"Conveyor_Motor_Start : "_s));
    EXPECT_TRUE(lines[1].startsWith(u"Theta_Sensor : "_s));
    EXPECT_TRUE(lines[2].startsWith(u"Zz_0 : "_s));
    EXPECT_TRUE(lines[299].startsWith(u"Zz_297 : "_s));
    EXPECT_EQ(lines[300], u"...and 1 more tag(s) not shown; ask if you need one not listed."_s);

    // Words: ASCII runs of the lower-cased text, repeats kept.
    EXPECT_EQ(message_words(QString::fromUtf8("Füllstand_Tank2 tank!")),
              (QStringList{u"f"_s, u"llstand"_s, u"tank2"_s, u"tank"_s}));
    EXPECT_EQ(tag_relevance(u"TANK_Level"_s, message_words(u"tank tank level"_s)), 3);
    EXPECT_EQ(tag_relevance(QString(), message_words(u"a"_s)), 0);
    // No letters or digits: the first 300 in order.
    const QStringList none = tag_section(logic_system_prompt(QString(), tags, List(), u"?!"_s), kLogicTags);
    EXPECT_TRUE(none[0].startsWith(u"Zz_0 : "_s));
}

TEST(ChatPrompts, LadderPromptRanksUsedTagsFirst)
{
    Dict routine{{u"name"_s, Value(u"Pump_Ladder"_s)}, {u"rungs"_s, Value(List())}};
    const QString empty = ladder_system_prompt(routine, List(), QString());
    EXPECT_TRUE(empty.contains(u"--- Current ladder routine \"Pump_Ladder\" (rungs JSON) ---\n[] (empty)\n"_s));
    EXPECT_TRUE(empty.endsWith(kLadderTags + u"\n(no tags defined in this project yet)\n"_s));

    routine.set(u"rungs"_s, json_parse(QByteArray(R"([{"comment": "Ölpumpe", "condition": {"type": "contact", "op": "XIC",
        "tag": "Zz_250"}, "outputs": [{"type": "coil", "op": "OTE", "tag": "Zz_260"}]}])")));
    List tags = filler(300);
    tags.append(tag(u"Pump_Start_Motor"_s, u"BOOL"_s, u"start"_s));
    const QString p = ladder_system_prompt(routine, tags, u"pump start motor"_s);
    // The rungs as JSON indented by one, non-ASCII escaped.
    EXPECT_TRUE(p.contains(u"(rungs JSON) ---\n[\n {\n  \"comment\": \"\\u00d6lpumpe\",\n  \"condition\": {\n"_s));
    const QStringList lines = tag_section(p, kLadderTags);
    ASSERT_EQ(lines.size(), 301);
    EXPECT_EQ(lines[0], u"Zz_250 : BOOL -- "_s);
    EXPECT_EQ(lines[1], u"Zz_260 : BOOL -- "_s);
    EXPECT_EQ(lines[2], u"Pump_Start_Motor : BOOL -- start"_s);
    EXPECT_EQ(lines[3], u"Zz_0 : BOOL -- "_s);
    EXPECT_EQ(lines[300], u"...and 1 more tag(s) not shown; ask if you need one not listed."_s);
}

TEST(ChatPrompts, CreateTagsPlan)
{
    const QSet<QString> existing{u"Motor"_s};
    const Value items = json_parse(QByteArray(R"([{"name": " Pulse "}, {"name": "IN", "data_type": "BOOL"},
        {"name": "Two words"}, {"name": "Motor"}, {"name": "Count", "data_type": "dint", "description": "n"},
        {"name": "W", "data_type": "word"}, {"data_type": "INT"}])"));
    const NewTagsPlan plan = plan_new_tags(items, existing);
    EXPECT_EQ(json_dump_compact(Value(plan.records)),
              QByteArray(R"([{"name":"Pulse","data_type":"BOOL","internal":true,"description":""},)"
                         R"({"name":"Count","data_type":"DINT","internal":true,"description":"n"}])"));
    EXPECT_EQ(plan.problems,
              (QStringList{u"'IN' is a reserved word"_s, u"'Two words' isn't a valid tag name (letters, digits, _)"_s,
                           u"'Motor' already exists -- just use it"_s,
                           u"'W': data type must be one of ['BOOL', 'DINT', 'INT', 'REAL', 'STRING']"_s,
                           u"'' isn't a valid tag name (letters, digits, _)"_s}));
    EXPECT_EQ(created_tags_text({u"Pulse"_s}, {u"'IN' is a reserved word"_s, u"x"_s}),
              u"Created: Pulse. Problems: 'IN' is a reserved word; x"_s);
    EXPECT_EQ(created_tags_text({}, {}), u"Created: none."_s);
    EXPECT_TRUE(plan_new_tags(Value(List()), existing).records.empty());
    EXPECT_THROW(plan_new_tags(json_parse(QByteArray("[\"Pulse\"]")), existing), std::invalid_argument);
}

TEST(CanvasAssistantZones, LabelsAndPoints)
{
    EXPECT_EQ(zone_to_col(u"A"), 0);
    EXPECT_EQ(zone_to_col(u"z"), 25);
    EXPECT_EQ(zone_to_col(u"AA"), 26);
    EXPECT_EQ(zone_to_col(u"AZ"), 51);
    EXPECT_EQ(zone_to_col(u"BA"), 52);
    EXPECT_EQ(zone_to_col(u"ZZ"), 701);
    EXPECT_EQ(zone_to_col(u"AAA"), 702);

    struct Good {
        QString zone;
        std::int64_t column, row;
    };
    for (const Good& g : {Good{u"b2"_s, 1, 1}, Good{u" B2 "_s, 1, 1}, Good{u"B02"_s, 1, 1}, Good{u"A0"_s, 0, -1},
                          Good{u"Z1"_s, 25, 0}}) {
        SCOPED_TRACE(g.zone.toStdString());
        const ZoneIndex z = parse_zone(g.zone);
        EXPECT_EQ(z.column, g.column);
        EXPECT_EQ(z.row, g.row);
    }
    for (const QString& bad : {u"B-2"_s, u"2B"_s, u"B"_s, u"B2x"_s, QString(), u"B\u00b2"_s,
                               u"ZZZZZZZZZZZZZZZZ1"_s, u"A99999999999999999999"_s}) {
        SCOPED_TRACE(bad.toStdString());
        try {
            parse_zone(bad);
            ADD_FAILURE() << "accepted";
        } catch (const ZoneError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), u"Invalid zone: '"_s + bad + u"'"_s);
        }
    }

    // Default grid at zoom 1 (35 x 25, headers 40 and 26): B2 starts at
    // (75, 51) and is placed at (80, 60); D4 starts at y 101, placed at 110,
    // inside row 4 (the canvas's half-to-even snap of 105 would give 100).
    const auto place = [](const QString& zone) { return *zone_place_point(parse_zone(zone), 35, 25, 40, 26); };
    EXPECT_EQ(place(u"B2"_s).x, 80);
    EXPECT_EQ(place(u"B2"_s).y, 60);
    for (const QString& row : {u"4"_s, u"8"_s, u"12"_s, u"16"_s}) {
        for (const QString& col : {u"A"_s, u"D"_s, u"U"_s}) {
            const ZonePoint p = place(col + row);
            const ZoneIndex back = zone_of_point(p.x, p.y, 35, 25, 40, 26);
            EXPECT_EQ(back.row + 1, row.toInt()) << (col + row).toStdString();
            EXPECT_EQ(back.column, zone_to_col(col));
            EXPECT_EQ(p.x % 10, 0);
            EXPECT_EQ(p.y % 10, 0);
        }
    }
    // A0 lies above the header; the canvas raises it into row 1.
    EXPECT_EQ(place(u"A0"_s).y, 10);
    // Zoomed zones of at least 10 pixels keep the point inside the zone.
    const ZonePoint zoomed = *zone_place_point(parse_zone(u"C3"_s), 11, 13, 40, 26);
    EXPECT_EQ(zone_of_point(zoomed.x, zoomed.y, 11, 13, 40, 26).column, 2);
    EXPECT_EQ(zone_of_point(zoomed.x, zoomed.y, 11, 13, 40, 26).row, 2);
    EXPECT_FALSE(zone_place_point(ZoneIndex{1'000'000, 0}, 35, 25, 40, 26).has_value());
    // Left of and above the grid: zone A1.
    EXPECT_EQ(zone_of_point(0, 0, 35, 25, 40, 26).column, 0);
    EXPECT_EQ(zone_of_point(0, 0, 35, 25, 40, 26).row, 0);

    EXPECT_EQ(canvas_widget_class(u"Button"_s), u"PushButton"_s);
    EXPECT_EQ(canvas_widget_class(u"Label"_s), u"StaticLabel"_s);
    EXPECT_EQ(canvas_widget_class(u"Numeric"_s), u"NumericDisplay"_s);
    EXPECT_EQ(canvas_widget_class(u"Trend"_s), u"TrendChart"_s);
    EXPECT_EQ(canvas_widget_class(u"Switch"_s), u"Switch"_s);
}

}  // namespace
}  // namespace hmi::ai

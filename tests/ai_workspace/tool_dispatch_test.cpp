// The builder's tool dispatch: each tool's input mapping with its defaults,
// the error kinds with their texts, the JSON form and the cuts, the content
// blocks, and every tool of the table reaching its operation.
#include "brief_folder.h"
#include "plant_project.h"

#include "ai_workspace/builder_tools.h"
#include "ai_workspace/tool_dispatch.h"
#include "ai_workspace/workspace_operations.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// Plain string content is returned bare, without quotes. Other content, such as a list of blocks,
// is dumped as one line of JSON, so both kinds can be compared with a literal or printed in a
// failure message.
std::string text_of(const ToolOutcome& o)
{
    return o.content.is_string() ? o.content.as_string().toStdString() : json_dump_string(o.content, -1).toStdString();
}

// Compares the whole text, not a part of it. The check on finished holds the rule that a failed
// tool call does not end the run.
void expect_error(const ToolOutcome& o, const QString& text)
{
    EXPECT_TRUE(o.is_error) << text_of(o);
    EXPECT_FALSE(o.finished);
    EXPECT_EQ(text_of(o), text.toStdString());
}

TEST(ToolDispatch, FinishAskUserAndUnknownNames)
{
    Workspace ws(plant_record());
    // finish reads nothing from its input: no field, a summary and an unknown field all give the
    // same OK, and finished is set each time.
    for (const Dict& inp : {Dict(), Dict{{u"summary"_s, Value(u"done"_s)}}, Dict{{u"other"_s, Value(1)}}}) {
        const ToolOutcome o = run_tool(ws, u"finish"_s, inp);
        EXPECT_EQ(o.content, Value(u"OK"_s));
        EXPECT_FALSE(o.is_error);
        EXPECT_TRUE(o.finished);
    }

    // Without a callback ask_user gives the NO_USER text as an ordinary result, even though the
    // question is missing as well. The field is demanded when a callback is there to receive it,
    // as the last ask_user call of this test shows.
    const ToolOutcome nobody = run_tool(ws, u"ask_user"_s, Dict());
    EXPECT_EQ(nobody.content, Value(NO_USER.toString()));
    EXPECT_FALSE(nobody.is_error || nobody.finished);

    std::vector<std::pair<QString, QStringList>> asked;
    // Records each question with its options and gives a fixed answer, so the test sees both what
    // the callback received and that its answer becomes the content.
    const AskUser ask = [&](const QString& q, const QStringList& options) {
        asked.emplace_back(q, options);
        return u"Blue"_s;
    };
    EXPECT_EQ(run_tool(ws, u"ask_user"_s, Dict{{u"question"_s, Value(u"Colour?"_s)}}, ask).content, Value(u"Blue"_s));
    // An empty options list must reach the callback just as absent options do, as an empty
    // QStringList.
    run_tool(ws, u"ask_user"_s, Dict{{u"question"_s, Value(u"Q2"_s)}, {u"options"_s, Value(List())}}, ask);
    run_tool(ws, u"ask_user"_s,
             Dict{{u"question"_s, Value(u"Q3"_s)}, {u"options"_s, Value(List{Value(u"A"_s), Value(u"B"_s)})}}, ask);
    // Stops the test here if a call was not recorded, because the lines below index asked.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], std::make_pair(u"Colour?"_s, QStringList()));
    EXPECT_EQ(asked[1].second, QStringList());
    EXPECT_EQ(asked[2].second, (QStringList{u"A"_s, u"B"_s}));
    expect_error(run_tool(ws, u"ask_user"_s, Dict(), ask), u"Missing input field 'question'"_s);

    // Tool names are matched with their case: GET_BRIEF is unknown although get_brief exists.
    expect_error(run_tool(ws, u"GET_BRIEF"_s, Dict()), u"Unknown tool GET_BRIEF"_s);
    expect_error(run_tool(ws, u"delete_everything"_s, Dict()), u"Unknown tool delete_everything"_s);
}

TEST(ToolDispatch, BriefIsCompactJsonWithoutItsHistoryAndCut)
{
    EXPECT_EQ(run_tool(*std::make_unique<Workspace>(plant_record()), u"get_brief"_s, Dict()).content, Value(u"{}"_s));

    // The five keys missing from the expected text stand between the ones that stay, so the
    // comparison also shows that the remaining keys keep their order. The project text holds a
    // two-byte, a three-byte and a four-byte UTF-8 character.
    Dict brief{{u"project"_s, Value(QString::fromUtf8("Z\xc3\xbcrich \xe2\x9c\x93 \xf0\x9f\x98\x80"))},
               {u"revision_history"_s, Value(List{Value(1)})},
               {u"level"_s, Value(std::numeric_limits<double>::quiet_NaN())},
               {u"changes_text"_s, Value(u"x"_s)},
               {u"changes_since_previous"_s, Value(u"x"_s)},
               {u"precedence"_s, Value(u"x"_s)},
               {u"limits"_s, Value(List{Value(std::numeric_limits<double>::infinity()), Value(1.5)})},
               {u"update_rule"_s, Value(u"x"_s)}};
    Workspace ws(plant_record(), brief);
    EXPECT_EQ(text_of(run_tool(ws, u"get_brief"_s, Dict())),
              "{\"project\": \"Z\\u00fcrich \\u2713 \\ud83d\\ude00\", \"level\": NaN, \"limits\": [Infinity, 1.5]}");

    // 70000 characters push the JSON past BRIEF_CUT. The cut counts characters and drops the end,
    // so a long brief arrives as the start of a JSON text and no longer parses as a whole.
    brief.set(u"notes"_s, Value(QString(70000, u'a')));
    Workspace big(plant_record(), brief);
    const QString content = run_tool(big, u"get_brief"_s, Dict()).content.as_string();
    EXPECT_EQ(content.size(), BRIEF_CUT);
    EXPECT_TRUE(content.startsWith(u"{\"project\": "_s));
}

TEST(ToolDispatch, InputMappingsAndTheirDefaults)
{
    Workspace ws(plant_record(), Dict(), {u"one"_s, u"two"_s, u"three"_s});
    // The expected text comes from a direct call on the same workspace, so the check covers only
    // the mapping and the joining by line breaks, not which tags the plant holds.
    EXPECT_EQ(run_tool(ws, u"list_tags"_s, Dict()).content, Value(ws.list_tags().join(u'\n')));
    EXPECT_EQ(run_tool(ws, u"list_tags"_s, Dict{{u"group"_s, Value(u"INPUTS"_s)}, {u"limit"_s, Value(1)}}).content,
              Value(ws.list_tags(u"INPUTS"_s).join(u'\n')))
        << "the model cannot change the line limit";

    // call_before empty or absent: before Output_Program.
    const QString source = u"VAR_IN_OUT\n    STATUS : STATUS_UDT;\nEND_VAR\nSTATUS.Man_Mode := FALSE;\n"_s;
    const ToolOutcome written = run_tool(
        ws, u"write_routine"_s,
        Dict{{u"name"_s, Value(u"Modes"_s)}, {u"source"_s, Value(source)}, {u"call_before"_s, Value(u""_s)}});
    EXPECT_FALSE(written.is_error) << text_of(written);
    // Modes lands between Alarms and Output_Program, which shows that an empty call_before is
    // treated like an absent one and not as the name of a routine.
    EXPECT_EQ(text_of(written), "{\"saved\": \"Modes\", \"bindings\": 3, \"main_calls\": [\"Alarms\", \"Modes\", "
                                "\"Output_Program\"]}");

    // mark_todo: the index as a text, a fraction, and a text that is no number.
    EXPECT_FALSE(run_tool(ws, u"mark_todo"_s, Dict{{u"index"_s, Value(u" 2 "_s)}, {u"note"_s, Value(u"ok"_s)}}).is_error);
    // The text " 2 " was trimmed and read as 2, so the third entry is the one marked.
    EXPECT_EQ(ws.todo[2].as_dict().get(u"done"_s), Value(true));
    EXPECT_EQ(ws.todo[2].as_dict().get(u"note"_s), Value(u"ok"_s));
    // A fraction is cut, not rounded: 1.9 marks entry 1. Rounding would hit entry 2, which is
    // already done, and leave entry 1 open.
    EXPECT_FALSE(run_tool(ws, u"mark_todo"_s, Dict{{u"index"_s, Value(1.9)}}).is_error);
    EXPECT_EQ(ws.todo[1].as_dict().get(u"done"_s), Value(true));
    // A text that is no number must be refused and not fall back to some default entry. Only the
    // prefix is compared; the rest of the message is left open.
    const ToolOutcome bad = run_tool(ws, u"mark_todo"_s, Dict{{u"index"_s, Value(u"two"_s)}});
    EXPECT_TRUE(bad.is_error);
    EXPECT_EQ(text_of(bad).rfind("Bad input for mark_todo: ", 0), 0u) << text_of(bad);
}

TEST(ToolDispatch, ErrorKindsWithTheirTexts)
{
    Workspace ws(plant_record());
    expect_error(run_tool(ws, u"get_routine"_s, Dict()), u"Missing input field 'name'"_s);
    // An unknown name is refused by the operation itself, so its text comes through without the
    // "Bad input for" prefix. It lists the routines there are, so that the model can choose again.
    expect_error(run_tool(ws, u"get_routine"_s, Dict{{u"name"_s, Value(u"Nope"_s)}}),
                 u"No routine Nope. Routines: Main, SHUTDOWN, Alarms, Output_Program, STARTUP"_s);
    expect_error(run_tool(ws, u"add_tags"_s, Dict{{u"tags"_s, Value(u"x"_s)}}),
                 u"Bad input for add_tags: tags must be a list"_s);
    // The alarm generator's refusal of a value is bad input too.
    expect_error(run_tool(ws, u"regenerate_alarms"_s, Dict{{u"alarms"_s, Value(u"x"_s)}}),
                 u"Bad input for regenerate_alarms: alarms must be a map"_s);
    // An empty steps list counts as present, so the first field reported missing is watch.
    expect_error(run_tool(ws, u"simulate"_s, Dict{{u"steps"_s, Value(List())}}), u"Missing input field 'watch'"_s);
    // The text "2.5" is refused as a scan count and not cut to 2, unlike the fractional index that
    // mark_todo accepts.
    expect_error(run_tool(ws, u"simulate"_s,
                          Dict{{u"steps"_s, Value(List{Value(Dict{{u"scans"_s, Value(u"2.5"_s)}})})},
                               {u"watch"_s, Value(List())}}),
                 u"Bad input for simulate: scans is not a whole number: '2.5'"_s);
    expect_error(run_tool(ws, u"simulate"_s, Dict{{u"steps"_s, Value(List())}, {u"watch"_s, Value(List{Value(u"Ghost"_s)})}}),
                 u"watch: no tag Ghost"_s);
    // This workspace was built without a render function, and the tool answers with an error.
    // PicturesComeBackAsContentBlocks passes one and gets an image.
    expect_error(run_tool(ws, u"render_screen"_s, Dict{{u"name"_s, Value(u"OVERVIEW"_s)}}),
                 u"Screen rendering is not available here."_s);

    // A project record without a key an operation reads: the missing key is
    // named, and the run goes on.
    Dict no_tags = plant_record();
    no_tags.remove(u"tags");
    Workspace bare(no_tags);
    // The input does hold a tags field. The key named in the answer is the one removed from the
    // project, because both kinds of missing key end in the same text.
    expect_error(run_tool(bare, u"add_tags"_s,
                          Dict{{u"tags"_s, Value(List{Value(Dict{{u"name"_s, Value(u"Fresh"_s)}})})}}),
                 u"Missing input field 'tags'"_s);
}

TEST(ToolDispatch, SimulationReportIsCutAndStoppable)
{
    Workspace ws(plant_record());
    List watch;
    // Watching every tag makes each step's values large, so that 100 steps exceed the cut.
    for (const auto& [name, tag] : ws.tags())
        watch.append(Value(name));
    List steps;
    for (int i = 0; i < 100; ++i)
        steps.append(Value(Dict{{u"scans"_s, Value(1)}, {u"note"_s, Value(u"step note"_s)}}));
    // The uncut report is taken first, on the same workspace. The comparison below therefore also
    // needs a simulation to leave nothing behind that would change the next one.
    const QString full = tool_json(Value(ws.simulate(steps, watch)));
    // Without this guard a short report would pass the comparison below with no cut made, since
    // left() returns a shorter text whole.
    ASSERT_GT(full.size(), SIMULATION_CUT);
    const ToolOutcome o = run_tool(ws, u"simulate"_s, Dict{{u"steps"_s, Value(steps)}, {u"watch"_s, Value(watch)}});
    EXPECT_FALSE(o.is_error);
    EXPECT_EQ(o.content.as_string(), full.left(SIMULATION_CUT));

    // The empty braces stand for the ask callback; the last argument asks for a stop every time.
    // Step 0 still gets its entry, at 0 ms and with no values as nothing is watched, and one
    // stopped entry takes the place of the other 99 steps.
    const ToolOutcome stopped = run_tool(ws, u"simulate"_s, Dict{{u"steps"_s, Value(steps)}, {u"watch"_s, Value(List())}},
                                         {}, [] { return true; });
    EXPECT_EQ(text_of(stopped), "{\"results\": [{\"step\": 0, \"note\": \"step note\", \"values\": {}, \"sim_time_ms\": 0}, "
                                "{\"stopped\": \"30 s computing-time limit\"}]}");
}

TEST(ToolDispatch, PicturesComeBackAsContentBlocks)
{
    // Eight signature bytes and the four of "rest" make 12, a multiple of three, so the Base64
    // text below has 16 characters and no padding.
    const QByteArray png("\x89PNG\r\n\x1a\nrest", 12);
    // The render function captures png by reference, so png has to be declared before the
    // workspace and outlive it.
    Workspace ws(plant_record(), filler_brief(), {}, [&](const Dict&, const QString&) { return png; }, brief_folder(),
                 std::make_shared<PngHeaderImages>());
    const ToolOutcome shot = run_tool(ws, u"render_screen"_s, Dict{{u"name"_s, Value(u"overview"_s)}});
    EXPECT_FALSE(shot.is_error) << text_of(shot);
    EXPECT_EQ(text_of(shot), "[{\"type\": \"image\", \"source\": {\"type\": \"base64\", \"media_type\": \"image/png\", "
                             "\"data\": \"iVBORw0KGgpyZXN0\"}}]");

    const ToolOutcome viewed = run_tool(ws, u"view_attachment"_s, Dict{{u"name"_s, Value(u"Mockup.JPG"_s)}});
    ASSERT_TRUE(viewed.content.is_list()) << text_of(viewed);
    const List blocks = viewed.content.as_list();
    // An attachment comes as two blocks in a fixed order: a text block with JSON about the file,
    // then the picture.
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(str(blocks[0], u"type"), u"text"_s);
    EXPECT_EQ(str(blocks[0], u"text").left(22), u"{\"name\": \"Mockup.JPG\","_s);
    EXPECT_EQ(str(blocks[1], u"type"), u"image"_s);
    const QByteArray data = str(blocks[1].as_dict().get(u"source"_s), u"data").toLatin1();
    // The decoded bytes begin with the PNG signature although the attachment's name ends in .JPG,
    // so the name does not tell the format of the data sent.
    EXPECT_TRUE(QByteArray::fromBase64(data).startsWith("\x89PNG"));
}

TEST(ToolDispatch, DeviceAndTableToolsPassWhatTheInputHolds)
{
    Workspace ws(plant_record());
    const ToolOutcome sql = run_tool(ws, u"add_sql_connection"_s,
                                     Dict{{u"name"_s, Value(u"Line_DB"_s)}, {u"server"_s, Value(u"SQL01"_s)},
                                          {u"database"_s, Value(u"mes"_s)}});
    EXPECT_FALSE(sql.is_error) << text_of(sql);
    EXPECT_EQ(text_of(sql).rfind("SQL connection Line_DB", 0), 0u) << "text, not JSON: " << text_of(sql);

    // There is no start here, so this call runs with the default, while the copy below sets it to
    // null. The two must not be treated alike.
    const Dict table{{u"layout"_s, Value(u"members"_s)}, {u"count"_s, Value(3)}, {u"group"_s, Value(u"Op_Delay"_s)}};
    const ToolOutcome added = run_tool(ws, u"add_tag_table"_s, table);
    EXPECT_FALSE(added.is_error) << text_of(added);
    EXPECT_EQ(text_of(added).rfind("{\"added\": 3, ", 0), 0u) << text_of(added);
    // A null start is passed as null, not replaced by the default 1.
    Dict null_start = table.deep_copy();
    // Another group keeps this call apart from the table just added, so that the null start is the
    // input under test.
    null_start.set(u"group"_s, Value(u"Op_Other"_s));
    null_start.set(u"start"_s, Value());
    const ToolOutcome refused = run_tool(ws, u"add_tag_table"_s, null_start);
    EXPECT_TRUE(refused.is_error);
    EXPECT_EQ(text_of(refused).rfind("Bad input for add_tag_table: ", 0), 0u) << text_of(refused);
}

// Every tool of the table reaches its operation: an empty input gets the
// operation's own missing-field answer (or runs), never "Unknown tool".
TEST(ToolDispatch, EveryToolOfTheTableReachesItsOperation)
{
    // Taken before the loop, because a tool that changed the shared list would alter it for every
    // later call.
    const QByteArray tools_before = json_dump(Value(builder_tools()), -1);
    Workspace ws(plant_record());
    for (const QString& name : builder_tool_names()) {
        const ToolOutcome o = run_tool(ws, name, Dict());
        const std::string text = text_of(o);
        EXPECT_EQ(text.find("Unknown tool"), std::string::npos) << name.toStdString();
        // The schema is looked up by the position of the name, so builder_tools() and
        // builder_tool_names() must keep the same order.
        const Value schema = builder_tools()[builder_tool_names().indexOf(name)].as_dict().get(u"input_schema"_s);
        const List required = schema.as_dict().get(u"required"_s).as_list();
        // The three names listed here may lack an operation of their own, since the dispatch can
        // answer them itself. A tool added to the table without an operation stops the test below.
        const bool reachable = find_operation(name) || name == u"get_brief" || name == u"ask_user"
                               || name == u"finish";
        ASSERT_TRUE(reachable) << name.toStdString() << " has no operation";
        // The answer must name the first entry of required, so the schema has to list its fields
        // in the order in which the operation reads them. finish and ask_user are left out: with
        // an empty input and no callback they answer OK and NO_USER.
        if (!required.empty() && name != u"finish" && name != u"ask_user")
            EXPECT_EQ(text, "Missing input field '" + required[0].as_string().toStdString() + "'") << name.toStdString();
        else
            EXPECT_EQ(text.rfind("Missing input field", 0), std::string::npos) << name.toStdString() << ": " << text;
    }
    EXPECT_EQ(json_dump(Value(builder_tools()), -1), tools_before) << "a run leaves the tool list unchanged";
}

}  // namespace
}  // namespace hmi::ai_workspace::test

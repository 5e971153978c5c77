// One whole build from a sample brief folder against our own AI service: the
// brief import's project, a scripted model that reads the summary, adds tags,
// has a routine refused and fixes it, regenerates the alarms, builds and
// looks at a screen, proves a timer in the simulation, ticks a to-do item and
// finishes; then the save. Every request is checked, the ledger holds the
// run, and the saved files read back.
#include "features/ai_builder/core/build_save.h"
#include "features/ai_builder/core/builder_agent.h"

#include "ai/ai_test_env.h"
#include "ai_workspace/builder_tools.h"
#include "brief_import/brief_builder.h"
#include "brief_import/brief_load.h"
#include "core/json.h"
#include "project/project_document.h"
#include "runtime/ai_usage_ledger.h"
#include "support/fake_ai_service.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace hmi::ai_builder {
namespace {

using test::AiReply;
using test::AiRequest;
using test::message_reply;
using test::text_block;
using test::thinking_block;
using test::tool_use_block;

// The assignment has no expression before the semicolon, which is what gets turn 3 refused.
const QString BROKEN_ST = QStringLiteral("Pump.Start_Delay_Done := ;\n");
// The 2 s preset is what the simulation in turn 8 measures. The routine writes
// Pump.Start_Delay_Done and ALARMS.Tank_High, so both tags have to be added in turn 2 before this
// source can be accepted.
const QString FIXED_ST = QStringLiteral(
    "VAR_IN_OUT\n    INPUTS : INPUTS_UDT;\n    Pump : Pump_UDT;\n    ALARMS : ALARMS_UDT;\nEND_VAR\n"
    "VAR\n    Start_Delay : TON;\nEND_VAR\n"
    "Start_Delay(IN := INPUTS.Start_Button, PT := T#2s);\n"
    "Pump.Start_Delay_Done := Start_Delay.Q;\n"
    "ALARMS.Tank_High := INPUTS.Tank_High;\n");

Dict obj(std::initializer_list<Dict::Entry> entries)
{
    return Dict(entries);
}

// The model's turns, chosen by how many messages the request carries.
AiReply scripted_turn(const AiRequest& r)
{
    // A request carries the opening message plus two more for each finished turn, so 1 message
    // gives turn 1, 3 give turn 2 and 19 give turn 10. Deriving the turn from the request keeps
    // the script free of state of its own.
    const qsizetype turn = (r.json().as_dict().get(u"messages").as_list().size() + 1) / 2;
    // The third figure grows with the turn, from 20000 to 200000 at turn 10, so the usage differs
    // from call to call and the cost compared with the ledger is a sum of unequal parts.
    const Value usage(test::usage_record(1200, 800, 20000 * turn, 3000));
    // Each turn stops with "tool_use", the last one included, so the run has to end through the
    // finish tool and not through the stop reason.
    auto reply = [&](const List& blocks) { return message_reply(blocks, QStringLiteral("tool_use"), usage); };
    switch (turn) {
    case 1:
        // Two calls in one turn make the agent return two results in one message, in the order t1,
        // t2. The signature is there so the test can check that the block is sent back unchanged.
        return reply({thinking_block(QStringLiteral("Read the project first."), QStringLiteral("sig-1")),
                      tool_use_block(QStringLiteral("t1"), QStringLiteral("project_summary"), Dict()),
                      tool_use_block(QStringLiteral("t2"), QStringLiteral("get_todo"), Dict())});
    case 2:
        return reply({text_block("Adding the delay and alarm tags."),
                      tool_use_block(QStringLiteral("t3"), QStringLiteral("add_tags"),
                                     obj({{QStringLiteral("tags"),
                                           List{obj({{QStringLiteral("name"), QStringLiteral("Pump.Start_Delay_Done")},
                                                     {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                                                     {QStringLiteral("description"), QStringLiteral("Start delay over")}}),
                                                obj({{QStringLiteral("name"), QStringLiteral("ALARMS.Tank_High")},
                                                     {QStringLiteral("data_type"), QStringLiteral("BOOL")},
                                                     {QStringLiteral("description"), QStringLiteral("Tank high level")}})}}}))});
    case 3:
        return reply({tool_use_block(QStringLiteral("t4"), QStringLiteral("write_routine"),
                                     obj({{QStringLiteral("name"), QStringLiteral("Pump_Control")},
                                          {QStringLiteral("source"), BROKEN_ST}}))});
    case 4:
        // The same routine name as in turn 3 is used again, so a refused write must not block a
        // later one. An explicit null for call_before has to be accepted as well.
        return reply({text_block("Fixing the routine."),
                      tool_use_block(QStringLiteral("t5"), QStringLiteral("write_routine"),
                                     obj({{QStringLiteral("name"), QStringLiteral("Pump_Control")},
                                          {QStringLiteral("source"), FIXED_ST},
                                          {QStringLiteral("call_before"), Value()}}))});
    case 5:
        // The alarm is keyed by its member name alone, without the ALARMS prefix used when the tag
        // was added.
        return reply({tool_use_block(QStringLiteral("t6"), QStringLiteral("regenerate_alarms"),
                                     obj({{QStringLiteral("alarms"),
                                           obj({{QStringLiteral("Tank_High"), QStringLiteral("Tank high level")}})}}))});
    case 6:
        // The order within the turn matters: set_screen_widgets names the screen that the call
        // before it creates.
        return reply({tool_use_block(QStringLiteral("t7"), QStringLiteral("add_screen"),
                                     obj({{QStringLiteral("name"), QStringLiteral("PUMP")}})),
                      tool_use_block(QStringLiteral("t8"), QStringLiteral("set_screen_widgets"),
                                     obj({{QStringLiteral("screen"), QStringLiteral("PUMP")},
                                          {QStringLiteral("widgets"),
                                           List{obj({{QStringLiteral("type"), QStringLiteral("MotorWidget")},
                                                     {QStringLiteral("x"), 200},
                                                     {QStringLiteral("y"), 200},
                                                     {QStringLiteral("w"), 120},
                                                     {QStringLiteral("h"), 120},
                                                     {QStringLiteral("props"),
                                                      obj({{QStringLiteral("tag_name"), QStringLiteral("OUTPUTS.Pump_Run")}})}})}}}))});
    case 7:
        return reply({tool_use_block(QStringLiteral("t9"), QStringLiteral("render_screen"),
                                     obj({{QStringLiteral("name"), QStringLiteral("PUMP")}}))});
    case 8:
        // The button is set in the first step only and has to stay on through the second. The
        // waits add up to 1000 ms and then 2500 ms, one on each side of the timer's 2 s preset.
        return reply({tool_use_block(
            QStringLiteral("t10"), QStringLiteral("simulate"),
            obj({{QStringLiteral("steps"),
                  List{obj({{QStringLiteral("set"), obj({{QStringLiteral("INPUTS.Start_Button"), true}})},
                            {QStringLiteral("wait_ms"), 1000}}),
                       obj({{QStringLiteral("wait_ms"), 1500}})}},
                 {QStringLiteral("watch"), List{"Pump.Start_Delay_Done"}}}))});
    case 9:
        // The index counts from zero, so this ticks the item that is read back as at(0) after the
        // save.
        return reply({tool_use_block(QStringLiteral("t11"), QStringLiteral("mark_todo"),
                                     obj({{QStringLiteral("index"), 0},
                                          {QStringLiteral("done"), true},
                                          {QStringLiteral("note"), QStringLiteral("PUMP screen with the motor")}}))});
    default:
        // Turn 10 lands here. The summary text must match the one expected from agent.summary() at
        // the end of the run.
        return reply({tool_use_block(QStringLiteral("t12"), QStringLiteral("finish"),
                                     obj({{QStringLiteral("summary"),
                                           QStringLiteral("Pump start delay (2 s), tank high alarm, PUMP screen.")}}))});
    }
}

TEST(WholeBuild, FromTheSampleBriefToTheSavedProject)
{
    const QString brief_dir = test::data_path(QStringLiteral("ai_builder/pump_brief"));
    const Value brief = brief::load_brief(brief_dir);
    const brief::BuildResult built = brief::build_project(brief, brief_dir);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("Pump_Station.hmi"));
    // The project has to be on disk before the run, because the save later backs up this very file
    // and the backup is compared with its bytes.
    ASSERT_TRUE(test::write_file(project, ai_workspace::Workspace(built.project).result_json().toUtf8()));

    // The lock guards the list in case the renderer is called from another thread. Both are
    // captured by reference, so they are declared before the workspace that holds the renderer.
    std::mutex rendered_mutex;
    QStringList rendered;
    auto renderer = [&](const Dict& p, const QString& screen) {
        std::lock_guard lock(rendered_mutex);
        // The screen count comes from the project handed to the renderer, so the entry shows
        // whether the picture was taken after the new screen had been added.
        rendered << screen + QStringLiteral(" of ") + QString::number(p.get(u"screens").as_list().size());
        // The length is given explicitly: 8 bytes of PNG signature and 10 of text make 18.
        return QByteArray("\x89PNG\r\n\x1a\n-stand-in-", 18);
    };
    ai_workspace::Workspace ws(built.project, brief.as_dict(), built.report.todo, renderer, brief_dir);

    test::TestEnvironment env;
    test::FakeAiService server(scripted_turn);
    BuilderOptions o;
    o.service = std::make_shared<AiService>(test::loopback_options(env, server.url()));
    // The test keeps its share of the ledger through the options and reads the recorded run from
    // it afterwards.
    o.ledger = std::make_shared<UsageLedger>();
    // This path is also the key under which the ledger is asked for its runs below.
    o.usage_project = project;
    o.clock = std::make_shared<ManualClock>();  // tool times of 0.0 s in the log
    QStringList log_lines;
    std::vector<std::pair<QString, Value>> events;
    BuilderAgent agent(ws,
                       [&](const QString& kind, const Value& data) {
                           events.emplace_back(kind, data);
                           // The stamp is the number of the event, not a time: the event is stored
                           // first, so the first line reads [00:00:01]. Real times would make the
                           // log differ from the golden file on each run.
                           log_lines << QStringLiteral("[00:00:") + QString::number(events.size()).rightJustified(2, u'0') +
                                            QStringLiteral("] ") + kind + QStringLiteral(": ") +
                                            (data.is_string() ? data.as_string() : ai_workspace::tool_json(data));
                       },
                       {}, o);
    agent.run(QStringLiteral("Build the project from its brief."));

    // Every request: the same fixed fields, roles alternating, each turn's
    // results in one user message answering that turn's calls by id.
    const std::vector<AiRequest> sent = server.requests();
    // One request for each scripted turn, finish included. The assertion stops the test here
    // because sent[1] is indexed further down.
    ASSERT_EQ(sent.size(), 10u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const Dict body = sent[i].json().as_dict();
        // The lists are compared in order, so moving a field within the request fails as well as
        // adding or dropping one.
        EXPECT_EQ(body.keys(), (QStringList{"model", "max_tokens", "system", "tools", "messages", "thinking",
                                            "output_config", "cache_control"}));
        EXPECT_EQ(body.get(u"max_tokens"), Value(16000));
        EXPECT_EQ(body.get(u"system"), Value(system_blocks()));
        EXPECT_EQ(body.get(u"tools"), Value(ai_workspace::builder_tools()));
        const List messages = body.get(u"messages").as_list();
        // The whole history is sent each time: request 0 has 1 message, request 1 has 3 and
        // request 9 has 19, two more for each turn answered.
        ASSERT_EQ(messages.size(), qsizetype(2 * i + 1));
        for (qsizetype m = 0; m < messages.size(); ++m) {
            EXPECT_EQ(messages[m].as_dict().get(u"role"), Value(m % 2 == 0 ? "user" : "assistant"));
        }
        // Starts at 2 because message 0 is the user's opening instruction and answers no call.
        for (qsizetype m = 2; m < messages.size(); m += 2) {
            QStringList asked;
            for (const Value& b : messages[m - 1].as_dict().get(u"content").as_list()) {
                // Text and thinking blocks carry no call to answer, so only tool_use ids are
                // collected.
                if (b.as_dict().get(u"type") == Value("tool_use"))
                    asked << b.as_dict().get(u"id").as_string();
            }
            QStringList answered;
            for (const Value& res : messages[m].as_dict().get(u"content").as_list()) {
                EXPECT_EQ(res.as_dict().get(u"type"), Value("tool_result"));
                answered << res.as_dict().get(u"tool_use_id").as_string();
            }
            // The order counts too: turn 1 must be answered as t1, then t2.
            EXPECT_EQ(answered, asked);
        }
    }
    // The thinking block goes back whole with its signature.
    EXPECT_EQ(sent[1].json().as_dict().get(u"messages").as_list()[1].as_dict().get(u"content").as_list()[0],
              Value(thinking_block(QStringLiteral("Read the project first."), QStringLiteral("sig-1"))));

    // Message 0 is the instruction and each turn adds a reply and its results, so the results of
    // turn n sit at index 2n: turn 3 is message 6. Only the first result is returned, which for
    // turn 1 is the project summary and for turn 6 the add_screen call.
    auto result_of = [&](int turn) {
        return agent.messages()[2 * turn].as_dict().get(u"content").as_list()[0].as_dict();
    };
    EXPECT_TRUE(ai_workspace::tool_json(result_of(1).get(u"content")).contains(QStringLiteral("Pump_UDT")));
    EXPECT_FALSE(result_of(2).contains(u"is_error")) << qPrintable(ai_workspace::tool_json(result_of(2)));
    EXPECT_EQ(result_of(3).get(u"is_error"), Value(true));  // the broken routine is refused
    EXPECT_FALSE(result_of(4).contains(u"is_error")) << qPrintable(ai_workspace::tool_json(result_of(4)));
    EXPECT_FALSE(result_of(5).contains(u"is_error")) << qPrintable(ai_workspace::tool_json(result_of(5)));
    EXPECT_FALSE(result_of(6).contains(u"is_error")) << qPrintable(ai_workspace::tool_json(result_of(6)));
    EXPECT_TRUE(result_of(7).get(u"content").is_list());  // the picture
    // A single entry means the renderer ran once, for turn 7, on a project with four screens
    // including PUMP.
    EXPECT_EQ(rendered, QStringList{QStringLiteral("PUMP of 4")});
    // The timer is proved: off after 1 s, on after 2.5 s.
    const QString simulation = result_of(8).get(u"content").as_string();
    // The match is on exact text, spacing and key order included. sim_time_ms runs on across
    // steps, so the second step reports 2500 and not its own 1500.
    EXPECT_TRUE(simulation.contains(QStringLiteral(
        R"({"step": 0, "values": {"Pump.Start_Delay_Done": false}, "sim_time_ms": 1000})")))
        << qPrintable(simulation);
    EXPECT_TRUE(simulation.contains(QStringLiteral(
        R"({"step": 1, "values": {"Pump.Start_Delay_Done": true}, "sim_time_ms": 2500})")))
        << qPrintable(simulation);
    EXPECT_EQ(events.back().first, QStringLiteral("finished"));
    EXPECT_EQ(agent.summary(), QStringLiteral("Pump start delay (2 s), tank high alarm, PUMP screen."));

    // The ledger holds the run: ten calls at the agent's own estimate.
    const List runs = o.ledger->runs(project);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].as_dict().get(u"calls"), Value(10));
    // Both costs are sums of floating-point amounts, so they are compared within a tolerance.
    EXPECT_NEAR(runs[0].as_dict().get(u"cost_usd").as_float(), agent.totals().cost, 1e-6);
    EXPECT_EQ(agent.totals().calls, 10);

    // The save, under a fixed stamp.
    BuildSave save;
    save.project_path = project;
    save.brief = brief.as_dict();
    save.ws = &ws;
    // The list comes from the import's report, as it stood before mark_todo ticked its first item
    // in turn 9.
    save.todo_before = project_todo::from_import(built.report.todo);
    save.log_lines = log_lines;
    save.agent = &agent;
    // The stamp reaches the saved to-do list as "2026-12-02 10:30:00 by AI", so it has to be fixed
    // for the comparison below.
    const FixedWallClock clock(QDateTime(QDate(2026, 12, 2), QTime(10, 30, 0)));
    // Must be read before save_build, which writes the new project to the same path; afterwards
    // the old bytes are left only in the backup.
    const QByteArray before = test::read_file(project);
    const SavedBuild saved = save_build(save, clock);
    EXPECT_EQ(test::read_file(saved.backup), before);
    // The checks from here on read what is on disk, not the workspace in memory, so they prove
    // that the changes were really written.
    const ProjectLoad reloaded = read_project_file(project);
    QStringList screens;
    for (const Value& s : reloaded.document.screens())
        screens << s.as_dict().get(u"name").as_string();
    EXPECT_TRUE(screens.contains(QStringLiteral("PUMP"))) << qPrintable(screens.join(u' '));
    const std::optional<TodoList> todo = project_todo::load(project);
    // The load returns an empty optional when it has no list to give, so this has to stop the test
    // before the list is dereferenced.
    ASSERT_TRUE(todo);
    EXPECT_TRUE(todo->at(0).done);
    EXPECT_EQ(todo->at(0).updated, QStringLiteral("2026-12-02 10:30:00 by AI"));
    // The whole log is compared with the golden file. That works only because the event stamps,
    // the tool times and the save time are all fixed above; changing the script's turns or the
    // logged event text means updating the golden file too.
    EXPECT_EQ(test::read_file(saved.log_path).toStdString(),
              test::read_file(test::data_path(QStringLiteral("ai_builder/pump_build_log.golden.md"))).toStdString());
}

}  // namespace
}  // namespace hmi::ai_builder

// The Logic and Ladder AI panels through their tool loop against our own AI
// service on loopback: the prompt rebuilt for every request, the editor's
// callables, the strict rung check with its undo, and creating tags.
#include "widgets/ai/logic_ai_panel.h"

#include "ai_panel_fixture.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace hmi::widgets::ai {
namespace {

using namespace Qt::Literals::StringLiterals;

// A tag record as the project keeps it. The description is left empty, and an empty type may be
// passed to stand for a tag without one.
Value tag(const QString& name, const QString& type = u"BOOL"_s)
{
    return Value(Dict{{u"name"_s, Value(name)}, {u"data_type"_s, Value(type)}, {u"description"_s, Value(QString())}});
}

// Adds to the shared service fixture a whole tool round in one call. The logic tests use it
// directly, the ladder tests through a further fixture with a routine and tags.
class LogicAiPanelsTest : public AiPanelTest {
protected:
    // One user message whose first reply asks for these tool calls; the
    // tool results the second request carries.
    List round(AiChatPanel& panel, const List& calls, const QString& message = u"go"_s)
    {
        // Counting from here lets a test run several rounds on one server. In a second round
        // `before` is 2: it waits for 4 answers and reads request 3.
        const qsizetype before = server.request_count();
        // Replies are handed out strictly in order, so a scripted reply left over from earlier
        // would be taken first and shift this round.
        script({test::message_reply(calls, u"tool_use"_s), test::message_reply({test::text_block(u"done"_s)})});
        panel.message_field()->setText(message);
        panel.send();
        EXPECT_TRUE(wait_idle(panel, before + 2));
        const List messages = request_messages(std::size_t(before + 1));
        // The tool results are the last message of the follow-up request, however long the
        // conversation already is.
        return messages.empty() ? List() : messages[messages.size() - 1].as_dict().get(u"content").as_list();
    }
    static QString content(const List& results, qsizetype i)
    {
        // A missing result gives an empty text, so the comparison fails with a message instead of
        // reading past the end.
        return results.size() > i ? results[i].as_dict().get(u"content").as_string() : QString();
    }
    QString system_of(std::size_t request) const
    {
        // The index isn't checked: wait until the request has been made before calling this.
        return server.requests()[request].json().as_dict().get(u"system").as_string();
    }
};

TEST_F(LogicAiPanelsTest, WriteThenBindAndTheNextPromptShowsTheNewSource)
{
    // The hooks below hold references to these locals, so they are declared before the panel and
    // outlive it.
    QString source;
    std::vector<std::pair<QString, QString>> bound;
    LogicAiHooks hooks;
    hooks.get_source = [&] { return source; };
    hooks.apply_source = [&](const QString& s) {
        source = s;
        return std::pair{true, QString::fromUtf8("OK \u2014 no syntax errors.")};
    };
    hooks.bind_variable = [&](const QString& path, const QString& tag_name) {
        bound.emplace_back(path, tag_name);
        return std::pair{true, u"Bound '"_s + path + u"' to tag '"_s + tag_name + u"'."_s};
    };
    hooks.tag_source = [] { return List{tag(u"Start_PB"_s)}; };
    LogicAiPanel panel(hooks, connection());
    EXPECT_EQ(panel.title_label()->text(), u"Logic AI Assist"_s);

    const QString st = u"VAR_INPUT\n    Start : BOOL;\nEND_VAR\n"_s;
    // Both calls come in one reply and run in order: the source declares Start before the binding
    // names it.
    const List results =
        round(panel, {test::tool_use_block(u"a"_s, u"set_routine_source"_s, Dict{{u"source"_s, Value(st)}}),
                      test::tool_use_block(u"b"_s, u"set_variable_binding"_s,
                                           Dict{{u"variable_path"_s, Value(u"Start"_s)},
                                                {u"tag_name"_s, Value(u"Start_PB"_s)}})});
    // The host's message about the source goes to the model word for word. For a binding that
    // worked the model gets a plain OK, and the host's sentence appears only in the transcript.
    EXPECT_EQ(content(results, 0), QString::fromUtf8("OK \u2014 no syntax errors."));
    EXPECT_EQ(content(results, 1), u"OK"_s);
    EXPECT_EQ(bound, (std::vector<std::pair<QString, QString>>{{u"Start"_s, u"Start_PB"_s}}));
    // The prompt is built anew for each request. The first was built while the source was empty;
    // the second, within the same round, already holds what the tool wrote.
    EXPECT_TRUE(system_of(0).contains(u"to change it) ---\n(empty)\n"_s));
    EXPECT_TRUE(system_of(1).contains(u"to change it) ---\n"_s + st + u"\n"_s));
    // The tag has no description, so its line ends right after the dash.
    EXPECT_TRUE(system_of(1).contains(QString::fromUtf8("Start_PB : BOOL \u2014 \n")));
    // The tool results are sent as a user message too, but they don't count as the user's last
    // words.
    EXPECT_EQ(panel.last_user_message(), u"go"_s);
    EXPECT_TRUE(panel.chat_view()->toPlainText().contains(
        QString::fromUtf8("\u2714 Applied \u2014 OK \u2014 no syntax errors.\n\u2714 Bound 'Start' to tag 'Start_PB'.")));
    // One run for the whole round, although it took two requests.
    ASSERT_EQ(ledger->runs().size(), 1);
    EXPECT_EQ(ledger->runs()[0].as_dict().get(u"kind"), Value(u"Logic AI"_s));
}

TEST_F(LogicAiPanelsTest, LogicToolFailuresAndAFailingHost)
{
    LogicAiHooks hooks;
    // False from this hook doesn't mean refused: the text is in the editor and has syntax errors,
    // hence "Applied, but:". False from the binding hook means that nothing was bound, hence
    // "Error:".
    hooks.apply_source = [](const QString&) { return std::pair{false, u"line 2, column 1: unexpected END_VAR"_s}; };
    hooks.bind_variable = [](const QString& path, const QString&) {
        return std::pair{false, u"'"_s + path + u"' is not a bindable variable in the current routine."_s};
    };
    // The hooks for the source and the tags are left unset; the panel must still be able to build
    // its prompt.
    LogicAiPanel panel(hooks, connection());
    // Each of the four calls fails in its own way, yet each gets its result and the round ends
    // normally.
    const List results =
        round(panel, {test::tool_use_block(u"a"_s, u"set_routine_source"_s, Dict()),
                      test::tool_use_block(u"b"_s, u"set_routine_source"_s, Dict{{u"source"_s, Value(u"x"_s)}}),
                      test::tool_use_block(u"c"_s, u"set_variable_binding"_s,
                                           Dict{{u"variable_path"_s, Value(u"Q"_s)}, {u"tag_name"_s, Value(u"T"_s)}}),
                      test::tool_use_block(u"d"_s, u"set_ladder_rungs"_s, Dict())});
    EXPECT_EQ(content(results, 0), u"Error: 'source'"_s);
    EXPECT_EQ(content(results, 1), u"Applied, but: line 2, column 1: unexpected END_VAR"_s);
    EXPECT_EQ(content(results, 2), u"Error: 'Q' is not a bindable variable in the current routine."_s);
    // The ladder's tool isn't offered here, and a model that calls it anyway gets the usual answer
    // for an unknown name.
    EXPECT_EQ(content(results, 3), u"Unknown tool: set_ladder_rungs"_s);
    EXPECT_TRUE(panel.chat_view()->toPlainText().contains(
        QString::fromUtf8("\u26a0 set_routine_source failed: the required argument 'source' is missing\n\u26a0 Applied \u2014 line 2")));

    // A host callable failing while the prompt is built: an error bubble,
    // and nothing is sent.
    LogicAiHooks broken;
    // The return type must be written out: a body that only throws would make the lambda return
    // void.
    broken.get_source = []() -> QString { throw std::runtime_error("the editor is gone"); };
    LogicAiPanel failing(broken, connection());
    // The round above has already made requests, so the check compares with this count instead of
    // zero.
    const qsizetype sent = server.request_count();
    failing.message_field()->setText(u"go"_s);
    failing.send();
    // No wait is needed: the prompt is built inside send(), so the error is shown before it
    // returns.
    EXPECT_TRUE(failing.chat_view()->toPlainText().contains(u"Error\nthe editor is gone"_s));
    EXPECT_EQ(server.request_count(), sent);
    EXPECT_FALSE(failing.busy());
}

TEST_F(LogicAiPanelsTest, LogicPromptRanksBeyondThreeHundredTags)
{
    LogicAiHooks hooks;
    hooks.tag_source = [] {
        List tags;
        // 300 fillers and one real match make 301 tags, one more than the prompt shows. The match
        // comes last, so it would be the one cut off if the tags kept their order.
        for (int i = 0; i < 300; ++i)
            tags.append(tag(u"Zz_"_s + QString::number(i)));
        tags.append(tag(u"Conveyor_Motor_Start"_s));
        return tags;
    };
    LogicAiPanel panel(hooks, connection());
    script({test::message_reply({test::text_block(u"Which conveyor?"_s)})});
    panel.message_field()->setText(u"start the conveyor motor"_s);
    panel.send();
    ASSERT_TRUE(wait_idle(panel, 1));
    const QString prompt = system_of(0);
    // The " : " belongs to the search text: it ends the name, so Zz_0 can't be confused with a
    // longer one.
    EXPECT_LT(prompt.indexOf(u"Conveyor_Motor_Start : "_s), prompt.indexOf(u"Zz_0 : "_s));
    // The match takes one of the 300 places and Zz_0 to Zz_298 the rest, which leaves out just
    // Zz_299.
    EXPECT_FALSE(prompt.contains(u"Zz_299 : "_s));
    EXPECT_TRUE(prompt.contains(u"...and 1 more tag(s) not shown"_s));
}

// Stands in for the ladder designer: the hooks work on the routine and tags kept here, and
// `applied` and `add_calls` record what the panel asked for.
class LadderPanelTest : public LogicAiPanelsTest {
protected:
    LadderPanelTest()
    {
        routine.set(u"name"_s, Value(u"Pump_Ladder"_s));
        routine.set(u"rungs"_s, json_parse(QByteArray(R"([{"comment": "old", "condition": {"type": "series",
            "items": [{"type": "contact", "op": "XIC", "tag": "Start"}]}, "outputs": [{"type": "coil", "op": "OTE",
            "tag": "Motor"}]}])")));
        hooks.get_routine = [this] { return routine; };
        // As the designer does: the live list's contents replaced in place.
        hooks.apply_rungs = [this](const List& rungs) {
            List live = routine.get(u"rungs").as_list();
            // Copies of a List share their items, so writing through `live` changes the list
            // inside `routine`. A panel that kept the old List for undo would see it change as
            // well; it has to keep a copy by value.
            live.items() = std::vector<Value>(rungs.begin(), rungs.end());
            ++applied;
        };
        hooks.tag_source = [this] { return tags; };
        hooks.add_tags = [this](const List& records) {
            add_calls.append(Value(records));
            QStringList names;
            for (const Value& r : records) {
                // The tag source returns this same list, so a tag just created is known to the
                // next check.
                tags.append(r);
                names << r.as_dict().get(u"name").as_string();
            }
            // The returned names are the ones the tool reports as created.
            return names;
        };
    }
    Value set_rungs_call(const QString& id, const char* json)
    {
        return Value(test::tool_use_block(id, u"set_ladder_rungs"_s,
                                          Dict{{u"rungs"_s, json_parse(QByteArray(json))}}));
    }

    Dict routine;
    List tags{tag(u"Start"_s), tag(u"Stop"_s), tag(u"Motor"_s), tag(u"Count"_s, u"DINT"_s)};
    LadderAiHooks hooks;
    int applied = 0;
    List add_calls;
};

TEST_F(LadderPanelTest, TwentyErrorsSendFifteenAndReportTwenty)
{
    LadderAiPanel panel(hooks, connection());
    EXPECT_EQ(panel.title_label()->text(), u"Ladder AI Assist"_s);
    // The undo row sits between the separator and the transcript.
    EXPECT_EQ(panel.layout()->itemAt(2)->layout()->itemAt(0)->widget(), panel.undo_button());
    EXPECT_FALSE(panel.undo_button()->isEnabled());

    // Twenty rungs with exactly one fault each: the coil's tag isn't in the project. Errors and
    // rungs therefore carry the same numbers.
    List bad;
    for (int i = 0; i < 20; ++i)
        bad.append(json_parse(QByteArray(R"({"outputs": [{"type": "coil", "op": "OTE", "tag": "Ghost"}]})")));
    const List results =
        round(panel, {Value(test::tool_use_block(u"a"_s, u"set_ladder_rungs"_s, Dict{{u"rungs"_s, Value(bad)}})),
                      Value(test::tool_use_block(u"b"_s, u"set_ladder_rungs"_s, Dict()))});
    const QStringList lines = content(results, 0).split(u'\n');
    // One heading and fifteen errors. Rungs and outputs count from one, so the last line speaks of
    // rung 15.
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], u"Rejected, nothing changed. Fix these and call set_ladder_rungs again:"_s);
    EXPECT_EQ(lines[15],
              u"- Rung 15 output 1: 'Ghost' is not a project tag (create it with create_tags first)"_s);
    // Leaving out the list is answered like an empty one, with the same heading, so the model
    // knows to call again.
    EXPECT_EQ(content(results, 1), u"Rejected, nothing changed. Fix these and call set_ladder_rungs again:\n"
                                   u"- 'rungs' must be a non-empty list"_s);
    // The user sees the full count, although the model was sent just the first fifteen.
    EXPECT_TRUE(panel.chat_view()->toPlainText().contains(
        QString::fromUtf8("\u26a0 Rungs rejected (20 problem(s)) -- the AI is fixing them")));
    // A rejected list doesn't reach the host, so there is nothing to undo either.
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(panel.undo_depth(), 0);
    EXPECT_TRUE(system_of(0).contains(u"--- Current ladder routine \"Pump_Ladder\" (rungs JSON) ---\n[\n {\n  \"comment\": \"old\""_s));
    ASSERT_EQ(ledger->runs().size(), 1);
    EXPECT_EQ(ledger->runs()[0].as_dict().get(u"kind"), Value(u"Ladder AI"_s));
}

TEST_F(LadderPanelTest, TwoUndosRestoreTheListByValue)
{
    // Kept as bytes because the host changes the list in place; a List held here would change
    // along with it.
    const QByteArray original = json_dump_compact(routine.get(u"rungs"));
    LadderAiPanel panel(hooks, connection());
    // A condition may be a single contact; it needs no series around it.
    const List first = round(panel, {set_rungs_call(u"a"_s, R"([{"condition": {"type": "contact", "op": "XIO",
        "tag": "Stop"}, "outputs": [{"type": "coil", "op": "OTL", "tag": "Motor"}]}])")});
    EXPECT_EQ(content(first, 0), u"OK -- applied 1 rung(s)."_s);
    EXPECT_TRUE(panel.undo_button()->isEnabled());
    // The follow-up request sees the applied rungs at once.
    EXPECT_TRUE(system_of(1).contains(u"\"op\": \"OTL\""_s));
    // Both rungs lack a condition and the first lacks a comment. The panel fills them in before
    // applying: an empty series and an empty comment, as the comparison below shows.
    round(panel, {set_rungs_call(u"b"_s, R"([{"outputs": [{"type": "coil", "op": "OTU", "tag": "Motor"}]},
        {"comment": "two", "outputs": [{"type": "timer", "fb_type": "TON", "instance": "T1", "preset_ms": 500}]}])")});
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(json_dump_compact(routine.get(u"rungs")),
              QByteArray(R"([{"comment":"","condition":{"type":"series","items":[]},"outputs":[{"type":"coil","op":"OTU","tag":"Motor"}]},)"
                         R"({"comment":"two","condition":{"type":"series","items":[]},"outputs":[{"type":"timer","fb_type":"TON","instance":"T1","preset_ms":500}]}])"));
    EXPECT_TRUE(panel.chat_view()->toPlainText().contains(QString::fromUtf8("\u2714 Applied 2 rung(s) to the ladder")));

    panel.clear_chat();  // keeps the undo stack
    // This brings back the rungs of the first round, not the original, so one step is left and the
    // button stays enabled.
    panel.undo();
    EXPECT_TRUE(panel.undo_button()->isEnabled());
    panel.undo();
    EXPECT_FALSE(panel.undo_button()->isEnabled());
    EXPECT_EQ(json_dump_compact(routine.get(u"rungs")), original);
    // With nothing left to undo, this call must not reach the host.
    panel.undo();
    // Two applied lists and two undos: undo goes through the same hook as the tool. The third undo
    // would have made it five.
    EXPECT_EQ(applied, 4);
    EXPECT_TRUE(panel.chat_view()->toPlainText().contains(u"Reverted the last AI change. (Tags it created are kept.)"_s));
}

// The compile test declares the tags as the designer's sync does: a tag
// without a data type is BOOL, a SINT tag INT.
TEST_F(LadderPanelTest, TagsWithoutATypeOrOfSintCompileAsTheDesignerDeclaresThem)
{
    tags = List{tag(u"Start"_s, QString()), tag(u"Motor"_s), tag(u"Level"_s, u"SINT"_s), tag(u"Count"_s, u"DINT"_s)};
    LadderAiPanel panel(hooks, connection());
    // The rung compiles only if the types are filled in: Start, with no type, is used as a contact
    // and so must be BOOL, and the comparison sets the small integer Level against the DINT Count.
    const List results = round(panel, {set_rungs_call(u"a"_s, R"([{"condition": {"type": "series", "items": [
        {"type": "contact", "op": "XIC", "tag": "Start"}, {"type": "compare", "opr": ">", "tag1": "Level",
        "tag2": "Count"}]}, "outputs": [{"type": "coil", "op": "OTE", "tag": "Motor"}]}])")});
    EXPECT_EQ(content(results, 0), u"OK -- applied 1 rung(s)."_s);
    EXPECT_EQ(applied, 1);
}

TEST_F(LadderPanelTest, CreateTagsWithMixedItems)
{
    LadderAiPanel panel(hooks, connection());
    // The sound items are created even though others in the same list are refused. Pulse, sent
    // without a type, becomes BOOL; "dint" is accepted in small letters and stored as DINT; "word"
    // isn't among the allowed types.
    const List results = round(
        panel, {Value(test::tool_use_block(u"a"_s, u"create_tags"_s, Dict{{u"tags"_s, json_parse(QByteArray(R"([
                    {"name": "Pulse"}, {"name": "IN"}, {"name": "Two words"}, {"name": "Motor"},
                    {"name": "Cnt", "data_type": "dint", "description": "parts"}, {"name": "W", "data_type": "word"}])"))}})),
                Value(test::tool_use_block(u"b"_s, u"create_tags"_s, Dict{{u"tags"_s, Value(List())}})),
                Value(test::tool_use_block(u"c"_s, u"create_tags"_s, Dict{{u"tags"_s, json_parse(QByteArray("[7]"))}}))});
    // The model learns the reason for each refused item, in the order sent. The user's line below
    // names only the created tags.
    EXPECT_EQ(content(results, 0),
              u"Created: Pulse, Cnt. Problems: 'IN' is a reserved word; 'Two words' isn't a valid tag name (letters, "
              u"digits, _); 'Motor' already exists -- just use it; 'W': data type must be one of ['BOOL', 'DINT', "
              u"'INT', 'REAL', 'STRING']"_s);
    EXPECT_EQ(content(results, 1), u"Created: none."_s);
    // An item that is no record fails the whole call, unlike a record with a bad name or type.
    EXPECT_EQ(content(results, 2), u"Error: a tag item must be a record, not 7"_s);
    ASSERT_EQ(add_calls.size(), 1);  // the empty list created nothing
    // The panel completes each record before handing it over: type, description and the mark as an
    // internal tag.
    EXPECT_EQ(json_dump_compact(add_calls[0]),
              QByteArray(R"([{"name":"Pulse","data_type":"BOOL","internal":true,"description":""},)"
                         R"({"name":"Cnt","data_type":"DINT","internal":true,"description":"parts"}])"));
    EXPECT_TRUE(panel.chat_view()->toPlainText().contains(
        QString::fromUtf8("\u2714 Created tag(s): Pulse, Cnt\n\u26a0 No tags created\n\u26a0 create_tags failed:")));

    // Without a tag-creating callable the tool is refused.
    LadderAiHooks no_tags = hooks;
    // Clears the hook in a copy, so the fixture's own hooks stay complete.
    no_tags.add_tags = nullptr;
    LadderAiPanel refusing(no_tags, connection());
    // The call also lacks its list of tags; the answer shows that the missing hook is noticed
    // first.
    const List refused = round(refusing, {Value(test::tool_use_block(u"a"_s, u"create_tags"_s, Dict()))});
    EXPECT_EQ(content(refused, 0), u"Error: creating tags isn't available here."_s);
}

}  // namespace
}  // namespace hmi::widgets::ai

/*
 * Checks the functions that edit a project's routine list in place: adding the two system
 * routines, keeping the calls in Main in step when routines are added, renamed or removed, and
 * installing generated routines. Most tests parse a small JSON list, run one function and compare
 * the list or Main's source text with an exact expectation. Dict and List act as shared handles,
 * so a record taken from the list shows later edits and can be used to prepare it. Main is
 * recognised by its is_main flag, not by its name. Running an operation again is often part of the
 * check, since a repeat must not add anything twice.
 */
#include "project/system_routines.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

using namespace hmi;

namespace {

// "name#id:role" per routine, in list order ("name#id" without a role;
// "*" marks is_main).
std::string summary(const List& routines)
{
    std::string out;
    for (const Value& v : routines) {
        const Dict r = v.as_dict();
        if (!out.empty())
            out += ", ";
        // A missing id prints as "None" and a double keeps its fraction ("2.0"), so the summary
        // reveals an id that is absent or not an integer.
        out += r.get(u"name").to_text().toStdString() + "#" + r.get(u"routine_id").to_text().toStdString();
        if (r.get(u"is_main").truthy())
            out += "*";
        // Tests for the key itself, so a role that is present but empty would still show up as a
        // bare colon.
        if (r.contains(u"system_role"))
            out += ":" + r.get(u"system_role").to_text().toStdString();
    }
    return out;
}

}  // namespace

TEST(SystemRoutines, EnsureInsertsAdoptsOrLeavesAlone)
{
    // Inserted routines take the lowest free ids: with 1, 5 and 2 in use, SHUTDOWN gets 3. The
    // text id "1" blocks nothing while 2.0 blocks 2, so there STARTUP gets 1 and SHUTDOWN 3. An
    // adopted routine keeps its id and its place, and loses is_main, which is why the star is gone
    // in the case of a STARTUP that was Main.
    const struct {
        const char* routines;
        const char* expected;
        bool changed;
    } cases[] = {
        {R"([{"routine_id": 1, "name": "Main", "is_main": true}])",
         "STARTUP#2:startup, SHUTDOWN#3:shutdown, Main#1*", true},
        {"[]", "STARTUP#1:startup, SHUTDOWN#2:shutdown", true},
        // An existing STARTUP stays where it is; SHUTDOWN goes second.
        {R"([{"routine_id": 1, "name": "A"}, {"routine_id": 5, "name": "Init", "system_role": "startup"},
             {"routine_id": 2, "name": "B"}])",
         "A#1, SHUTDOWN#3:shutdown, Init#5:startup, B#2", true},
        {R"([{"routine_id": 4, "name": "S", "system_role": "startup"}])",
         "S#4:startup, SHUTDOWN#1:shutdown", true},
        // Adoption is by exact name; Shutdown is another routine.
        {R"([{"routine_id": 1, "name": "Shutdown"}, {"routine_id": 2, "name": "SHUTDOWN"}])",
         "STARTUP#3:startup, Shutdown#1, SHUTDOWN#2:shutdown", true},
        {R"([{"routine_id": 1, "name": "STARTUP", "is_main": true}])",
         "STARTUP#1:startup, SHUTDOWN#2:shutdown", true},
        // A routine without a numeric id blocks no id.
        {R"([{"name": "X"}, {"routine_id": "1", "name": "Y"}, {"routine_id": 2.0, "name": "Z"}])",
         "STARTUP#1:startup, SHUTDOWN#3:shutdown, X#None, Y#1, Z#2.0", true},
        {R"([{"routine_id": 2, "name": "STARTUP", "system_role": "startup"},
             {"routine_id": 3, "name": "SHUTDOWN", "system_role": "shutdown"}])",
         "STARTUP#2:startup, SHUTDOWN#3:shutdown", false},
        // A routine that runs as the other system routine keeps its role:
        // the next routine of the name is adopted, or a new one is made.
        {R"([{"routine_id": 1, "name": "STARTUP"}, {"routine_id": 2, "name": "SHUTDOWN", "system_role": "startup"},
             {"routine_id": 3, "name": "SHUTDOWN"}])",
         "STARTUP#1, SHUTDOWN#2:startup, SHUTDOWN#3:shutdown", true},
        {R"([{"routine_id": 1, "name": "SHUTDOWN", "system_role": "startup"}])",
         "SHUTDOWN#1:startup, SHUTDOWN#2:shutdown", true},
        // A role that is neither is no system routine's: it is adopted.
        {R"([{"routine_id": 1, "name": "SHUTDOWN", "system_role": "other"}])",
         "STARTUP#2:startup, SHUTDOWN#1:shutdown", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routines);
        List routines = json_parse(QByteArray(c.routines)).as_list();
        EXPECT_EQ(ensure_system_routines(routines), c.changed);
        EXPECT_EQ(summary(routines), c.expected);
        // A second run must find both roles in place and report no change; otherwise each further
        // run would alter the list again.
        EXPECT_FALSE(ensure_system_routines(routines));
    }
}

TEST(SystemRoutines, NewRoutineRecordAndAdoptedRoutineKeepTheirContent)
{
    List routines = json_parse(QByteArray(
        R"([{"routine_id": 7, "name": "SHUTDOWN", "is_main": true, "source": "x := 0;", "enabled": false}])"))
                        .as_list();
    ensure_system_routines(routines);
    // STARTUP was inserted in front, so the adopted routine is now at index 1. Only is_main is
    // cleared and system_role added; the source, the id and the disabled state stay as they were.
    EXPECT_EQ(json_dump(routines[1], -1),
              R"({"routine_id": 7, "name": "SHUTDOWN", "is_main": false, "source": "x := 0;", )"
              R"("enabled": false, "system_role": "shutdown"})");

    const QString source = routines[0].as_dict().get(u"source").as_string();
    // Fixes the length of the generated text, so an edit to the comment or the default source is
    // noticed here and in the matching check for the second system routine below.
    EXPECT_EQ(source.size(), 164);
    EXPECT_EQ(json_dump(routines[0], -1),
              R"({"routine_id": 1, "name": "STARTUP", "is_main": false, "enabled": true, )"
              R"("source": "// Runs ONCE when the Runtime starts (Run mode entered),\n)"
              R"(// before the first scan of Main. Use it to initialise tags/variables.\n\n)"
              R"(VAR\n\nEND_VAR\n\nVAR_IN_OUT\n\nEND_VAR\n\n", "var_bindings": {}, "system_role": "startup"})");
    EXPECT_EQ(QString::fromLatin1(SYSTEM_ROUTINES[1].comment).size() + 1 +
                  QString::fromLatin1(DEFAULT_ROUTINE_SOURCE).size(),
              169);
}

TEST(SystemRoutines, AddCallToMainAppendsOnlyANewCall)
{
    // The call is added at the end after trailing white space is cut: "x := 1;" followed by blank
    // lines becomes "x := 1;", one line break and "CALL Pump;". A source of white space only is
    // replaced by the call. The keyword matches in any letter case but the routine name must match
    // exactly, so "pump;" does not count as a call of Pump. STARTUP is refused because it is a
    // system routine.
    const struct {
        const char* source;   // Main's source; nullptr: no source key
        const char* name;
        bool appended;
        const char* result;   // Main's source afterwards
    } cases[] = {
        {"", "Pump", true, "CALL Pump;\n"},
        {" \t\n\n", "Pump", true, "CALL Pump;\n"},
        {nullptr, "Pump", true, "CALL Pump;\n"},
        {"x := 1;\n\n\n  \n", "Pump", true, "x := 1;\nCALL Pump;\n"},
        {"x := 1;", "Pump", true, "x := 1;\nCALL Pump;\n"},
        {"CALL  Pump ;\n", "Pump", false, "CALL  Pump ;\n"},
        {"CALL\tPump\n;", "Pump", false, "CALL\tPump\n;"},
        // Any call the parser reads counts, wherever it stands; none inside
        // a comment or a string does.
        {"call Pump;\n", "Pump", false, "call Pump;\n"},
        {"CALL (* c *) Pump;\n", "Pump", false, "CALL (* c *) Pump;\n"},
        {"Pump;\n", "Pump", false, "Pump;\n"},
        {"Call\nPump;", "Pump", false, "Call\nPump;"},
        {"IF x THEN\n  y := 1; Pump;\nEND_IF;\n", "Pump", false, "IF x THEN\n  y := 1; Pump;\nEND_IF;\n"},
        {"// CALL Pump;\n", "Pump", true, "// CALL Pump;\nCALL Pump;\n"},
        {"(* CALL Pump; *)", "Pump", true, "(* CALL Pump; *)\nCALL Pump;\n"},
        {"Msg := 'CALL Pump;';", "Pump", true, "Msg := 'CALL Pump;';\nCALL Pump;\n"},
        {"pump;\n", "Pump", true, "pump;\nCALL Pump;\n"},
        // Text the parser cannot read yet: its CALLs of code count.
        {"call Pump;\nIF x THEN", "Pump", false, "call Pump;\nIF x THEN"},
        {"CALL Pump2;\n", "Pump", true, "CALL Pump2;\nCALL Pump;\n"},
        {"XCALL Pump;\n", "Pump", true, "XCALL Pump;\nCALL Pump;\n"},
        {"_CALL Pump;\n", "Pump", true, "_CALL Pump;\nCALL Pump;\n"},
        {"\xC3\xB6" "CALL Pump;\n", "Pump", true, "\xC3\xB6" "CALL Pump;\nCALL Pump;\n"},
        {"x:=1;CALL Pump;", "Pump", false, "x:=1;CALL Pump;"},
        // The name is matched literally, not as a pattern.
        {"CALL PumpX;\n", "Pump.", true, "CALL PumpX;\nCALL Pump.;\n"},
        {"CALL Main;\n", "Main", false, "CALL Main;\n"},
        {"", "STARTUP", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source ? c.source : "<none>") + " / " + c.name);
        List routines = json_parse(QStringLiteral(R"([
            {"routine_id": 2, "name": "STARTUP", "system_role": "startup", "source": ""},
            {"routine_id": 1, "name": "Main", "is_main": true},
            {"routine_id": 3, "name": "Pump", "is_main": false}])")).as_list();
        // Shares the record inside the list, so the source set here reaches add_call_to_main and
        // its edit is visible here without fetching the record again.
        Dict main = routines[1].as_dict();
        // For a null source the key stays absent, which covers a Main that never had any text; the
        // call must then create it.
        if (c.source)
            main.set(QStringLiteral("source"), QString::fromUtf8(c.source));
        EXPECT_EQ(add_call_to_main(routines, QString::fromUtf8(c.name)), c.appended);
        EXPECT_EQ(main.get(u"source", Value("")).as_string().toStdString(), c.result);
        if (c.appended) {
            EXPECT_FALSE(add_call_to_main(routines, QString::fromUtf8(c.name))) << "a second call adds nothing";
        }
    }
}

TEST(SystemRoutines, AddCallToMainNeedsAMain)
{
    // The routine is called "Main" but its flag is false, so there is nothing to add to, and its
    // source must stay empty. An empty list gives the same answer.
    List routines = json_parse(QStringLiteral(R"([{"name": "Main", "is_main": false, "source": ""}])")).as_list();
    EXPECT_FALSE(add_call_to_main(routines, QStringLiteral("Pump")));
    EXPECT_EQ(routines[0].as_dict().get(u"source").as_string(), QString());
    List none;
    EXPECT_FALSE(add_call_to_main(none, QStringLiteral("Pump")));
}

TEST(SystemRoutines, MainCallEditsRenameCallsAndDeleteEveryCall)
{
    // Traces of the removal case: a line that held only the call disappears with its line break; a
    // trailing note keeps its text but moves to the start of the line; "x; call Pump;" shrinks to
    // "x;" without a trailing blank; inside the IF one blank remains between THEN and END_IF. The
    // commented-out call is not code and stays.
    const struct {
        const char* source;
        const char* to;  // null: the routine went
        const char* result;
    } cases[] = {
        {"x := 1;\n  CALL Pump;\nCALL Pumps;\n", "Mixer", "x := 1;\n  CALL Mixer;\nCALL Pumps;\n"},
        {"", "Mixer", ""},
        // Main already calls the new name: each call is renamed where it
        // stands, none removed.
        {"CALL Mixer;\n  CALL Pump;\nx := 1;\n", "Mixer", "CALL Mixer;\n  CALL Mixer;\nx := 1;\n"},
        {"// CALL Mixer;\nCALL Pump;\n", "Mixer", "// CALL Mixer;\nCALL Mixer;\n"},
        {"CALL Pump;\n", "Pump", "CALL Pump;\n"},
        {"CALL Pump ;\n", "Mixer", "CALL Mixer ;\n"},
        {"Pump;\n", "Mixer", "Mixer;\n"},
        // A removal takes every call, however written and wherever it stands.
        {"CALL Pump;\n// CALL Pump; stays\n\tCALL  Pump ; // note\nx; call Pump;\nIF x THEN Pump; END_IF;\n", nullptr,
         "// CALL Pump; stays\n// note\nx;\nIF x THEN END_IF;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        List routines = json_parse(QStringLiteral(R"([
            {"routine_id": 2, "name": "Other", "source": "CALL Pump;"},
            {"routine_id": 1, "name": "Main", "is_main": true}])")).as_list();
        Dict main = routines[1].as_dict();
        main.set(QStringLiteral("source"), QString::fromUtf8(c.source));
        // The edit is a pair of old name and optional new name. A name renames the calls, an empty
        // optional deletes them.
        const bool changed = apply_main_call_edit(
            routines, {QStringLiteral("Pump"), c.to ? std::optional<QString>(QString::fromUtf8(c.to)) : std::nullopt});
        EXPECT_EQ(main.get(u"source").as_string().toStdString(), c.result);
        // The return value has to say exactly whether the text changed, so renaming Pump to Pump
        // or editing an empty source reports false.
        EXPECT_EQ(changed, std::string(c.source) != c.result);
        // Only Main is edited; another routine that calls Pump keeps its old call.
        EXPECT_EQ(routines[0].as_dict().get(u"source").as_string(), QStringLiteral("CALL Pump;"));
    }
}

TEST(SystemRoutines, ARoutineNamedWithBlanksIsCalledByItsUnderscoreForm)
{
    // Main gets a line the soft PLC can read and run.
    List routines = json_parse(QStringLiteral(R"([{"routine_id": 1, "name": "Main", "is_main": true, "source": "x := 1;"},
        {"routine_id": 2, "name": "Fill Tank"}])")).as_list();
    Dict main = routines[0].as_dict();
    // The call uses a form of the name in which a run of blanks becomes one underscore, since a
    // name in code cannot contain blanks. The routine record itself is not consulted for it.
    EXPECT_TRUE(add_call_to_main(routines, QStringLiteral("Fill Tank")));
    EXPECT_EQ(main.get(u"source").as_string(), QStringLiteral("x := 1;\nCALL Fill_Tank;\n"));
    EXPECT_FALSE(add_call_to_main(routines, QStringLiteral("Fill Tank"))) << "called already";
    // Renames and removals find it by that form too.
    EXPECT_TRUE(apply_main_call_edit(routines, {QStringLiteral("Fill Tank"), QStringLiteral("Drain  Tank")}));
    EXPECT_EQ(main.get(u"source").as_string(), QStringLiteral("x := 1;\nCALL Drain_Tank;\n"));
    // Two blanks and one blank both give Drain_Tank. Old and new call are therefore the same text,
    // and treating this as a removal plus an addition could lose the call.
    EXPECT_FALSE(apply_main_call_edit(routines, {QStringLiteral("Drain  Tank"), QStringLiteral("Drain Tank")}))
        << "the same call form: nothing to change, and the call stays";
    EXPECT_EQ(main.get(u"source").as_string(), QStringLiteral("x := 1;\nCALL Drain_Tank;\n"));
    EXPECT_TRUE(apply_main_call_edit(routines, {QStringLiteral("Drain Tank"), std::nullopt}));
    EXPECT_EQ(main.get(u"source").as_string(), QStringLiteral("x := 1;\n"));
}

TEST(SystemRoutines, RenameFollowsEveryCallOfTheCodeOnly)
{
    // Only the characters of the name are exchanged: the layout around it, including blanks before
    // the semicolon and line breaks inside the call, stays as typed. Finding the name needs real
    // knowledge of the language, as with 'it''s', where the doubled quote does not end the string
    // and the call behind it is still code. A plain text search would also hit RECALL Old or
    // Older.
    const std::pair<const char*, const char*> cases[] = {
        {"  CALL Old ;\n", "  CALL New ;\n"},
        {"\tCALL\tOld;\n", "\tCALL\tNew;\n"},
        {"CALL\n  Old\n;\n", "CALL\n  New\n;\n"},
        {"CALL Old; CALL X;\n", "CALL New; CALL X;\n"},
        {"X := 1; CALL Old;\n", "X := 1; CALL New;\n"},
        {"IF X THEN CALL Old; END_IF;\n", "IF X THEN CALL New; END_IF;\n"},
        {"IF X THEN\n    CALL Old;\nELSE\n    CALL Old ;\nEND_IF;\n",
         "IF X THEN\n    CALL New;\nELSE\n    CALL New ;\nEND_IF;\n"},
        {"CALL Old;(* note *)\n", "CALL New;(* note *)\n"},
        {"(* CALL Old; *)CALL Old;\n", "(* CALL Old; *)CALL New;\n"},
        // Comments and strings keep the old name.
        {"// CALL Old;\n", "// CALL Old;\n"},
        {"X := 1; // then CALL Old;\n", "X := 1; // then CALL Old;\n"},
        {"(*\nCALL Old;\n*)\n", "(*\nCALL Old;\n*)\n"},
        {"Msg := 'CALL Old;';\n", "Msg := 'CALL Old;';\n"},
        {"Msg := 'it''s'; CALL Old;\n", "Msg := 'it''s'; CALL New;\n"},
        // Other names, a name in other letters, and words that only end in CALL.
        {"CALL Older;\nCALL old;\nRECALL Old;\nCALL Old2 ;\n", "CALL Older;\nCALL old;\nRECALL Old;\nCALL Old2 ;\n"},
        // Main already calls the new name: every call is renamed where it
        // stands, none removed (the unconditional one must not go because
        // the IF calls the new name).
        {"CALL New;\n  CALL Old ;  \nIF X THEN CALL Old; END_IF;\n",
         "CALL New;\n  CALL New ;  \nIF X THEN CALL New; END_IF;\n"},
        {"CALL Old;\nIF X THEN CALL New; END_IF;\n", "CALL New;\nIF X THEN CALL New; END_IF;\n"},
        // A comment inside the call: the name is renamed, the comment kept.
        {"CALL Old (* c *) ;\n", "CALL New (* c *) ;\n"},
        {"CALL (* c *) Old;\n", "CALL (* c *) New;\n"},
        {"CALL(* c *)Old(* d *);\n", "CALL(* c *)New(* d *);\n"},
        {"CALL // why\n  Old;\n", "CALL // why\n  New;\n"},
        {"CALL (* c *) Older;\n", "CALL (* c *) Older;\n"},
        // The keyword in any letter case, as the parser reads it.
        {"call Old;\nIF X THEN Call (* c *) Old; END_IF;\n", "call New;\nIF X THEN Call (* c *) New; END_IF;\n"},
        {"Call\nOld;\n", "Call\nNew;\n"},
        // A call without the keyword is renamed too; the name in another
        // letter case is another routine's.
        {"Old;\nIF X THEN old; Old; END_IF;\n", "New;\nIF X THEN old; New; END_IF;\n"},
        // Text the parser cannot read yet (an editor's unfinished text): its
        // CALLs of code are renamed.
        {"CALL Old; // c\nIF X THEN\n", "CALL New; // c\nIF X THEN\n"},
        // A call of the new name inside a comment does not count.
        {"// CALL New;\n CALL Old;\n", "// CALL New;\n CALL New;\n"},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        List routines = json_parse(QStringLiteral(R"([{"routine_id": 1, "name": "Main", "is_main": true}])")).as_list();
        Dict main = routines[0].as_dict();
        main.set(QStringLiteral("source"), QString::fromUtf8(before));
        // Works on the whole list but touches Main's source alone; the result is read through the
        // shared record.
        edit_main_calls(routines, QStringLiteral("Old"), QStringLiteral("New"));
        EXPECT_EQ(main.get(u"source").as_string().toStdString(), after);
    }
}

TEST(SystemRoutines, UnlinkRemovedRoutineNullsOnlyItsLinks)
{
    List owners = json_parse(QStringLiteral(R"([
        {"ladder_id": 1, "linked_routine_id": 3}, {"ladder_id": 2, "linked_routine_id": 4},
        {"ladder_id": 3}, {"ladder_id": 4, "linked_routine_id": null}, 7,
        {"ladder_id": 5, "linked_routine_id": 3}])")).as_list();
    // A null id must unlink nothing. Compared naively it would match the record whose link is
    // already null and the one without the key, and could give the latter a key it never had.
    unlink_removed_routine(owners, Value());
    unlink_removed_routine(owners, Value(3));
    // Both owners linked to 3 are cleared, not just the first. The key remains with a null value,
    // the record without the key does not gain one, and the entry 7, which is no record, is passed
    // over.
    EXPECT_EQ(json_dump(Value(owners), -1).toStdString(),
              R"([{"ladder_id": 1, "linked_routine_id": null}, {"ladder_id": 2, "linked_routine_id": 4}, )"
              R"({"ladder_id": 3}, {"ladder_id": 4, "linked_routine_id": null}, 7, )"
              R"({"ladder_id": 5, "linked_routine_id": null}])");
}

namespace {

List routines_of(const char* json)
{
    return json_parse(QByteArray(json)).as_list();
}
// Returns the source of the first routine flagged is_main. The marker text for a list without one
// cannot be mistaken for an empty source.
std::string main_source_of(const List& routines)
{
    for (const Value& r : routines)
        if (r.as_dict().get(u"is_main").truthy())
            return r.as_dict().get(u"source").to_text().toStdString();
    return "<no main>";
}

}  // namespace

TEST(GeneratedRoutineInstall, DeleteMainCallsTakesEveryCall)
{
    // A call alone on its line takes the whole line with it, including indentation, trailing
    // blanks and a CR LF ending; beside other code only the call and its spare blank go. "A := 1;
    // Gen; B := 2;" becomes "A := 1; B := 2;". A comment inside the call goes with it, as in the
    // CASE branch, which is left as the bare label "1:".
    const std::pair<const char*, const char*> cases[] = {
        {"A;\n\t CALL Gen ;  \nB;\n", "A;\nB;\n"},
        {"A;\r\nCALL\tGen;\r\nB;\r\n", "A;\r\nB;\r\n"},
        {"CALL Gen; // note\n", "// note\n"},
        {"X; CALL Gen;\ncall Gen;\nCALL Gen2;\nCALL Gen;", "X;\nCALL Gen2;\n"},
        {"CALL Gen;\nCALL Gen;\n", ""},
        {"A := 1; Gen; B := 2;\n", "A := 1; B := 2;\n"},
        {"CASE A OF\n1: CALL (* c *) Gen;\nEND_CASE;\n", "CASE A OF\n1:\nEND_CASE;\n"},
        {"(* CALL Gen; *)\nMsg := 'Gen;';\n", "(* CALL Gen; *)\nMsg := 'Gen;';\n"},
    };
    for (const auto& [before, after] : cases)
        EXPECT_EQ(delete_main_calls(QString::fromUtf8(before), QStringLiteral("Gen")).toStdString(), after) << before;
    // The dot in the name is an ordinary character. Read as a pattern it would match AxB as well
    // and delete a call of another routine.
    EXPECT_EQ(delete_main_calls(QStringLiteral("CALL A.B;\nCALL AxB;\n"), QStringLiteral("A.B")).toStdString(),
              "CALL AxB;\n");
}

TEST(GeneratedRoutineInstall, UniqueNamesAndNewRecords)
{
    const QSet<QString> used{QStringLiteral("Gen"), QStringLiteral("Gen_2"), QStringLiteral("gen_3")};
    // Gen and Gen_2 are taken, so the counter reaches 3. "gen_3" does not block it because names
    // differ by letter case, which is also why "GEN" is returned unchanged.
    EXPECT_EQ(unique_routine_name(QStringLiteral("Gen"), used).toStdString(), "Gen_3");
    EXPECT_EQ(unique_routine_name(QStringLiteral("GEN"), used).toStdString(), "GEN");

    const List routines = routines_of(R"([{"routine_id": 1, "name": "Main"}, {"routine_id": 2}, {"routine_id": 4}])");
    // The id fills the gap between 2 and 4. None of the given routines has is_main set, not even
    // the one named Main, so the new record becomes Main. The link key and its value are stored
    // behind the regular fields.
    EXPECT_EQ(json_dump(Value(new_generated_routine(routines, QStringLiteral("G"), QStringLiteral("S"), Dict(),
                                                    QStringLiteral("link"), Value(1))), -1).toStdString(),
              R"({"routine_id": 3, "name": "G", "is_main": true, "enabled": true, "source": "S", )"
              R"("var_bindings": {}, "link": 1})");
}

TEST(GeneratedRoutineInstall, NamedRoutineIsFoundByItsExactName)
{
    List routines = routines_of(R"([{"routine_id": 1, "name": "Main", "is_main": true, "source": ""},
                                    {"routine_id": 2, "name": "io_mapping"}, {"routine_id": 4, "name": "X"}])");
    const Dict made = install_named_routine(routines, QStringLiteral("IO_Mapping"), QStringLiteral("A"), Dict());
    // The list already holds io_mapping, which is a different name, so a new routine is made. It
    // takes the free id 3 although it is placed last, at index 3.
    EXPECT_EQ(made.get(u"routine_id").as_int(), 3);
    EXPECT_FALSE(made.get(u"is_main").truthy());
    // Installing also makes Main call the routine; without that line the generated code would
    // never be run from Main.
    EXPECT_EQ(main_source_of(routines), "CALL IO_Mapping;\n");
    // Again: updated in place, disabled stays disabled, one CALL only.
    routines[3].as_dict().set(QStringLiteral("enabled"), Value(false));
    install_named_routine(routines, QStringLiteral("IO_Mapping"), QStringLiteral("B"),
                          Dict{{QStringLiteral("x"), Value(QStringLiteral("y"))}});
    // The second install found the routine again by its name: there is still one entry, with the
    // same id, in the same place.
    EXPECT_EQ(summary(routines), "Main#1*, io_mapping#2, X#4, IO_Mapping#3");
    EXPECT_EQ(routines[3].as_dict().get(u"source").to_text().toStdString(), "B");
    EXPECT_FALSE(routines[3].as_dict().get(u"enabled").truthy());
    EXPECT_EQ(main_source_of(routines), "CALL IO_Mapping;\n");

    // Without a Main the new routine is Main and calls nothing.
    List lone;
    EXPECT_TRUE(install_named_routine(lone, QStringLiteral("IO_Mapping"), QStringLiteral("A"), Dict())
                    .get(u"is_main").truthy());
    // The source is exactly the text given, without a call of itself.
    EXPECT_EQ(main_source_of(lone), "A");
}

TEST(GeneratedRoutineInstall, LinkedRoutineIsUpdatedUnderAUniqueNameAndMainFollows)
{
    List routines = routines_of(R"([{"routine_id": 1, "name": "Main", "is_main": true, "source": "CALL Other;"},
                                    {"routine_id": 2, "name": "Scale"}])");
    // The link identifies the routine across installs, not its name. Its own content happens to be
    // "Scale", which is also the name of an unrelated routine in the list.
    const Value link(Dict{{QStringLiteral("name"), Value(QStringLiteral("Scale"))}});
    Dict made = install_linked_routine(routines, QStringLiteral("link"), link, QStringLiteral("Scale"),
                                       QStringLiteral("S1"), Dict());
    // Routine 2 already owns "Scale", so the generated one becomes Scale_2, and Main gets its call
    // on a new line although the old source had no final line break.
    EXPECT_EQ(made.get(u"name").to_text().toStdString(), "Scale_2");
    EXPECT_EQ(main_source_of(routines), "CALL Other;\nCALL Scale_2;\n");
    // The update keeps id, flags and its own name; a new wanted name is made
    // unique and Main's call follows it.
    routines[2].as_dict().set(QStringLiteral("enabled"), Value(false));
    // Asks for the name the routine already has. Its own name must not count as taken, or each
    // update would move it on to another number.
    install_linked_routine(routines, QStringLiteral("link"), link, QStringLiteral("Scale_2"), QStringLiteral("S2"), Dict());
    EXPECT_EQ(summary(routines), "Main#1*, Scale#2, Scale_2#3");
    install_linked_routine(routines, QStringLiteral("link"), link, QStringLiteral("Other"), QStringLiteral("S3"), Dict());
    // "Other" is free because Main only calls it and no routine in the list has that name. The
    // record keeps its id 3 and its place while it is renamed.
    EXPECT_EQ(summary(routines), "Main#1*, Scale#2, Other#3");
    // The disabled state has survived two updates, so regenerating the code does not switch a
    // routine back on.
    EXPECT_FALSE(routines[2].as_dict().get(u"enabled").truthy());
    // Each call is renamed where it stands: Main's own call of the name it
    // took stays too.
    EXPECT_EQ(main_source_of(routines), "CALL Other;\nCALL Other;\n");
    EXPECT_EQ(routines[2].as_dict().get(u"source").to_text().toStdString(), "S3");
}

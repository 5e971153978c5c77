// The repairs around a brief update's three-way merge: IDs aligned to the
// project by name, Main's CALL list merged as a list, routines kept whole,
// and the alarm list rebuilt where it settles something.
#include "features/brief/core/brief_update_merge.h"

#include "core/json.h"
#include "core/record.h"

#include "update_printers.h"

#include <gtest/gtest.h>

namespace hmi::brief::test {
namespace {

// A Dict behaves as a handle on shared contents, so a const Dict made here can still be changed
// through a copy of that handle. The tests rely on this when they hand a document to a function
// and then read the result from their own variable.
Dict doc(const char* json)
{
    return json_parse(QByteArray(json)).as_dict();
}

// Returns the values under one key in list order, so a single comparison checks both the numbers
// and the order of the entries.
Value ids(const Dict& p, QStringView list, QStringView key)
{
    List out;
    for (const Value& e : list_of(Value(p), list))
        out.append(e.as_dict().get(key));
    return out;
}

// Valves holds 3 in base and mine, but the project uses 3 for Dosing. The project's highest ID is
// 3, so Valves becomes 4 in both builds and Conveyor, known to mine alone, becomes 5.
TEST(AlignIds, NewNamesTakeFreshIdsAboveTheProjectsAndReferencesFollow)
{
    const Dict theirs = doc(R"({"logic_routines": [{"routine_id": 1, "name": "Main"}, {"routine_id": 2, "name": "Pumps"},
                                                   {"routine_id": 3, "name": "Dosing"}]})");
    // A deep copy is needed here: a plain copy would share contents with theirs and follow any
    // change to it, so the comparisons at the end of the test would pass regardless.
    const Dict before = theirs.deep_copy();
    const Dict base = doc(R"({"logic_routines": [{"routine_id": 1, "name": "Main"}, {"routine_id": 2, "name": "Pumps"},
                                                 {"routine_id": 3, "name": "Valves"}],
                              "ladder_routines": [{"ladder_id": 1, "name": "Out", "linked_routine_id": 3}]})");
    // Conveyor's old ID 4 is the new ID of Valves. A reference replaced twice would go from 3 to 4
    // and on to 5, and the ladder and sequence links would show it.
    const Dict mine = doc(R"({"logic_routines": [{"routine_id": 1, "name": "Main"}, {"routine_id": 2, "name": "Pumps"},
                                                 {"routine_id": 3, "name": "Valves"}, {"routine_id": 4, "name": "Conveyor"}],
                              "ladder_routines": [{"ladder_id": 1, "name": "Out", "linked_routine_id": 4},
                                                  {"ladder_id": 2, "name": "Out2", "linked_routine_id": 3}],
                              "sequences": [{"sequence_id": 1, "name": "S", "steps": [{"x": {"linked_routine_id": 3}}]}]})");
    align_ids(theirs, {base, mine});
    // Dosing exists in the project alone, so it is not added to base; its ID is merely left out of
    // use here, hence the gap between 2 and 4.
    EXPECT_EQ(ids(base, u"logic_routines", u"routine_id"), Value(List{1, 2, 4}));
    EXPECT_EQ(ids(mine, u"logic_routines", u"routine_id"), Value(List{1, 2, 4, 5}));
    EXPECT_EQ(ids(base, u"ladder_routines", u"linked_routine_id"), Value(List{4}));
    // Out pointed at Conveyor (4, now 5) and Out2 at Valves (3, now 4). Both reading 5 would mean
    // that the replacements were run one after the other over the same values.
    EXPECT_EQ(ids(mine, u"ladder_routines", u"linked_routine_id"), Value(List{5, 4}));
    // This link sits in an object within a step list, so references have to be found at any depth
    // here and not just among the direct fields of a list entry.
    EXPECT_EQ(json_dump_compact(mine.get(u"sequences")), R"([{"sequence_id":1,"name":"S","steps":[{"x":{"linked_routine_id":4}}]}])");
    // A list the project lacks numbers from 1, base's names first.
    EXPECT_EQ(ids(base, u"ladder_routines", u"ladder_id"), Value(List{1}));
    EXPECT_EQ(ids(mine, u"ladder_routines", u"ladder_id"), Value(List{1, 2}));
    // The project is the reference for the numbering and must come out untouched. The dump keeps
    // the order of keys, so the text comparison also notices a key that was removed and set again.
    EXPECT_EQ(Value(theirs), Value(before));
    EXPECT_EQ(json_dump_compact(theirs), json_dump_compact(before));
}

TEST(AlignIds, Cases)
{
    // In a row, theirs is the project that supplies the IDs, build the document to be renumbered,
    // and expected the whole build afterwards as compact JSON, so an unintended change anywhere in
    // it fails the row.
    struct Case {
        const char* what;
        const char* theirs;
        const char* build;
        const char* expected;
    };
    // The canvas row is a swap: screen A goes from 1 to 3 and C from 3 to 1, so the button targets
    // 3 and 1 become 1 and 3, while the text "1" is no integer and stays. In the recipes row the
    // project's highest ID is 6; [1,2] and 1 find their namesakes 5 and 6, while true and the
    // entry without a name are new and take 7 and 8.
    const Case cases[] = {
        {"the last of a repeated name in the project is the namesake",
         R"({"logic_routines": [{"routine_id": 7, "name": "Pumps"}, {"routine_id": 2, "name": "Pumps"}]})",
         R"({"logic_routines": [{"routine_id": 1, "name": "Pumps"}]})",
         R"({"logic_routines":[{"routine_id":2,"name":"Pumps"}]})"},
        {"a text ID, and a namesake without an integer ID, keep the build's ID and its references",
         R"({"logic_routines": [{"name": "B"}, {"routine_id": true, "name": "C"}]})",
         R"({"logic_routines": [{"routine_id": "a", "name": "A"}, {"routine_id": 2, "name": "B"}, {"routine_id": 3, "name": "C"}],
             "ladder_routines": [{"ladder_id": 1, "name": "L", "linked_routine_id": 2}]})",
         R"({"logic_routines":[{"routine_id":"a","name":"A"},{"routine_id":2,"name":"B"},{"routine_id":3,"name":"C"}],)"
         R"("ladder_routines":[{"ladder_id":1,"name":"L","linked_routine_id":2}]})"},
        {"a boolean ID is none: the build's true stays, the fresh ID counts from 1",
         R"({"screens": [{"screen_id": true, "name": "X"}]})",
         R"({"screens": [{"screen_id": true, "name": "Y"}, {"screen_id": 4, "name": "Z"}]})",
         R"({"screens":[{"screen_id":true,"name":"Y"},{"screen_id":2,"name":"Z"}]})"},
        {"screens follow their master; a null master stays; master_id elsewhere is no reference",
         R"({"masters": [{"master_id": 6, "name": "Header"}]})",
         R"({"masters": [{"master_id": 2, "name": "Header"}],
             "screens": [{"screen_id": 1, "name": "A", "master_id": 2}, {"screen_id": 2, "name": "B", "master_id": null}],
             "dialogs": [{"dialog_id": 1, "name": "D", "master_id": 2}]})",
         R"({"masters":[{"master_id":6,"name":"Header"}],"screens":[{"screen_id":1,"name":"A","master_id":6},)"
         R"({"screen_id":2,"name":"B","master_id":null}],"dialogs":[{"dialog_id":1,"name":"D","master_id":2}]})"},
        {"a button deep in a canvas follows the screen and dialog renumbering; each value moves once",
         R"({"screens": [{"screen_id": 1, "name": "C"}, {"screen_id": 3, "name": "A"}], "dialogs": [{"dialog_id": 9, "name": "P"}]})",
         R"({"screens": [{"screen_id": 1, "name": "A"}, {"screen_id": 3, "name": "C",
             "canvas": {"widgets": [{"type": "PushButton", "target_screen_id": 3, "target_dialog_id": 1},
                                    {"type": "PushButton", "target_screen_id": 1, "target_dialog_id": "1"}]}}],
             "dialogs": [{"dialog_id": 1, "name": "P"}]})",
         R"({"screens":[{"screen_id":3,"name":"A"},{"screen_id":1,"name":"C","canvas":{"widgets":[)"
         R"({"type":"PushButton","target_screen_id":1,"target_dialog_id":9},)"
         R"({"type":"PushButton","target_screen_id":3,"target_dialog_id":"1"}]}}],"dialogs":[{"dialog_id":9,"name":"P"}]})"},
        {"names of any JSON kind are keys; 1 and true stay apart",
         R"({"recipes": [{"recipe_id": 5, "name": [1, 2]}, {"recipe_id": 6, "name": 1}]})",
         R"({"recipes": [{"recipe_id": 1, "name": [1, 2]}, {"recipe_id": 2, "name": true}, {"recipe_id": 3, "name": 1}, {"recipe_id": 4}]})",
         R"({"recipes":[{"recipe_id":5,"name":[1,2]},{"recipe_id":7,"name":true},{"recipe_id":6,"name":1},{"recipe_id":8}]})"},
    };
    for (const Case& c : cases) {
        const Dict build = doc(c.build);
        // The list receives a handle, so the renumbering shows up in build. The project is a
        // temporary because these rows do not look at it again.
        align_ids(doc(c.theirs), {build});
        EXPECT_EQ(json_dump_compact(build), c.expected) << c.what;
    }
}

// A document with Main (routine 1) holding `main` and routines of these names.
Dict with_main(const QString& main, const QStringList& others = {})
{
    // Main has to stay first with ID 1: the checks read its source at index 0, and the conflict
    // paths in the tests name it as (1,).
    List routines{Dict{{QStringLiteral("routine_id"), 1},
                       {QStringLiteral("name"), QStringLiteral("Main")},
                       {QStringLiteral("is_main"), true},
                       {QStringLiteral("source"), main}}};
    // The size is read before the append, so the first extra routine gets ID 2, the next 3. They
    // carry no source, since in these tests their presence under a name is what counts.
    for (const QString& name : others)
        routines.append(Dict{{QStringLiteral("routine_id"), routines.size() + 1}, {QStringLiteral("name"), name}});
    return Dict{{QStringLiteral("logic_routines"), routines}};
}

// Writes calls in the same form as the merge does, one "CALL name;" per line with a closing
// newline, so it can serve as input and as expected text. No names give an empty string.
QString calls(std::initializer_list<const char*> names)
{
    QString out;
    for (const char* n : names)
        out += QStringLiteral("CALL %1;\n").arg(QLatin1String(n));
    return out;
}

TEST(MergeMainCalls, OrderAndChangeLines)
{
    // The three sources are Main's text in the last brief build, in the project and in the new
    // build. The expected text is compared whole, including the head lines and the final newline.
    struct Case {
        const char* what;
        QString base, theirs, mine;
        QStringList kept;  // routines the merged project still holds besides Main
        QString expected;
        // The change lines compare the project with the merged document. Additions come first, in
        // the brief's order, followed by removals.
        QStringList lines;
        // The default lets most rows leave this out. It separates two reasons for a dropped call:
        // if the build lacks the routine too but the project kept it, the call stays; if the build
        // still has the routine, the brief dropped just the call, and it goes.
        QStringList in_brief = {};  // routines the brief's build still holds besides Main
    };
    // In the first row Conveyor follows IO_Mapping in the brief, so it goes right behind
    // IO_Mapping, ahead of the user's MyLogic; Alarms goes behind Valves in the same way. When the
    // lists are merged, other lines move to the top and calls are rewritten below them. When the
    // project's Main equals base's, the brief's text is taken as it stands, even without a final
    // newline, unless a kept routine's call has to be added back.
    const Case cases[] = {
        {"the brief drops Pumps, adds Conveyor and Alarms next to their neighbours; the user's MyLogic stays",
         calls({"IO_Mapping", "Pumps", "Valves"}), calls({"IO_Mapping", "MyLogic", "Pumps", "Valves"}),
         calls({"IO_Mapping", "Conveyor", "Valves", "Alarms"}), {},
         calls({"IO_Mapping", "Conveyor", "MyLogic", "Valves", "Alarms"}),
         {"Main: CALL Conveyor added", "Main: CALL Alarms added", "Main: CALL Pumps removed"}},
        {"both added the same call: the project's place, no line", calls({"A"}), calls({"A", "X"}), calls({"X", "A"}), {},
         calls({"A", "X"}), {}},
        {"a call the user removed stays removed", calls({"A", "B"}), calls({"A"}), calls({"A", "B"}), {}, calls({"A"}), {}},
        {"a call the brief dropped goes from where the user moved it", calls({"A", "B"}), calls({"B", "U", "A"}),
         calls({"A"}), {}, calls({"U", "A"}), {"Main: CALL B removed"}},
        {"the brief's reordering of its own calls is not taken", calls({"A", "B"}), calls({"A", "B", "U"}), calls({"B", "A"}),
         {}, calls({"A", "B", "U"}), {}},
        {"a dropped call the project lists twice goes twice", calls({"A", "P"}), calls({"P", "A", "P", "U"}), calls({"A"}),
         {}, calls({"A", "U"}), {"Main: CALL P removed", "Main: CALL P removed"}},
        {"a call the brief adds twice goes in once", calls({"A"}), calls({"A", "U"}), calls({"A", "N", "N"}), {},
         calls({"A", "N", "U"}), {"Main: CALL N added"}},
        {"a new first call goes to the front", calls({"A"}), calls({"A", "U"}), calls({"N", "A"}), {}, calls({"N", "A", "U"}),
         {"Main: CALL N added"}},
        {"two new calls keep the brief's order", calls({"A"}), calls({"A", "U"}), calls({"A", "N1", "N2"}), {},
         calls({"A", "N1", "N2", "U"}), {"Main: CALL N1 added", "Main: CALL N2 added"}},
        {"a call line as the parser reads it: the keyword in any case, over two lines; a comment after the "
         "semicolon keeps the call in the head",
         calls({"A"}), QStringLiteral("// head\n  call Lower;\nCALL Com; // c\nCALL A;\nCALL Two\n;\n\n   \nCALL U;\r\n"),
         calls({"A", "N"}), {},
         QStringLiteral("// head\nCALL Com; // c\nCALL Lower;\nCALL A;\nCALL N;\nCALL Two;\nCALL U;\n"),
         {"Main: CALL N added"}},
        {"a call without the keyword is a call line too", calls({"A"}), QStringLiteral("A;\nU;\n"), calls({"A", "N"}), {},
         calls({"A", "N", "U"}), {"Main: CALL N added"}},
        {"a call the brief adds that the head makes already (inside an IF) is not added again", calls({"A"}),
         QStringLiteral("CALL A;\nIF Go THEN N; END_IF;\n"), calls({"A", "N"}), {},
         QStringLiteral("IF Go THEN N; END_IF;\nCALL A;\n"), {}},
        {"a call in a comment is none", calls({"A"}), QStringLiteral("CALL A;\n// CALL N;\n"), calls({"A", "N"}), {},
         QStringLiteral("// CALL N;\nCALL A;\nCALL N;\n"), {"Main: CALL N added"}},
        {"equal call lists: blank lines go, calls move last", calls({"A", "B"}),
         QStringLiteral("CALL A;\n\n(* x *)\nCALL B;"), calls({"A", "B"}), {}, QStringLiteral("(* x *)\nCALL A;\nCALL B;\n"),
         {}},
        {"a Main with neither head lines nor calls is empty", calls({"A"}), QStringLiteral(" \n"), calls({"A"}), {},
         QString(), {}},
        {"a Main the user never touched is the brief's, its order too", calls({"A", "B"}), calls({"A", "B"}),
         QStringLiteral("(* new *)\nCALL B;\nCALL A;\nCALL C;"), {}, QStringLiteral("(* new *)\nCALL B;\nCALL A;\nCALL C;"),
         {"Main: CALL C added"}},
        {"a routine removed in the brief but kept in the project keeps its call", calls({"A", "P"}),
         calls({"A", "P", "U"}), calls({"A"}), {"P"}, calls({"A", "P", "U"}), {}},
        {"... also when the project's Main is the base's", calls({"A", "P"}), calls({"A", "P"}), calls({"A", "N"}), {"P"},
         calls({"A", "N", "P"}), {"Main: CALL N added"}},
        {"a call the brief dropped goes although the brief keeps its routine", calls({"A", "X"}), calls({"A", "X", "U"}),
         calls({"A"}), {"X"}, calls({"A", "U"}), {"Main: CALL X removed"}, {"X"}},
        {"... also when the project's Main is the base's", calls({"A", "X"}), calls({"A", "X"}), calls({"A"}), {"X"},
         calls({"A"}), {"Main: CALL X removed"}, {"X"}},
    };
    for (const Case& c : cases) {
        // The merged document starts with the project's Main, so any difference found afterwards
        // is the work of merge_main_calls. The kept routines are listed here because the function
        // decides by them whether a dropped call may go.
        const Dict merged = with_main(c.theirs, c.kept);
        // The merged list settles a conflict on Main's source, so that entry must go. The other
        // two check that a different field of the same routine and an unrelated tag are left for
        // the user.
        QStringList conflicts{QStringLiteral(".logic_routines[(1,)].source"), QStringLiteral(".logic_routines[(1,)].enabled"),
                              QStringLiteral(".tags[('X',)]")};
        // Both merged and conflicts are changed in place; the other three documents are built
        // fresh for the call.
        merge_main_calls(with_main(c.base), with_main(c.theirs), with_main(c.mine, c.in_brief), merged, conflicts);
        EXPECT_EQ(str(list_of(Value(merged), u"logic_routines")[0], u"source"), c.expected) << c.what;
        // The project document is built again from the row, so it holds the text from before the
        // merge, which the change lines are counted against.
        EXPECT_EQ(main_call_changes(with_main(c.theirs), merged), c.lines) << c.what;
        EXPECT_EQ(conflicts, (QStringList{QStringLiteral(".logic_routines[(1,)].enabled"), QStringLiteral(".tags[('X',)]")}))
            << c.what;
    }
}

TEST(MergeMainCalls, WithoutAMainInEveryDocumentNothingChanges)
{
    const Dict merged = with_main(calls({"A"}));
    QStringList conflicts{QStringLiteral(".logic_routines[(1,)].source")};
    // The empty Dict stands for a new build without any routines. Merging against it as an empty
    // call list would drop A, so Main's text and its open conflict must both remain as they were.
    merge_main_calls(with_main(calls({"A"})), with_main(calls({"A", "U"})), Dict(), merged, conflicts);
    EXPECT_EQ(str(list_of(Value(merged), u"logic_routines")[0], u"source"), calls({"A"}));
    EXPECT_EQ(conflicts.size(), 1);
}

TEST(RoutinesWhole, ConflictingRoutinesComeBackWholeWithOneCodeConflictEach)
{
    // Routine ID 3 appears twice on purpose: the later entry is the one expected back, in line
    // with the rule for repeated names in align_ids.
    const Dict theirs = doc(R"({"logic_routines": [{"routine_id": 3, "name": "R3", "source": "mine3", "var_bindings": {"a": "T.a"}},
                                                   {"routine_id": 5, "name": "R5", "source": "mine5"},
                                                   {"routine_id": 3, "name": "R3", "source": "later3"}]})");
    const Dict merged = doc(R"({"logic_routines": [{"routine_id": 3, "name": "R3", "source": "merged3"},
                                                   {"routine_id": 4, "name": "R4", "source": "merged4"},
                                                   {"routine_id": 5, "name": "R5", "source": "merged5"},
                                                   {"routine_id": 9, "name": "R9", "source": "merged9"}]})");
    // Keeps a handle on the routine without a conflict, so that the test can tell an untouched
    // object from an equal copy put in its place.
    const Value r4 = list_of(Value(merged), u"logic_routines")[1];
    // Routine 3 has two conflicts with another entry between them, and routine 5 has one with
    // words after the key instead of a field. Both forms must be recognised as belonging to their
    // routine.
    QStringList conflicts{QStringLiteral(".logic_routines[(3,)].var_bindings.x"), QStringLiteral(".tags[('T',)]"),
                          QStringLiteral(".logic_routines[(3,)].source"),
                          QStringLiteral(".logic_routines[(5,)] removed in the brief but edited in the project -- kept"),
                          QStringLiteral(".logic_routines[(9,)].enabled")};
    routines_whole(merged, theirs, conflicts);
    // The first conflict of a routine is rewritten to its source and later ones are dropped, so
    // the single entry keeps the first one's place: routine 3 stays ahead of the tag.
    EXPECT_EQ(conflicts, (QStringList{QStringLiteral(".logic_routines[(3,)].source"), QStringLiteral(".tags[('T',)]"),
                                      QStringLiteral(".logic_routines[(5,)].source"),
                                      QStringLiteral(".logic_routines[(9,)].source")}));
    const List routines = list_of(Value(merged), u"logic_routines");
    EXPECT_EQ(str(routines[0], u"source"), QStringLiteral("later3"));
    EXPECT_TRUE(routines[1].same_object(r4));
    EXPECT_EQ(str(routines[2], u"source"), QStringLiteral("mine5"));
    // The restored routine must be a copy. If merged shared the object with the project, a later
    // change to merged would alter the project as well.
    EXPECT_FALSE(routines[2].same_object(list_of(Value(theirs), u"logic_routines")[1]));
    EXPECT_EQ(str(routines[3], u"source"), QStringLiteral("merged9"));  // the project has no routine 9
}

// The call merge first puts N between A and U, then the conflict on var_bindings brings the
// project's whole Main back and N is gone again. Change lines are therefore correct only when they
// are taken after routines_whole.
TEST(RoutinesWhole, AMainKeptWholeAfterTheCallMergeReportsNoCallChanges)
{
    const Dict theirs = with_main(calls({"A", "U"}));
    // Built separately from theirs: with a shared Main, the merge would change both sides and no
    // difference could be seen.
    const Dict merged = with_main(calls({"A", "U"}));
    // merge_main_calls removes the conflict on Main's source but not this one, so it is still
    // there to make routines_whole act on Main.
    QStringList conflicts{QStringLiteral(".logic_routines[(1,)].var_bindings")};
    merge_main_calls(with_main(calls({"A"})), theirs, with_main(calls({"A", "N"})), merged, conflicts);
    EXPECT_EQ(main_call_changes(theirs, merged), QStringList{QStringLiteral("Main: CALL N added")});
    routines_whole(merged, theirs, conflicts);
    EXPECT_TRUE(main_call_changes(theirs, merged).isEmpty());
    EXPECT_EQ(str(list_of(Value(merged), u"logic_routines")[0], u"source"), calls({"A", "U"}));
}

// ---- the alarm step

// An alarm routine (id 6) numbering these (id, member, message) alarms.
Dict alarm_routine_record(std::initializer_list<std::tuple<int, const char*, const char*>> alarms, int id = 6,
                          const char* name = "Auto_Alarms")
{
    List list;
    for (const auto& [n, member, message] : alarms) {
        // An alarm is tied to its tag by the value of its one condition. The number and the text
        // are taken as given, so a test can set up any numbering.
        list.append(Dict{{QStringLiteral("id"), n},
                         {QStringLiteral("message"), QString::fromUtf8(message)},
                         {QStringLiteral("conditions"),
                          List{Dict{{QStringLiteral("type"), QStringLiteral("BOOL Tag")},
                                    {QStringLiteral("value"), QString::fromUtf8(member)},
                                    {QStringLiteral("onoff"), QStringLiteral("ON")}}}}});
    }
    // The alarms live under auto_alarm_source, which is where the tests look for the result; the
    // source text starts empty. The default ID 6 is what the conflict paths with (6,) refer to.
    return Dict{{QStringLiteral("routine_id"), id},
                {QStringLiteral("name"), QString::fromUtf8(name)},
                {QStringLiteral("is_main"), false},
                {QStringLiteral("enabled"), true},
                {QStringLiteral("source"), QString()},
                {QStringLiteral("var_bindings"), Dict()},
                {QStringLiteral("auto_alarm_source"),
                 Dict{{QStringLiteral("name"), QString::fromUtf8(name)},
                      {QStringLiteral("target_tag"), QStringLiteral("Active_Alarm_ID")},
                      {QStringLiteral("start_id"), 1},
                      {QStringLiteral("alarms"), list}}}};
}

// The description matters for the alarm text: a rebuild uses it for a tag the project has no alarm
// for, and without one it falls back to the member name, as with "N" for ALARMS.N.
Dict tag(const char* name, const char* type = "BOOL", const char* description = "")
{
    return Dict{{QStringLiteral("name"), QString::fromUtf8(name)},
                {QStringLiteral("data_type"), QString::fromUtf8(type)},
                {QStringLiteral("description"), QString::fromUtf8(description)}};
}

// Builds a screen with ID 1 and one alarm banner, a row per tag. The x field gives the widget
// something besides its alarms, so a conflict on its position can be told from one on its rows.
Dict banner_screen(std::initializer_list<const char*> tags)
{
    List rows;
    for (const char* t : tags)
        rows.append(Dict{{QStringLiteral("tag"), QString::fromUtf8(t)},
                         {QStringLiteral("condition"), QStringLiteral("1")},
                         {QStringLiteral("message"), QString::fromUtf8(t)},
                         {QStringLiteral("priority"), QStringLiteral("Med")},
                         {QStringLiteral("group"), QString()}});
    return Dict{{QStringLiteral("screen_id"), 1},
                {QStringLiteral("name"), QStringLiteral("Alarms")},
                {QStringLiteral("canvas"),
                 Dict{{QStringLiteral("widgets"),
                       List{Dict{{QStringLiteral("type"), QStringLiteral("AlarmBannerWidget")}, {QStringLiteral("x"), 0.0},
                                 {QStringLiteral("alarms"), rows}}}}}}};
}

// The project of an alarm test; a Main comes first.
Dict project(List routines, List tags, List screens = List())
{
    // ID 1 is taken by this Main, so the alarm routines passed in must use other IDs. With Main in
    // front, an alarm routine is never at index 0.
    routines.insert(0, Dict{{QStringLiteral("routine_id"), 1},
                            {QStringLiteral("name"), QStringLiteral("Main")},
                            {QStringLiteral("is_main"), true},
                            {QStringLiteral("enabled"), true},
                            {QStringLiteral("source"), QStringLiteral("CALL Auto_Alarms;\n")},
                            {QStringLiteral("var_bindings"), Dict()}});
    return Dict{{QStringLiteral("tags"), tags}, {QStringLiteral("logic_routines"), routines}, {QStringLiteral("screens"), screens}};
}

// Flattens the list of Auto_Alarms to "id tag message" lines, so one comparison covers numbering,
// order and texts. Without such a routine the result is empty.
QStringList numbered(const Dict& p)
{
    QStringList out;
    for (const Value& r : list_of(Value(p), u"logic_routines")) {
        if (str(r, u"name") != u"Auto_Alarms")
            continue;
        // The tag comes from the first condition. Both texts go into one arg call, which replaces
        // them in a single pass, so a percent sign followed by a digit in a tag name cannot be
        // taken for a place marker.
        for (const Value& a : list_of(Value(dict_of(r, u"auto_alarm_source")), u"alarms"))
            out.append(QStringLiteral("%1 %2 %3").arg(integer(a, u"id")).arg(str(list_of(a, u"conditions")[0], u"value"),
                                                                               str(a, u"message")));
    }
    return out;
}

// The banner's key as it appears in a conflict path. The tests put it between the key of a screen
// or dialog and the name of a field.
const QString BANNER = QStringLiteral(".canvas.widgets[('AlarmBannerWidget', None, None, None)]");

TEST(RegenerateAlarmLists, BriefAndUserAlarmsAreNumberedAfterTheProjectsAndTheirConflictsGo)
{
    // ALARMS.D is the user's own tag, which has no alarm in either list yet. The rebuild must give
    // it one as well as the brief's ALARMS.C.
    const List project_tags{tag("ALARMS.A"), tag("ALARMS.B"), tag("ALARMS.D", "BOOL", "User D"), tag("Active_Alarm_ID", "DINT")};
    const Dict theirs = project(List{alarm_routine_record({{1, "ALARMS.A", "Project A"}, {2, "ALARMS.B", "Project B"}})},
                                project_tags, List{banner_screen({"ALARMS.A", "ALARMS.B"})});
    // This is the state after the merge, with the brief's texts in the list. As routine 6 is in
    // conflict, the project's alarms are expected back for A and B, with their numbers and texts.
    Dict merged = project(List{alarm_routine_record({{1, "ALARMS.A", "Brief A"}, {2, "ALARMS.B", "Brief B"},
                                                     {3, "ALARMS.C", "Brief C"}})},
                          List{tag("ALARMS.A"), tag("ALARMS.B"), tag("ALARMS.C", "BOOL", "New C"),
                               tag("ALARMS.D", "BOOL", "User D"), tag("Active_Alarm_ID", "DINT")},
                          List{banner_screen({"ALARMS.A", "ALARMS.B"})});
    merged.set(QStringLiteral("dialogs"), List());
    // A second handle on the same object, not a copy. merged is passed by reference, so the
    // function could replace it; this handle lets the test check that it was edited in place.
    const Dict same = merged;
    const QStringList keys = merged.keys();
    // Routine 60 guards against matching on the beginning of an ID: its path starts with the same
    // characters as that of routine 6 up to the bracket.
    QStringList conflicts{QStringLiteral(".logic_routines[(6,)].source"),
                          QStringLiteral(".logic_routines[(60,)].source"),
                          QStringLiteral(".logic_routines[(6,)]"),
                          QStringLiteral(".screens[(1,)]") + BANNER + QStringLiteral(".alarms"),
                          QStringLiteral(".screens[(1,)]") + BANNER + QStringLiteral(".x"),
                          QStringLiteral(".dialogs[(1,)]") + BANNER + QStringLiteral(".alarms"),
                          QStringLiteral(".tags[('ALARMS.C',)]")};
    UpdatePlan plan(QStringLiteral("/p.hmi"), QStringLiteral("/b"), 1, 2);
    regenerate_alarm_lists(merged, theirs, conflicts, plan);
    EXPECT_TRUE(plan.warnings.isEmpty()) << plan.warnings.join(u'\n').toStdString();
    // C and D take 3 and 4 in the order of the merged tags. C reads "New C", the tag's
    // description, and not the brief's "Brief C", because the rebuild starts from the project's
    // list.
    EXPECT_EQ(numbered(merged), (QStringList{"1 ALARMS.A Project A", "2 ALARMS.B Project B", "3 ALARMS.C New C",
                                             "4 ALARMS.D User D"}));
    // The banner had two rows on both sides, so four rows show that it was refilled from the new
    // list along with the routine.
    const List rows = list_of(list_of(Value(dict_of(list_of(Value(merged), u"screens")[0], u"canvas")), u"widgets")[0], u"alarms");
    EXPECT_EQ(rows.size(), 4);
    EXPECT_TRUE(merged.same_object(same));
    EXPECT_EQ(merged.keys(), keys);
    // Only what the rebuild settled goes: not routine 60, the banner's
    // geometry, a popup dialog's banner or the tag itself.
    EXPECT_EQ(conflicts, (QStringList{QStringLiteral(".logic_routines[(60,)].source"),
                                      QStringLiteral(".screens[(1,)]") + BANNER + QStringLiteral(".x"),
                                      QStringLiteral(".dialogs[(1,)]") + BANNER + QStringLiteral(".alarms"),
                                      QStringLiteral(".tags[('ALARMS.C',)]")}));
}

// The blocks share the tags and the routine below. Merged documents therefore use deep copies of
// them, or records of their own, so that a rebuild in one block cannot change the input of the
// next.
TEST(RegenerateAlarmLists, Cases)
{
    const List tags{tag("ALARMS.A"), tag("Active_Alarm_ID", "DINT")};
    // Tank.High lies outside ALARMS and is not in the tag list, so a rebuild would drop it. Its
    // survival or loss shows whether a rebuild took place.
    const Dict routine = alarm_routine_record({{1, "ALARMS.A", "Project A"}, {2, "Tank.High", "Tank high"}});
    {
        SCOPED_TRACE("nothing to settle: the brief's texts and the user's alarms on other tags stay");
        const Dict theirs = project(List{routine}, tags);
        Dict merged = project(List{alarm_routine_record({{1, "ALARMS.A", "Brief A"}, {2, "Tank.High", "Tank high"}})},
                              tags.deep_copy());
        const QByteArray before = json_dump_compact(merged);
        // A conflict on a tag's description does not concern the alarm list, and ALARMS.A already
        // has its alarm, so there is no reason to rebuild. The byte comparison proves that "Brief
        // A" and Tank.High remain.
        QStringList conflicts{QStringLiteral(".tags[('ALARMS.A',)].description")};
        UpdatePlan plan(QString(), QString(), 1, 2);
        regenerate_alarm_lists(merged, theirs, conflicts, plan);
        EXPECT_EQ(json_dump_compact(merged), before);
        EXPECT_EQ(conflicts.size(), 1);
        EXPECT_TRUE(plan.warnings.isEmpty());
    }
    {
        SCOPED_TRACE("a rebuild names the alarms it drops");
        const Dict theirs = project(List{routine}, tags);
        // ALARMS.N has no alarm yet, which is enough to start a rebuild even with an empty
        // conflict list.
        Dict merged = project(List{routine.deep_copy()}, List{tag("ALARMS.A"), tag("ALARMS.N"), tag("Active_Alarm_ID", "DINT")});
        QStringList conflicts;
        UpdatePlan plan(QString(), QString(), 1, 2);
        regenerate_alarm_lists(merged, theirs, conflicts, plan);
        // Tank.High is dropped, so its number 2 becomes free and goes to ALARMS.N. The warning
        // still names the lost alarm by its old number and text.
        EXPECT_EQ(numbered(merged), (QStringList{"1 ALARMS.A Project A", "2 ALARMS.N N"}));
        EXPECT_EQ(plan.warnings, QStringList{QStringLiteral(
                                     "Alarm list regenerated without the alarms whose tags are gone: 2 \"Tank high\".")});
    }
    {
        SCOPED_TRACE("DINT alarm tags only: one warning, nothing else");
        const Dict theirs = project(List{routine}, List{tag("ALARMS.X", "DINT")});
        // The new tag ALARMS.Y and the conflict on routine 6 both call for a rebuild, but it needs
        // BOOL tags. As nothing was rebuilt, the conflict must stay open.
        Dict merged = project(List{routine.deep_copy()}, List{tag("ALARMS.X", "DINT"), tag("ALARMS.Y", "DINT")});
        const QByteArray before = json_dump_compact(merged);
        QStringList conflicts{QStringLiteral(".logic_routines[(6,)].source")};
        UpdatePlan plan(QString(), QString(), 1, 2);
        regenerate_alarm_lists(merged, theirs, conflicts, plan);
        EXPECT_EQ(plan.warnings,
                  QStringList{QStringLiteral("Alarm list not regenerated: There are no ALARMS.* BOOL tags.")});
        EXPECT_EQ(json_dump_compact(merged), before);
        EXPECT_EQ(conflicts.size(), 1);
    }
    {
        SCOPED_TRACE("no alarm routine, or no alarm tag: unchanged");
        // The first project has an alarm tag but no alarm routine, the second the reverse. Either
        // gap stops the rebuild, and the banner conflict stays because nothing settled it.
        for (const Dict& merged_in : {project(List{}, List{tag("ALARMS.A")}), project(List{routine}, List{tag("X")})}) {
            Dict merged = merged_in.deep_copy();
            const QByteArray before = json_dump_compact(merged);
            QStringList conflicts{QStringLiteral(".screens[(1,)]") + BANNER + QStringLiteral(".alarms")};
            UpdatePlan plan(QString(), QString(), 1, 2);
            regenerate_alarm_lists(merged, project(List{}, List{}), conflicts, plan);
            EXPECT_EQ(json_dump_compact(merged), before);
            EXPECT_EQ(conflicts.size(), 1);
        }
    }
    {
        SCOPED_TRACE("the routine named Auto_Alarms is seeded and rebuilt; another alarm routine keeps its conflicts");
        // The other alarm routine is placed first, so picking the first routine with an alarm list
        // would rebuild the wrong one. The choice has to go by the name.
        const Dict other = alarm_routine_record({{1, "ALARMS.A", "Other"}}, 5, "Other_Alarms");
        const Dict theirs = project(List{other, routine}, tags);
        Dict merged = project(List{other.deep_copy(), alarm_routine_record({{1, "ALARMS.A", "Brief A"}})}, tags.deep_copy());
        QStringList conflicts{QStringLiteral(".logic_routines[(5,)].source"), QStringLiteral(".logic_routines[(6,)].source")};
        UpdatePlan plan(QString(), QString(), 1, 2);
        regenerate_alarm_lists(merged, theirs, conflicts, plan);
        EXPECT_EQ(numbered(merged), QStringList{"1 ALARMS.A Project A"});
        EXPECT_EQ(conflicts, QStringList{QStringLiteral(".logic_routines[(5,)].source")});
    }
    {
        SCOPED_TRACE("the brief adds an alarm and changes a text, no conflict: both of the brief's texts stay");
        const Dict theirs = project(List{alarm_routine_record({{1, "ALARMS.A", "Project A"}})}, tags);
        // The tag of C is described as "Tag C" and the project's text for A is "Project A". A
        // needless rebuild would bring in both, so the two brief texts in the result show that
        // none happened.
        Dict merged = project(List{alarm_routine_record({{1, "ALARMS.A", "Brief A"}, {2, "ALARMS.C", "Brief C"}})},
                              List{tag("ALARMS.A"), tag("ALARMS.C", "BOOL", "Tag C"), tag("Active_Alarm_ID", "DINT")});
        QStringList conflicts;
        UpdatePlan plan(QString(), QString(), 1, 2);
        regenerate_alarm_lists(merged, theirs, conflicts, plan);
        EXPECT_EQ(numbered(merged), (QStringList{"1 ALARMS.A Brief A", "2 ALARMS.C Brief C"}));
        EXPECT_TRUE(plan.warnings.isEmpty()) << plan.warnings.join(u'\n').toStdString();
    }
    {
        SCOPED_TRACE("an alarm routine with another name: one warning, nothing else");
        const Dict other = alarm_routine_record({{1, "ALARMS.A", "Other"}}, 5, "Other_Alarms");
        const Dict theirs = project(List{other}, tags);
        // Both ALARMS.N and the conflict on routine 5 ask for a rebuild, so the routine's name is
        // what holds it back here.
        Dict merged = project(List{other.deep_copy()}, List{tag("ALARMS.A"), tag("ALARMS.N"), tag("Active_Alarm_ID", "DINT")});
        const QByteArray before = json_dump_compact(merged);
        QStringList conflicts{QStringLiteral(".logic_routines[(5,)].source")};
        UpdatePlan plan(QString(), QString(), 1, 2);
        regenerate_alarm_lists(merged, theirs, conflicts, plan);
        EXPECT_EQ(plan.warnings, QStringList{QStringLiteral(
                                     "Alarm list not regenerated: the alarm routine Other_Alarms is not named Auto_Alarms.")});
        EXPECT_EQ(json_dump_compact(merged), before);
        EXPECT_EQ(conflicts.size(), 1);
    }
    {
        SCOPED_TRACE("a banner's key ends after its quoted texts, whatever a label holds");
        const Dict only_a = alarm_routine_record({{1, "ALARMS.A", "Project A"}});
        const Dict theirs = project(List{only_a}, tags, List{banner_screen({"ALARMS.A"})});
        // The routine, the tags and the banner rows agree on both sides, so the conflict on the
        // banner's rows is the one thing left to settle.
        Dict merged = project(List{only_a.deep_copy()}, tags.deep_copy(), List{banner_screen({"ALARMS.A"})});
        // The label holds a bracket pair like the one that ends a key, and escaped quotes. Ending
        // the key at the first such pair would miss the alarms field behind it, and the settled
        // conflict would stay.
        const QString rows = QStringLiteral(".screens[(1,)].canvas.widgets[('AlarmBannerWidget', 'Zone)] \\'1\\'', None, None)].alarms");
        // Here the quoted text itself contains ".alarms" after a bracket pair, while the field in
        // conflict is the width. A plain text search would wrongly drop this entry. The double
        // quotes also check that both kinds of quoting are read.
        const QString size = QStringLiteral(".screens[(1,)].canvas.widgets[('AlarmBannerWidget', \"x)].alarms.y\", None, None)].width");
        QStringList conflicts{rows, size};
        UpdatePlan plan(QString(), QString(), 1, 2);
        regenerate_alarm_lists(merged, theirs, conflicts, plan);
        EXPECT_EQ(conflicts, QStringList{size});
    }
}

}  // namespace
}  // namespace hmi::brief::test

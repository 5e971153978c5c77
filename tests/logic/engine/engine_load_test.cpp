// LogicEngine::load: what compiles, what each problem costs, and the texts
// and keys it reports them with.
#include "engine_fixture.h"

#include <gtest/gtest.h>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::named_source;
using test::routine;
using test::TagStore;
using test::var;

// Dict keeps its keys in insertion order, so comparing them with a list pins the order in which
// problems were recorded as well as their names.
QStringList keys_of(const Dict& d)
{
    return d.keys();
}

// An empty project counts as loaded, unlike an engine after stop(). No message about a missing
// Main appears, and the exact 0.0 shows that the tick recorded no scan time.
TEST(EngineLoad, NothingToLoadIsACleanCompileThatRunsNothing)
{
    LogicEngine e;
    EXPECT_EQ(e.load(List(), List()), QStringList{});
    EXPECT_TRUE(e.is_loaded());
    EXPECT_TRUE(e.snapshot().empty());
    EXPECT_FALSE(e.has_startup());
    EXPECT_FALSE(e.has_shutdown());
    TagStore tags;
    e.tick(tags);
    EXPECT_EQ(e.last_scan_ms(), 0.0);
    EXPECT_TRUE(e.last_errors().empty());
}

// One engine takes four projects in turn. Each load replaces the one before, so a block's
// expectations depend only on its own load.
TEST(EngineLoad, MainAndSystemRoutines)
{
    LogicEngine e;
    // Only the system routines: no word about Main.
    EXPECT_EQ(e.load(List{routine(u"STARTUP"_s, u"VAR s : INT; END_VAR s := 1;"_s, true, {}, u"startup"_s),
                          routine(u"SHUTDOWN"_s, u""_s, false, {}, u"shutdown"_s)},
                     List()),
              QStringList{});
    EXPECT_TRUE(e.has_startup());
    EXPECT_TRUE(e.has_shutdown());
    // An ordinary routine, none marked Main.
    EXPECT_EQ(e.load(List{routine(u"A"_s, u""_s)}, List()),
              QStringList{u"No routine is marked as Main -- Logic Engine will not run."_s});
    // The only Main disabled, another failing to parse.
    Value disabled = routine(u"M"_s, u"x := 1;"_s, true);
    // routine() marks every record enabled, so the flag is changed in the finished record.
    disabled.as_dict().set(u"enabled"_s, Value(false));
    // B is marked Main but does not parse, and M is disabled, so neither counts as Main: the parse
    // problem comes first, then the missing Main. A disabled routine gets no message of its own.
    EXPECT_EQ(e.load(List{disabled, routine(u"A"_s, u""_s), routine(u"B"_s, u"x := ;"_s, true)}, List()),
              (QStringList{u"'B': Unexpected ';' (line 1)"_s,
                           u"No routine is marked as Main -- Logic Engine will not run."_s}));
    // Only B has a key here. The message about Main is returned by load but not stored under any
    // key.
    EXPECT_EQ(keys_of(e.last_errors()), QStringList{u"B"_s});
    // Two Mains: the last one runs.
    EXPECT_EQ(e.load(List{routine(u"M1"_s, u"VAR n : INT; END_VAR n := 1;"_s, true),
                          routine(u"M2"_s, u"VAR n : INT; END_VAR n := 2;"_s, true)},
                     List()),
              QStringList{u"More than one routine is marked as Main -- using the last one found."_s});
    TagStore tags;
    // Both routines declare the same n, and variables are shared across routines, so 2 is M2's
    // store; M1 run alone would have left 1.
    e.tick(tags);
    EXPECT_EQ(var(e, u"n"_s), u"2"_s);
}

TEST(EngineLoad, TheFirstDeclarationDecidesAndConflictsCostOnlyThemselves)
{
    LogicEngine e;
    // Variables share one namespace across routines, in routine order. B's X has the same type as
    // A's, so it is no conflict and its 7 is ignored. Arr has ten elements in both, but bounds
    // 1..10 and 0..9 make different types, as do Motor and MOTOR despite equal members. Within B
    // the VAR_INPUT Y is taken before the VAR one, so the REAL is refused.
    const QStringList problems = e.load(
        List{routine(u"A"_s, u"VAR_OUTPUT X : INT := 5; END_VAR VAR Arr : ARRAY[1..10] OF INT; M : Motor; END_VAR"_s),
             routine(u"B"_s,
                     u"VAR X : INT := 7; Arr : ARRAY[0..9] OF INT; M : MOTOR; END_VAR\n"
                     u"VAR Y : REAL; X2 : REAL := 1.5; END_VAR VAR_INPUT Y : INT; END_VAR"_s,
                     true),
             routine(u"C"_s, u"VAR X : REAL; END_VAR"_s)},
        List{named_source(u"Motor"_s, u"TYPE Motor : STRUCT on : BOOL; END_STRUCT END_TYPE"_s),
             named_source(u"MOTOR"_s, u"TYPE MOTOR : STRUCT on : BOOL; END_STRUCT END_TYPE"_s)});
    EXPECT_EQ(problems, (QStringList{u"'B': variable 'Arr' redeclared with a different type"_s,
                                     u"'B': variable 'M' redeclared with a different type"_s,
                                     u"'B': variable 'Y' redeclared with a different type"_s,
                                     u"'C': variable 'X' redeclared with a different type"_s}));
    // Keyed by routine: a second conflict in B replaces the first.
    EXPECT_EQ(e.last_errors().get(u"B"_s).as_string(), u"'B': variable 'Y' redeclared with a different type"_s);
    // No tick has run, so these are starting values as load left them.
    EXPECT_EQ(var(e, u"X"_s), u"5"_s);
    EXPECT_EQ(var(e, u"Y"_s), u"0"_s) << "VAR_INPUT Y of B comes first in B's order";
    EXPECT_EQ(var(e, u"X2"_s), u"1.5"_s) << "B still compiles";
}

TEST(EngineLoad, TypesAndBlocksAreCheckedAndCycleFree)
{
    LogicEngine e;
    // Block names are case-sensitive: TON collides with the built-in, Ton does not, and likewise
    // only lower-case update is reserved. Messages use the name declared in the source, not the
    // record's "t" or "p"; the placeholder appears where the record has no name and the source
    // does not parse.
    const List fbs{
        named_source(u"t"_s, u"FUNCTION_BLOCK TON VAR_INPUT a : INT; END_VAR END_FUNCTION_BLOCK"_s),
        named_source(u"t2"_s, u"FUNCTION_BLOCK Ton VAR_INPUT Update : INT; END_VAR END_FUNCTION_BLOCK"_s),
        named_source(u"p"_s, u"FUNCTION_BLOCK Pump VAR_OUTPUT update : BOOL; END_VAR VAR update : INT; END_VAR END_FUNCTION_BLOCK"_s),
        named_source(u"m"_s, u"FUNCTION_BLOCK Motor END_FUNCTION_BLOCK"_s),
        named_source(QString(), u"FUNCTION_BLOCK"_s),
    };
    const List udts{named_source(u"Motor"_s, u"TYPE Motor : STRUCT on : BOOL; END_STRUCT END_TYPE"_s),
                    named_source(QString(), u"TYPE Broken : STRUCT on : BOOL END_STRUCT END_TYPE"_s)};
    const QStringList problems =
        e.load(List{routine(u"Main"_s, u"VAR a : Ton; b : Broken; END_VAR a(Update := 1);"_s, true)}, udts, fbs);
    // Data types are reported first, then blocks, then variables. Broken did not parse, so b has
    // no type to use; that message names the variable and no routine.
    EXPECT_EQ(problems,
              (QStringList{u"UDT '(unnamed UDT)': Unexpected 'END_STRUCT'; expected ';' (line 1)"_s,
                           u"Function Block 'TON': collides with a built-in function block name"_s,
                           u"Function Block 'Pump': 'update' is a reserved member name"_s,
                           u"Function Block 'Motor': collides with a Data Type name"_s,
                           u"Function Block '(unnamed Function Block)': Unexpected end of input; expected name (line 1)"_s,
                           u"variable 'b': Unknown type 'Broken'"_s}));
    EXPECT_EQ(keys_of(e.last_errors()),
              (QStringList{u"(unnamed UDT)"_s, u"TON"_s, u"Pump"_s, u"Motor"_s, u"(unnamed Function Block)"_s, u"b"_s}));
    TagStore tags;
    e.tick(tags);
    // get() gives an empty Value for an absent key, so equality with Value() means the scan had no
    // fault.
    EXPECT_EQ(e.last_errors().get(u"_runtime"_s), Value()) << "a user block Ton runs";

    // Blocks that contain each other: no user block at all is available.
    const List cyclic{
        named_source(u"A"_s, u"FUNCTION_BLOCK A VAR x : B; END_VAR END_FUNCTION_BLOCK"_s),
        named_source(u"B"_s, u"FUNCTION_BLOCK B VAR y : ARRAY[0..1] OF A; END_VAR END_FUNCTION_BLOCK"_s),
        named_source(u"C"_s, u"FUNCTION_BLOCK C END_FUNCTION_BLOCK"_s),
    };
    // B reaches A through an array's element type, which counts as containing it. The printed path
    // ends with the block it started from.
    EXPECT_EQ(e.load(List{routine(u"Main"_s, u"VAR c : C; END_VAR"_s, true)}, List(), cyclic),
              (QStringList{u"Function Blocks have a circular dependency: A -> B -> A"_s,
                           u"variable 'c': Unknown type 'C'"_s}));
    EXPECT_FALSE(e.last_errors().contains(u"A"_s));
    EXPECT_EQ(e.load(List(), List(),
                     List{named_source(u"S"_s, u"FUNCTION_BLOCK S VAR me : ARRAY[1..2] OF S; END_VAR END_FUNCTION_BLOCK"_s)}),
              QStringList{u"Function Blocks have a circular dependency: S -> S"_s});
}

TEST(EngineLoad, BindingsAreCheckedAgainstEveryRoutinesDeclarations)
{
    LogicEngine e;
    // A path may name a variable declared in another routine: Main binds Speed and Level, which
    // only A declares. A is never called, yet its declarations count.
    const QStringList problems = e.load(
        List{routine(u"A"_s, u"VAR_INPUT Speed : INT; END_VAR VAR_IN_OUT Level : REAL; END_VAR VAR tmp : INT; END_VAR"_s,
                     false, {{u"Speed"_s, u"T_Speed"_s}, {u"tmp"_s, u"T_tmp"_s}, {u"Nope"_s, u""_s}}),
             routine(u"Main"_s, u"VAR_OUTPUT Out : INT; END_VAR Out := Speed * 2;"_s, true,
                     {{u"Speed"_s, u"T_Speed2"_s}, {u"Level"_s, u"T_Level"_s}, {u"Out"_s, u"T_Out"_s},
                      {u"Missing"_s, u"T_M"_s}})},
        List());
    EXPECT_EQ(problems,
              (QStringList{u"'A': binding 'tmp' -> 'T_tmp': 'tmp' is a local VAR, not VAR_INPUT/VAR_OUTPUT/VAR_IN_OUT"_s,
                           u"'Main': binding 'Missing' -> 'T_M': 'Missing' is not a declared variable"_s}));
    // Binding problems are keyed by routine and path, so several in one routine do not replace
    // each other.
    EXPECT_EQ(keys_of(e.last_errors()), (QStringList{u"A:tmp"_s, u"Main:Missing"_s}));
    // The later binding of Speed replaces the tag; Level is read and written.
    EXPECT_EQ(e.bound_tags(), (QStringList{u"T_Level"_s, u"T_Out"_s, u"T_Speed2"_s}));
    TagStore tags;
    tags.values.insert(u"T_Speed2"_s, Value(21));
    tags.values.insert(u"T_Level"_s, Value(2.5));
    // Speed reads 21 from T_Speed2, giving Out = 42. T_Speed has no value, so a binding still on
    // it would have left Speed at 0 and written T_Out=0.
    e.tick(tags);
    EXPECT_EQ(tags.take_writes(), QStringList{u"T_Out=42"_s}) << "Level came in unchanged and is not written";
}

TEST(EngineLoad, EveryLoadStartsAfresh)
{
    LogicEngine e;
    TagStore tags;
    e.load(List{routine(u"Main"_s, u"VAR n : INT; END_VAR n := n + 1;"_s, true)}, List());
    e.tick(tags);
    e.tick(tags);
    EXPECT_EQ(var(e, u"n"_s), u"2"_s);
    // The same source is loaded again on purpose: n falls from 2 to 0, so values do not survive
    // even when the declarations are identical.
    EXPECT_EQ(e.load(List{routine(u"Main"_s, u"VAR n : INT; END_VAR n := n + 1;"_s, true)}, List()), QStringList{});
    EXPECT_EQ(var(e, u"n"_s), u"0"_s);
    EXPECT_EQ(e.last_scan_ms(), 0.0);
    e.stop();
    EXPECT_FALSE(e.is_loaded());
    EXPECT_TRUE(e.snapshot().empty());
    EXPECT_TRUE(e.bound_tags().isEmpty());
    // After stop() both tick and run_startup can still be called; they do nothing and report no
    // fault.
    e.tick(tags);
    EXPECT_EQ(tags.reads, 0);
    EXPECT_EQ(e.run_startup(tags), QStringList{});
}

TEST(EngineLoad, AnUnnamedRoutineIsLabelledByItsId)
{
    LogicEngine e;
    Value r = routine(QString(), u"x := ;"_s);
    // The key is removed, not left blank, so the label has to come from routine_id: 12 becomes
    // routine_12.
    r.as_dict().remove(u"name");
    r.as_dict().set(u"routine_id"_s, Value(12));
    // The only routine fails to parse, and no message about a missing Main follows. In
    // MainAndSystemRoutines that message does appear, where routine A compiled.
    EXPECT_EQ(e.load(List{r}, List()), QStringList{u"'routine_12': Unexpected ';' (line 1)"_s});
}

}  // namespace
}  // namespace hmi::logic

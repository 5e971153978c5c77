// The interpreter as the engine drives it: scans over state, the library's
// clock, the CALL hook, limits, and sources nested deep or long.
#include "st_program.h"

#include "core/clock.h"
#include "logic/st/parser.h"
#include "logic/stdlib/standard_library.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::StProgram;

TEST(StInterpreter, TimerFollowsTheLibraryClock)
{
    Library lib;
    stdlib::register_standard_library(lib);
    auto clock = std::make_shared<ManualClock>();
    lib.set_clock(clock);
    StProgram p(lib);
    p.routine(u"Main"_s,
              u"VAR Start : BOOL; T : TON; Done : BOOL; Elapsed : TIME; END_VAR\n"
              u"T(IN := Start, PT := T#1s);\nDone := T.Q;\nElapsed := T.ET;\n"_s);
    p.interpreter().scope().set(u"Start"_s, StValue::from_bool(true));
    EXPECT_EQ(p.scan(), QStringList{});
    EXPECT_EQ(p.value(u"Done"_s), u"False"_s);
    clock->advance(std::chrono::milliseconds(400));
    p.scan();
    EXPECT_EQ(p.value(u"Elapsed"_s), u"400"_s);
    clock->advance(std::chrono::milliseconds(600));
    p.scan();
    EXPECT_EQ(p.value(u"Done"_s), u"True"_s);
    EXPECT_EQ(p.value(u"Elapsed"_s), u"1000"_s);
    clock->advance(std::chrono::seconds(5));
    p.scan();
    EXPECT_EQ(p.value(u"Elapsed"_s), u"1000"_s);
    p.interpreter().scope().set(u"Start"_s, StValue::from_bool(false));
    p.scan();
    EXPECT_EQ(p.value(u"Done"_s), u"False"_s);
    EXPECT_EQ(p.value(u"Elapsed"_s), u"0"_s);
}

FnStatus throwing(std::span<const StValue>, StValue&, QString&)
{
    throw std::runtime_error("library failure");
}

FnStatus faulting(std::span<const StValue>, StValue&, QString& message)
{
    message = u"complete fault text"_s;
    return FnStatus::Fault;
}

TEST(StInterpreter, LibraryFunctionsAreResolvedOnceAndReplaceable)
{
    Library lib;
    stdlib::register_standard_library(lib);
    lib.set_function(u"BOOM"_s, throwing);
    lib.set_function(u"CHECK"_s, faulting);
    StProgram p(lib);
    p.routine(u"Main"_s, u"VAR a, b : INT; END_VAR\na := Check();\nb := boom();\n"_s);
    // A C++ exception from the library still ends in a fault list, never a throw.
    EXPECT_EQ(p.scan(), (QStringList{u"[Main] line 2: complete fault text"_s, u"library failure"_s}));
    // Replacing an entry reaches code compiled before.
    lib.set_function(u"BOOM"_s, [](std::span<const StValue>, StValue& r, QString&) {
        r = StValue::from_int(7);
        return FnStatus::Ok;
    });
    EXPECT_EQ(p.scan(), (QStringList{u"[Main] line 2: complete fault text"_s}));
    EXPECT_EQ(p.value(u"b"_s), u"7"_s);
}

TEST(StInterpreter, StateCarriesOverScansAndFaultsDoNot)
{
    StProgram p;
    p.routine(u"Main"_s,
              u"VAR n : INT; END_VAR\nn := n + 1;\nIF n = 2 THEN n := n / 0; END_IF;\n"_s);
    EXPECT_EQ(p.scan(), QStringList{});
    EXPECT_EQ(p.scan(), QStringList{u"[Main] line 3: Division by zero"_s});
    EXPECT_EQ(p.scan(), QStringList{});
    EXPECT_EQ(p.value(u"n"_s), u"3"_s);
    // Without a routine name the top level has no prefix; a CALLed routine has one.
    p.routine(u"Sub"_s, u"n := 1 / 0;\n"_s);
    Interpreter& in = p.interpreter();
    const Routine top = in.compile(parse_routine(u"n := Nope;\nCALL Sub;\nn := Nope;\n"_s).body);
    EXPECT_EQ(in.execute_routine(top),
              (QStringList{u"line 1: Unknown variable 'Nope'"_s, u"[Sub] line 1: Division by zero"_s,
                           u"line 3: Unknown variable 'Nope'"_s}));
}

TEST(StInterpreter, ConstantFaultsAreNotFoldedAway)
{
    StProgram p;
    p.routine(u"Main"_s, u"VAR x : REAL; y : INT; END_VAR\nx := 1 / 0;\ny := y + 2 * 3;\n"_s);
    for (int scan = 0; scan < 2; ++scan)
        EXPECT_EQ(p.scan(), QStringList{u"[Main] line 2: Division by zero"_s});
    EXPECT_EQ(p.value(u"y"_s), u"12"_s);
}

TEST(StInterpreter, ForCounterJoinsTheVariablesInOrder)
{
    StProgram p;
    p.routine(u"Main"_s, u"VAR b, a : INT; END_VAR\nFOR i := 1 TO 2 DO a := i; END_FOR;\n"_s);
    EXPECT_EQ(p.scan(), QStringList{});
    QStringList names;
    for (const auto& [name, value] : p.interpreter().scope().entries())
        names << name;
    EXPECT_EQ(names, (QStringList{u"b"_s, u"a"_s, u"i"_s}));
}

// The engine asks which variables a run stored into: every kind of store
// counts once it has succeeded, a store that faults does not, and a block's
// own variable of the same name is another variable.
TEST(StInterpreter, StoresIntoRecordedVariablesAreReported)
{
    StProgram p;
    p.interpreter().record_stores_to({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"arr"_s, u"x"_s});
    p.block(u"FUNCTION_BLOCK Fb VAR_INPUT go : BOOL; END_VAR VAR x : INT; END_VAR x := 1; END_FUNCTION_BLOCK"_s);
    p.routine(u"Main"_s,
              u"VAR a : INT; b : INT; c : REAL; d : INT; e : INT; f : INT; g : INT; arr : ARRAY[1..3] OF INT;\n"
              u"  k : INT; x : INT; inst : Fb; go : BOOL; END_VAR\n"
              u"IF go THEN a := 0; b := b + 1; c := c - 0.5; FOR d := 1 TO 2 DO k := d; END_FOR;\n"
              u"  arr[k] := arr[k] + 1; e := 1 / 0; inst(go := TRUE); CALL Sub; END_IF;\n"_s);
    p.routine(u"Sub"_s, u"f := 2;"_s);
    Interpreter& in = p.interpreter();
    const auto stored = [&] {
        QStringList names;
        for (const QString& n : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"arr"_s, u"k"_s, u"x"_s}) {
            if (in.stored(in.scope().find_slot(n)))
                names << n;
        }
        return names;
    };
    in.clear_stores();
    p.scan();
    EXPECT_EQ(stored(), QStringList{});
    in.scope().set(u"go"_s, StValue::from_bool(true));
    p.scan();
    EXPECT_EQ(stored(), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"f"_s, u"arr"_s}));
    in.clear_stores();
    EXPECT_EQ(stored(), QStringList{});
}

TEST(StInterpreter, HookRunsBeforeEveryCall)
{
    StProgram p;
    p.routine(u"Sub"_s, u"VAR m : INT; END_VAR\nm := m + 1;\n"_s);
    p.routine(u"Main"_s, u"VAR a : INT; END_VAR\nCALL Sub;\nCALL Sub;\na := 1;\n"_s);
    int calls = 0;
    p.interpreter().set_before_call([&] { ++calls; });
    EXPECT_EQ(p.scan(), QStringList{});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(p.value(u"m"_s), u"2"_s);

    // A failing hook faults the CALL; the routine does not run.
    p.interpreter().set_before_call([&] {
        if (++calls == 4)
            throw ScanFault(u"out of step"_s);
        throw std::runtime_error("hook failed");
    });
    EXPECT_EQ(p.scan(), (QStringList{u"[Main] line 2: hook failed"_s, u"[Main] line 3: out of step"_s}));
    EXPECT_EQ(p.value(u"m"_s), u"2"_s);
    EXPECT_EQ(p.value(u"a"_s), u"1"_s);
    p.interpreter().set_before_call({});
    p.scan();
    EXPECT_EQ(p.value(u"m"_s), u"4"_s);
}

TEST(StInterpreter, IterationBudgetStopsNestedLoops)
{
    StProgram p;
    p.routine(u"Main"_s,
              u"VAR i, j, n, after : INT; END_VAR\n"
              u"FOR i := 1 TO 100000 DO\n"
              u"  FOR j := 1 TO 100000 DO n := n + 1; END_FOR;\n"
              u"END_FOR;\n"
              u"after := 1;\n"_s);
    p.interpreter().set_iteration_budget(250000);
    EXPECT_EQ(p.scan(),
              QStringList{u"[Main] line 3: Run stopped after 250000 loop iterations (possible runaway)"_s});
    EXPECT_EQ(p.value(u"n"_s), u"249999"_s);
    EXPECT_EQ(p.value(u"after"_s), u"0"_s);
    // Each run has the whole budget again.
    p.interpreter().scope().set(u"n"_s, StValue::from_int(0));
    p.scan();
    EXPECT_EQ(p.value(u"n"_s), u"249999"_s);
}

TEST(StInterpreter, DeepAndLongSourcesRunWithoutDeepRecursion)
{
    // As deep as the parser takes, in statements and in parentheses.
    QString deep = u"VAR n : INT; END_VAR\n"_s;
    constexpr int kDepth = 95;
    for (int i = 0; i < kDepth; ++i)
        deep += u"IF TRUE THEN "_s;
    deep += u"n := "_s + QString(kDepth, u'(') + u"1"_s + QString(kDepth, u')') + u";"_s;
    for (int i = 0; i < kDepth; ++i)
        deep += u" END_IF;"_s;
    StProgram p;
    p.routine(u"Main"_s, deep);
    EXPECT_EQ(p.scan(), QStringList{});
    EXPECT_EQ(p.value(u"n"_s), u"1"_s);

    // A chain of 20000 operands leans left as deep as it is long.
    QString sum = u"VAR s : INT; END_VAR\ns := 0"_s;
    for (int i = 0; i < 20000; ++i)
        sum += u" + 1"_s;
    StProgram q;
    q.routine(u"Main"_s, sum + u";"_s);
    EXPECT_EQ(q.scan(), QStringList{});
    EXPECT_EQ(q.value(u"s"_s), u"20000"_s);
}

TEST(StInterpreter, LongChainsOfValuesFreeWithoutRecursion)
{
    // Each element holds the one before: releasing the array releases a chain
    // as long as the array, which must not recurse per element.
    StProgram p;
    p.udt(u"TYPE Link : STRUCT prev : INT; END_STRUCT END_TYPE"_s);
    p.routine(u"Main"_s,
              u"VAR A : ARRAY[0..150] OF Link; i : INT; END_VAR\n"
              u"FOR i := 1 TO 150 DO A[i].prev := A[i - 1]; END_FOR;\n"_s);
    EXPECT_EQ(p.scan(), QStringList{});
    const StValue chain = p.interpreter().scope().get(u"A"_s).as_array().items[150];
    EXPECT_TRUE(literal_text(chain).startsWith(u"{'prev': {'prev': "_s));
    // Deeper than values nest, a shared store faults instead of growing the chain.
    p.routine(u"More"_s,
              u"VAR B : ARRAY[0..300] OF Link; END_VAR\n"
              u"FOR i := 1 TO 300 DO B[i].prev := B[i - 1]; END_FOR;\n"_s);
    EXPECT_EQ(p.scan(u"More"_s),
              QStringList{u"[More] line 2: Value nested too deeply to store inside another"_s});
}

TEST(StInterpreter, TreesBuiltDeeperThanTheParserAllowsAreRefused)
{
    ExprPtr e = std::make_shared<NumberLit>(1);
    for (int i = 0; i < 5000; ++i)
        e = std::make_shared<UnaryOp>(UnaryOperator::Neg, e);
    StmtList body{std::make_shared<Assign>(std::make_shared<VarRef>(u"x"_s), e, 1)};
    Interpreter in(std::make_shared<Types>());
    EXPECT_THROW(in.compile(body), ScanFault);
}

}  // namespace
}  // namespace hmi::logic

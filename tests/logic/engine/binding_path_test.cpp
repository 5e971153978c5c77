// Binding paths: parsing, the load-time check with its messages, and the
// equality of tag values.
#include "logic/engine/binding_path.h"

#include "logic/st/interpreter.h"
#include "logic/st/parser.h"

#include <gtest/gtest.h>

#include <limits>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;

// Writes the steps with a bar between them so that a whole path compares as one string. An index
// appears as the text it was written with.
QString steps_text(const QString& path)
{
    QStringList out;
    for (const PathStep& s : path_steps(path))
        out << (s.is_index() ? s.index_text : s.name);
    return out.join(u'|');
}

TEST(BindingPath, SegmentsAndIndices)
{
    EXPECT_EQ(steps_text(u"IO.UDT_IN.Arr[2]"_s), u"IO|UDT_IN|Arr|2"_s);
    EXPECT_EQ(steps_text(u"IO . Valves[1] .Open"_s), u"IO|Valves|1|Open"_s);
    EXPECT_EQ(steps_text(u"A[-2][3]"_s), u"A|-2|3"_s);
    EXPECT_EQ(steps_text(u"Mot\u00f6r_1"_s), u"Mot\u00f6r_1"_s);
    for (const auto& [path, segment] : std::vector<std::pair<QString, QString>>{
             {u"Arr [2]"_s, u"Arr [2]"_s},
             {u"A[1,2]"_s, u"A[1,2]"_s},
             {u"A[+1]"_s, u"A[+1]"_s},
             {u"1A"_s, u"1A"_s},
             {u"A..B"_s, u""_s},
             {u"\u00e9t\u00e9"_s, u"\u00e9t\u00e9"_s}}) {
        try {
            path_steps(path);
            ADD_FAILURE() << path.toStdString();
        } catch (const BindingError& e) {
            EXPECT_EQ(e.message(), u'\'' + segment + u"' is not a valid variable path segment"_s);
        }
    }
}

// One path with the exact message expected for it.
struct CheckCase {
    const char* path;
    const char* problem;  // null: bindable
};

// Names are compared with their case. The hints in the messages use the lower bound of the array,
// so Vals declared from -5 suggests [-5] and not [1]. The twenty-digit index does not fit in 64
// bits and must still be reported as out of bounds, with its digits unchanged.
const CheckCase kChecks[] = {
    {"Speed", nullptr},
    {"Out", nullptr},
    {"Both", nullptr},
    {"Valves[1].Open", nullptr},
    {"Valves[3].Open", nullptr},
    {"Deep.Inner.Vals[-5]", nullptr},
    {"Deep.Inner.Vals[5]", nullptr},
    {"Stamp", nullptr},
    {"Nope", "'Nope' is not a declared variable"},
    {"speed", "'speed' is not a declared variable"},
    {"Local", "'Local' is a local VAR, not VAR_INPUT/VAR_OUTPUT/VAR_IN_OUT"},
    {"Speed[1]", "index [1] used on a value that is not an array"},
    {"Valves[0].Open", "index [0] is outside the declared bounds [1..3]"},
    {"Valves[4].Open", "index [4] is outside the declared bounds [1..3]"},
    {"Valves[99999999999999999999].Open", "index [99999999999999999999] is outside the declared bounds [1..3]"},
    {"Valves.Open", "'Open' needs an array index first (e.g. '[1].Open')"},
    {"Speed.Bit", "'Bit' is not a member of a struct type"},
    {"Timer1.Q", "'TON' is not a known UDT (function block instances cannot be bound)"},
    {"Timer1", "only a scalar value (BOOL/INT/DINT/REAL/LREAL/STRING) can bind to a tag"},
    {"Valves[1].open", "'open' is not a member of UDT 'Valve'"},
    {"Valves", "a whole array cannot be tag-bound -- bind each element (e.g. 'Valves[1]') instead"},
    {"Valves[2]", "only a scalar value (BOOL/INT/DINT/REAL/LREAL/STRING) can bind to a tag"},
    {"Deep.Inner", "only a scalar value (BOOL/INT/DINT/REAL/LREAL/STRING) can bind to a tag"},
    {"Deep.Inner.Vals", "a whole array cannot be tag-bound -- bind each element (e.g. 'Deep.Inner.Vals[-5]') instead"},
    {"Deep.Inner.Vals[6]", "index [6] is outside the declared bounds [-5..5]"},
};

TEST(BindingPath, OnlyScalarLeavesOfInterfaceVariablesBind)
{
    // TON is not added as a structure, which is why Timer1.Q fails on the type and Timer1 alone
    // fails for not being a scalar.
    Types types;
    types.add_udt(parse_udt(u"TYPE Valve : STRUCT Open : BOOL; END_STRUCT END_TYPE"_s));
    types.add_udt(parse_udt(u"TYPE In : STRUCT Vals : ARRAY[-5..5] OF INT; END_STRUCT END_TYPE"_s));
    types.add_udt(parse_udt(u"TYPE Outer : STRUCT Inner : In; END_STRUCT END_TYPE"_s));
    const RoutineAst r = parse_routine(
        u"VAR_INPUT Speed : INT; Valves : ARRAY[1..3] OF Valve; Deep : Outer; Stamp : DT; END_VAR\n"
        u"VAR_OUTPUT Out : REAL; Timer1 : TON; END_VAR VAR_IN_OUT Both : STRING; END_VAR VAR Local : INT; END_VAR"_s);
    DeclaredVariables declared;
    // The pointers refer to the lists inside r, so r has to live as long as the table is used. The
    // local block is entered too; otherwise Local would be reported as undeclared and not as a
    // local VAR.
    const std::pair<const std::vector<VarDecl>*, const char*> blocks[] = {
        {&r.var_input, "input"}, {&r.var_output, "output"}, {&r.var_inout, "inout"}, {&r.var_local, "local"}};
    for (const auto& [decls, kind] : blocks) {
        for (const VarDecl& d : *decls) {
            declared.types.insert(d.name, d.type_spec);
            declared.kinds.insert(d.name, QString::fromLatin1(kind));
        }
    }
    for (const CheckCase& c : kChecks) {
        try {
            validate_binding(QString::fromUtf8(c.path), declared, types);
            // Reached only when nothing was thrown, so a path with an expected message fails here.
            EXPECT_EQ(c.problem, nullptr) << c.path;
        } catch (const BindingError& e) {
            // Ends the test at a path that should have been accepted, and prints the reason given
            // for refusing it.
            ASSERT_NE(c.problem, nullptr) << c.path << ": " << e.message().toStdString();
            EXPECT_EQ(e.message(), QString::fromUtf8(c.problem)) << c.path;
        }
    }
}

// The pairs mark out the tolerance: 1.0 and 1.0000005 are equal, 100.0 and 100.001 are not. Zero
// against 1e-13 needs an absolute margin, as a purely relative one shrinks to almost nothing
// there. The 0.1 pair is the case from the title, a value that has passed through a 32-bit float.
TEST(BindingPath, SameValueAllowsTheRoundTripOfAReal)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto R = [](double d) { return StValue::from_real(d); };
    const auto I = [](std::int64_t i) { return StValue::from_int(i); };
    struct Pair {
        StValue a, b;
        bool same;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it equals its rounded
    // neighbour. Infinity needs care because inf minus inf is NaN, and a test on the difference
    // alone would fail. NaN differs even from itself, and an empty value equals only another empty
    // one. Text is never converted, so the string 1 is not the number 1.
    const Pair pairs[] = {
        {R(1.0), R(1.0000005), true},
        {R(100.0), R(100.001), false},
        {R(0.0), R(1e-13), true},
        {R(0.1), R(double(0.1f)), true},
        {I(1), StValue::from_bool(true), true},
        {I(1), R(1.0), true},
        {I(9007199254740993), R(9007199254740992.0), true},
        {StValue::from_string(u"1"_s), I(1), false},
        {I(5), StValue(), false},
        {StValue(), StValue(), true},
        {R(inf), R(inf), true},
        {R(inf), R(-inf), false},
        {R(nan), R(nan), false},
        {StValue::from_string(u"a"_s), StValue::from_string(u"a"_s), true},
        {I(3), I(4), false},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(same_value(p.a, p.b), p.same) << literal_text(p.a).toStdString() << " vs " << literal_text(p.b).toStdString();
}

}  // namespace
}  // namespace hmi::logic

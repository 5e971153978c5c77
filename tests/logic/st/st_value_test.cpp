// Runtime values, the scope, default values of declared types and initial
// values of declarations.
#include "logic/st/interpreter.h"
#include "logic/st/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;

// Checks the building blocks of the interpreter directly, without running a scan: how values
// print, compare and copy, how a scope orders its names, and what a declared type starts with.
// Three small builders make texts, structures and arrays for these checks. Two tables drive the
// tests of default and initial values, where a row expects either a literal or a fault text. Types
// are registered first, a declaration is parsed, and its value is then computed from both.
StValue str(const char* s)
{
    return StValue::from_string(QString::fromUtf8(s));
}

// Every call builds a new structure, so two equal pairs are still separate objects. The tests on
// sharing compare heap pointers and depend on this.
StValue pair(int x, int y)
{
    return StValue::from_struct(StructValue::from_pairs(
        {{u"x"_s, StValue::from_int(x)}, {u"y"_s, StValue::from_int(y)}}));
}

// The lower bound is stored beside the elements and does not appear in the printed form, so an
// array starting at 5 prints like one starting at 0.
StValue array(std::vector<StValue> items, std::int64_t lower = 0)
{
    return StValue::from_array(make_ref<ArrayValue>(std::move(items), lower));
}

// The plain form drops the quotes of a text only at the outermost level; inside an array or
// structure a text keeps them, hence "[0, 's', []]" in both columns. The literal form uses single
// quotes, changes to double ones for a text like it's, and returns to single quotes with escapes
// when the text holds both kinds.
TEST(StValues, TextForms)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        StValue v;
        const char* plain;
        const char* literal;
    } cases[] = {
        {StValue::from_int(-12), "-12", "-12"},
        {StValue::from_bool(true), "True", "True"},
        {StValue::from_real(4.0), "4.0", "4.0"},
        {StValue::from_real(0.1), "0.1", "0.1"},
        {StValue::from_real(1e16), "1e+16", "1e+16"},
        {StValue::from_real(1.5e-05), "1.5e-05", "1.5e-05"},
        {StValue::from_real(-INFINITY), "-inf", "-inf"},
        {StValue::from_real(nan), "nan", "nan"},
        {str("abc"), "abc", "'abc'"},
        {str("it's"), "it's", "\"it's\""},
        {str("a'b\"c\\\t\n\x01"), "a'b\"c\\\t\n\x01", "'a\\'b\"c\\\\\\t\\n\\x01'"},
        {pair(0, 1), "{'x': 0, 'y': 1}", "{'x': 0, 'y': 1}"},
        {array({StValue::from_int(0), str("s"), array({})}, 5), "[0, 's', []]", "[0, 's', []]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_text(c.v), QString::fromUtf8(c.plain));
        EXPECT_EQ(literal_text(c.v), QString::fromUtf8(c.literal));
    }
    // An empty registry is enough here, because TON is a library block and needs no registration.
    Types types;
    EXPECT_EQ(literal_text(default_value(NamedType(u"TON"_s), types)), u"<TON instance>"_s);
}

// Emptiness makes a text or an array false, but a structure is true even with all members 0. NaN
// counts as true and negative zero as false.
TEST(StValues, TruthAndEquality)
{
    EXPECT_FALSE(truth(StValue::from_real(-0.0)));
    EXPECT_TRUE(truth(StValue::from_real(std::nan(""))));
    EXPECT_FALSE(truth(str("")));
    EXPECT_FALSE(truth(array({})));
    EXPECT_TRUE(truth(pair(0, 0)));

    const StValue nan = StValue::from_real(std::nan(""));
    EXPECT_EQ(values_equal(nan, nan), false);
    EXPECT_EQ(values_equal(StValue::from_bool(true), StValue::from_real(1.0)), true);
    EXPECT_EQ(values_equal(str("1"), StValue::from_int(1)), false);
    // Arrays by elements, lower bounds aside; structures by members, order aside.
    EXPECT_EQ(values_equal(array({StValue::from_int(1)}, 0), array({StValue::from_real(1.0)}, 7)), true);
    const StValue yx = StValue::from_struct(StructValue::from_pairs(
        {{u"y"_s, StValue::from_int(1)}, {u"x"_s, StValue::from_int(0)}}));
    EXPECT_EQ(values_equal(pair(0, 1), yx), true);
    EXPECT_EQ(values_equal(pair(0, 1), pair(1, 0)), false);

    // The integer is 2^53 + 1, which a double cannot hold. Converting it first would round it to
    // 9007199254740992 and report equality, so the comparison has to be exact.
    EXPECT_EQ(compare_int_real(9007199254740993, 9007199254740992.0), 1);
    // The largest 64-bit integer is 2^63 - 1 and would round up to 2^63 as a double, again hiding
    // the difference of 1.
    EXPECT_EQ(compare_int_real(std::numeric_limits<std::int64_t>::max(), 9223372036854775808.0), -1);
    EXPECT_EQ(compare_int_real(-1, -0.5), -1);
    EXPECT_EQ(compare_int_real(1, std::nan("")), std::nullopt);
    // By code point: U+FFFD sorts below U+1F600, although its UTF-16 unit is higher.
    EXPECT_LT(compare_code_points(u"\uFFFD", u"\U0001F600"), 0);
    EXPECT_GT(compare_code_points(u"b", u"abc"), 0);
}

// The same pair stands in the array twice, so the copy can be checked at every level: a new array
// with the lower bound 3 kept, and elements that no longer share the original pair.
TEST(StValues, DeepCopyAndSharing)
{
    const StValue inner = pair(1, 2);
    const StValue outer = array({inner, inner}, 3);
    const StValue copy = *deep_copy(outer);
    EXPECT_NE(copy.heap(), outer.heap());
    EXPECT_EQ(copy.as_array().lower, 3);
    EXPECT_NE(copy.as_array().items[0].heap(), inner.heap());
    EXPECT_EQ(values_equal(copy, outer), true);
    // Scalars and texts come back as they are.
    const StValue s = str("x");
    EXPECT_EQ(deep_copy(s)->heap(), s.heap());
}

TEST(StValues, ScanFault)
{
    const ScanFault f(u"Division by zero"_s);
    EXPECT_EQ(f.line(), 0);
    EXPECT_STREQ(f.what(), "Division by zero");
    EXPECT_EQ(ScanFault(u"x"_s, 12).line(), 12);
}

// Entries are listed by first appearance, and declaring a name again replaces its value but not
// its place: b goes from 1 to 3 and still comes first. Names are case-sensitive.
TEST(StScope, NamesAndOrder)
{
    Scope scope;
    // The inner handler checks the message and throws again, so that EXPECT_THROW can still check
    // the type.
    EXPECT_THROW(
        {
            try {
                scope.get(u"X"_s);
            } catch (const ScanFault& f) {
                EXPECT_EQ(f.message(), u"Unknown variable 'X'"_s);
                throw;
            }
        },
        ScanFault);
    scope.set(u"b"_s, StValue::from_int(1));
    scope.declare(u"a"_s, StValue::from_int(2));
    scope.declare(u"b"_s, StValue::from_int(3));
    // A compiled name that nothing declared is no variable, until stored.
    const int slot = scope.slot(u"k"_s);
    EXPECT_FALSE(scope.contains(u"k"_s));
    // Storing through the slot is what turns the reserved name into a variable, and it then takes
    // its place after b and a.
    scope.define(slot, StValue::from_int(9));
    EXPECT_FALSE(scope.contains(u"B"_s));
    QStringList order;
    for (const auto& [name, value] : scope.entries())
        order << name + u'=' + plain_text(value);
    EXPECT_EQ(order, (QStringList{u"b=3"_s, u"a=2"_s, u"k=9"_s}));
}

// ---------------------------------------------------------------- default values

struct DefaultCase {
    const char* declaration;  // "name : type;" in a VAR block
    // Null in rows that expect a fault.
    const char* literal;
    const char* fault;
};

// The size limit counts all elements of a variable together. 0..999999 is exactly 1000000 and
// passes; 1001 arrays of 1000 make 1001000 and fault, with the inner bounds in the message. Ring
// reaches itself only through Ring2 and arrays, so the check must follow the whole chain of types.
const DefaultCase kDefaults[] = {
    {"v : BOOL;", "False", nullptr},
    {"v : DINT;", "0", nullptr},
    {"v : LREAL;", "0.0", nullptr},
    {"v : STRING;", "''", nullptr},
    {"v : TIME;", "0", nullptr},
    {"v : DT;", "0", nullptr},
    {"v : ARRAY[3..3] OF INT;", "[0]", nullptr},
    {"v : ARRAY[-2..2] OF REAL;", "[0.0, 0.0, 0.0, 0.0, 0.0]", nullptr},
    {"v : ARRAY[0..1] OF ARRAY[1..2] OF BOOL;", "[[False, False], [False, False]]", nullptr},
    {"v : ARRAY[5..3] OF INT;", nullptr, "Array bounds [5..3] are empty/invalid"},
    {"v : ARRAY[0..999999] OF INT;", "", nullptr},
    {"v : ARRAY[0..1000] OF ARRAY[0..999] OF INT;", nullptr,
     "Array bounds [0..999] are too large (more than 1000000 elements in one variable)"},
    {"v : Mixed;", "{'b': False, 'r': 0.0, 's': ''}", nullptr},
    {"v : Holder;", "{'p': {'b': False, 'r': 0.0, 's': ''}, 'list': [0, 0]}", nullptr},
    {"v : Missing;", nullptr, "Unknown type 'Missing'"},
    {"v : BadMember;", nullptr, "Unknown type 'Nowhere'"},
    {"v : Node;", nullptr, "Type 'Node' contains itself"},
    {"v : ARRAY[0..1] OF Ring;", nullptr, "Type 'Ring' contains itself"},
    {"v : Loop;", nullptr, "Function block 'Loop' contains itself"},
    {"v : Counter;", "<Counter instance>", nullptr},
};

class Defaults : public testing::TestWithParam<DefaultCase> {};

TEST_P(Defaults, FollowTheDeclaredType)
{
    const DefaultCase& c = GetParam();
    Types types;
    types.add_udt(parse_udt(u"TYPE Mixed : STRUCT b : BOOL; r : REAL; s : STRING; END_STRUCT END_TYPE"_s));
    types.add_udt(parse_udt(
        u"TYPE Holder : STRUCT p : Mixed; list : ARRAY[1..2] OF INT; END_STRUCT END_TYPE"_s));
    types.add_udt(parse_udt(u"TYPE BadMember : STRUCT n : Nowhere; END_STRUCT END_TYPE"_s));
    types.add_udt(parse_udt(u"TYPE Node : STRUCT next : Node; END_STRUCT END_TYPE"_s));
    // Ring names Ring2 before that type is registered. Names are resolved when a value is built,
    // not when a type is added, which also lets BadMember be registered and fault later.
    types.add_udt(parse_udt(u"TYPE Ring : STRUCT a : ARRAY[0..1] OF Ring2; END_STRUCT END_TYPE"_s));
    types.add_udt(parse_udt(u"TYPE Ring2 : STRUCT b : Ring; END_STRUCT END_TYPE"_s));
    types.add_function_block(parse_function_block(
        u"FUNCTION_BLOCK Loop VAR inner : Loop; END_VAR END_FUNCTION_BLOCK"_s));
    types.add_function_block(parse_function_block(
        u"FUNCTION_BLOCK Counter VAR n : INT := 5; END_VAR END_FUNCTION_BLOCK"_s));
    const RoutineAst ast = parse_routine(u"VAR "_s + QString::fromUtf8(c.declaration) + u" END_VAR"_s);
    const VarDecl& decl = ast.var_local.at(0);
    try {
        const StValue v = initial_value(decl, types);
        // Must come before the literal is read: a row that expects a fault has a null literal, and
        // the assertion leaves the test before it is dereferenced.
        ASSERT_EQ(c.fault, nullptr) << c.declaration;
        // A row can leave its literal blank to ask just for the absence of a fault, as the array
        // of a million elements does.
        if (*c.literal) {
            EXPECT_EQ(literal_text(v), QString::fromUtf8(c.literal)) << c.declaration;
        }
    } catch (const ScanFault& f) {
        ASSERT_NE(c.fault, nullptr) << c.declaration << ": " << f.message().toStdString();
        EXPECT_EQ(f.message(), QString::fromUtf8(c.fault));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Defaults, testing::ValuesIn(kDefaults));

// Elements must not share one default object, or writing to one structure or running one timer
// would change its neighbours.
TEST(StDefaults, EveryElementIsItsOwnValue)
{
    Types types;
    types.add_udt(parse_udt(u"TYPE P : STRUCT x : INT; END_STRUCT END_TYPE"_s));
    const StValue structs = default_value(ArrayType(1, 3, std::make_shared<NamedType>(u"P"_s)), types);
    const auto& items = structs.as_array().items;
    EXPECT_NE(items[0].heap(), items[1].heap());
    EXPECT_EQ(structs.as_array().lower, 1);
    const StValue timers = default_value(ArrayType(0, 1, std::make_shared<NamedType>(u"TON"_s)), types);
    EXPECT_NE(timers.as_array().items[0].heap(), timers.as_array().items[1].heap());
    // Library blocks come before user blocks and types of the same name.
    types.add_udt(parse_udt(u"TYPE TON : STRUCT x : INT; END_STRUCT END_TYPE"_s));
    EXPECT_TRUE(default_value(NamedType(u"TON"_s), types).is_block());
}

// ---------------------------------------------------------------- initial values

struct InitialCase {
    const char* declaration;
    const char* literal;
    const char* fault;
};

// A number fits when no part of it is lost: 2.0 becomes 2 for an INT, 2.5 is refused. INT is not
// held to 16 bits, as 100000 passes, but 1e30 is beyond any integer here. Times are milliseconds,
// so T#1s500ms gives 1500, and DT counts from 1970, so one second past gives 1000.
const InitialCase kInitials[] = {
    {"X : REAL := 4;", "4.0", nullptr},
    {"X : LREAL := TRUE;", "1.0", nullptr},
    {"X : INT := 2.0;", "2", nullptr},
    {"X : INT := 2.5;", nullptr, "Initial value 2.5 doesn't fit 'X' : INT"},
    {"X : DINT := TRUE;", "1", nullptr},
    {"X : BOOL := 1;", "True", nullptr},
    {"X : BOOL := 0;", "False", nullptr},
    {"X : BOOL := 1.0;", nullptr, "Initial value 1.0 doesn't fit 'X' : BOOL"},
    {"X : STRING := 5;", nullptr, "Initial value 5 doesn't fit 'X' : STRING"},
    {"X : INT := 'abc';", nullptr, "Initial value 'abc' doesn't fit 'X' : INT"},
    {"X : STRING := 'abc';", "'abc'", nullptr},
    {"X : TIME := T#1s500ms;", "1500", nullptr},
    {"X : DT := DT#1970-01-01-00:00:01;", "1000", nullptr},
    {"X : INT := -3;", "-3", nullptr},
    {"X : INT := 100000;", "100000", nullptr},
    {"X : REAL := ABS(-2) * 1.5;", "3.0", nullptr},
    {"X : INT := 1e30;", nullptr, "Initial value 1e+30 doesn't fit 'X' : INT"},
    {"X : INT := Y;", nullptr, "Initial value of 'X' must be a constant (Unknown variable 'Y')"},
    {"X : INT := 1 / 0;", nullptr, "Initial value of 'X' must be a constant (Division by zero)"},
    {"T : TON := 5;", nullptr,
     "Initial value not supported on 'T' -- only BOOL, INT, DINT, REAL, LREAL, STRING, TIME and DT "
     "variables can have ':= value'"},
    {"A : ARRAY[1..3] OF INT := 0;", nullptr,
     "Initial value not supported on 'A' -- only BOOL, INT, DINT, REAL, LREAL, STRING, TIME and DT "
     "variables can have ':= value'"},
};

class Initials : public testing::TestWithParam<InitialCase> {};

// Checks one row along two routes, the conversion called directly and the same conversion inside
// the parser, which must agree on the fault text.
TEST_P(Initials, ConvertToTheDeclaredType)
{
    const InitialCase& c = GetParam();
    const QString source = u"VAR "_s + QString::fromUtf8(c.declaration) + u" END_VAR"_s;
    // The declaration without its initializer, and the initializer read as
    // the right side of an assignment: parsing the declaration whole would
    // already evaluate it.
    const QString text = QString::fromUtf8(c.declaration);
    // For "X : REAL := 4;" the left part gives the declaration "X : REAL" and the part after the
    // two characters gives "4;", which is parsed as an assignment.
    const qsizetype assign = text.indexOf(u":="_s);
    const RoutineAst declared = parse_routine(u"VAR "_s + text.left(assign) + u"; END_VAR"_s);
    const RoutineAst value = parse_routine(u"x := "_s + text.mid(assign + 2));
    VarDecl decl = declared.var_local.at(0);
    decl.init = node_as<Assign>(*value.body.at(0)).value;
    const Types types;
    try {
        EXPECT_EQ(literal_text(initial_value(decl, types)), QString::fromUtf8(c.literal));
        EXPECT_EQ(c.fault, nullptr);
    } catch (const ScanFault& f) {
        ASSERT_NE(c.fault, nullptr) << f.message().toStdString();
        EXPECT_EQ(f.message(), QString::fromUtf8(c.fault));
    }
    // The parse entry point reports the same fault at the declaration.
    try {
        parse_routine(u"\n"_s + source);
        EXPECT_EQ(c.fault, nullptr);
    } catch (const ParseError& e) {
        EXPECT_EQ(e.line(), 2);
        EXPECT_EQ(e.column(), 1);
        EXPECT_EQ(e.message(), QString::fromUtf8(c.fault));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Initials, testing::ValuesIn(kInitials));

TEST(StInitials, FirstBadInitializerInBlockOrder)
{
    try {
        parse_routine(u"VAR b : BOOL := 2.0; END_VAR\nVAR_INPUT a : INT := 1.5; END_VAR"_s);
        FAIL() << "no error";
    } catch (const ParseError& e) {
        EXPECT_EQ(e.line(), 2);
        EXPECT_EQ(e.message(), u"Initial value 1.5 doesn't fit 'a' : INT"_s);
    }
}

TEST(StInitials, EveryInstanceEvaluatesItsOwn)
{
    Types types;
    types.add_function_block(parse_function_block(
        u"FUNCTION_BLOCK F VAR_INPUT i : INT := 3; END_VAR VAR t : TON; x : REAL := 5; i : BOOL := 1; END_VAR "
        u"END_FUNCTION_BLOCK"_s));
    const StValue a = default_value(NamedType(u"F"_s), types);
    const StValue b = default_value(NamedType(u"F"_s), types);
    const FbInstance& fa = a.as_block();
    const FbInstance& fb = b.as_block();
    EXPECT_EQ(literal_text(fa.member(fa.find_member(u"x"_s))), u"5.0"_s);
    // A name declared twice holds its last declaration's value, in the first place.
    EXPECT_EQ(literal_text(fa.member(fa.find_member(u"i"_s))), u"True"_s);
    // The name i is first an INT input and later a BOOL local; index 0 shows that the second
    // declaration took over the place of the first.
    EXPECT_EQ(fa.find_member(u"i"_s), 0);
    // A timer inside a block belongs to its instance; sharing it would let one instance drive the
    // other's time.
    EXPECT_NE(fa.member(fa.find_member(u"t"_s)).heap(), fb.member(fb.find_member(u"t"_s)).heap());
    EXPECT_EQ(fa.find_member(u"update"_s), -1);
}

}  // namespace
}  // namespace hmi::logic

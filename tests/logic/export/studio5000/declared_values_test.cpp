/*
 * Checks which declarations yield an initial value, in what order and with what value kind, and
 * which sources yield none. Names and types are compared first, so the value checks can then index
 * the result by position.
 */
#include "logic/export/studio5000/declared_values.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi::logic;
using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

QStringList names_of(const std::vector<DeclaredValue>& v)
{
    QStringList out;
    for (const auto& d : v)
        out.append(d.name + u':' + d.type);
    return out;
}

}  // namespace

TEST(DeclaredInitialValues, EvaluatedByTheEnginesRules)
{
    // Flag, Arr and T have no initialiser and give no entry. Speed comes first although its
    // VAR_INPUT block is written after VAR.
    const auto v = declared_initial_values(
        q("VAR\n  Count : DINT := 10;\n  Name : STRING := 'abc';\n  Flag : BOOL;\n  Arr : ARRAY[0..2] OF INT;\n"
          "  T : TON;\n  Delay : TIME := T#2S;\nEND_VAR\nVAR_INPUT\n  Speed : REAL := 4;\nEND_VAR\n"
          "VAR_IN_OUT\n  Io : LREAL := 1.5;\nEND_VAR\nCount := Count + 1;\n"));
    ASSERT_EQ(names_of(v), (QStringList{q("Speed:REAL"), q("Count:DINT"), q("Name:STRING"), q("Delay:TIME"),
                                        q("Io:LREAL")}));
    // The integer literal 4 takes the declared type and arrives as a real.
    EXPECT_EQ(v[0].value.kind(), ValueKind::Real);
    EXPECT_EQ(v[0].value.as_real(), 4.0);
    EXPECT_EQ(v[1].value.kind(), ValueKind::Int);
    EXPECT_EQ(v[1].value.as_int(), 10);
    EXPECT_EQ(v[2].value.as_string(), q("abc"));
    // A TIME value is read as whole milliseconds, so T#2S gives 2000.
    EXPECT_EQ(v[3].value.as_int(), 2000);
    EXPECT_EQ(v[4].value.as_real(), 1.5);
}

TEST(DeclaredInitialValues, FunctionBlocksAndRefusedSource)
{
    const auto fb = declared_initial_values(
        q("FUNCTION_BLOCK F\nVAR_INPUT\n  On : BOOL := TRUE;\nEND_VAR\nVAR_OUTPUT\n  N : INT := 3;\nEND_VAR\n"
          "N := N;\nEND_FUNCTION_BLOCK\n"),
        true);
    ASSERT_EQ(names_of(fb), (QStringList{q("On:BOOL"), q("N:INT")}));
    EXPECT_TRUE(fb[0].value.as_bool());
    // One fault empties the whole result: a broken statement, an initialiser that names a
    // variable, or a value that does not suit its type.
    for (const char* src : {"VAR\n  A : INT := 1;\nEND_VAR\nA := ;\n", "VAR\n  X : INT := Y;\nEND_VAR\n",
                            "VAR\n  B : BOOL := 2.5;\nEND_VAR\n"})
        EXPECT_TRUE(declared_initial_values(q(src)).empty()) << src;
    // With the flag set, a source without a FUNCTION_BLOCK header gives nothing.
    EXPECT_TRUE(declared_initial_values(q("VAR\n  A : INT := 1;\nEND_VAR\nA := 2;\n"), true).empty());
}

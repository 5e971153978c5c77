// Function block instances called without a declaration.
#include "logic/export/studio5000/fb_discovery.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TEST(FindUndeclaredFbInstances, FromTheParseInFirstCallOrder)
{
    const QString src = q("VAR\n  Timer1 : TON;\n  X : INT;\nEND_VAR\n"
                          "IF X > 0 THEN\n  B(IN := TRUE);\nELSIF X < 0 THEN\n  D(IN := TRUE);\nELSE\n  A(IN := TRUE);\n"
                          "END_IF;\nB(IN := FALSE);\nB(IN := FALSE);\n"
                          "CASE X OF\n1: X := 1;\n2: X := 2;\n3: FOR X := 1 TO 2 DO C(IN := TRUE); END_FOR;\nEND_CASE;\n"
                          "timer1(IN := TRUE);\nTimer1(IN := TRUE);\n// Fill2(Open := TRUE);\n");
    // B stands once, at its first call, although it is called three times. The lower-case timer1
    // is reported because the known name is Timer1 and letter case counts. The commented-out Fill2
    // is no call to the parser.
    EXPECT_EQ(find_undeclared_fb_instances(src, {q("Timer1"), q("X")}),
              (QStringList{q("B"), q("D"), q("A"), q("C"), q("timer1")}));
    EXPECT_TRUE(find_undeclared_fb_instances(q("X := 1;\n"), {}).isEmpty());
    EXPECT_TRUE(find_undeclared_fb_instances(q("T(IN := 1);\n"), {q("T")}).isEmpty());
}

TEST(FindUndeclaredFbInstances, ByPatternWhenTheSourceDoesNotParse)
{
    const QString src = q("Fill1(Open := TRUE);\n// Fill2(Open := TRUE);\nValve3 (\nCmd := 1);\nValve4(1, Cmd := 2);\n"
                          "Fill1(Open := FALSE);\nX := ;\n");
    // 'X := ;' stops the parse, so names are found by text pattern, which also sees Fill2 inside a
    // comment. Valve3 matches across line breaks; Valve4 doesn't, as its first argument has no
    // name.
    EXPECT_EQ(find_undeclared_fb_instances(src, {}), (QStringList{q("Fill1"), q("Fill2"), q("Valve3")}));
    // Without the broken line the source parses, and the same comment is passed over.
    EXPECT_EQ(find_undeclared_fb_instances(q("Fill1(Open := TRUE);\n// Fill2(Open := TRUE);\n"), {}),
              QStringList{q("Fill1")});
}

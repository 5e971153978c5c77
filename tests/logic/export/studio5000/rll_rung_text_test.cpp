/*
 * Checks the parser that turns the text of one rung into a RungSeries, a list of instructions and
 * branches in which every branch leg is again a RungSeries. Expected trees are put together with
 * two small builders and compared whole, so names, arguments and nesting all count. Rejected texts
 * go through a helper that turns the thrown error into its message, which is compared word for
 * word. The last test takes the nesting limit from both sides.
 */
#include "logic/export/studio5000/rung_text.h"

#include "text_printers.h"

#include <gtest/gtest.h>

using namespace hmi::logic::studio5000;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

// The kind is left alone, so these expectations rely on a new RungItem being an instruction by
// default.
RungItem instr(const char* name, QStringList args = {})
{
    RungItem item;
    item.name = q(name);
    item.args = std::move(args);
    return item;
}

// Each entry of alts is one leg. An empty series is a valid leg, so branch({{}, {}}) stands for
// two legs with nothing in them.
RungItem branch(std::vector<RungSeries> alts)
{
    RungItem item;
    item.kind = RungItem::Kind::Branch;
    item.alts = std::move(alts);
    return item;
}

// A text that parses without error gives <parsed>, which matches none of the expected messages and
// so fails the comparison visibly. Any other exception type passes through and fails the test.
QString error_of(const QString& text)
{
    try {
        parse_rung_text(text);
    } catch (const RungParseError& e) {
        return e.message();
    }
    return q("<parsed>");
}

TEST(RungText, EmptyRungsParseToNothing)
{
    // Unicode spaces count as blank at the ends of a rung and around its semicolon. Between two
    // instructions they do not, as the error cases further down show.
    for (const char* text : {"", "   ", ";", " ; ", "\u00a0\u2028\t", "\u3000;\u3000"})
        EXPECT_TRUE(parse_rung_text(q(text)).empty()) << text;
    EXPECT_TRUE(parse_rung_text(QString()).empty());
}

TEST(RungText, SeriesBranchesAndArguments)
{
    struct Case {
        const char* text;
        RungSeries want;
    };
    // A comma splits legs or arguments only at its own level: Arr[1,2] and f(a,b) stay whole, and
    // so does a],b after the stray bracket. Nothing between two commas still counts, so MOV(a,,b)
    // has three arguments and [,] two legs, while blank parentheses give no argument at all.
    const std::vector<Case> cases = {
        {"XIC(A) OTE(B) ;", {instr("XIC", {"A"}), instr("OTE", {"B"})}},
        {"XIC (A)\tOTE(B)\r\n", {instr("XIC", {"A"}), instr("OTE", {"B"})}},
        {"[XIC(A),XIC(B)]OTE(Y)",
         {branch({{instr("XIC", {"A"})}, {instr("XIC", {"B"})}}), instr("OTE", {"Y"})}},
        {"[]", {branch({{}})}},
        {"[,]", {branch({{}, {}})}},
        {"[XIC(A),]", {branch({{instr("XIC", {"A"})}, {}})}},
        {"[ , XIC(A)]", {branch({{}, {instr("XIC", {"A"})}})}},
        {"[[XIC(A),XIC(B)]XIC(X),XIC(D)]",
         {branch({{branch({{instr("XIC", {"A"})}, {instr("XIC", {"B"})}}), instr("XIC", {"X"})},
                  {instr("XIC", {"D"})}})}},
        {"TON(Timer1, 1000 ,0)", {instr("TON", {"Timer1", "1000", "0"})}},
        {"NOP()NOP( )", {instr("NOP"), instr("NOP")}},
        {"MOV(a,,b)", {instr("MOV", {"a", "", "b"})}},
        {"XIC(Arr[1,2])", {instr("XIC", {"Arr[1,2]"})}},
        {"JSR(f(a,b),c)", {instr("JSR", {"f(a,b)", "c"})}},
        {"F(a],b)", {instr("F", {"a],b"})}},
        {"9X(A)", {instr("9X", {"A"})}},
        {"XIC(Größe)OTE(Ventil_é)", {instr("XIC", {q("Größe")}), instr("OTE", {q("Ventil_é")})}},
        {"MOV( A\u00a0, B )", {instr("MOV", {"A", "B"})}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_rung_text(q(c.text)), c.want) << c.text;
}

TEST(RungText, ErrorMessagesWordForWord)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // One closing semicolon is taken off before parsing, so XIC(A);; is quoted with a single one
    // and fails at position 6, right after the bracket at 5. Blanks after a name are skipped while
    // looking for its bracket, which is why the x in the fifth case is reported at 11 and not at
    // 9.
    const std::vector<Case> cases = {
        {"XIC(A)OTE(B);;", "expected an instruction name at position 12 in 'XIC(A)OTE(B);'"},
        {"XIC(A);;", "expected an instruction name at position 6 in 'XIC(A);'"},
        {"XIC(A)OTE", "expected '(' after 'OTE' at position 9"},
        {"XIC(A)OTE  ", "expected '(' after 'OTE' at position 9"},
        {"XIC(A)OTE  x", "expected '(' after 'OTE' at position 11"},
        {"XIC(A", "unterminated '(' for instruction 'XIC'"},
        {"[XIC(A),XIC(B)OTE(Y)", "unterminated '[' branch"},
        {"XIC(A),OTE(B)", "unexpected trailing content at position 6: ',OTE(B)'"},
        {"XIC(A)]OTE(B)", "unexpected trailing content at position 6: ']OTE(B)'"},
        // A quote protects nothing; the message then quotes with double quotes.
        {"MSG(')')", "expected an instruction name at position 6 in \"MSG(')')\""},
        // Both quote characters: single quotes, the inner one escaped.
        {"A(\")')", "expected an instruction name at position 4 in 'A(\")\\')'"},
        // Positions count code points: the emoji is one character.
        {"XIC(\U0001F600)X", "expected '(' after 'X' at position 7"},
        {"XIC(\U0001F600)(", "expected an instruction name at position 6 in 'XIC(\U0001F600)('"},
        // A no-break space between elements is no separator; it is written
        // as an escape in the quoted text.
        {"XIC(A)\u00a0OTE(B)", "expected an instruction name at position 6 in 'XIC(A)\\xa0OTE(B)'"},
        {"XIC(A)\tOTE(B)\u2003X", "expected an instruction name at position 13 in 'XIC(A)\\tOTE(B)\\u2003X'"},
        {"(A)", "expected an instruction name at position 0 in '(A)'"},
        {"Ünï(A", "unterminated '(' for instruction 'Ünï'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(q(c.text)), q(c.message)) << c.text;
}

TEST(RungText, DeepBranchNestingIsRefusedNotOverflowed)
{
    // Exactly the limit must still parse; the walk below counts the levels to show that none was
    // dropped.
    const int ok_depth = kMaxBranchDepth;
    const QString fine = QString(ok_depth, u'[') + q("XIC(A)") + QString(ok_depth, u']');
    RungSeries s = parse_rung_text(fine);
    int depth = 0;
    const RungSeries* cur = &s;
    // Every branch here has a single leg, so following the first item of the first leg reaches the
    // XIC at the bottom, where the loop stops.
    while (!cur->empty() && !cur->front().is_instr()) {
        ++depth;
        cur = &cur->front().alts.front();
    }
    EXPECT_EQ(depth, ok_depth);

    // Far beyond the limit, so a parser that recursed once per bracket without checking could run
    // out of stack here instead of reporting an error.
    const QString deep = QString(200000, u'[') + QString(200000, u']');
    const QString message = error_of(deep);
    // Only the start of the message is compared. Its 100 is written out, whereas the accepted
    // depth above follows kMaxBranchDepth.
    EXPECT_TRUE(message.startsWith(q("branches nested deeper than 100 levels"))) << message.toStdString();
}

}  // namespace

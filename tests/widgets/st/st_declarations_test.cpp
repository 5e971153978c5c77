// The declaration scans against the table Python's `re` made
// (tests/data/st_scans/make_scan_table.py), and the member lookups.

#include "widgets/st/st_declarations.h"

#include "core/json.h"
#include "core/record.h"
#include "logic/st/st_library.h"
#include "support/test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace hmi::widgets {
namespace {

// Flattens a JSON list into a string list, keeping its order and duplicates, so a scan result can
// be compared with a table entry in a single EXPECT_EQ.
QStringList strings(const Value& v)
{
    QStringList out;
    const List l = v.as_list();
    for (qsizetype i = 0; i < l.size(); ++i)
        out.append(l[i].as_string());
    return out;
}

Value scan_table()
{
    // Parsed on the first call and kept for the rest of the run, since several tests read
    // different keys of the same table.
    static const Value table = json_parse(test::read_file(test::data_path("st_scans/scan_table.json")));
    return table;
}

TEST(StDeclarationScan, MatchesPythonReOnEveryCase)
{
    const List cases = list_of(scan_table(), u"cases");
    // The loop below would pass without checking anything if the list came back empty, so at least
    // 21 cases are required first.
    ASSERT_GT(cases.size(), 20);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QString text = str(cases[i], u"text");
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(_declared_var_names(text), strings(cases[i].as_dict().get(u"names")));
        // Names and types go into one flat list, alternating: two declarations give four entries,
        // name, type, name, type. The table's pairs are flattened the same way below, so a missing
        // or extra match shows up as well as a wrong capture.
        QStringList typed;
        auto it = VAR_DECL_TYPE_RE().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            typed << m.captured(1) << m.captured(2);
        }
        QStringList expected;
        const List pairs = list_of(cases[i], u"typed");
        for (qsizetype k = 0; k < pairs.size(); ++k)
            expected << strings(pairs[k]);
        EXPECT_EQ(typed, expected);
    }
}

TEST(StDeclarationScan, IdentifierBeforeCursorMatchesPython)
{
    const List idents = list_of(scan_table(), u"idents");
    for (qsizetype i = 0; i < idents.size(); ++i) {
        const QString text = str(idents[i], u"text");
        const auto m = IDENT_RE().match(text);
        // -1 stands for "no match" on both sides, so a text where nothing should be found is
        // checked like the others.
        EXPECT_EQ(m.hasMatch() ? m.capturedStart() : -1, integer(idents[i], u"start")) << text.toStdString();
    }
}

// "\s" and "\w" of the patterns take exactly the characters Python's take.
TEST(StDeclarationScan, CharacterClassesMatchPythonOverAllOfUnicode)
{
    const QRegularExpression decl = VAR_DECL_RE();
    // Expands [first, last] pairs, both ends included, into one flag per code point, so the loop
    // below can index directly with the character.
    auto in_ranges = [](const List& ranges) {
        std::vector<bool> in(0x110000, false);
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            const List r = ranges[i].as_list();
            for (std::int64_t c = r[0].as_int(); c <= r[1].as_int(); ++c)
                in[std::size_t(c)] = true;
        }
        return in;
    };
    const std::vector<bool> space = in_ranges(list_of(scan_table(), u"space_ranges"));
    const std::vector<bool> word = in_ranges(list_of(scan_table(), u"word_ranges"));
    int space_diff = 0;
    int word_diff = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        // Surrogate code points are halves of a UTF-16 pair and not characters by themselves, so
        // they are left out of the comparison.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString ch = c <= 0xFFFF ? QString(QChar(char16_t(c))) : QString::fromUcs4(&c, 1);  // fromUcs4 drops a BOM
        // A leading character counts as "\s" when a declaration still matches after it,
        // and as "\w" when it continues the name.
        const auto lead = decl.match(ch + QStringLiteral("x:"));
        // The match has to start at the tested character and the name right after it. For a space,
        // " x:" matches from 0 with the name at 1. For a letter, "ax:" puts the name at 0, which
        // doesn't count. Above U+FFFF the character takes two UTF-16 units, hence ch.size() and
        // not 1.
        const bool as_space = lead.hasMatch() && lead.capturedStart(0) == 0 && lead.capturedStart(1) == ch.size();
        const auto m = decl.match(QStringLiteral("x") + ch + u':');
        // "xa:" captures "xa", two units, so "a" continues the name; "x :" captures at most "x",
        // so a space doesn't.
        const bool as_word = m.hasMatch() && m.captured(1).size() > 1;
        // The counter rises only on a mismatch, because && stops before it otherwise. The first
        // four mismatches are reported by code point; later ones are only counted, which keeps a
        // badly broken pattern from flooding the output.
        if (as_space != space[c] && ++space_diff < 5)
            ADD_FAILURE() << "\\s differs at U+" << std::hex << unsigned(c);
        if (as_word != word[c] && ++word_diff < 5)
            ADD_FAILURE() << "\\w differs at U+" << std::hex << unsigned(c);
    }
    EXPECT_EQ(space_diff, 0);
    EXPECT_EQ(word_diff, 0);
}

TEST(StDeclarationScan, BuiltinMembersFollowTheLibrary)
{
    const auto& table = BUILTIN_FB_MEMBERS();
    ASSERT_EQ(table.size(), 17u);
    // Written out by hand so that a change in the library's members shows up here, even when the
    // table and the library still agree with each other. Order matters, for the types and within
    // each member list.
    const std::vector<std::pair<QString, QStringList>> expected{
        {"TON", {"ET", "Q"}},
        {"TOF", {"ET", "Q"}},
        {"TP", {"ET", "Q"}},
        {"CTU", {"CV", "Q"}},
        {"CTD", {"CV", "Q"}},
        {"R_TRIG", {"Q"}},
        {"F_TRIG", {"Q"}},
        {"PID", {"Error", "OUT"}},
        {"MC_Power", {"Error", "ErrorID", "Status"}},
        {"MC_Reset", {"Active", "Busy", "Done", "Error", "ErrorID"}},
        {"MC_Home", {"Active", "Busy", "CommandAborted", "Done", "Error", "ErrorID"}},
        {"MC_MoveAbsolute", {"Active", "Busy", "CommandAborted", "Done", "Error", "ErrorID"}},
        {"MC_MoveRelative", {"Active", "Busy", "CommandAborted", "Done", "Error", "ErrorID"}},
        {"MC_MoveVelocity", {"Active", "Busy", "CommandAborted", "Done", "Error", "ErrorID", "InVelocity"}},
        {"MC_Stop", {"Active", "Busy", "CommandAborted", "Done", "Error", "ErrorID"}},
        {"SQL_READ", {"Busy", "Done", "Error", "ErrorID", "ErrorMsg", "RowCount", "Value"}},
        {"SQL_WRITE", {"Busy", "Done", "Error", "ErrorID", "ErrorMsg", "RowsAffected"}},
    };
    EXPECT_EQ(table, expected);
    // The same lists as the public members of fresh library instances.
    for (const auto& [type, members] : table) {
        auto block = logic::Library::standard().create_block(type);
        ASSERT_TRUE(block) << type.toStdString();
        QStringList fields;
        // Slots the block reports as not present, and names with a leading underscore, don't count
        // as public members.
        for (int i = 0; i < block->member_count(); ++i)
            if (block->has_member(i) && !block->member_name(i).startsWith(u'_'))
                fields << block->member_name(i);
        std::sort(fields.begin(), fields.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
        EXPECT_EQ(fields, members) << type.toStdString();
    }
}

// Builds the record shape used for both function blocks and data types: a name and its ST source.
Dict def(const QString& name, const QString& source)
{
    return Dict{{"name", name}, {"source", source}};
}

TEST(StDeclarationScan, CandidatesWithMembers)
{
    // Each entry sets up a rule checked below. "Broken" comes twice, malformed first: the sound
    // second one must not supply members, so B gets none. The project's own "TON" must not
    // displace the built-in one, so "Mine" never appears. Filler declares its sections in the
    // order input, output, plain, while its members are expected as output, plain, input.
    const List fbs{
        def("Filler", "FUNCTION_BLOCK Filler\nVAR_INPUT Start : BOOL; END_VAR\nVAR_OUTPUT Done : BOOL; END_VAR\n"
                      "VAR Cnt : INT; END_VAR\nEND_FUNCTION_BLOCK"),
        def("Broken", "FUNCTION_BLOCK Broken VAR_OUTPUT"),
        def("Broken", "FUNCTION_BLOCK Broken\nVAR_OUTPUT Q : BOOL; END_VAR\nEND_FUNCTION_BLOCK"),
        def("TON", "FUNCTION_BLOCK TON\nVAR_OUTPUT Mine : BOOL; END_VAR\nEND_FUNCTION_BLOCK"),
        def("Shared", "FUNCTION_BLOCK Shared\nVAR_OUTPUT FromFb : BOOL; END_VAR\nEND_FUNCTION_BLOCK"),
    };
    // "Shared" is also a function block above, and the block wins: S offers FromFb and not
    // FromUdt. "Bad" is cut off, so a variable of that type is offered without members.
    const List udts{
        def("Motor", "TYPE Motor : STRUCT Run : BOOL; Speed : INT; END_STRUCT END_TYPE"),
        def("Shared", "TYPE Shared : STRUCT FromUdt : BOOL; END_STRUCT END_TYPE"),
        def("Bad", "TYPE Bad : STRUCT"),
    };
    struct Case {
        const char* source;
        QStringList expected;
    };
    // All the names come first, then the members: Count precedes Inst1.ET. Declaring M twice lists
    // its name once but its members twice. Members are withheld for "ton" (type case counts), for
    // an array of TON, and for the dotted name Cfg.T. A CASE label reads like a declaration, so
    // Idle is offered, while TRUE and false are dropped in either case.
    const std::vector<Case> cases{
        {"Inst1 : TON;\nCount : INT;", {"Inst1", "Count", "Inst1.ET", "Inst1.Q"}},
        {"F : Filler;", {"F", "F.Done", "F.Cnt", "F.Start"}},
        {"B : Broken;", {"B"}},
        {"T : TON;", {"T", "T.ET", "T.Q"}},
        {"S : Shared;", {"S", "S.FromFb"}},
        {"M : Motor;\nM : Motor;", {"M", "M.Run", "M.Speed", "M.Run", "M.Speed"}},
        {"X : Bad;\nt : ton;\nArr : ARRAY[0..3] OF TON;", {"X", "t", "Arr"}},
        {"Cfg.Speed : INT;\nCfg.T : TON;", {"Cfg.Speed", "Cfg.T"}},
        {"CASE s OF\nTRUE: x := 1;\nfalse : y := 2;\nIdle: z := 3;\nEND_CASE;", {"Idle"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_declared_var_names_with_members(c.source, udts, fbs), c.expected) << c.source;
    // With no project lists passed, built-in types still get their members.
    EXPECT_EQ(_declared_var_names_with_members("T : TON;"), (QStringList{"T", "T.ET", "T.Q"}));
}

}  // namespace
}  // namespace hmi::widgets

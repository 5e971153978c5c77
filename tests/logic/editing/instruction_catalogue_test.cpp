/*
 * Tests the palette of ST instructions: its agreement with the names the standard library offers,
 * the text each entry inserts, and its help pages. The shared catalogue is checked as built, while
 * copies of its tables are damaged on purpose to see which mismatch is reported. Further tests
 * plan insertions into an indented line and build palette rows for function blocks defined in the
 * project.
 */
#include "logic/editing/instruction_catalogue.h"

#include "logic/st/parser.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::logic;

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace

// The counts are fixed on purpose, so adding an instruction to the library or the palette means
// updating them here. The 47 functions, 17 function blocks and 4 statements add up to the 68
// templates and 68 help pages expected below.
TEST(InstructionCatalogue, MatchesTheStandardLibrary)
{
    EXPECT_EQ(catalogue_error(), QString());
    const InstructionCatalogue& c = instruction_catalogue();
    ASSERT_EQ(c.groups.size(), 12u);
    int counts[3] = {0, 0, 0};
    // Kinds other than "func" and "fb" are counted in the last slot, which is where the statements
    // land.
    for (const CatalogueGroup& g : c.groups)
        counts[g.kind == u"func" ? 0 : g.kind == u"fb" ? 1 : 2] += int(g.entries.size());
    EXPECT_EQ(counts[0], 47);
    EXPECT_EQ(counts[1], 17);
    EXPECT_EQ(counts[2], 4);
    EXPECT_EQ(c.insert_templates.size(), 68);
    EXPECT_EQ(c.help_text.size(), 68);

    // Every insert pair's placeholder stands on its first line.
    for (auto it = c.insert_templates.begin(); it != c.insert_templates.end(); ++it) {
        // An empty placeholder would be found at position 0, so it needs its own check. A missing
        // one gives -1, for which left() returns the whole text.
        const qsizetype at = it->insert_text.indexOf(it->placeholder);
        EXPECT_FALSE(it->placeholder.isEmpty()) << it.key().toStdString();
        EXPECT_GE(at, 0) << it.key().toStdString();
        EXPECT_FALSE(it->insert_text.left(at).contains(u'\n')) << it.key().toStdString();
    }
    EXPECT_EQ(c.insert_templates.value(S("DELETE")), (InsertPair{S("STRING := DELETE(s, start, length);"), S("STRING")}));
    EXPECT_EQ(c.insert_templates.value(S("NOW")), (InsertPair{S("DT := NOW();"), S("DT")}));
    EXPECT_EQ(c.insert_templates.value(S("TON")), (InsertPair{S("Inst(IN := Cond, PT := T#1000MS);"), S("Inst")}));
    EXPECT_EQ(c.insert_templates.value(S("FOR")), (InsertPair{S("FOR Idx := 1 TO 10 BY 1 DO\n    \nEND_FOR;"), S("Idx")}));
    EXPECT_EQ(c.help_text.value(S("LEN")),
              help_html(S("LEN(IN : STRING) : INT"), S("Returns the number of characters in a STRING."),
                        S("N := LEN('Hello');\n// N = 5")));
    // Only four entries are marked as not exported, and examples carry no markup.
    int runtime_only = 0;
    for (auto it = c.help_text.begin(); it != c.help_text.end(); ++it) {
        if (it->contains(u"HMI runtime only"))
            ++runtime_only;
        // The example is the second monospace block of the page: the text after the second opening
        // mark, cut at the next closing pre tag. The ampersand is refused too, so an example may
        // not contain escaped characters either.
        const QString example = it->section(QStringLiteral("monospace'>"), 2).section(QStringLiteral("</pre>"), 0, 0);
        EXPECT_FALSE(example.contains(u'<') || example.contains(u'>') || example.contains(u'&')) << it.key().toStdString();
    }
    EXPECT_EQ(runtime_only, 4);
}

// Each row starts from consistent tables, breaks one thing and expects the message for exactly
// that table. Several rows upset more than one table, so they also fix the order of the checks:
// NEW_FN lacks a return type as well, yet the palette mismatch is what gets reported.
TEST(InstructionCatalogue, ChecksNameTheTableThatDisagrees)
{
    const LibraryNames library = standard_library_names();
    InstructionCatalogue tables = catalogue_tables();
    EXPECT_EQ(catalogue_problem(tables, library), std::nullopt);

    const struct {
        void (*spoil)(InstructionCatalogue&, LibraryNames&);
        const char* message;
    } cases[] = {
        {[](InstructionCatalogue&, LibraryNames& l) { l.functions.append(S("NEW_FN")); },
         "ST function palette is out of sync with hmi.logic.stdlib.STRING_FUNCS/MATH_FUNCS"},
        {[](InstructionCatalogue&, LibraryNames& l) { l.fb_types.removeAll(S("TP")); },
         "ST function palette is out of sync with hmi.logic.stdlib.FB_TYPES"},
        {[](InstructionCatalogue& c, LibraryNames&) { c.func_return_types.remove(S("LEN")); },
         "_FUNC_RETURN_TYPES is out of sync with hmi.logic.stdlib.STRING_FUNCS/MATH_FUNCS"},
        {[](InstructionCatalogue& c, LibraryNames& l) {
             l.fb_types.append(S("NEW_FB"));
             // The new block goes into both the library and the palette, so the palette check
             // passes and the missing argument values come to light. It has no help page either,
             // which must not be reported first. The row relies on group 5 being a group of
             // function blocks.
             c.groups[5].entries.push_back({S("NEW_FB"), S("IN:=")});
         },
         "_FB_ARG_VALUES is out of sync with hmi.logic.stdlib.FB_TYPES"},
        {[](InstructionCatalogue& c, LibraryNames&) { c.statement_templates.remove(S("WHILE")); },
         "ST statement palette is out of sync with _STATEMENT_TEMPLATES"},
        {[](InstructionCatalogue& c, LibraryNames&) { c.help_text.remove(S("PID")); },
         "ST instruction Help content is out of sync with RAW_ST_FUNCTION_GROUPS"},
    };
    for (const auto& c : cases) {
        // Fresh copies for each row keep one row's damage from hiding the next one's message.
        InstructionCatalogue spoilt = catalogue_tables();
        LibraryNames names = library;
        c.spoil(spoilt, names);
        EXPECT_EQ(catalogue_problem(spoilt, names), std::optional<QString>(S(c.message)));
    }
}

// The first inserted line goes in as it is, and each later line gets the leading white space of
// the target line, tabs included. The selection is given in document positions, not relative to
// the inserted text.
TEST(InstructionCatalogue, InsertionTable)
{
    const InsertPair if_pair = instruction_catalogue().insert_templates.value(S("IF"));
    const InsertPair len_pair = instruction_catalogue().insert_templates.value(S("LEN"));
    const struct {
        InsertPair pair;
        const char* line;
        // The document position of the insertion, which need not lie within the line text: the NOW
        // row has an empty line and start 10, giving a selection from 10 to 12.
        qsizetype start;
        const char* text;
        // Start plus the placeholder's offset in the re-indented text. For IF at 4, Cond is three
        // characters in, hence 7 to 11. In the last row Foo follows eight characters and four of
        // indentation, so it begins at 4 + 8 + 4 = 16. An empty placeholder gives -1 for both.
        qsizetype select_start, select_end;
    } cases[] = {
        {if_pair, "    ", 4,
         "IF Cond THEN\n        \n    ELSIF Cond THEN\n        \n    ELSE\n        \n    END_IF;", 7, 11},
        {len_pair, "", 0, "INT := LEN(s);", 0, 3},
        {instruction_catalogue().insert_templates.value(S("NOW")), "", 10, "DT := NOW();", 10, 12},
        {if_pair, "\t\tx := 1;", 2,
         "IF Cond THEN\n\t\t    \n\t\tELSIF Cond THEN\n\t\t    \n\t\tELSE\n\t\t    \n\t\tEND_IF;", 5, 9},
        // In the middle of an indented line the later lines take its whole indentation.
        {{S("A;\nB;"), S("")}, "  ab cd", 5, "A;\n  B;", -1, -1},
        // A placeholder on a later line lands on it in the re-indented text.
        {{S("X := 1;\nFoo := 2;"), S("Foo")}, "    ", 4, "X := 1;\n    Foo := 2;", 4 + 8 + 4, 4 + 8 + 4 + 3},
    };
    for (const auto& c : cases) {
        const PaletteInsertion p = plan_palette_insertion(c.pair, S(c.line), c.start);
        EXPECT_EQ(p.text, S(c.text)) << c.text;
        EXPECT_EQ(p.select_start, c.select_start) << c.text;
        EXPECT_EQ(p.select_end, c.select_end) << c.text;
    }
}

TEST(InstructionCatalogue, ProjectBlockRowsAndDummyArguments)
{
    // The record's name is deliberately different from the one in the source, to show that the row
    // takes its name from the parsed declaration.
    const auto row_of = [](const char* source) {
        return project_fb_row(Value(Dict{{S("name"), S("Other")}, {S("source"), S(source)}}));
    };
    const std::optional<ProjectFbRow> row = row_of(
        "FUNCTION_BLOCK Debounce\nVAR_INPUT\n  Enable : BOOL; Period : TIME; Label : STRING; Level : REAL;\n"
        "  Count : DINT; When : DT; Arr : ARRAY[0..1] OF INT; Sub : SomeUdt;\nEND_VAR\n"
        "VAR_OUTPUT\n  Q : BOOL; ET : TIME;\nEND_VAR\nEND_FUNCTION_BLOCK");
    // Must be an ASSERT, because the optional is dereferenced right after it.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, S("Debounce"));
    EXPECT_EQ(row->hint, S("Enable:=, Period:=, Label:=, Level:=, Count:=, When:=, Arr:=, Sub:="));
    // Each input gets a dummy argument that fits its type: Cond for BOOL, T#0MS for TIME, an empty
    // literal for STRING, NOW() for DT. Arrays and structures have no simple literal, so they get
    // the word Value. Outputs are not passed but listed in a comment after the call.
    EXPECT_EQ(row->pair.insert_text,
              S("Inst(Enable := Cond, Period := T#0MS, Label := '', Level := 0.0, Count := 0, When := NOW(), "
                "Arr := Value, Sub := Value);\n// read output(s) via <instance>.<name>: Q, ET"));
    EXPECT_EQ(row->pair.placeholder, S("Inst"));

    const std::optional<ProjectFbRow> bare = row_of("FUNCTION_BLOCK Bare\nEND_FUNCTION_BLOCK");
    ASSERT_TRUE(bare);
    // Without inputs the parentheses stay empty, and without outputs there is no comment line.
    EXPECT_EQ(bare->pair.insert_text, S("Inst();"));
    // A source that does not parse and a record without a source both give no row instead of an
    // exception.
    EXPECT_FALSE(row_of("FUNCTION_BLOCK Broken\nVAR_INPUT x : ; END_VAR"));
    EXPECT_FALSE(project_fb_row(Value(Dict{{S("name"), S("NoSource")}})));
}

// Main's call order and the write guard every writing operation stands on.
#include "plant_project.h"

#include "ai_workspace/write_guard.h"
#include "core/record.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

QString main_source(const Workspace& ws)
{
    return str(ws.main(), u"source");
}

TEST(WorkspaceMainCalls, AddCallBeforeOrAppended)
{
    struct Case {
        const char* source;
        const char* name;
        const char* before;
        const char* expected;
    };
    const Case cases[] = {
        // Behind the leading blanks of the CALL it goes before.
        {"CALL A;\n  CALL Output_Program;\n", "New", "Output_Program", "CALL A;\n  CALL New;\nCALL Output_Program;\n"},
        // Blanks and a line break inside the statement still find it.
        {"CALL\n  Output_Program ;", "New", "Output_Program", "CALL New;\nCALL\n  Output_Program ;"},
        // Not called, or no `before`: appended after the trailing breaks go.
        {"CALL A;\n\n\n", "New", "Missing", "CALL A;\nCALL New;\n"},
        {"CALL A;", "New", "", "CALL A;\nCALL New;\n"},
        {"", "New", "", "\nCALL New;\n"},
        // Already called, in any form the parser reads as a call: nothing
        // changes. A call inside a comment or a string is none.
        {"call New;\nCALL A;\n", "New", "A", "call New;\nCALL A;\n"},
        {"IF Go THEN New; END_IF;\nCALL A;\n", "New", "", "IF Go THEN New; END_IF;\nCALL A;\n"},
        {"CALL (* c *) New;\n", "New", "", "CALL (* c *) New;\n"},
        {"// CALL New;\nCALL A;\n", "New", "A", "// CALL New;\nCALL New;\nCALL A;\n"},
        // It goes before a call of `before` in any form.
        {"x := 1; a;\n", "New", "a", "x := 1; CALL New;\na;\n"},
        // A `before` that is no identifier is literal text, not a pattern.
        {"CALL A;\n", "New", "(", "CALL A;\nCALL New;\n"},
        {"CALL A;\nCALL B;\n", "New", ".*", "CALL A;\nCALL B;\nCALL New;\n"},
        // CALL New_2 is another routine.
        {"CALL New_2;\n", "New", "", "CALL New_2;\nCALL New;\n"},
    };
    for (const Case& c : cases) {
        Workspace ws(plant_record());
        ws.main().set(QStringLiteral("source"), QString::fromUtf8(c.source));
        ws.add_call(QString::fromUtf8(c.name), QString::fromUtf8(c.before));
        EXPECT_EQ(main_source(ws).toStdString(), c.expected) << c.source;
    }
}

TEST(WorkspaceMainCalls, RemoveCallTakesEveryCallOfTheCode)
{
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"CALL A;\nCALL Name;\nCALL B;\n", "CALL A;\nCALL B;\n"},
        {"CALL A;\n  CALL Name;\nCALL B;", "CALL A;\nCALL B;"},
        {"CALL A;\n\tCALL\n Name ;", "CALL A;\n"},
        {"CALL Name_2;\nIF Go THEN CALL Name; END_IF;\n", "CALL Name_2;\nIF Go THEN END_IF;\n"},
        {"CALL Name;\nCALL Name;\n", ""},
        {"call Name;\nName;\nCALL (* c *) Name;\n// CALL Name;\nMsg := 'Name;';\n", "// CALL Name;\nMsg := 'Name;';\n"},
    };
    for (const Case& c : cases) {
        Workspace ws(plant_record());
        ws.main().set(QStringLiteral("source"), QString::fromUtf8(c.source));
        ws.remove_call(QStringLiteral("Name"));
        EXPECT_EQ(main_source(ws).toStdString(), c.expected) << c.source;
    }
}

TEST(WorkspaceMainCalls, MainCallsInOrderWithDuplicatesNotComments)
{
    Workspace ws(plant_record());
    ws.main().set(QStringLiteral("source"),
                  QStringLiteral("CALL A;\nCALL B;\n(* CALL X; *)\nCALL   A;\nIF Go THEN c; END_IF;\nMsg := 'CALL Y;';\n"));
    EXPECT_EQ(ws.main_calls(), (QStringList{"A", "B", "A", "c"}));
    ws.main().set(QStringLiteral("is_main"), false);
    EXPECT_THROW(ws.main_calls(), ToolError);
}

TEST(WorkspaceWriteGuard, RestoresInPlaceUnlessCommitted)
{
    Workspace ws(plant_record());
    const QString before = ws.result_json();
    List tags = list_of(ws.p, u"tags");
    Dict first = tags[0].as_dict();
    {
        WriteGuard guard(ws, {QStringLiteral("tags"), QStringLiteral("logic_function_blocks"), QStringLiteral("nothing_yet")});
        first.set(QStringLiteral("description"), QStringLiteral("changed"));
        tags.append(Dict{{QStringLiteral("name"), QStringLiteral("Extra")}});
        tags.remove_at(1);
        ws.p.set(QStringLiteral("nothing_yet"), 1);
        ws.changes.append(QStringLiteral("half done"));
    }
    EXPECT_EQ(ws.result_json(), before);
    EXPECT_TRUE(ws.changes.isEmpty());
    // The same list and the same record objects as before the write.
    EXPECT_TRUE(list_of(ws.p, u"tags").same_object(tags));
    EXPECT_TRUE(list_of(ws.p, u"tags")[0].same_object(Value(first)));
    EXPECT_EQ(str(first, u"description"), QStringLiteral("Start push button"));

    {
        WriteGuard guard(ws, {QStringLiteral("tags")});
        tags.append(Dict{{QStringLiteral("name"), QStringLiteral("Kept")}});
        guard.commit(QStringLiteral("added 1 tags"));
    }
    EXPECT_EQ(ws.changes, QStringList{QStringLiteral("added 1 tags")});
    EXPECT_TRUE(ws.tag_exists(u"Kept"));

    // Restoring twice gives the saved state both times.
    WriteGuard guard(ws, {QStringLiteral("tags")});
    first.set(QStringLiteral("description"), QStringLiteral("one"));
    guard.restore();
    first.set(QStringLiteral("description"), QStringLiteral("two"));
    guard.restore();
    EXPECT_EQ(str(first, u"description"), QStringLiteral("Start push button"));
}

}  // namespace
}  // namespace hmi::ai_workspace::test

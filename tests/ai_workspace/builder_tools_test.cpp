// The builder's system prompt and tool list against their golden files.
#include "ai_workspace/builder_tools.h"

#include "core/json.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace hmi::ai_workspace {
namespace {

using namespace Qt::Literals::StringLiterals;

// Opens without the Text flag, so the bytes come back as stored and a changed line ending shows up
// as a difference. A file that cannot be opened throws with its name, which fails the test instead
// of comparing against empty bytes.
QByteArray golden(const char* name)
{
    QFile file(QStringLiteral(TORNELO_TEST_DATA_DIR "/ai_workspace/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("missing golden file ") + name);
    return file.readAll();
}

TEST(BuilderPrompt, EqualsItsGoldenFileAndNamesOnlyToolsOfTheTable)
{
    const QString& text = builder_system_prompt();
    EXPECT_EQ(text.toUtf8().toStdString(), golden("builder_system.txt").toStdString());
    // Counts newline characters. As the text must also end in exactly one newline, 34 means 34
    // lines, and adding a line to the prompt means changing both this number and the golden file.
    EXPECT_EQ(text.count(u'\n'), 34);
    EXPECT_TRUE(text.endsWith(u"\n"_s) && !text.endsWith(u"\n\n"_s));
    EXPECT_FALSE(text.contains(u'\r') || text.contains(u'\t') || text.contains(u" \n"_s));
    // Compares addresses, not contents: both calls must hand out a reference to the same string
    // object.
    EXPECT_EQ(&builder_system_prompt(), &text) << "built once";

    const QStringList names = builder_tool_names();
    for (const char* named : {"project_summary", "get_brief", "get_todo", "widget_properties", "add_tags",
                              "add_tag_table", "add_device", "add_sql_connection", "write_routine",
                              "delete_sequence", "set_sequence", "simulate", "render_screen", "view_attachment",
                              "regenerate_alarms", "ask_user", "finish"}) {
        // A substring match in the prompt but a whole-entry match in the tool list below, so a
        // tool renamed in one place alone fails here.
        EXPECT_TRUE(text.contains(QString::fromUtf8(named))) << named;
        EXPECT_TRUE(names.contains(QString::fromUtf8(named))) << named;
    }
}

TEST(BuilderTools, EqualTheirGoldenFile)
{
    const QByteArray first = json_dump(Value(builder_tools()), 2);
    EXPECT_EQ(first.toStdString(), golden("builder_tools.json").toStdString());
    const QStringList names = builder_tool_names();
    EXPECT_EQ(names.size(), 25);
    // The set drops repeats, so 25 here as well means no name occurs twice.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 25);
    // The request form (one line) is what is cached: the same on every call.
    EXPECT_EQ(json_dump(Value(builder_tools()), -1), json_dump(json_parse(first), -1));
}

}  // namespace
}  // namespace hmi::ai_workspace

// The project's to-do list: its file, the checklist older projects carry in
// PROJECT_NOTES.md, counts, stamps and the merge of an AI builder run.
#include "brief_import/project_todo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using namespace project_todo;

// Exercises the to-do list functions against real files in a temporary folder. The fixture
// supplies a project path, the list path that belongs to it, raw byte helpers and a clock frozen
// at one moment, so file contents and stamps can be compared exactly. The file tests put bytes or
// a list in place and then check what load, from_notes or the raw read gives back, while the count
// and merge tests work on lists in memory alone. Expected items come from one helper whose
// defaults describe an imported item that is open, has no note and was never stamped.
TodoItem todo(const QString& text, bool done = false, const QString& note = {},
              const QString& source = QStringLiteral("import"), const QString& updated = {})
{
    return TodoItem{text, done, note, source, updated};
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder that is
// removed again at its end. The .hmi file itself is never created: the list functions have to work
// from its path alone.
class ProjectTodo : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with the empty
    // paths an invalid temporary folder would give.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString project() const { return dir_.filePath(QStringLiteral("Line 3.hmi")); }
    QString list_file() const { return dir_.filePath(QStringLiteral("Line 3.todo.json")); }
    // ASSERT_* leaves only this helper, and needs it to return void; the calling test is marked as
    // failed but runs on. The file is opened without the Text flag, so line ends reach the disk
    // exactly as given.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The marker text keeps a file that cannot be opened apart from one that is empty.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir_;
    // Month, day, hour, minute and second are all below ten, so a stamp that forgets to pad with
    // zeros shows up.
    FixedWallClock clock_{QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2))};
};

TEST_F(ProjectTodo, TheListFileLiesBesideTheProjectUnderItsName)
{
    // Only the last suffix of the file name is cut, so "Line.3.hmi" keeps "Line.3". A dot in a
    // folder name must not count: with "D:\My.Plants\Line3" a search through the whole path would
    // cut at "My". Backslashes separate folders here on every platform. A name that is nothing but
    // ".hmi" has no suffix to cut and is kept whole.
    const struct {
        const char* project;
        const char* list;
    } cases[] = {
        {"D:\\Plants\\Line 3.hmi", "D:\\Plants\\Line 3.todo.json"},
        {"D:\\Plants\\Line.3.hmi", "D:\\Plants\\Line.3.todo.json"},
        {"D:\\My.Plants\\Line3", "D:\\My.Plants\\Line3.todo.json"},
        {"/srv/my.plants/Line3", "/srv/my.plants/Line3.todo.json"},
        {"/srv/plants/.hmi", "/srv/plants/.hmi.todo.json"},
        {"/srv/plants/..Line.hmi", "/srv/plants/..Line.todo.json"},
        {"Line.hmi", "Line.todo.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(todo_path(QString::fromUtf8(c.project)), QString::fromUtf8(c.list)) << c.project;
}

TEST_F(ProjectTodo, SaveWritesTheFileByteForByteAndLoadReadsItBack)
{
    // The first item mixes characters of two, three and four UTF-8 bytes with a quote, a
    // backslash, a tab, a line feed and two control characters; the second relies on the defaults,
    // so empty fields are covered too.
    const TodoList items{
        todo(QStringLiteral("Wire the E-stop \u2014 Gr\u00f6\u00dfe \"A\" \\ \U0001F527"), true,
             QStringLiteral("tab\there\nline\u0001\u007f"), QStringLiteral("update rev 4"),
             QStringLiteral("2025-03-07 09:05:02 by AI")),
        todo(QStringLiteral("Check the scale")),
    };
    save(project(), items);
    const QByteArray expected = "{\n"
                                " \"version\": 1,\n"
                                " \"project\": \"Line 3.hmi\",\n"
                                " \"items\": [\n"
                                "  {\n"
                                "   \"text\": \"Wire the E-stop \xE2\x80\x94 Gr\xC3\xB6\xC3\x9F" "e \\\"A\\\" \\\\ "
                                "\xF0\x9F\x94\xA7\",\n"
                                "   \"done\": true,\n"
                                "   \"note\": \"tab\\there\\nline\\u0001\x7F\",\n"
                                "   \"source\": \"update rev 4\",\n"
                                "   \"updated\": \"2025-03-07 09:05:02 by AI\"\n"
                                "  },\n"
                                "  {\n"
                                "   \"text\": \"Check the scale\",\n"
                                "   \"done\": false,\n"
                                "   \"note\": \"\",\n"
                                "   \"source\": \"import\",\n"
                                "   \"updated\": \"\"\n"
                                "  }\n"
                                " ]\n"
                                "}";
    EXPECT_EQ(read(list_file()), expected);
    // The list is written under this name first and then renamed, so nothing may be left of it
    // after a good save.
    EXPECT_FALSE(QFile::exists(list_file() + QStringLiteral(".tmp")));
    EXPECT_EQ(load(project()), std::optional<TodoList>(items));

    // An empty list replaces the old one and is still a list.
    save(project(), {});
    EXPECT_EQ(read(list_file()), QByteArray("{\n \"version\": 1,\n \"project\": \"Line 3.hmi\",\n \"items\": []\n}"));
    // The result holds a list of no items, which is not the same as std::nullopt: a finished,
    // emptied list must not bring the old checklist back.
    EXPECT_EQ(load(project()), std::optional<TodoList>(TodoList{}));
}

TEST_F(ProjectTodo, AnUnusableListFileFallsBackToTheChecklist)
{
    const QByteArray notes = "# Line 3\n\n## Still to do\n\n- [ ] From the notes\n- [x] Ticked there\n";
    const TodoList checklist{todo(QStringLiteral("From the notes")), todo(QStringLiteral("Ticked there"), true)};
    const TodoList one_stored{todo(QStringLiteral("Stored"), true)};
    // A missing or null "items" is an empty list and wins over the notes. A wrong type, an entry
    // that is no object or an entry without text makes the whole file unusable, so the good entry
    // "a" is dropped with its bad neighbour. "done" goes by truthiness: 1 and the text "no" both
    // read as ticked.
    const struct {
        const char* name;
        std::optional<QByteArray> list;  // none: no list file
        bool with_notes;
        std::optional<TodoList> expected;
    } cases[] = {
        {"no list and no notes", std::nullopt, false, std::nullopt},
        {"no list", std::nullopt, true, checklist},
        {"empty items", QByteArray(R"({"items": []})"), true, TodoList{}},
        {"null items", QByteArray(R"({"items": null})"), true, TodoList{}},
        {"no items member", QByteArray(R"({"version": 1})"), true, TodoList{}},
        {"not JSON", QByteArray("{\"items\": ["), true, checklist},
        {"not JSON, no notes", QByteArray("{\"items\": ["), false, std::nullopt},
        {"byte order mark", QByteArray("\xEF\xBB\xBF{\"items\": []}"), true, checklist},
        {"not UTF-8", QByteArray("{\"items\": [{\"text\": \"\xFF\"}]}"), true, checklist},
        {"items a number", QByteArray(R"({"items": 3})"), true, checklist},
        {"items true", QByteArray(R"({"items": true})"), true, checklist},
        {"items a text", QByteArray(R"({"items": "abc"})"), true, checklist},
        {"an entry that is no object", QByteArray(R"({"items": ["abc"]})"), true, checklist},
        {"top level a list", QByteArray(R"([{"text": "x"}])"), true, checklist},
        {"one entry without text", QByteArray(R"({"items": [{"text": "a"}, {"done": true}]})"), true, checklist},
        {"done 1 and a further member", QByteArray(R"({"items": [{"text": "Stored", "done": 1, "x": 2}]})"), true,
         one_stored},
        {"done a text reading no", QByteArray(R"({"items": [{"text": "Stored", "done": "no"}]})"), true, one_stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so both files of the case before must go first; a list left
        // over would hide the checklist.
        QFile::remove(list_file());
        QFile::remove(dir_.filePath(QStringLiteral("PROJECT_NOTES.md")));
        if (c.list)
            write(list_file(), *c.list);
        if (c.with_notes)
            write(dir_.filePath(QStringLiteral("PROJECT_NOTES.md")), notes);
        EXPECT_EQ(load(project()), c.expected);
        if (c.list) {
            EXPECT_EQ(read(list_file()), *c.list);  // never written
        }
    }
    // An empty project path has no list and must not lead to a lookup in the current folder.
    EXPECT_EQ(load(QString()), std::nullopt);

    // A further member is gone once saved again.
    write(list_file(), R"({"items": [{"text": "Stored", "done": 1, "x": 2, "note": 0}]})");
    save(project(), *load(project()));
    EXPECT_FALSE(read(list_file()).contains("\"x\""));
    // The entry had no source and a number as its note; equality with the stored item shows that
    // they load as "import" and as an empty note.
    EXPECT_EQ(load(project()), std::optional<TodoList>(one_stored));
}

TEST_F(ProjectTodo, TheChecklistTakesOnlyBoxedLinesOfItsOwnSection)
{
    // The heading must match exactly apart from blanks and a carriage return at its end, so the
    // colon in the first line rules it out. Item lines may be indented and their text is trimmed,
    // but dash, single blank and box are fixed. The two bare boxes give just one empty item
    // between them. Only a heading of the same level ends the section here; the "###" line does
    // not.
    const QByteArray notes = "## Still to do:\n- [ ] not this heading\n"
                             "## Still to do  \r\n"
                             "  - [X]   Ticked, upper case  \r\n"
                             "- [ ]   \n"
                             "- [ ]\n"
                             "* [ ] asterisk\n"
                             "-  [ ] two blanks\n"
                             "- [y] other box\n"
                             "### A sub-heading does not end it\n"
                             "- [x] after the sub-heading\n"
                             "## Next section\n"
                             "- [ ] not read\n";
    write(dir_.filePath(QStringLiteral("PROJECT_NOTES.md")), notes);
    // from_notes takes the folder, not the project path.
    EXPECT_EQ(from_notes(dir_.path()), (TodoList{todo(QStringLiteral("Ticked, upper case"), true), todo(QString()),
                                                 todo(QStringLiteral("after the sub-heading"), true)}));

    // A section without item lines is no list.
    write(dir_.filePath(QStringLiteral("PROJECT_NOTES.md")), "## Still to do\n\nNothing yet.\n");
    // load turns an empty checklist into "no list", whereas from_notes below returns an empty list
    // even for a folder that does not exist.
    EXPECT_EQ(load(project()), std::nullopt);
    EXPECT_TRUE(from_notes(dir_.filePath(QStringLiteral("missing"))).empty());
}

TEST_F(ProjectTodo, AFailedSaveKeepsTheOldList)
{
    save(project(), {todo(QStringLiteral("Old"))});
    const QByteArray old = read(list_file());
    ASSERT_TRUE(QDir().mkpath(list_file() + QStringLiteral(".tmp")));  // a folder where the temporary file goes
    // The temporary file cannot be opened, so save throws before it has touched the list.
    EXPECT_THROW(save(project(), {todo(QStringLiteral("New"))}), std::runtime_error);
    EXPECT_EQ(read(list_file()), old);

    const QString nowhere = dir_.filePath(QStringLiteral("missing/Line.hmi"));
    try {
        save(nowhere, {});
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const std::runtime_error& e) {
        // The message names the temporary file, since that is the one that could not be written.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Line.todo.json.tmp"))) << e.what();
    }
    // save does not create the project's folder.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("missing"))));

    // A rename that fails (a folder with content where the list goes)
    // takes its written temporary file away with it.
    const QString other = dir_.filePath(QStringLiteral("Other.hmi"));
    const QString blocked = todo_path(other);
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    EXPECT_THROW(save(other, {todo(QStringLiteral("New"))}), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(blocked + QStringLiteral(".tmp")));
}

TEST_F(ProjectTodo, CountsImportItemsAndStamps)
{
    EXPECT_EQ(counts({}), std::make_pair(0, 0));
    // The pair is open items first, then all items: one of three is ticked, which gives 2 and 3.
    EXPECT_EQ(counts({todo("a", true), todo("b"), todo("c")}), std::make_pair(2, 3));
    // Empty and repeated texts are kept, in order, so positions still match the imported lines.
    EXPECT_EQ(from_import({QStringLiteral("a"), QString(), QStringLiteral("a")}),
              (TodoList{todo("a"), todo(QString()), todo("a")}));
    EXPECT_EQ(stamp(QStringLiteral("AI"), clock_), QStringLiteral("2025-03-07 09:05:02 by AI"));
}

TEST_F(ProjectTodo, AnAiRunStampsOnlyTheItemsItTickedOrNoted)
{
    const QString ai = QStringLiteral("2025-03-07 09:05:02 by AI");
    const QString old = QStringLiteral("2025-01-01 10:00:00 by you");
    const TodoList before{todo("A"), todo("B", false, {}, QStringLiteral("user"), old)};
    // Items are paired by position, not by text. The stamp of the earlier item is carried over
    // unless "done" or the note changed, and an empty source is filled from the earlier item: B
    // comes back with neither and regains "user" and the old stamp. A source that is given stays,
    // as "import" does for B in the third case. Items beyond the old list compare with an open one
    // without a note, so C stays unstamped and D is stamped. Items missing at the end are not put
    // back.
    const struct {
        const char* name;
        TodoList after;
        TodoList expected;
    } cases[] = {
        {"A ticked and noted, B open",
         {todo("A", true, "built"), todo("B", false, {}, QStringLiteral("user"), old)},
         {todo("A", true, "built", QStringLiteral("import"), ai), todo("B", false, {}, QStringLiteral("user"), old)}},
        {"a text change alone is no change",
         {todo("A changed"), todo("B", false, {}, QString(), QString())},
         {todo("A changed"), todo("B", false, {}, QStringLiteral("user"), old)}},
        {"an extra item is stamped only when ticked or noted",
         {todo("A"), todo("B"), todo("C"), todo("D", true)},
         {todo("A"), todo("B", false, {}, QStringLiteral("import"), old), todo("C"),
          todo("D", true, {}, QStringLiteral("import"), ai)}},
        {"shorter than before", {todo("A", false, "n")}, {todo("A", false, "n", QStringLiteral("import"), ai)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge_ai_result(before, c.after, clock_), c.expected);
    }
}

}  // namespace
}  // namespace hmi::test

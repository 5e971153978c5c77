// What the run-time data services share: the trigger on-rule and edges, the
// files of data logs and recipes with their Database File Tag texts, the
// stored text of a value, the CSV writer and the registry of open files.
#include "core/app_paths.h"
#include "core/database.h"
#include "core/pycompat.h"
#include "runtime/data_handshake.h"
#include "runtime/data_store.h"
#include "runtime/project_databases.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace hmi;

// Texts and numbers follow different rules. A text is on only as one of a few words, compared
// whole, untrimmed and without regard to case, while a number is on when it is not zero. So the
// text "2" is off and the number 2 is on, and 0.5 is on because nothing rounds it to an integer
// first. An empty Value is off.
TEST(DataHandshake, OnRuleAndEdges)
{
    struct Case {
        Value value;
        bool on;
    };
    const Case cases[] = {
        {Value("On"), true},   {Value("TRUE"), true}, {Value("1"), true},    {Value("yes"), false},
        {Value("2"), false},   {Value("1.0"), false}, {Value(" 1"), false},  {Value(2), true},
        {Value(0.5), true},    {Value(true), true},   {Value(0), false},     {Value(0.0), false},
        {Value(false), false}, {Value(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.repr().toStdString());
        EXPECT_EQ(is_on(c.value), c.on);
    }

    // The memory takes the value before anything acts; a steady on is one edge.
    bool memory = false;
    // step_edge compares the new state with the memory and then overwrites the memory, so each of
    // these calls depends on the one before it. Reordering them changes the expected edges.
    EXPECT_EQ(step_edge(memory, true), Edge::Rise);
    EXPECT_TRUE(memory);
    EXPECT_EQ(step_edge(memory, true), Edge::None);
    EXPECT_EQ(step_edge(memory, false), Edge::Fall);
    EXPECT_EQ(step_edge(memory, false), Edge::None);
    EXPECT_FALSE(memory);

    // A padded tag name is trimmed. A blank text and a missing key both come back as an empty
    // name, so callers need only one test for "no tag configured".
    const Dict entry{{"write_ack_tag", Value("  Ack  ")}, {"read_ack_tag", Value("   ")}, {"error_tag", Value(3)}};
    EXPECT_EQ(handshake_tag(entry, u"write_ack_tag"), QStringLiteral("Ack"));
    EXPECT_EQ(handshake_tag(entry, u"read_ack_tag"), QString());
    EXPECT_EQ(handshake_tag(entry, u"db_file_tag"), QString());
}

// Gives each test its own folder and points LOCALAPPDATA into it, so the fallback data folder is
// never the user's real one. Plant.hmi is only a path here; the fixture does not create the file.
class DataFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        // Must be read before the next line overwrites the variable, since TearDown puts this
        // value back for the tests that follow in the same process.
        saved_local_ = qgetenv("LOCALAPPDATA");
        qputenv("LOCALAPPDATA", tmp_.filePath(QStringLiteral("local")).toUtf8());
        project_ = tmp_.filePath(QStringLiteral("Plant.hmi"));
    }
    void TearDown() override { qputenv("LOCALAPPDATA", saved_local_); }
    QString in_project(const QString& name) const { return QDir(tmp_.path()).filePath(name); }
    // The entry holds a name and no db_path, so the path has to be derived from the project and
    // the name.
    QString log_path(const Value& name) const
    {
        return entry_db_path(project_, Dict{{"name", name}}, QStringLiteral("Data Log"), DATALOG_SUFFIX);
    }

    QTemporaryDir tmp_;
    QByteArray saved_local_;
    // Optional because the functions under test take nullopt for a project that was never saved.
    std::optional<QString> project_;
};

TEST_F(DataFiles, DerivedNamesKeepLettersOfEveryScript)
{
    // A derived name is the project file's base name, the entry's name and the suffix. Letters,
    // digits, spaces and underscores stay, and any other character here becomes one underscore:
    // "Batch/Temp #1" gives "Batch_Temp _1". The mapping is not one to one, as "A/B" and "A_B"
    // share a file. The letter beyond the BMP takes two QChars, so a check made per QChar would
    // turn it into two underscores.
    const std::pair<Value, QString> cases[] = {
        {Value("Batch/Temp #1"), QStringLiteral("Plant_Batch_Temp _1_datalog.db")},
        {Value(""), QStringLiteral("Plant_Data Log_datalog.db")},
        {Value("   "), QStringLiteral("Plant_Data Log_datalog.db")},
        {Value("Füllung 2"), QStringLiteral("Plant_Füllung 2_datalog.db")},
        // A letter beyond the BMP is one letter, kept whole.
        {Value(QString::fromUtf8("Line \xF0\x90\x90\x80")), QString::fromUtf8("Plant_Line \xF0\x90\x90\x80_datalog.db")},
        // A combining mark is no letter.
        {Value(QString::fromUtf8("e\xCC\x81")), QStringLiteral("Plant_e__datalog.db")},
        {Value("A/B"), QStringLiteral("Plant_A_B_datalog.db")},
        {Value("A_B"), QStringLiteral("Plant_A_B_datalog.db")},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name.to_text().toStdString());
        EXPECT_EQ(log_path(name), in_project(file));
    }
    // An entry without a name key is treated like one with a blank name: the default label takes
    // its place.
    EXPECT_EQ(entry_db_path(project_, Dict{}, QStringLiteral("Recipe"), RECIPE_SUFFIX),
              in_project(QStringLiteral("Plant_Recipe_recipe.db")));
    // An explicit file, trimmed; relative names go below the project's folder.
    EXPECT_EQ(entry_db_path(project_, Dict{{"db_path", Value(" sub/x.db ")}}, QStringLiteral("Data Log"),
                            DATALOG_SUFFIX),
              in_project(QStringLiteral("sub/x.db")));
    EXPECT_EQ(resolve_db_file_name(project_, QStringLiteral("/abs/y.db")), QStringLiteral("/abs/y.db"));

    // Never saved: no derived file, relative names stay relative.
    EXPECT_EQ(entry_db_path(std::nullopt, Dict{{"name", Value("Batch")}}, QStringLiteral("Data Log"), DATALOG_SUFFIX),
              QString());
    EXPECT_EQ(resolve_db_file_name(std::nullopt, QStringLiteral("log.db")), QStringLiteral("log.db"));
    EXPECT_EQ(db_file_tag_text(std::nullopt, QStringLiteral("log.db")), QStringLiteral("log.db"));
}

TEST_F(DataFiles, AnUnwritableProjectFolderFallsBackToTheDataFolder)
{
    // A plain file stands where the project's folder should be. Nothing can be created below it,
    // even by root, whom permission bits would not stop.
    const QString blocker = tmp_.filePath(QStringLiteral("blocker"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const std::optional<QString> project = blocker + QStringLiteral("/Plant.hmi");
    const QString data = QDir(app_data_dir(false)).filePath(QStringLiteral("Data"));
    EXPECT_EQ(resolve_db_file_name(project, QStringLiteral("log.db")), QDir(data).filePath(QStringLiteral("log.db")));
    // The short form also covers the fallback folder, so the text shown for the file resolves back
    // to the same path.
    EXPECT_EQ(db_file_tag_text(project, QDir(data).filePath(QStringLiteral("log.db"))), QStringLiteral("log.db"));
    EXPECT_FALSE(QFile::exists(QDir(data).filePath(QStringLiteral(".tornelo_write_test"))));

    // No fallback folder either (the data folder is a file): raised.
    QFile::remove(tmp_.filePath(QStringLiteral("local")));
    // The name may be a folder by now, which QFile::remove does not delete. It has to be gone
    // before a plain file can take its place.
    QDir(tmp_.filePath(QStringLiteral("local"))).removeRecursively();
    QFile block(tmp_.filePath(QStringLiteral("local")));
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    // Same project and file name as the call that succeeded above, so an answer remembered from
    // then would fail this check.
    EXPECT_THROW(resolve_db_file_name(project, QStringLiteral("log.db")), std::runtime_error);
}

TEST_F(DataFiles, DatabaseFileTagTextsAndValues)
{
    // Only a file directly in the project's folder is shortened to its name. One in a subfolder
    // keeps its full path.
    EXPECT_EQ(db_file_tag_text(project_, in_project(QStringLiteral("line2.db"))), QStringLiteral("line2.db"));
    EXPECT_EQ(db_file_tag_text(project_, QStringLiteral("/elsewhere/line2.db")), QStringLiteral("/elsewhere/line2.db"));
    EXPECT_EQ(db_file_tag_text(project_, in_project(QStringLiteral("sub/line2.db"))),
              in_project(QStringLiteral("sub/line2.db")));

    // Outer blanks are trimmed before the NULs at the ends are cut, and not again afterwards, so
    // blanks inside a pair of NULs survive as " a .db". The extension is added when the last path
    // part has none: a trailing dot counts as one, a leading dot does not, and the dot in "dir.v2"
    // belongs to the folder.
    const std::pair<Value, QString> values[] = {
        {Value("line2"), QStringLiteral("line2.db")},
        {Value("line2.db"), QStringLiteral("line2.db")},
        {Value(" line2.db "), QStringLiteral("line2.db")},
        {Value("line2."), QStringLiteral("line2.")},
        {Value(".hidden"), QStringLiteral(".hidden.db")},
        {Value(QStringLiteral("log.db") + QChar(0) + QChar(0)), QStringLiteral("log.db")},
        {Value(QString(QChar(0)) + QStringLiteral(" a ") + QChar(0)), QStringLiteral(" a .db")},
        {Value("dir.v2/log"), QStringLiteral("dir.v2/log.db")},
        {Value(QString(2, QChar(0))), QString()},
        {Value("   "), QString()},
        {Value(), QString()},
        {Value(7), QStringLiteral("7.db")},
    };
    for (const auto& [value, file] : values) {
        SCOPED_TRACE(value.repr().toStdString());
        EXPECT_EQ(db_file_from_tag(value), file);
    }
    // Neither file exists, so the comparison works on the cleaned path text, and letter case
    // counts.
    EXPECT_TRUE(same_db_file(in_project(QStringLiteral("x/../line2.db")), in_project(QStringLiteral("line2.db"))));
    EXPECT_FALSE(same_db_file(in_project(QStringLiteral("line2.DB")), in_project(QStringLiteral("line2.db"))));
}

TEST_F(DataFiles, AFileNamedByATagValueIsABareNameOutsideTheProjectsOwnFiles)
{
    // An empty result means accepted. "Plant_internal.db" passes although
    // "Plant_internal_retain.db" is refused below, so sharing the project's prefix is not enough
    // for a refusal.
    const char* allowed[] = {"line2.db", "Plant_Batch_datalog.db", "Plant_Other_datalog.db", ".hidden.db",
                             "line2.", " a .db", "7.db", "Plant.db", "Plant_internal.db"};
    for (const char* file : allowed) {
        SCOPED_TRACE(file);
        EXPECT_EQ(tag_file_refusal(project_, QString::fromUtf8(file), RECIPE_SUFFIX), QString());
    }
    const QString absolute = in_project(QStringLiteral("x.db"));
    // The groups are names with a folder or drive part, control characters, the project's own
    // files in any letter case, the other kind's suffix, and the side files SQLite keeps next to a
    // database. Backslash and "C:" are refused on every platform, though on Linux they are
    // ordinary characters in a name.
    const QString refused[] = {
        absolute,
        QStringLiteral("../x.db"),
        QStringLiteral("sub/x.db"),
        QStringLiteral("..\\x.db"),
        QStringLiteral("C:x.db"),
        QStringLiteral("...db"),  // ".." with the extension added
        QStringLiteral("a") + QChar(0) + QStringLiteral("b.db"),
        QStringLiteral("a\nb.db"),
        QStringLiteral("Plant_internal_retain.db"),
        QStringLiteral("plant_SOFT_PLC_retain.db"),
        QStringLiteral("Plant_combo_items.db"),
        QStringLiteral("Plant_digitaltwin.db"),
        QStringLiteral("Plant.hmi"),
        QStringLiteral("Plant_Batch_recipe.db"),
        QStringLiteral("line2.db-journal"),
        QStringLiteral("Plant_Batch_datalog.db-WAL"),
        QStringLiteral("x.db-shm"),
    };
    for (const QString& file : refused) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_NE(tag_file_refusal(project_, file, RECIPE_SUFFIX), QString());
    }
    // For a recipe the data logs' files are the other kind; for a project
    // never saved only the shape of the name counts.
    EXPECT_NE(tag_file_refusal(project_, QStringLiteral("Plant_Batch_datalog.db"), DATALOG_SUFFIX), QString());
    EXPECT_EQ(tag_file_refusal(project_, QStringLiteral("Plant_Batch_recipe.db"), DATALOG_SUFFIX), QString());
    EXPECT_EQ(tag_file_refusal(std::nullopt, QStringLiteral("Plant_internal_retain.db"), RECIPE_SUFFIX), QString());
    EXPECT_NE(tag_file_refusal(std::nullopt, QStringLiteral("../x.db"), RECIPE_SUFFIX), QString());
}

TEST(DataStore, StoredTextsQuotingAndCsv)
{
    // Numbers and booleans read as Python's str() writes them: whole doubles keep ".0", and the
    // exponent form starts below 0.0001 and from 1e16 up. An empty Value is stored as an empty
    // text, whereas key_text below gives "None".
    const std::pair<Value, const char*> texts[] = {
        {Value("abc"), "abc"},
        {Value(true), "True"},
        {Value(false), "False"},
        {Value(-42), "-42"},
        {Value(2.0), "2.0"},
        {Value(0.0001), "0.0001"},
        {Value(1e15), "1000000000000000.0"},
        {Value(0.00001), "1e-05"},
        {Value(1.5e16), "1.5e+16"},
        {Value(std::nan("")), "nan"},
        {Value(std::numeric_limits<double>::infinity()), "inf"},
        {Value(-0.0), "-0.0"},
        {Value(), ""},
    };
    for (const auto& [value, text] : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(stored_text(value), QString::fromUtf8(text));
    }
    EXPECT_EQ(key_text(Value()), QStringLiteral("None"));
    // Inner quotes are doubled; brackets and the dot stay as they are, so the result is one
    // identifier and not a schema and table.
    EXPECT_EQ(sql_quote(QStringLiteral("a \"b\" [c].d")), QStringLiteral("\"a \"\"b\"\" [c].d\""));

    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("out.csv"));
    write_csv_file(path, {{QStringLiteral("Logged At"), QStringLiteral("a,b")},
                          {QStringLiteral("say \"hi\""), QStringLiteral("two\nlines"), QString()}});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Fields are quoted only when they hold a comma, a quote or a line break. Every row ends in
    // CRLF, the last one too, while a break inside a field stays a bare LF. The null third field
    // shows as the trailing comma.
    EXPECT_EQ(f.readAll(), QByteArray("Logged At,\"a,b\"\r\n\"say \"\"hi\"\"\",\"two\nlines\",\r\n"));
    EXPECT_THROW(write_csv_file(tmp.filePath(QStringLiteral("no/such/dir/x.csv")), {}), std::runtime_error);
}

TEST(DataStore, TheRegistryKeepsPathTextsOverOneConnectionPerFile)
{
    QTemporaryDir tmp;
    const QString a = tmp.filePath(QStringLiteral("x.db"));
    // The folder "sub" does not exist, so the two texts can only be matched by cleaning the path.
    const QString b = tmp.filePath(QStringLiteral("sub/../x.db"));
    DbRegistry registry;
    auto first = registry.open(a);
    auto second = registry.open(b);
    EXPECT_EQ(first, second);
    EXPECT_EQ(registry.paths(), (QStringList{a, b}));
    // Closing one text leaves the other registered.
    registry.close(a);
    EXPECT_FALSE(registry.contains(a));
    EXPECT_TRUE(registry.contains(b));
    // Closing a path that was never opened does nothing.
    registry.close(QStringLiteral("never opened"));
    registry.close_all();
    EXPECT_TRUE(registry.paths().isEmpty());
    // The file is closed for real: a new open is a new connection.
    first.reset();
    // Both handles refer to the same connection, so it can go only after the second is released
    // too.
    second.reset();
    EXPECT_TRUE(QFile::remove(a));
}

}  // namespace

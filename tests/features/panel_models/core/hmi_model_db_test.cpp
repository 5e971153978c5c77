/*
 * Runs the panel-model database against real SQLite files in temporary folders. The tests follow a
 * file through its life: created and seeded on first use, changed, closed, reopened, or brought up
 * from an earlier layout. Closing the file by its path between steps plays the part of a program
 * restart. Further tests cover name clashes, a file that is no database, and the choice of folder
 * for the file.
 */
#include "features/panel_models/core/hmi_model_db.h"

#include "core/record.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi {
namespace {

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
QStringList names(const List& models)
{
    QStringList out;
    for (const Value& m : models)
        out << str(m, u"name");
    return out;
}

// Reads the version number SQLite keeps in the file itself; -1 means the query gave no row.
std::int64_t user_version(const QString& path)
{
    auto db = Database::open(path);
    Statement st = db->prepare(QStringLiteral("PRAGMA user_version"));
    return st.step() ? st.column_int(0) : -1;
}

class ModelDb : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("app/hmi_model_authority/hmi_models.db")); }
    // Deleted with its contents after each test. The subfolders in path() do not exist at first,
    // so the database has to create them.
    QTemporaryDir dir;
};

TEST_F(ModelDb, ANewFileIsSeededOnceAndUserChangesSurviveARestart)
{
    std::int64_t marwen = 0;
    {
        PanelModelDatabase db(path());
        const List models = db.list_models();  // creates the folder and the file
        EXPECT_EQ(names(models), (QStringList{QStringLiteral("Dravel 15"), QStringLiteral("Dravel 17"),
                                              QStringLiteral("Marwen 7"), QStringLiteral("Tessik 10")}));
        QList<std::int64_t> ids;
        for (const Value& m : models)
            ids << integer(m, u"id");
        // The list is sorted by name, while ids follow the order of seeding: Marwen 7 is 1, Tessik
        // 10 is 2 and the two Dravels are 3 and 4.
        EXPECT_EQ(ids, (QList<std::int64_t>{3, 4, 1, 2}));
        EXPECT_EQ(str(models[2], u"size"), QStringLiteral("7 Inches"));
        EXPECT_EQ(integer(models[2], u"width"), 1024);
        EXPECT_EQ(integer(models[2], u"height"), 600);
        marwen = integer(models[2], u"id");
        // One built-in model is deleted and another renamed. Seeding again on the next open would
        // bring both back, which the second half rules out.
        db.delete_model(marwen);
        db.update_model(2, QStringLiteral("Line 3 panel"), QStringLiteral("10.1 Inches"), 1280, 800);
    }
    Database::close(path());
    EXPECT_EQ(user_version(path()), HMI_MODELS_SCHEMA_VERSION);
    Database::close(path());

    PanelModelDatabase again(path());
    EXPECT_EQ(names(again.list_models()), (QStringList{QStringLiteral("Dravel 15"), QStringLiteral("Dravel 17"),
                                                       QStringLiteral("Line 3 panel")}));
    EXPECT_FALSE(again.get_model(marwen));
    // Ids only grow: never one the file held before.
    EXPECT_EQ(again.add_model(QStringLiteral("Marwen 7"), QString(), 1024, 600), 5);
}

TEST_F(ModelDb, AnEarlierFileLosesPlaceholdersAndGetsTheBuiltinsOnce)
{
    QDir().mkpath(QFileInfo(path()).path());
    {
        auto db = Database::open(path());
        // A table made by hand leaves user_version at SQLite's default of 0, which marks the file
        // as an earlier one. Its four rows get ids 1 to 4.
        db->exec(QStringLiteral("CREATE TABLE hmi_models (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT "
                                "NULL, size TEXT, width INTEGER NOT NULL, height INTEGER NOT NULL)"));
        db->exec(QStringLiteral("INSERT INTO hmi_models (name, size, width, height) VALUES "
                                "('%1', '7', 800, 480), ('Dravel 15', 'mine', 640, 480), ('Kiosk', NULL, 1920, 1080), "
                                "('Bare', '', 320, 240)")
                     .arg(OLD_PLACEHOLDER_MODELS[0].toString()));
    }
    Database::close(path());

    PanelModelDatabase db(path());
    const List models = db.list_models();
    // Of the four old rows the placeholder goes and "Dravel 15" is replaced; Bare and Kiosk stay.
    // With the four built-in models that makes six.
    EXPECT_EQ(names(models), (QStringList{QStringLiteral("Bare"), QStringLiteral("Dravel 15"), QStringLiteral("Dravel 17"),
                                          QStringLiteral("Kiosk"), QStringLiteral("Marwen 7"), QStringLiteral("Tessik 10")}));
    // The user's "Dravel 15" is replaced by the built-in one under a new id.
    EXPECT_EQ(str(models[1], u"size"), QStringLiteral("15 Inches"));
    EXPECT_GT(integer(models[1], u"id"), 4);
    // An empty size stays empty text; a NULL one is no value.
    EXPECT_TRUE(models[0].as_dict().get(u"size").is_string());
    EXPECT_EQ(str(models[0], u"size"), QString());
    EXPECT_TRUE(models[3].as_dict().get(u"size").is_null());
    EXPECT_EQ(user_version(path()), 1);
}

TEST_F(ModelDb, NamesAreUniqueAsWrittenAndTheErrorIsToldApart)
{
    PanelModelDatabase db(path());
    // ADD_FAILURE is reached only if the call does not throw, so a silently stored duplicate
    // cannot pass.
    try {
        db.add_model(QStringLiteral("Marwen 7"), QString(), 1, 1);
        ADD_FAILURE() << "a taken name was stored";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(is_duplicate_name(e));
    }
    try {
        db.update_model(2, QStringLiteral("Dravel 17"), QString(), 1, 1);
        ADD_FAILURE() << "a rename onto another model's name was stored";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(is_duplicate_name(e));
    }
    // Its own name, and a name differing only in letter case, are fine.
    db.update_model(1, QStringLiteral("Marwen 7"), QStringLiteral("7 Inches"), 1024, 600);
    db.add_model(QStringLiteral("marwen 7"), QStringLiteral("7"), 800, 480);
    const QStringList listed = names(db.list_models());
    // Sorting ignores letter case, so the two names are neighbours in either order. A
    // case-sensitive sort would put "marwen 7" after "Tessik 10", a distance of 2.
    EXPECT_EQ(std::abs(listed.indexOf(QStringLiteral("Marwen 7")) - listed.indexOf(QStringLiteral("marwen 7"))), 1);
    // An id no row has changes nothing and reports nothing.
    db.update_model(999, QStringLiteral("Ghost"), QString(), 1, 1);
    db.delete_model(999);
    // Four built-in models plus "marwen 7".
    EXPECT_EQ(db.list_models().size(), 5);
}

TEST_F(ModelDb, AFileThatIsNoDatabaseFailsEveryOperationAndIsRetried)
{
    QDir().mkpath(QFileInfo(path()).path());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // These bytes lack the header every SQLite file starts with, so SQLite refuses the file when
    // it is first read.
    f.write(QByteArray(4096, 'x'));
    f.close();
    PanelModelDatabase db(path());
    // Constructing the object did not fail; the error comes with the operation. The second round
    // shows that a failed open is tried again and not taken as done.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            db.list_models();
            ADD_FAILURE() << "read a file that is not a database";
        } catch (const DatabaseError& e) {
            EXPECT_FALSE(is_duplicate_name(e));
        }
    }
    // Once the file is usable the next operation opens and seeds it.
    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_EQ(db.list_models().size(), 4);
}

TEST(ModelDbPath, TheProgramFolderOrThePerMachineFolderWhenItCannotBeWritten)
{
    QTemporaryDir app, machine;
    // Redirects the per-machine folder into a temporary one, so the fallback stays out of the real
    // user profile. It is unset again at the end.
    qputenv("LOCALAPPDATA", machine.path().toUtf8());
    QStringList probed;
    const auto probe = [&](bool answer) {
        return [&probed, answer](const QString& d) {
            probed << d;
            return answer;
        };
    };
    EXPECT_EQ(panel_model_db_path(app.path(), probe(true)),
              app.path() + QStringLiteral("/hmi_model_authority/hmi_models.db"));
    // The question is asked once, and about the database's own subfolder, not the program folder
    // above it.
    EXPECT_EQ(probed, QStringList{app.path() + QStringLiteral("/hmi_model_authority")});
    const QString fallback = panel_model_db_path(app.path(), probe(false));
    EXPECT_TRUE(fallback.startsWith(machine.path() + u'/')) << fallback.toStdString();
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/hmi_model_authority/hmi_models.db")));
    // The fallback is usable.
    PanelModelDatabase db(fallback);
    EXPECT_EQ(db.list_models().size(), 4);
    qunsetenv("LOCALAPPDATA");
}

}  // namespace
}  // namespace hmi

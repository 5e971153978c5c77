#include "core/user_docs.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

class UserDocsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        src_ = tmp_.filePath("docs/Tornelo_Demo");
        root_ = tmp_.filePath("user/Projects");
        ASSERT_TRUE(hmi::test::write_file(src_ + "/Tornelo_Demo.hmi", "{\"version\": 3}"));
        ASSERT_TRUE(hmi::test::write_file(src_ + "/Tornelo_Demo_Line_datalog.db", "db"));
        ASSERT_TRUE(hmi::test::write_file(src_ + "/images/logo.png", "png"));
    }
    QString install(bool replace) { return hmi::install_demo_from(src_, root_, replace); }
    QString copy(const QString& rel) const { return root_ + "/Tornelo_Demo/" + rel; }
    QStringList root_entries() const
    {
        return QDir(root_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir tmp_;
    QString src_, root_;
};

TEST_F(UserDocsTest, FirstInstallCopiesTheWholeFolder)
{
    EXPECT_EQ(install(false), root_ + "/Tornelo_Demo/Tornelo_Demo.hmi");
    EXPECT_EQ(hmi::test::read_file(copy("Tornelo_Demo.hmi")), "{\"version\": 3}");
    EXPECT_EQ(hmi::test::read_file(copy("Tornelo_Demo_Line_datalog.db")), "db");
    EXPECT_EQ(hmi::test::read_file(copy("images/logo.png")), "png");
    EXPECT_EQ(root_entries(), QStringList({"Tornelo_Demo"}));
}

TEST_F(UserDocsTest, ExistingCopyIsKeptUnlessReplaced)
{
    install(false);
    ASSERT_TRUE(hmi::test::write_file(copy("mine.txt"), "user's"));
    ASSERT_TRUE(QFile::remove(copy("Tornelo_Demo.hmi")));

    // Kept as it is, even without its project file.
    EXPECT_EQ(install(false), copy("Tornelo_Demo.hmi"));
    EXPECT_TRUE(QFileInfo::exists(copy("mine.txt")));
    EXPECT_FALSE(QFileInfo::exists(copy("Tornelo_Demo.hmi")));

    // Replaced by a fresh copy; nothing is left beside it.
    EXPECT_EQ(install(true), copy("Tornelo_Demo.hmi"));
    EXPECT_FALSE(QFileInfo::exists(copy("mine.txt")));
    EXPECT_TRUE(QFileInfo::exists(copy("Tornelo_Demo.hmi")));
    EXPECT_EQ(root_entries(), QStringList({"Tornelo_Demo"}));
}

TEST_F(UserDocsTest, FailedCopyKeepsTheUsersCopy)
{
    install(false);
    ASSERT_TRUE(hmi::test::write_file(copy("mine.txt"), "user's"));
    // A named pipe in the shipped folder cannot be copied: the copy fails part-way.
    ASSERT_EQ(::mkfifo(QFile::encodeName(src_ + "/zz_pipe").constData(), 0600), 0);

    EXPECT_THROW(install(true), std::runtime_error);
    EXPECT_EQ(hmi::test::read_file(copy("mine.txt")), "user's");
    EXPECT_TRUE(QFileInfo::exists(copy("Tornelo_Demo.hmi")));
    EXPECT_EQ(root_entries(), QStringList({"Tornelo_Demo"}));

    // Without an earlier copy a failed install leaves none, not half of one.
    QDir(root_).removeRecursively();
    EXPECT_THROW(install(false), std::runtime_error);
    EXPECT_TRUE(root_entries().isEmpty());
}

TEST_F(UserDocsTest, MissingDemoIsReportedBeforeAnythingChanges)
{
    ASSERT_TRUE(QFile::remove(src_ + "/Tornelo_Demo.hmi"));
    try {
        install(true);
        FAIL() << "no error";
    } catch (const hmi::DemoNotFoundError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Demo project not found:\n" + src_ + "/Tornelo_Demo.hmi");
        EXPECT_EQ(e.path(), src_ + "/Tornelo_Demo.hmi");
    }
    EXPECT_FALSE(QFileInfo::exists(root_));
}

TEST_F(UserDocsTest, PlainFileInTheWayIsAnError)
{
    ASSERT_TRUE(hmi::test::write_file(root_ + "/Tornelo_Demo", "not a folder"));
    EXPECT_THROW(install(false), std::runtime_error);
    EXPECT_EQ(hmi::test::read_file(root_ + "/Tornelo_Demo"), "not a folder");
    EXPECT_EQ(root_entries(), QStringList({"Tornelo_Demo"}));
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A newer program ships a changed demo: a copy the user left as it was made
// is replaced, databases included; a copy the user changed is kept, and
// the word about it is given once per shipped demo.
TEST_F(UserDocsTest, CopiesOfAnOlderDemoAreRefreshedUnlessChanged)
{
    using hmi::DemoRefresh;
    const auto refresh = [&] { return hmi::refresh_demo_copy(src_, root_); };
    EXPECT_EQ(refresh(), DemoRefresh::NoCopy);
    install(false);
    ASSERT_TRUE(hmi::test::write_file(copy("Tornelo_Demo_soft_plc_retain.db"), "Cycles=32767"));
    EXPECT_EQ(refresh(), DemoRefresh::UpToDate);  // running the demo changes nothing that counts
    EXPECT_TRUE(QFileInfo::exists(copy("Tornelo_Demo_soft_plc_retain.db")));

    // The new demo replaces the unchanged copy, its retained values with it.
    ASSERT_TRUE(hmi::test::write_file(src_ + "/Tornelo_Demo.hmi", "{\"version\": 3, \"new\": 1}"));
    ASSERT_TRUE(hmi::test::write_file(copy("Tornelo_Demo_Line_datalog.db"), "logged"));
    EXPECT_EQ(refresh(), DemoRefresh::Refreshed);
    EXPECT_EQ(hmi::test::read_file(copy("Tornelo_Demo.hmi")), "{\"version\": 3, \"new\": 1}");
    EXPECT_FALSE(QFileInfo::exists(copy("Tornelo_Demo_soft_plc_retain.db")));
    EXPECT_EQ(hmi::test::read_file(copy("Tornelo_Demo_Line_datalog.db")), "db");
    EXPECT_EQ(refresh(), DemoRefresh::UpToDate);
    EXPECT_EQ(root_entries(), QStringList({"Tornelo_Demo"}));

    // Changes of the user's keep the copy as it is: an edited project file,
    // an added file, a deleted shipped file.
    const std::function<void()> changes[] = {
        [&] { ASSERT_TRUE(hmi::test::write_file(copy("Tornelo_Demo.hmi"), "{\"mine\": 1}")); },
        [&] { ASSERT_TRUE(hmi::test::write_file(copy("notes.txt"), "mine")); },
        [&] { ASSERT_TRUE(QFile::remove(copy("images/logo.png"))); },
    };
    int version = 2;
    for (const auto& change : changes) {
        install(true);
        change();
        const QByteArray before = hmi::test::read_file(copy("Tornelo_Demo.hmi"));
        ASSERT_TRUE(hmi::test::write_file(src_ + "/Tornelo_Demo.hmi", "{\"version\": " + QByteArray::number(++version) + "}"));
        EXPECT_EQ(refresh(), DemoRefresh::Kept) << version;
        EXPECT_EQ(refresh(), DemoRefresh::KeptToldBefore) << version;
        EXPECT_EQ(hmi::test::read_file(copy("Tornelo_Demo.hmi")), before);
        // Told again about the next demo.
        ASSERT_TRUE(hmi::test::write_file(src_ + "/images/logo.png", "png " + QByteArray::number(version)));
        EXPECT_EQ(refresh(), DemoRefresh::Kept) << version;
    }
    ASSERT_TRUE(QFile::remove(src_ + "/Tornelo_Demo.hmi"));
    EXPECT_EQ(refresh(), DemoRefresh::NoShippedDemo);
}

// A copy made before copies recorded their source (by an older program, or
// by a plain copy of the folder) is known by its project file: one the
// program shipped earlier, or the one it ships now.
TEST_F(UserDocsTest, CopiesWithoutARecordAreKnownByTheirProjectFile)
{
    using hmi::DemoRefresh;
    ASSERT_TRUE(QFile::remove(src_ + "/Tornelo_Demo_Line_datalog.db"));
    ASSERT_TRUE(QDir(src_ + "/images").removeRecursively());
    const QByteArray old_demo = "{\"version\": 3, \"old\": 1}";
    ASSERT_TRUE(hmi::test::write_file(src_ + "/.earlier.sha256",
                                      "# earlier demos\n" + sha256(old_demo).toLatin1() + "\n" + QByteArray(64, 'z') + "\n"));
    struct Case {
        const char* name;
        QByteArray project;
        DemoRefresh outcome;
        bool databases_kept;
    };
    const Case cases[] = {
        {"an earlier shipped demo", old_demo, DemoRefresh::Refreshed, false},
        {"the demo shipped now", "{\"version\": 3}", DemoRefresh::UpToDate, true},
        {"a project of the user's", "{\"mine\": 1}", DemoRefresh::Kept, true},
    };
    for (const Case& c : cases) {
        QDir(root_).removeRecursively();
        ASSERT_TRUE(hmi::test::write_file(copy("Tornelo_Demo.hmi"), c.project));
        ASSERT_TRUE(hmi::test::write_file(copy("Tornelo_Demo_soft_plc_retain.db"), "Cycles=32767"));
        EXPECT_EQ(hmi::refresh_demo_copy(src_, root_), c.outcome) << c.name;
        EXPECT_EQ(QFileInfo::exists(copy("Tornelo_Demo_soft_plc_retain.db")), c.databases_kept) << c.name;
        EXPECT_EQ(hmi::test::read_file(copy("Tornelo_Demo.hmi")),
                  c.outcome == DemoRefresh::Kept ? c.project : QByteArray("{\"version\": 3}"))
            << c.name;
        // From now on the copy has its record: the next new demo finds it.
        if (c.outcome != DemoRefresh::Kept) {
            ASSERT_TRUE(hmi::test::write_file(src_ + "/Tornelo_Demo.hmi", "{\"version\": 4}"));
            EXPECT_EQ(hmi::refresh_demo_copy(src_, root_), DemoRefresh::Refreshed) << c.name;
            ASSERT_TRUE(hmi::test::write_file(src_ + "/Tornelo_Demo.hmi", "{\"version\": 3}"));
        }
    }
}

TEST(UserDocs, PathsHangOffTheExecutablesDocsFolder)
{
    const QString docs = QCoreApplication::applicationDirPath() + "/docs";
    EXPECT_EQ(QFileInfo(hmi::docs_dir()).absoluteFilePath(), QFileInfo(docs).absoluteFilePath());
    EXPECT_EQ(hmi::manual_path(), hmi::docs_dir() + "/Tornelo_User_Manual.pdf");
    EXPECT_EQ(hmi::demo_source_dir(), hmi::docs_dir() + "/Tornelo_Demo");
    EXPECT_EQ(hmi::installed_demo_path("/p"), "/p/Tornelo_Demo/Tornelo_Demo.hmi");
}

}  // namespace

// Loading a brief folder and the project folder name.
#include "brief_import/brief_load.h"

#include "brief_import/brief_values.h"
#include "brief_test_util.h"
#include "core/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::brief {
namespace {

// The directory macro must be a string literal, because it is joined to "/brief/" at compile time.
QString data(const char* name)
{
    return QStringLiteral(TORNELO_TEST_DATA_DIR "/brief/") + QLatin1String(name);
}

// The error text a load fails with, or "" when it loads.
QString load_error(const QString& folder)
{
    // Only exceptions derived from std::exception become text here; anything else would escape
    // into the test.
    return test::error_of([&] { load_brief(folder); });
}

QString write_brief(const QTemporaryDir& dir, const QByteArray& bytes)
{
    // WriteOnly truncates, so a second call for the same folder replaces the brief. The file is
    // closed when f goes out of scope, which puts the bytes on disk before the caller loads them.
    QFile f(dir.filePath(QStringLiteral("brief.json")));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return dir.path();
}

TEST(BriefLoad, RefusesWhatIsNoBrief)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("nowhere"));
    EXPECT_TRUE(load_error(missing).contains(QStringLiteral("No such file")));

    // Text that does not parse raises JsonError, which is kept apart from the "not a brief" error
    // for valid JSON below.
    EXPECT_THROW(load_brief(write_brief(dir, "{\"schema\": ")), JsonError);
    EXPECT_THROW(load_brief(data("bom")), JsonError);

    const QString not_brief = data("not_a_brief");
    EXPECT_EQ(load_error(not_brief), not_brief + QStringLiteral(": not a Tornelo project brief"));
    // The schema must match exactly, including case and blanks. A root that is an array or a
    // string gets the same message as a missing or null schema, not a type error.
    for (const QByteArray& text : {QByteArray(R"({"schema": "Tornelo.project_brief"})"),
                                  QByteArray(R"({"schema": "tornelo.project_brief "})"), QByteArray(R"({})"),
                                  QByteArray(R"(["tornelo.project_brief"])"), QByteArray(R"("tornelo.project_brief")"),
                                  QByteArray(R"({"schema": null})")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(load_error(write_brief(dir, text)), dir.path() + QStringLiteral(": not a Tornelo project brief"));
    }
}

TEST(BriefLoad, ReturnsTheDocumentAsWritten)
{
    // The schema key alone is enough to load.
    const Value only = load_brief(data("schema_only"));
    ASSERT_TRUE(only.is_dict());
    EXPECT_EQ(only.as_dict().size(), 1);
    // Nothing is defaulted on load: the first reader that needs a key fails.
    EXPECT_THROW(project_folder_name(only), BriefKeyError);

    const Value line3 = load_brief(data("line3"));
    // Keys the importer does not know must survive the load with their values.
    EXPECT_EQ(line3.as_dict().get(u"page_only_key"), Value(Dict{{QStringLiteral("kept"), true}}));
    EXPECT_EQ(project_folder_name(line3), QStringLiteral("Line_3_Packing"));

    // A second load reads the file again.
    QTemporaryDir dir;
    // Both revisions go to the same folder path, so a result cached by path would still answer 1
    // after the rewrite.
    write_brief(dir, R"({"schema": "tornelo.project_brief", "revision": 1})");
    EXPECT_EQ(load_brief(dir.path()).as_dict().get(u"revision"), Value(1));
    write_brief(dir, R"({"schema": "tornelo.project_brief", "revision": 2})");
    EXPECT_EQ(load_brief(dir.path()).as_dict().get(u"revision"), Value(2));
}

TEST(BriefLoad, ProjectFolderName)
{
    auto folder = [](const QString& name) {
        return project_folder_name(Dict{{QStringLiteral("project"), Dict{{QStringLiteral("project_name"), name}}}});
    };
    // A whole run of unusable characters becomes one "_": " / " gives a single underscore, where
    // ident() would give three.
    EXPECT_EQ(folder(QStringLiteral("Line 3 / Packing")), QStringLiteral("Line_3_Packing"));
    EXPECT_EQ(folder(QStringLiteral(" _ A _ ")), QStringLiteral("A"));
    // The leading umlaut turns into "_" and is then stripped from the end of the name, while the
    // one inside stays as "_".
    EXPECT_EQ(folder(QStringLiteral("\u00d6lm\u00fchle 2")), QStringLiteral("lm_hle_2"));
    // With nothing usable left the result is empty and no exception is thrown, so a caller has to
    // check for it.
    EXPECT_EQ(folder(QStringLiteral("\u00a7 / \u00e9!")), QString());
    EXPECT_EQ(folder(QStringLiteral("\u3000Press\u2028")), QStringLiteral("Press"));
    // A missing name and a name of the wrong type raise different exceptions.
    EXPECT_THROW(project_folder_name(Dict{{QStringLiteral("project"), Dict()}}), BriefKeyError);
    EXPECT_THROW(project_folder_name(Dict{{QStringLiteral("project"), Dict{{QStringLiteral("project_name"), 7}}}}),
                 BriefValueError);
}

}  // namespace
}  // namespace hmi::brief

// A recipe and a data log added through the workspace, saved and reopened:
// the Recipe Manager and data logging read them as they read their own, and
// in Run mode a rising edge of the log's trigger writes one row.
#include "plant_project.h"

#include "features/datalog/core/datalog_service.h"
#include "features/recipes/core/recipe_service.h"
#include "runtime/project_databases.h"
#include "runtime/project_session.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

// Keeps the service's messages in a list, a warning as "title: text", so that nothing has to be
// shown on a screen while the test runs.
class QuietLogFeedback : public DataLogFeedback {
public:
    void status(const QString& text, int) override { said.append(text); }
    void warning(const QString& title, const QString& text) override { said.append(title + QStringLiteral(": ") + text); }
    QStringList said;
};

class QuietRecipeFeedback : public RecipeFeedback {
public:
    void status(const QString& text, int) override { said.append(text); }
    void warning(const QString& title, const QString& text) override { said.append(title + QStringLiteral(": ") + text); }
    QStringList said;
};

TEST(WorkspaceSavedRecords, RecipeAndDataLogWorkInTheReopenedProject)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray saved_local = qgetenv("LOCALAPPDATA");
    // The local application data folder is moved into the temporary directory for the length of
    // the test; the old value is kept above and put back on the last line.
    qputenv("LOCALAPPDATA", tmp.filePath(QStringLiteral("local")).toUtf8());

    Workspace ws(plant_record());
    ws.add_tags(List{Dict{{QStringLiteral("name"), QStringLiteral("Batch_No")}, {QStringLiteral("data_type"), QStringLiteral("STRING")}},
                     Dict{{QStringLiteral("name"), QStringLiteral("Fill_Weight")}, {QStringLiteral("data_type"), QStringLiteral("REAL")}},
                     Dict{{QStringLiteral("name"), QStringLiteral("Log_Now")}, {QStringLiteral("data_type"), QStringLiteral("BOOL")}}});
    // The pattern is resolved against the tags added just before, so the tags have to come first.
    // The profile read back below lists Fill_Weight by name, not the pattern.
    ws.add_recipe(QStringLiteral("Mix"), {QStringLiteral("Fill_*")}, QStringLiteral("Batch_No"));
    ws.add_data_log(QStringLiteral("Fills"), {QStringLiteral("Batch_No"), QStringLiteral("Fill_Weight")}, QStringLiteral("Log_Now"));

    const QString project_file = tmp.filePath(QStringLiteral("Plant.hmi"));
    {
        // The block closes the file, and so writes out its buffer, before read_project_file opens
        // it.
        QFile out(project_file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(ws.result_json().toUtf8());
    }
    ProjectLoad load = read_project_file(project_file);
    ProjectSessionOptions options;
    options.file_path = project_file;
    {
        // The session lives in its own block, so it and the services attached to it are gone
        // before the environment is put back and the temporary directory is deleted.
        ProjectSession session(std::move(load.document), std::move(options));
        auto log_feedback = std::make_unique<QuietLogFeedback>();
        auto recipe_feedback = std::make_unique<QuietRecipeFeedback>();
        // Ownership goes to the session; the references kept here are valid only as long as it
        // lives.
        DataLogService& logs = session.attach(std::make_unique<DataLogService>(session, std::move(log_feedback)));
        RecipeService& recipes = session.attach(std::make_unique<RecipeService>(session, std::move(recipe_feedback)));
        session.router().mark_relevant(logs.watched_tags());
        session.router().mark_relevant(recipes.watched_tags());

        const List profiles = recipes.profiles();
        ASSERT_EQ(profiles.size(), 1);
        EXPECT_EQ(profiles[0].as_dict().get(u"tags"), Value(List{QStringLiteral("Fill_Weight")}));
        // This tag is not one of the three added above: its name is built from the recipe name,
        // Mix.
        EXPECT_TRUE(recipes.watched_tags().contains(QStringLiteral("Recipe_Mix_Save_Trigger")));
        EXPECT_TRUE(logs.watched_tags().contains(QStringLiteral("Log_Now")));

        session.begin_run_mode();
        const Dict entry = logs.entries()[0].as_dict();
        const QString db = logs.resolved_path(entry);
        EXPECT_EQ(db, QDir(writable_db_dir(tmp.path())).filePath(QStringLiteral("Fills.db")));
        EXPECT_EQ(recipes.resolved_path(profiles[0].as_dict()),
                  QDir(writable_db_dir(tmp.path())).filePath(QStringLiteral("Mix.db")));

        // The logged values are written before the trigger, so the row taken on the edge holds B7
        // and 2.5.
        session.write_tag(QStringLiteral("Batch_No"), Value(QStringLiteral("B7")));
        session.write_tag(QStringLiteral("Fill_Weight"), Value(2.5));
        session.write_tag(QStringLiteral("Log_Now"), Value(true));
        session.write_tag(QStringLiteral("Log_Now"), Value(true));  // no second edge
        // Rows reach the database through queued work. Without waiting for it, the read below
        // could come before the insert; a failed wait ends the test here.
        ASSERT_TRUE(session.databases().flush(hmi::test::HANG_GUARD));
        QCoreApplication::processEvents();
        const std::vector<LogRow> rows = logs.store().fetch_rows(db, -1);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].get(u"Batch_No"), Value("B7"));
        // The REAL value 2.5 comes back from the store as the text "2.5", so the comparison is
        // with a string.
        EXPECT_EQ(rows[0].get(u"Fill_Weight"), Value("2.5"));
        session.stop_run_logic();
    }
    qputenv("LOCALAPPDATA", saved_local);
}

}  // namespace
}  // namespace hmi::ai_workspace::test

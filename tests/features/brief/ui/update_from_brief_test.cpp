// File > Update Project from Brief… on a project built from the Line 3 sample
// brief, whose folder keeps its history: finding the brief folder, the
// planning errors, the up-to-date box, the preview, applying and its report,
// and an apply that fails once the merged project is in place.
#include "features/brief/ui/update_from_brief_dialog.h"

#include "brief_folder_fixture.h"
#include "features/brief/core/brief_writer.h"
#include "support/dialog_answer.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

const QString TITLE = QStringLiteral("Update Project from Brief");

class BriefUpdateFlow : public ::testing::Test {
protected:
    // Builds the project through the same load, build and write steps that the New flow relies on,
    // without its dialog. The sample is at revision 3, which is therefore the revision recorded
    // with the project.
    void SetUp() override
    {
        brief_ = sample_brief(dir_.path(), "line3", QStringLiteral("Line3_Brief"));
        const Value brief = brief::load_brief(brief_);
        const brief::BuildResult built = brief::build_project(brief, brief_);
        // The project goes to Line3, beside Line3_Brief. The applied record written with it names
        // the brief folder, and that is how the update finds the brief without asking.
        project_ = brief::write_project(built.project, built.report, built.applied, brief,
                                        dir_.filePath(QStringLiteral("Line3")), brief::project_folder_name(brief));
    }
    void TearDown() override
    {
        EXPECT_EQ(prompter_.pending_answers(), 0);
        EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u'\n').toStdString();
    }
    // Every file under the test folder with its bytes.
    QMap<QString, QByteArray> files() const
    {
        // Keyed by path, so comparing two of these maps catches files that were added, removed or
        // renamed as well as changed bytes. Hidden files count too; empty folders do not appear.
        QMap<QString, QByteArray> out;
        for (QDirIterator it(dir_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            out.insert(path, read_file(path));
        }
        return out;
    }
    // True means that the project file was replaced and has to be opened again, which can be the
    // case even when the update ended in an error.
    bool run() { return UpdateFromBriefDialog::run(prompter_, nullptr, project_); }
    const widgets::PromptCall& last() const { return prompter_.calls().back(); }
    // The backup named by a success text; it must lie beside the project.
    QString backup_named(const QString& text) const
    {
        const QString marker = QStringLiteral("The previous project is kept as\n");
        const qsizetype at = text.indexOf(marker);
        EXPECT_GE(at, 0) << text.toStdString();
        // Takes the text up to the next line break, so a paragraph after the name, such as the
        // count of new items, is not taken as part of it.
        const QString name = text.mid(at + marker.size()).section(u'\n', 0, 0);
        EXPECT_TRUE(QFileInfo(QFileInfo(project_).dir().filePath(name)).isFile()) << name.toStdString();
        return name;
    }

    QTemporaryDir dir_;
    RecordingPrompter prompter_;
    QString brief_;
    QString project_;
};

// Given to revise_brief(), which saves the changed brief under a new revision, so that the plan
// has something to merge.
void add_tag(Dict& brief)
{
    add_brief_tag(brief, QStringLiteral("Batch.Target"));
}

// Three requested extras: three new to-do items.
void add_extras(Dict& brief)
{
    // set() puts one list of three features under "extras"; each feature should become one to-do
    // item.
    brief.set(QStringLiteral("extras"),
              Value(Dict{{QStringLiteral("features"),
                          Value(List{Value(QStringLiteral("Barcode reader")), Value(QStringLiteral("Remote access")),
                                     Value(QStringLiteral("Energy meter"))})}}));
}

TEST_F(BriefUpdateFlow, TheRecordedFolderIsUsedAndCancelLeavesEveryFile)
{
    revise_brief(brief_, 4, add_tag);
    // Taken after the brief was revised, so the comparison at the end sees only what the update
    // flow itself did.
    const QMap<QString, QByteArray> before = files();
    prompter_.answer(on_dialog<UpdateFromBriefDialog>([](UpdateFromBriefDialog& d) {
        EXPECT_EQ(d.windowTitle(), TITLE);
        EXPECT_EQ(d.size(), QSize(900, 640));
        EXPECT_TRUE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(d.btn_apply->text(), QStringLiteral("Apply update"));
        EXPECT_EQ(d.plan.old_revision, 3);
        EXPECT_EQ(d.plan.new_revision, 4);
        EXPECT_TRUE(d.view->toPlainText().startsWith(QStringLiteral("Brief revision 3 \u2192 4")))
            << d.view->toPlainText().toStdString();
        d.reject();
    }));
    EXPECT_FALSE(run());
    ASSERT_EQ(prompter_.calls().size(), 1u);  // no folder picker, no message
    EXPECT_EQ(last().kind, PromptKind::Dialog);
    EXPECT_EQ(files(), before);
}

TEST_F(BriefUpdateFlow, AMovedBriefFolderIsAskedForInTheProjectsFolder)
{
    revise_brief(brief_, 4, add_tag);
    const QString moved = dir_.filePath(QStringLiteral("Moved_Brief"));
    // The project still records the old path, so renaming the folder is what forces the flow to
    // ask for it.
    ASSERT_TRUE(QDir().rename(brief_, moved));
    const QMap<QString, QByteArray> before = files();

    prompter_.answer(RecordingPrompter::Cancel{});
    EXPECT_FALSE(run());
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(last().kind, PromptKind::ExistingDirectory);
    EXPECT_EQ(last().title, QStringLiteral("Select the project's brief folder (with brief.json)"));
    // The picker starts in the project's folder, not at the recorded place, which is gone.
    EXPECT_EQ(last().text, QFileInfo(project_).absolutePath());

    // A folder without brief.json: planning's own message.
    prompter_.answer(dir_.path());
    EXPECT_FALSE(run());
    EXPECT_EQ(last().kind, PromptKind::Warning);
    EXPECT_EQ(last().title, TITLE);
    // The expected text comes from the same factory the planner uses, so its wording is kept in
    // one place.
    EXPECT_EQ(last().text, brief::UpdateError::no_brief_folder().message());

    prompter_.answer(moved);
    prompter_.answer(on_dialog<UpdateFromBriefDialog>([&](UpdateFromBriefDialog& d) {
        EXPECT_EQ(d.plan.brief_dir, moved);
        d.reject();
    }));
    EXPECT_FALSE(run());
    // Covers all three runs: even finding the moved folder writes nothing, the project's record
    // included, until the update is applied.
    EXPECT_EQ(files(), before);
}

TEST_F(BriefUpdateFlow, AnUpToDateProjectNamesBothRevisions)
{
    const QString record = QFileInfo(project_).dir().filePath(QStringLiteral("brief_applied.json"));
    Dict applied = brief::applied_info(project_);
    // The record is moved ahead of the brief, 5 against 3. A brief older than the record must
    // count as up to date and not be merged backwards.
    applied.set(QStringLiteral("revision"), Value(5));
    ASSERT_TRUE(write_file(record, json_dump(Value(applied), 1)));
    EXPECT_FALSE(run());
    // The box is the only prompt; with nothing to merge, the preview dialog does not open.
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(last().kind, PromptKind::Information);
    EXPECT_EQ(last().text, QStringLiteral("The project is up to date: it already has brief revision 5 (the brief's "
                                          "latest is 3).\n\nChange the brief in the Brief Builder and Save it first "
                                          "-- each Save makes a new revision."));
}

TEST_F(BriefUpdateFlow, ApplyingNamesTheBackupAndTheNewItems)
{
    const auto apply = [](UpdateFromBriefDialog& d) { d.btn_apply->click(); };
    revise_brief(brief_, 4, add_tag);
    // Read before the update, to compare with the backup byte for byte.
    const QByteArray old_project = read_file(project_);
    prompter_.answer(on_dialog<UpdateFromBriefDialog>(apply));
    EXPECT_TRUE(run());
    EXPECT_EQ(last().kind, PromptKind::Information);
    EXPECT_EQ(last().title, TITLE);
    const QString first = last().text;
    const QString backup = backup_named(first);
    EXPECT_EQ(first, QStringLiteral("Updated to brief revision 4.\n\nThe previous project is kept as\n") + backup);
    // The backup carries the revision being replaced, not the new one. The second update below
    // expects rev4, which holds only if this one moved the record on from 3 to 4.
    EXPECT_TRUE(backup.startsWith(QStringLiteral("Line_3_Packing.hmi.bak_update_rev3_"))) << backup.toStdString();
    EXPECT_EQ(read_file(QFileInfo(project_).dir().filePath(backup)), old_project);
    EXPECT_TRUE(read_file(project_).contains("Batch.Target"));

    revise_brief(brief_, 5, add_extras);
    prompter_.answer(on_dialog<UpdateFromBriefDialog>([&](UpdateFromBriefDialog& d) {
        // The three features from add_extras(), each as an item of its own; the same number
        // appears in the report.
        EXPECT_EQ(d.plan.new_todo.size(), 3);
        apply(d);
    }));
    EXPECT_TRUE(run());
    const QString second = last().text;
    // The paragraph on new items appears only when there are some: the first update added none,
    // and its text ended with the backup name.
    EXPECT_EQ(second, QStringLiteral("Updated to brief revision 5.\n\nThe previous project is kept as\n") +
                          backup_named(second) +
                          QStringLiteral("\n\n3 new item(s) on File \u203A Project To-Do List."));
    EXPECT_TRUE(backup_named(second).startsWith(QStringLiteral("Line_3_Packing.hmi.bak_update_rev4_")));
}

// The merged project is on disk when a later step fails: the window must
// open it again, or its next Save would write the old project over it.
TEST_F(BriefUpdateFlow, AnApplyThatFailsAfterTheProjectWasReplacedStillReopens)
{
    revise_brief(brief_, 4, add_tag);
    const QByteArray old_project = read_file(project_);
    // The build base's temporary file cannot be written: a folder holds its name.
    ASSERT_TRUE(QDir().mkpath(brief::build_base_path(project_) + QStringLiteral(".tmp")));
    prompter_.answer(on_dialog<UpdateFromBriefDialog>([](UpdateFromBriefDialog& d) { d.btn_apply->click(); }));
    // True in spite of the failure, because the answer depends on whether the project file was
    // replaced and not on whether each step succeeded.
    EXPECT_TRUE(run());
    EXPECT_EQ(last().kind, PromptKind::Critical);
    EXPECT_TRUE(last().text.startsWith(QStringLiteral("The update failed: "))) << last().text.toStdString();
    // Shows that the failure came after the replacement. If the build base were written first, the
    // project would still have its old bytes and this test would not reach the case it is about.
    EXPECT_NE(read_file(project_), old_project);
}

}  // namespace
}  // namespace hmi::test

// File > New Project from Brief… on the sample briefs, with a scripted
// prompter: the folder checks, the read errors, the target folder and its
// button, the write and its refusal, and the wait cursor around each.
#include "features/brief/ui/new_from_brief_dialog.h"

#include "brief_import/project_todo.h"
#include "core/json.h"
#include "features/brief/core/brief_writer.h"
#include "brief_folder_fixture.h"
#include "support/dialog_answer.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

// Records, for each prompt, whether the wait cursor was on while it showed.
class CursorPrompter : public RecordingPrompter {
public:
    // The folder pickers add no entry here, so in this flow the size counts the critical boxes and
    // dialogs, in the order they were shown.
    std::vector<bool> cursor_on;

protected:
    Button do_critical(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
                       Button default_button) override
    {
        // Sampled before the base call, so the entry tells the state at the moment the box would
        // come up, before the scripted answer is taken.
        cursor_on.push_back(QApplication::overrideCursor() != nullptr);
        return RecordingPrompter::do_critical(parent, title, text, buttons, default_button);
    }
    int do_exec(QDialog* dialog) override
    {
        // Sampled before the base runs the scripted callback, so the entry describes the dialog as
        // it opens and not what the callback does to it later.
        cursor_on.push_back(QApplication::overrideCursor() != nullptr);
        return RecordingPrompter::do_exec(dialog);
    }
};

const QString PICK = QStringLiteral("Select the brief folder (the one containing brief.json)");
const QString TAKEN_TIP = QStringLiteral(
    "A project with this name already exists in that folder -- choose another folder (updating an existing "
    "project from a newer brief revision is separate).");

// Each test gets a temporary folder and a prompter of its own. Answers must be queued in the order
// the flow will ask, and before run() is called, because run() returns only when the whole flow is
// over.
class BriefNewFlow : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Qt keeps override cursors on a stack and returns null only when it is empty, so this
        // holds only if each wait cursor was taken off again, also after a cancel or an error.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // An answer left in the queue means the flow ended before a prompt that the test had
        // counted on.
        EXPECT_EQ(prompter_.pending_answers(), 0);
        EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u'\n').toStdString();
        // Checked here for the whole fixture, so a new test covers the cursor rule without an
        // assertion of its own.
        for (bool on : prompter_.cursor_on)
            EXPECT_FALSE(on);
    }
    // The sample lands in a subfolder of dir_, which makes dir_ itself the folder beside the
    // brief, the one the dialog proposes for the project.
    QString brief_folder(const char* sample, const QString& folder = QStringLiteral("Line3_Brief"))
    {
        return sample_brief(dir_.path(), sample, folder);
    }
    // Gives the path of the created project, or an empty string when none was made. Qt compares a
    // null and an empty QString as equal, so the tests' comparison with QString() accepts both.
    QString run()
    {
        return NewFromBriefDialog::run(prompter_, nullptr, dir_.path());
    }
    // At least one prompt must have been shown, since back() on an empty list is undefined.
    const widgets::PromptCall& last() const { return prompter_.calls().back(); }

    QTemporaryDir dir_;
    CursorPrompter prompter_;
};

TEST_F(BriefNewFlow, ACancelledPickerOrAFolderWithoutABriefEndsWithNothing)
{
    prompter_.answer(RecordingPrompter::Cancel{});
    EXPECT_EQ(run(), QString());
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(last().kind, PromptKind::ExistingDirectory);
    EXPECT_EQ(last().title, PICK);
    // The picker opens in the start folder that run() was given.
    EXPECT_EQ(last().text, dir_.path());

    // dir_ exists but holds no brief.json, so the picker succeeds and the check after it has to
    // stop the flow.
    prompter_.answer(dir_.path());
    EXPECT_EQ(run(), QString());
    EXPECT_EQ(last().kind, PromptKind::Warning);
    EXPECT_EQ(last().title, QStringLiteral("New Project from Brief"));
    EXPECT_EQ(last().text, QStringLiteral("That folder has no brief.json. Pick the folder the Project Brief "
                                          "Builder saved (e.g. <Project>_Brief)."));
    // The calls add up over both runs: one cancelled picker, then a second picker and its warning.
    EXPECT_EQ(prompter_.calls().size(), 3u);
}

TEST_F(BriefNewFlow, ABriefThatCannotBeReadIsShownWithItsMessage)
{
    const QString wrong = brief_folder("not_a_brief", QStringLiteral("Odd_Brief"));
    prompter_.answer(wrong);
    EXPECT_EQ(run(), QString());
    EXPECT_EQ(last().kind, PromptKind::Critical);
    // The message names the folder exactly as it was picked, not the brief.json inside it.
    EXPECT_EQ(last().text, QStringLiteral("Could not read or import the brief:\n") + wrong +
                               QStringLiteral(": not a Tornelo project brief"));

    const QString broken = dir_.filePath(QStringLiteral("Broken_Brief"));
    // The JSON stops where a value should follow, so this one fails in parsing, while the brief
    // above is turned down for what it contains.
    ASSERT_TRUE(write_file(broken + QStringLiteral("/brief.json"), "{\"schema\": "));
    prompter_.answer(broken);
    EXPECT_EQ(run(), QString());
    EXPECT_EQ(last().kind, PromptKind::Critical);
    // Only the fixed opening is compared; the wording of the parse error after it is left open.
    EXPECT_TRUE(last().text.startsWith(QStringLiteral("Could not read or import the brief:\n"))) << last().text.toStdString();
    EXPECT_EQ(prompter_.cursor_on.size(), 2u);  // both boxes shown after the cursor went
}

TEST_F(BriefNewFlow, TheDialogStartsBesideTheBriefFolderAndPreviewsIt)
{
    const QString folder = brief_folder("line3");
    prompter_.answer(folder);
    // The callback works on the live dialog while run() waits for it, so it has to end by closing
    // the dialog, here with reject().
    prompter_.answer(on_dialog<NewFromBriefDialog>([&](NewFromBriefDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("New Project from Brief"));
        EXPECT_EQ(d.size(), QSize(820, 640));
        // The field shows the folder with the platform's separators, while _target() below is
        // compared with the path the writer's own helper builds.
        EXPECT_EQ(d._out->text(), QDir::toNativeSeparators(dir_.path()));
        EXPECT_EQ(d._name, QStringLiteral("Line_3_Packing"));
        EXPECT_EQ(d._target(), brief::project_file_path(dir_.path(), QStringLiteral("Line_3_Packing")));
        EXPECT_TRUE(d._create->isEnabled());
        EXPECT_EQ(d._create->text(), QStringLiteral("Create Project"));
        // The plain text drops the markup, so the checks below depend on the words and not on how
        // they are formatted.
        const QString shown = d._view->toPlainText();
        EXPECT_TRUE(shown.contains(QStringLiteral("Line 3 / Packing \u2014 Case packer"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("engineer (Engineer): "))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Still to do after the import ("))) << shown.toStdString();
        d.reject();
    }));
    EXPECT_EQ(run(), QString());
    // Cancelled: nothing beside the brief folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"Line3_Brief"});
    // The history folder comes with the sample. An equal list shows that the preview put nothing
    // beside it in the brief folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), (QStringList{"brief.json", "history"}));
}

TEST_F(BriefNewFlow, CreateProjectIsEnabledOnlyForAFreeTarget)
{
    const QString folder = brief_folder("line3");
    const QString taken = dir_.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(write_file(taken + QStringLiteral("/Line_3_Packing.hmi"), "{}"));
    // Three levels that do not exist yet: a missing folder counts as free, and the last line of
    // the test checks that choosing it did not create it.
    const QString fresh = dir_.filePath(QStringLiteral("not/made/yet"));
    prompter_.answer(folder);
    prompter_.answer(on_dialog<NewFromBriefDialog>([&](NewFromBriefDialog& d) {
        // An empty tip means the button has no tooltip. shown_file is what the preview prints
        // after "project file ", which is the bare file name when no folder is given.
        struct Case {
            QString text;
            bool enabled;
            QString tip;
            QString shown_file;
        };
        // Outer blanks are ignored: three spaces count as no folder, so the button is off without
        // a tip, and the taken folder with blanks around it gives the same tip and path as without
        // them.
        const Case cases[] = {
            {QString(), false, QString(), QStringLiteral("Line_3_Packing.hmi")},
            {QStringLiteral("   "), false, QString(), QStringLiteral("Line_3_Packing.hmi")},
            {taken, false, TAKEN_TIP, taken + QStringLiteral("/Line_3_Packing.hmi")},
            {QStringLiteral("  ") + taken + QStringLiteral(" "), false, TAKEN_TIP,
             taken + QStringLiteral("/Line_3_Packing.hmi")},
            {fresh, true, QString(), fresh + QStringLiteral("/Line_3_Packing.hmi")},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text.toStdString());
            // setText() emits textChanged but not textEdited, and the state is read straight after
            // it, so the dialog has to follow changes made by code at once.
            d._out->setText(c.text);
            EXPECT_EQ(d._create->isEnabled(), c.enabled);
            EXPECT_EQ(d._create->toolTip(), c.tip);
            EXPECT_TRUE(d._view->toPlainText().contains(QStringLiteral("project file ") + c.shown_file));
        }
        // Browse starts from the text as typed; a cancelled picker keeps it.
        d._out->setText(QStringLiteral(" ") + taken);
        // Queued from inside the callback: no other answer is waiting, so this one goes to the
        // picker that _browse() opens.
        prompter_.answer(RecordingPrompter::Cancel{});
        d._browse();
        EXPECT_EQ(last().title, QStringLiteral("Save the project in"));
        EXPECT_EQ(last().text, QStringLiteral(" ") + taken);
        EXPECT_EQ(d._out->text(), QStringLiteral(" ") + taken);
        prompter_.answer(fresh);
        d._browse();
        EXPECT_EQ(d._out->text(), fresh);
        EXPECT_TRUE(d._create->isEnabled());
        d.reject();
    }));
    EXPECT_EQ(run(), QString());
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

// A folder that cannot take the project says so as it is chosen, in the
// writer's own words, and Create Project stays off until one can.
TEST_F(BriefNewFlow, AFolderThatCannotTakeTheProjectSaysSoWhenChosen)
{
    const QString folder = brief_folder("line3");
    const QString other = dir_.filePath(QStringLiteral("other"));
    ASSERT_TRUE(write_file(other + QStringLiteral("/brief_applied.json"), R"({"brief_folder": "/plant/Other_Brief"})"));
    ASSERT_TRUE(write_file(other + QStringLiteral("/Other.hmi"), "{}"));
    // Only the path is set here. The folder is filled once the dialog is open, because its record
    // needs a value from the dialog.
    const QString sibling = dir_.filePath(QStringLiteral("sibling"));
    const QString taken = dir_.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(write_file(taken + QStringLiteral("/Line_3_Packing.hmi"), "{}"));
    const QString fresh = dir_.filePath(QStringLiteral("fresh"));
    // A file where the folder, or one above it, would be made.
    const QString file = dir_.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(write_file(file, "x"));
    prompter_.answer(folder);
    prompter_.answer(on_dialog<NewFromBriefDialog>([&](NewFromBriefDialog& d) {
        // A child widget reports isVisible() only when its window is shown too, and the label
        // search below relies on that.
        d.show();
        // The same brief's record beside a project of another name.
        const QByteArray same = QByteArray(R"({"brief_folder": )") +
                                json_dump(d._applied.get(u"brief_folder"), -1) + "}";
        // The brief_folder value is copied from the dialog's own _applied, which is what makes
        // this a record of the same brief. json_dump() adds the quotes, so the literal around it
        // has none.
        ASSERT_TRUE(write_file(sibling + QStringLiteral("/brief_applied.json"), same));
        ASSERT_TRUE(write_file(sibling + QStringLiteral("/First.hmi"), "{}"));
        struct Case {
            QString folder;
            QString says;  // empty: the folder takes the project
        };
        // The free folder comes second and last, each time after a refused one, so a message that
        // was not cleared would show up there. The two notes.txt rows put a file first in the
        // folder's own place, then in its parent's.
        const Case cases[] = {
            {other, QStringLiteral("already holds the project of another brief")},
            {fresh, QString()},
            {sibling, QStringLiteral("already holds the project First.hmi of this brief")},
            {taken, QStringLiteral("/Line_3_Packing.hmi already exists")},
            {file, QStringLiteral("Cannot create the folder: ") + file},
            {file + QStringLiteral("/sub"), QStringLiteral("Cannot create the folder: ")},
            {fresh, QString()},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.folder.toStdString());
            prompter_.answer(c.folder);
            d._browse();
            EXPECT_EQ(d._create->isEnabled(), c.says.isEmpty());
            QStringList shown;  // what the dialog says beside the preview and the fields
            // The search takes in nested labels. The caption beginning with "Save the project"
            // belongs to the folder field and is skipped, which leaves the refusal text alone.
            for (const QLabel* label : d.findChildren<QLabel*>())
                if (label->isVisible() && !label->text().startsWith(QStringLiteral("Save the project")))
                    shown.append(label->text());
            if (c.says.isEmpty()) {
                EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
                continue;
            }
            // What Create would have answered, word for word.
            try {
                // Called with the dialog's own data and the same folder, so the exception text is
                // the reference for the label. It is reached only for folders that must be
                // refused.
                brief::write_project(d._project, d._report, d._applied, d._brief, c.folder, d._name);
                // Getting here means the writer accepted the folder. ADD_FAILURE() does not
                // return, so the remaining cases still run.
                ADD_FAILURE() << "written";
            } catch (const brief::ProjectWriteRefused& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.says)) << e.what();
                // The line above checks that the refusal is the expected one; this one checks that
                // the dialog shows all of it and nothing else.
                EXPECT_EQ(shown.join(u'\n').toStdString(), std::string(e.what()));
            }
        }
        d.reject();
    }));
    EXPECT_EQ(run(), QString());
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

TEST_F(BriefNewFlow, CreateWritesTheProjectAndReturnsItsPath)
{
    const QString folder = brief_folder("line3");
    const QString out = dir_.filePath(QStringLiteral("Projects/Line3"));
    prompter_.answer(folder);
    prompter_.answer(on_dialog<NewFromBriefDialog>([&](NewFromBriefDialog& d) {
        d._out->setText(out + QStringLiteral("  "));
        // click() does nothing on a disabled button, so this also needs the folder to have been
        // accepted. The successful write closes the dialog, hence no reject().
        d._create->click();
    }));
    const QString created = run();
    // The two blanks typed after the folder are gone from the path, and both missing levels,
    // Projects and Line3, were created.
    EXPECT_EQ(created, out + QStringLiteral("/Line_3_Packing.hmi"));
    for (const QString& file : {created, brief::build_base_path(created), out + QStringLiteral("/brief_applied.json"),
                                out + QStringLiteral("/PROJECT_NOTES.md"), project_todo::todo_path(created)})
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
}

TEST_F(BriefNewFlow, AProjectThatAppearsBeforeCreateKeepsTheDialogOpen)
{
    const QString folder = brief_folder("line3");
    prompter_.answer(folder);
    prompter_.answer(on_dialog<NewFromBriefDialog>([&](NewFromBriefDialog& d) {
        ASSERT_TRUE(d._create->isEnabled());
        const QString target = d._target();
        // The file appears after the dialog has judged the target free, so the button is still
        // enabled and the refusal has to come from the write itself.
        ASSERT_TRUE(write_file(target, "{}"));
        d._create->click();
        EXPECT_EQ(last().kind, PromptKind::Critical);
        EXPECT_EQ(last().text, QStringLiteral("Could not create the project:\n") + target +
                                   QStringLiteral(" already exists"));
        // result() starts as Rejected and changes only when the dialog is accepted, so this shows
        // that the click did not accept it.
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_TRUE(d.created_path.isEmpty());
        // The file that was there first keeps its bytes.
        EXPECT_EQ(read_file(target), QByteArray("{}"));
        d.reject();
    }));
    EXPECT_EQ(run(), QString());
}

}  // namespace
}  // namespace hmi::test

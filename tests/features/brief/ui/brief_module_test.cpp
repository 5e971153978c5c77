// The brief and to-do commands in a real window. Their services
// are later parts of the system: without them every command is disabled and
// says it is not available yet; with stand-ins the commands' own checks are
// exercised.
#include "features/feature_window.h"

#include "features/brief/core/brief_launcher.h"
#include "features/brief/ui/brief_module.h"
#include "features/brief/ui/new_from_brief_dialog.h"
#include "features/brief/ui/update_from_brief_dialog.h"
#include "features/tags/ui/tag_browser_panel.h"
#include "brief_folder_fixture.h"
#include "support/dialog_answer.h"
#include "dialogs/project_todo_dialog.h"
#include "shell/command_table.h"

#include <QBrush>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>

namespace hmi::test {
namespace {

using widgets::PromptKind;

// Runs the module inside a real main window, with queued answers in place of dialogs. Tests that
// call window() decide which services exist; those that build a BriefModule without arguments get
// the application's own.
class BriefTest : public FeatureWindowTest {
protected:
    // Called without an argument, it passes a BriefServices with nothing set, and that is what
    // disables the commands.
    std::unique_ptr<MainWindow> window(BriefServices services = {})
    {
        return window_with(std::make_unique<BriefModule>(std::move(services)));
    }
    QTemporaryDir files_;
};

TEST_F(BriefTest, WithoutTheirServicesTheCommandsAreDisabledAndSaySo)
{
    const char* const commands[] = {"_act_new_from_brief", "_act_brief_builder", "_act_update_from_brief",
                                    "_act_todo"};
    auto w = window();
    // Set so that a command that did run would have unsaved work to ask about. The empty prompt
    // list and the unchanged flag at the end show that none did.
    w->_unsaved = true;
    for (const char* id : commands) {
        SCOPED_TRACE(id);
        QAction* a = w->action(QString::fromLatin1(id));
        EXPECT_FALSE(a->isEnabled());
        EXPECT_EQ(a->toolTip(), not_available_tooltip(find_command(a->objectName())->tooltip));
        // Triggering a disabled QAction does nothing, so this must leave no trace.
        a->trigger();
    }
    EXPECT_TRUE(prompter_.calls().empty());
    EXPECT_TRUE(w->_unsaved);

    // The to-do list needs both of its services.
    BriefServices half;
    // Only the editing service is set. The command must stay disabled, since the other half is
    // still missing.
    half.edit_todo = [](QWidget*, const QString&, bool) {};
    EXPECT_FALSE(window(std::move(half))->_act_todo->isEnabled());
}

TEST_F(BriefTest, UpdateStartsOnlyFromTheSavedFile)
{
    int updates = 0;
    BriefServices services;
    // Counts the call and returns false, so the count tells whether the command got past its own
    // checks.
    services.update_from_brief = [&](QWidget*, const QString&) { return ++updates, false; };
    auto w = window(std::move(services));
    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    // The path is set but no file exists there yet, so the file's later existence proves that the
    // command saved it.
    w->_set_current_file(project);
    w->_unsaved = true;

    prompter_.answer(QMessageBox::No);  // declined: nothing saved, nothing run
    w->_act_update_from_brief->trigger();
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(QFileInfo::exists(project));

    // On Yes the project is saved first and the service is then run once.
    prompter_.answer(QMessageBox::Yes);
    w->_act_update_from_brief->trigger();
    EXPECT_TRUE(QFileInfo(project).isFile());
    EXPECT_EQ(updates, 1);
}

TEST_F(BriefTest, ANewProjectFromABriefIsOpenedAndItsOpenItemsCounted)
{
    const QString created = files_.filePath(QStringLiteral("Line2.hmi"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TORNELO_TEST_DATA_DIR "/project/minimal.expected.hmi"), created));
    BriefServices services;
    services.new_from_brief = [&](QWidget*, const QString&) { return created; };
    // Answers for the created path only, so the count in the message proves which project was
    // asked about. The two numbers differ on purpose: the message must show 2, the first of them.
    services.todo_counts = [&](const QString& path) -> std::optional<TodoCounts> {
        if (path == created)
            return TodoCounts{2, 3};
        return std::nullopt;
    };
    auto w = window(std::move(services));
    w->_act_new_from_brief->trigger();
    EXPECT_EQ(w->_current_file(), created);
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("Project created:\n") + created +
                  QStringLiteral("\n\n2 item(s) are still to do -- see File > Project To-Do List (also in "
                                 "PROJECT_NOTES.md next to the project)."));
}

// The application's module from a user's side: a project made from the Line 3
// sample opens after its users and to-do items were previewed; a new revision
// of the brief is previewed, applied, and the project reopens updated.
TEST_F(BriefTest, ASampleBriefBecomesAProjectAndTakesItsNextRevision)
{
    auto w = window_with(std::make_unique<BriefModule>());
    const QString brief = sample_brief(files_.path(), "line3", QStringLiteral("Line3_Brief"));
    const QString out = files_.filePath(QStringLiteral("Projects"));
    // Answers are used up in the order they are queued: first the brief's folder, then the action
    // for the preview dialog. Both have to be queued before the trigger, which runs through all
    // the prompts.
    prompter_.answer(brief);
    prompter_.answer(on_dialog<NewFromBriefDialog>([&](NewFromBriefDialog& d) {
        // Read before Create is clicked, so the users and to-do items are shown while the project
        // does not exist yet.
        const QString shown = d._view->toPlainText();
        EXPECT_TRUE(shown.contains(QStringLiteral("Users (temporary passwords \u2014 change them)")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("operator (Operator): ")));
        EXPECT_TRUE(shown.contains(QStringLiteral("Still to do after the import (")));
        d._out->setText(out);
        d._create->click();
    }));
    w->_act_new_from_brief->trigger();
    const QString created = out + QStringLiteral("/Line_3_Packing.hmi");
    EXPECT_EQ(w->_current_file(), created);
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_TRUE(prompter_.calls().back().text.startsWith(QStringLiteral("Project created:\n") + created +
                                                         QStringLiteral("\n\n")))
        << prompter_.calls().back().text.toStdString();
    // Reads the open document anew on each call, so the same helper serves before and after the
    // update.
    const auto tag_names = [&] {
        QStringList names;
        for (const Value& t : w->_doc().tags())
            names << t.as_dict().get(u"name").to_text();
        return names;
    };
    // Makes the check after the update meaningful: the tag can only have come from the new
    // revision.
    EXPECT_FALSE(tag_names().join(u' ').contains(QStringLiteral("Target")));
    // The created project is the open one: its Data Exchange device, its
    // screens, and its tags in the tag browser.
    ASSERT_EQ(w->_doc().device_io_modules().size(), 1);
    EXPECT_EQ(w->_doc().device_io_modules()[0].as_dict().get(u"name").to_text(), QStringLiteral("RIO 1"));
    EXPECT_FALSE(w->_doc().screens().empty());
    QStringList browsed;
    for (const Value& t : w->_panels.tag_browser->tags())
        browsed << t.as_dict().get(u"name").to_text();
    // The browser must show the document's tags in the same order, with none left over from the
    // project open before.
    EXPECT_EQ(browsed, tag_names());
    EXPECT_TRUE(browsed.contains(QStringLiteral("INPUTS.Start_Button"))) << browsed.join(u' ').toStdString();

    // The sample is at revision 3, so 4 is its next one, and the preview's heading depends on both
    // numbers. The added tag is the change that gives the plan something to apply.
    revise_brief(brief, 4, [](Dict& b) { add_brief_tag(b, QStringLiteral("Batch.Target")); });
    prompter_.answer(on_dialog<UpdateFromBriefDialog>([](UpdateFromBriefDialog& d) {
        EXPECT_TRUE(d.view->toPlainText().startsWith(QStringLiteral("Brief revision 3 \u2192 4")));
        EXPECT_FALSE(d.plan.project_changes.isEmpty());
        d.btn_apply->click();
    }));
    w->_act_update_from_brief->trigger();
    EXPECT_TRUE(prompter_.calls().back().text.startsWith(QStringLiteral("Updated to brief revision 4.")))
        << prompter_.calls().back().text.toStdString();
    // The update reopens the project under the same path and makes no second file.
    EXPECT_EQ(w->_current_file(), created);
    EXPECT_TRUE(tag_names().join(u' ').contains(QStringLiteral("Target"))) << tag_names().join(u' ').toStdString();
    // An answer left in the queue would mean that an expected prompt never came up.
    EXPECT_EQ(prompter_.pending_answers(), 0);
}

// The example brief folder shipped in docs/ is taken as it is by New Project
// from Brief: every section the manual describes becomes part of a project.
TEST_F(BriefTest, TheShippedExampleBriefBecomesAProject)
{
    auto w = window_with(std::make_unique<BriefModule>());
    const QString brief = QStringLiteral(TORNELO_SOURCE_DIR "/docs/Example_Brief");
    const QString out = files_.filePath(QStringLiteral("Projects"));
    prompter_.answer(brief);
    prompter_.answer(on_dialog<NewFromBriefDialog>([&](NewFromBriefDialog& d) {
        const QString shown = d._view->toPlainText();
        EXPECT_TRUE(shown.contains(QStringLiteral("Example Clamp Cell"))) << shown.toStdString();
        d._out->setText(out);
        d._create->click();
    }));
    w->_act_new_from_brief->trigger();
    const QString created = out + QStringLiteral("/Example_Clamp_Cell.hmi");
    // On failure the last prompt usually tells why the project was not created. The list is tested
    // first because back() on an empty one is undefined.
    ASSERT_EQ(w->_current_file(), created) << (prompter_.calls().empty() ? std::string()
                                                                         : prompter_.calls().back().text.toStdString());
    EXPECT_TRUE(prompter_.calls().back().text.startsWith(QStringLiteral("Project created:\n") + created))
        << prompter_.calls().back().text.toStdString();
    QStringList tags;
    for (const Value& t : w->_doc().tags())
        tags << t.as_dict().get(u"name").to_text();
    // One tag from each of several groups, so that a section of the brief dropped by the import
    // shows up by name.
    for (const char* name : {"INPUTS.Start_Button", "OUTPUTS.Clamp_Close", "INPUTS_ANALOG.Tank_Level", "Batch.Target",
                             "Pump1.Speed"})
        EXPECT_TRUE(tags.contains(QString::fromLatin1(name))) << name;
    ASSERT_EQ(w->_doc().device_io_modules().size(), 1);
    QStringList screens;
    for (const Value& s : w->_doc().screens())
        screens << s.as_dict().get(u"name").to_text();
    EXPECT_EQ(screens.size(), 4) << screens.join(u' ').toStdString();
    EXPECT_FALSE(w->_doc().get(u"sequences").as_list().empty());
    // Nothing is written into the shipped folder.
    EXPECT_EQ(QDir(brief).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("brief.json")});
    EXPECT_EQ(prompter_.pending_answers(), 0);
    // The manual's worked example is this brief, word for word.
    const QString manual =
        QString::fromUtf8(read_file(QStringLiteral(TORNELO_SOURCE_DIR "/docs/manual/28-project-briefs.md")));
    // The closing fence follows the file's text directly, so brief.json has to end with a line
    // break. A change to the example or to the manual must be made in both.
    EXPECT_TRUE(manual.contains(QStringLiteral("```json\n") +
                                QString::fromUtf8(read_file(brief + QStringLiteral("/brief.json"))) +
                                QStringLiteral("```")));
}

// The application's module: the to-do list of a project imported before the
// list file existed comes from its notes' checklist, and Save writes the list.
TEST_F(BriefTest, TheToDoListOfAnOlderProjectShowsItsChecklistAndSaves)
{
    auto w = window_with(std::make_unique<BriefModule>());
    const QString project = files_.filePath(QStringLiteral("Line1.hmi"));
    w->_set_current_file(project);
    // One ticked and one open item, so that both states of the checklist are read.
    ASSERT_TRUE(write_file(files_.filePath(QStringLiteral("PROJECT_NOTES.md")),
                           "# Line 1\n\n## Still to do\n\n- [x] Wire the E-stop\n- [ ] Scale the level sensor\n"));
    ASSERT_TRUE(w->_act_todo->isEnabled());
    QStringList rows;
    QColor ticked;
    prompter_.answer(widgets::RecordingPrompter::DialogAction([&](QDialog* d) {
        auto* todo = qobject_cast<ProjectTodoDialog*>(d);
        for (int r = 0; r < todo->tbl->rowCount(); ++r)
            rows << todo->tbl->item(r, 1)->text();
        // Row 0 is the ticked item, and its text is expected in a colour of its own. It has to be
        // read here, while the dialog exists.
        ticked = todo->tbl->item(0, 1)->foreground().color();
        // Save ends the dialog, so the result returned next is the one the button set.
        todo->btn_save->click();
        return d->result();
    }));
    w->_act_todo->trigger();
    EXPECT_EQ(rows, (QStringList{"Wire the E-stop", "Scale the level sensor"}));
    EXPECT_EQ(ticked, QColor(QStringLiteral("#64748b")));
    EXPECT_TRUE(read_file(files_.filePath(QStringLiteral("Line1.todo.json"))).contains("\"Scale the level sensor\""));
    EXPECT_EQ(prompter_.pending_answers(), 0);

    // A project with no list at all starts an empty one only on Yes.
    QFile::remove(files_.filePath(QStringLiteral("Line1.todo.json")));
    // Both sources have to go: with the notes still there, their checklist would fill the list
    // again.
    QFile::remove(files_.filePath(QStringLiteral("PROJECT_NOTES.md")));
    // The first answer is for the question whether to start a list, the second for the dialog that
    // opens after Yes.
    prompter_.answer(QMessageBox::Yes);
    prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* d) {
        EXPECT_EQ(qobject_cast<ProjectTodoDialog*>(d)->tbl->rowCount(), 0);
        return int(QDialog::Rejected);
    }));
    w->_act_todo->trigger();
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Dialog);
    // Saying Yes writes nothing by itself; the file appears only on Save, and this dialog was
    // rejected.
    EXPECT_FALSE(QFileInfo::exists(files_.filePath(QStringLiteral("Line1.todo.json"))));
}

TEST_F(BriefTest, TheBriefBuilderCommandReportsAMissingPage)
{
    auto w = window_with(std::make_unique<BriefModule>());
    ASSERT_TRUE(w->_act_brief_builder->isEnabled());
    // The real location is used, so the outcome depends on the installation. Where the page exists
    // the test is skipped, as there is nothing missing to report.
    const QString page = page_path();
    if (QFileInfo::exists(page))
        GTEST_SKIP() << "the page exists: " << page.toStdString();
    w->_act_brief_builder->trigger();
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Warning);
    // It says what to do instead.
    EXPECT_EQ(prompter_.calls().back().text,
              QStringLiteral("The Brief Builder page was not found:\n") + page +
                  QStringLiteral("\n\nWithout the page, write the brief by hand: a folder holding a brief.json as the "
                                 "User Manual's chapter on project briefs describes (the folder Example_Brief in the "
                                 "docs folder beside this program is a complete example to copy), then choose File > "
                                 "New Project from Brief and pick that folder."));
    // The warning is all that happens; no address is handed to a browser.
    EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace hmi::test

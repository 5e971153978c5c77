/*
 * Runs a real MainWindow through the life of a project: opening, failed loads, saving, saving
 * under a new name, starting afresh, closing and the recent list. The fixture redirects the
 * settings to a temporary folder and gives the window a recording prompter, which answers each
 * dialog from a queue and keeps a record of it. Answers therefore have to be queued before the
 * command that asks for them, and a dialog that finds the queue empty counts as cancelled or
 * refused. After a command the tests compare the window's fields, the document, the session and
 * the bytes on disk. The unsaved flag is often set by hand, because it decides whether a command
 * asks or saves first.
 */
#include "shell/main_window.h"

#include "shell/app_setup.h"
#include "comms/sim/simulator.h"
#include "core/json.h"
#include "core/recent_projects.h"
#include "core/record.h"
#include "core/version.h"
#include "widgets/base/canvas.h"
#include "dialogs/prompter.h"
#include "widgets/base/widget_registry.h"

#include "support/test_support.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using hmi::MainWindow;
using hmi::MainWindowOptions;
using hmi::widgets::PromptCall;
using hmi::widgets::PromptKind;
using hmi::widgets::RecordingPrompter;

// For a project without a file the tests pass "Untitled" in place of a path.
QString title_for(const QString& file)
{
    return QStringLiteral("Tornelo Studio v") + QLatin1StringView(hmi::DEVTOOL_VERSION) + QStringLiteral(" \u2014 ") +
           file;
}

// Indent -1 gives the one-line form, so expected values can be written as a single literal. The
// comparison covers the order of members as well as their values.
QByteArray dump(const hmi::Value& v)
{
    return hmi::json_dump(v, -1);
}

// Each test gets its own per-user settings store and project folder; the
// widget types are the executables' (widget_types_environment.cpp), so what
// is saved here is what a user's designer saves.
class ProjectLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its own folders.
        ASSERT_TRUE(settings_dir_.isValid());
        ASSERT_TRUE(dir_.isValid());
        // Both formats are redirected before the window exists, because setPath does not affect
        // QSettings objects that have already been created.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
        // These names decide which store a default-constructed QSettings opens, so they too have
        // to be in place before the window is built.
        QCoreApplication::setOrganizationName(hmi::ORGANIZATION_NAME.toString());
        QCoreApplication::setApplicationName(hmi::DESIGNER_APPLICATION_NAME.toString());
        MainWindowOptions options;
        // The window borrows the fixture's prompter, so the test and the window's dialogs work on
        // the same queue and the same record.
        options.prompter = &prompter_;
        options.development_build = false;
        w_ = std::make_unique<MainWindow>(std::move(options));
    }

    QString path(const QString& name) const { return dir_.filePath(name); }
    // The designer fixture, with the version of this build, written to `name`.
    QString write_fixture(const QString& name, const QByteArray& replace_version = {})
    {
        QByteArray bytes = hmi::test::read_file(hmi::test::data_path(QStringLiteral("project/designer_roundtrip.hmi")));
        EXPECT_FALSE(bytes.isEmpty());
        // The version stamp in the stored fixture is exchanged for the running build's. A save
        // writes the current stamp, so without this an unchanged project could not come back byte
        // for byte.
        bytes.replace("\"saved_by_devtool_version\": \"1.20.515\"",
                      QByteArray("\"saved_by_devtool_version\": \"") + hmi::DEVTOOL_VERSION + '"');
        // With "4", for example, the member becomes "version": 4, while the rest of the file stays
        // as it was. The quote at the start of the pattern keeps it off saved_by_devtool_version.
        if (!replace_version.isEmpty())
            bytes.replace("\"version\": 3,", "\"version\": " + replace_version + ',');
        EXPECT_TRUE(hmi::test::write_file(path(name), bytes));
        return path(name);
    }
    // Flattens the whole undo stack into one string, so that two moments can be compared by the
    // content and order of all their states.
    QByteArray undo_history() const
    {
        hmi::List entries;
        for (const hmi::Dict& d : w_->_canvas->undo_stack())
            entries.append(d);
        return dump(hmi::Value(entries));
    }
    // At least one dialog must have been recorded, since back() on an empty record is undefined.
    const PromptCall& last_call() const { return prompter_.calls().back(); }
    QStringList call_titles() const
    {
        QStringList titles;
        for (const PromptCall& c : prompter_.calls())
            titles << c.title;
        return titles;
    }
    // A widget placed on the canvas as a user drop would.
    void place_widget()
    {
        // release() gives up the unique_ptr's ownership as the widget is handed to the canvas.
        // Adding it also puts a new state on the undo stack, which the undo tests count on.
        w_->_canvas->add_widget(hmi::widgets::create_widget(u"StaticLabel").release(), QPoint(100, 100));
    }

    // Kept apart from dir_, so that settings files do not turn up among the project files.
    QTemporaryDir settings_dir_;
    QTemporaryDir dir_;
    RecordingPrompter prompter_;
    // Declared last and therefore destroyed first: the window goes while the prompter it points to
    // and both temporary folders still exist.
    std::unique_ptr<MainWindow> w_;
};

// ---------------------------------------------------------------------------
// Open

TEST_F(ProjectLifecycle, OpenLoadsTheFileAndSetsFileTitleFlagAndRecentList)
{
    const QString file = write_fixture(QStringLiteral("Plant.hmi"));
    // Taken before the open, because the start folder follows the current file once a project is
    // loaded.
    const QString start = w_->_browse_start_dir();
    prompter_.answer(file);
    w_->_files.open();

    // at() throws when no dialog was recorded, so a missing dialog fails the test here instead of
    // reading past the end.
    const PromptCall& dialog = prompter_.calls().at(0);
    EXPECT_EQ(dialog.kind, PromptKind::OpenFileName);
    EXPECT_EQ(dialog.title, QStringLiteral("Open Project"));
    EXPECT_EQ(dialog.text, start);
    EXPECT_EQ(dialog.filter, QStringLiteral("HMI Project (*.hmi);;All Files (*)"));
    EXPECT_EQ(prompter_.calls().size(), 1u);

    EXPECT_EQ(w_->_current_file(), file);
    // The usage ledger has to move along with the current file, otherwise costs would be booked to
    // another project.
    EXPECT_EQ(w_->session().usage_ledger().project(), file);
    EXPECT_EQ(w_->windowTitle(), title_for(file));
    EXPECT_FALSE(w_->_unsaved);
    EXPECT_EQ(hmi::load_recent_projects().front(), file);

    // The document's sections are the window's fields.
    EXPECT_EQ(w_->_doc().screens().size(), 2);
    EXPECT_EQ(w_->_doc().screen_nav_tag(), QStringLiteral("Line:Screen_Nav"));
    EXPECT_EQ(w_->_doc().logic_scan_ms(), 100);
    EXPECT_EQ(hmi::opcua_exposed_tags(w_->_doc().opcua_server_config()), QSet<QString>{QStringLiteral("Setpoint")});
    // Identity is checked, not equality: the document and the tag browser have to hold one and the
    // same list, or an edit in the browser would not reach the document.
    EXPECT_TRUE(w_->_doc().tags().same_object(w_->_panels.tag_browser->tags()));
    // The first screen is shown with its master behind it, on the project grid.
    EXPECT_EQ(w_->_screens_ctl->current_screen, 0);
    EXPECT_EQ(w_->_screens_ctl->canvas_screen_id, 1);
    EXPECT_EQ(w_->_screens_ctl->live_master_id, 1);
    // The grid of the loaded file has to arrive in the canvas, in both spin boxes and in the
    // label; each of them is a separate place that could keep the old numbers.
    EXPECT_EQ(w_->_canvas->zone_cols, 25);
    EXPECT_EQ(w_->_canvas->zone_rows, 15);
    EXPECT_EQ(w_->_spin_cols->value(), 25);
    EXPECT_EQ(w_->_spin_rows->value(), 15);
    EXPECT_EQ(w_->_lbl_grid->text(), QStringLiteral("Grid: 25\u00D715  (40\u00D730px)"));
    EXPECT_FALSE(w_->_act_label_print_clear->isEnabled());
    // The fixture carries format 3, the one this build writes, so no format warning is left
    // standing.
    EXPECT_FALSE(w_->_format_compat_warning.has_value());
}

TEST_F(ProjectLifecycle, OpenThatChangesNothing)
{
    const QString file = write_fixture(QStringLiteral("Plant.hmi"));
    const QString before = w_->windowTitle();

    // Dialog cancelled.
    w_->_files.open();
    // Unsaved changes that the user keeps: no file dialog at all.
    w_->_unsaved = true;
    // The question about unsaved changes comes before the file dialog. Answering No ends the
    // command there, which is why two calls are recorded in all and not three.
    prompter_.answer(QMessageBox::No);
    w_->_files.open();

    ASSERT_EQ(prompter_.calls().size(), 2u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::OpenFileName);
    EXPECT_EQ(prompter_.calls()[1].title, QStringLiteral("Unsaved changes"));
    EXPECT_EQ(prompter_.calls()[1].text, QStringLiteral("Discard unsaved changes?"));
    EXPECT_FALSE(w_->_current_file().has_value());
    EXPECT_EQ(w_->windowTitle(), before);
    EXPECT_TRUE(w_->_unsaved);
    EXPECT_TRUE(hmi::load_recent_projects().isEmpty());
    // The blank project has one screen and the fixture has two, so a count of 1 shows that nothing
    // of the file was taken over.
    EXPECT_EQ(w_->_doc().screens().size(), 1);

    // Discarding them opens.
    prompter_.answer(QMessageBox::Yes);
    // Queue order matters: the discard question takes the first answer and the file dialog the
    // second.
    prompter_.answer(file);
    w_->_files.open();
    EXPECT_EQ(w_->_current_file(), file);
    EXPECT_FALSE(w_->_unsaved);
}

TEST_F(ProjectLifecycle, FailingLoadLeavesTheOpenProjectIntact)
{
    const QString good = write_fixture(QStringLiteral("Good.hmi"));
    // This entry point skips both the file dialog and the discard question. The final reload
    // further down relies on that, since it runs while the unsaved flag is set.
    w_->_open_project_path(good);
    ASSERT_EQ(w_->_current_file(), good);

    // State of the open project that a teardown would have touched.
    w_->_unsaved = true;
    // These handles refer to the document's own objects. The checks after the failed loads use
    // same_object, so even replacing a list by an equal copy would be noticed.
    const hmi::List screens = w_->_doc().screens();
    const hmi::List tags = w_->_doc().tags();
    const hmi::Dict grid = w_->_doc().grid_settings();
    const QString title = w_->windowTitle();
    const QByteArray undo = undo_history();
    // A cached tag value and an open routine window belong to the running project and not to its
    // file, so they show whether a failed load began the teardown too early.
    w_->session().tag_cache().set(QStringLiteral("Setpoint"), hmi::Value(5));
    // A plain window is registered for the live view, so a routine view can be opened without the
    // real editor.
    w_->_logic_window_factory.register_window(hmi::LogicWindowKind::RoutineLiveView,
                                              [](const hmi::LogicWindowRequest& request) {
                                                  auto* view = new hmi::LogicWindow(request.parent);
                                                  // With this attribute Qt deletes the window through
                                                  // the event loop after it closes, so for a while it
                                                  // may be hidden but still exist.
                                                  view->setAttribute(Qt::WA_DeleteOnClose);
                                                  return view;
                                              });
    w_->_logic_ctl->open_routine_view(hmi::Dict{{QStringLiteral("routine_id"), hmi::Value(1)}});
    // A QPointer turns null when its widget is destroyed, so it can be tested after the window may
    // have gone.
    QPointer<QWidget> editor_alive(w_->_logic_ctl->routine_views().find(1));
    ASSERT_TRUE(editor_alive);

    // The inputs fail at different depths: text that is no JSON, an empty screen list, a screen
    // that is not an object, and a top level that is a list.
    const QByteArray broken[] = {
        "not json at all",
        R"({"screens": []})",
        R"({"screens": [1]})",
        R"([1, 2])",
        // Valid documents whose devices cannot be configured: refused before
        // anything of the open project is taken down.
        R"({"screens": [{"screen_id": 1, "canvas": {}}], "device_io_modules": [1]})",
        R"({"screens": [{"screen_id": 1, "canvas": {}}], "device_io_modules": [{"protocol": "modbus_tcp"}]})",
        R"({"screens": [{"screen_id": 1, "canvas": {}}], "device_io_modules": 3})",
    };
    for (const QByteArray& bytes : broken) {
        // Adds the input to each failure message, since all passes share the same checks and the
        // same file name.
        SCOPED_TRACE(bytes.constData());
        const QString bad = path(QStringLiteral("Bad.hmi"));
        ASSERT_TRUE(hmi::test::write_file(bad, bytes));
        w_->_open_project_path(bad);
        // Each bad input has to end in an error box; a load that gave up silently would leave an
        // older call, or none, in last place.
        EXPECT_EQ(last_call().kind, PromptKind::Critical);
        EXPECT_EQ(last_call().title, QStringLiteral("Error"));
        // The box and the log name the file the message is about.
        EXPECT_TRUE(last_call().text.startsWith(QStringLiteral("Failed to load: ") + QDir::toNativeSeparators(bad) +
                                                u'\n'))
            << last_call().text.toStdString();
    }
    // A file that is not there at all.
    const QString missing = path(QStringLiteral("Missing.hmi"));
    w_->_open_project_path(missing);
    EXPECT_TRUE(last_call().text.startsWith(QStringLiteral("Failed to load: ") + QDir::toNativeSeparators(missing)));

    EXPECT_EQ(w_->_current_file(), good);
    EXPECT_EQ(w_->windowTitle(), title);
    EXPECT_TRUE(w_->_unsaved);
    // The load has to build the new document completely before it touches the old one. Otherwise
    // one of these lists would already have been exchanged when the error came up.
    EXPECT_TRUE(w_->_doc().screens().same_object(screens));
    EXPECT_TRUE(w_->_doc().tags().same_object(tags));
    EXPECT_TRUE(w_->_doc().grid_settings().same_object(grid));
    EXPECT_EQ(undo_history(), undo);
    EXPECT_EQ(w_->_screens_ctl->canvas_screen_id, 1);
    EXPECT_EQ(w_->session().tag_cache().value(QStringLiteral("Setpoint")), hmi::Value(5));
    EXPECT_TRUE(editor_alive && editor_alive->isVisible());
    // A path enters the recent list after a successful load, so neither the bad nor the missing
    // file is there.
    EXPECT_EQ(hmi::load_recent_projects(), QStringList{good});

    // A load that succeeds takes the old project's windows and caches down.
    w_->_open_project_path(good);
    // Opening the file that is already current is a full load, not a shortcut: the session state
    // set up above has to be gone afterwards.
    EXPECT_TRUE(w_->session().tag_cache().empty());
    EXPECT_TRUE(w_->_logic_ctl->routine_views().empty());
    EXPECT_TRUE(!editor_alive || !editor_alive->isVisible());
    // If the deferred deletion has not run yet, the window is removed here so that it does not
    // leak. Deleting a null pointer does nothing.
    delete editor_alive.data();
}

TEST_F(ProjectLifecycle, UndoAfterALoadNeverReachesThePreviousProject)
{
    // A blank project with an edit on its screen.
    place_widget();
    // The stack starts with one base state, so a single edit makes two entries.
    ASSERT_EQ(w_->_canvas->undo_stack().size(), 2);

    // The loaded project's first screen is empty: the canvas shows it exactly.
    const QString file = path(QStringLiteral("Empty.hmi"));
    ASSERT_TRUE(hmi::test::write_file(file, R"({"screens": [{"screen_id": 4, "name": "S", "canvas": {}}]})"));
    w_->_open_project_path(file);
    ASSERT_EQ(w_->_current_file(), file);
    EXPECT_TRUE(w_->_canvas->widgets().isEmpty());
    // One entry means there is nothing to step back to. A second one would let Undo bring the
    // previous project's widgets onto this screen.
    ASSERT_EQ(w_->_canvas->undo_stack().size(), 1);
    EXPECT_TRUE(hmi::list_of(hmi::Value(w_->_canvas->undo_stack().front()), u"widgets").empty());
    EXPECT_EQ(w_->_screens_ctl->canvas_screen_id, 4);

    // New and Close Project start the history afresh too.
    for (const char* command : {"new", "close"}) {
        SCOPED_TRACE(command);
        place_widget();
        // With the flag cleared, New asks no question and Close has nothing to save, so both go
        // straight to the reset. Leaving it set would bring up dialogs with no answer queued.
        w_->_unsaved = false;
        if (QByteArray(command) == "new")
            w_->_files.new_project();
        else
            w_->_files.close_project();
        EXPECT_TRUE(w_->_canvas->widgets().isEmpty());
        EXPECT_EQ(w_->_canvas->undo_stack().size(), 1);
    }
}

TEST_F(ProjectLifecycle, LoadingEndsThePreviousProjectsConnectionsAndSoftPlcMessage)
{
    // The test keeps its own reference, so the driver can still be questioned after the session
    // has dropped it.
    auto driver = std::make_shared<hmi::comms::SimulatorDriver>();
    ASSERT_TRUE(driver->connect());
    driver->start_polling({QStringLiteral("sim:sine:0:100:10")}, 50);
    // The polling thread starts in its own time. Waiting for it here gives the later check that it
    // has stopped a meaning.
    ASSERT_TRUE(hmi::test::wait_until([&] { return driver->poll_thread_alive(); }));
    w_->session().set_main_driver(driver);
    w_->session().subscribe_main({{QStringLiteral("Line:Temp"), QStringLiteral("sim:sine:0:100:10")}}, 50);
    w_->session().logic_timer()->start(50);
    // A load replaces the session object itself. References to the old one must not be kept across
    // it, which is why the checks below call session() again each time.
    QPointer<hmi::ProjectSession> before(&w_->session());

    w_->_open_project_path(hmi::test::data_path(QStringLiteral("project/soft_plc_promoted.in.hmi")));
    // The previous project's session is gone, and with it its connection,
    // subscriptions and scan.
    EXPECT_TRUE(before.isNull());
    EXPECT_FALSE(w_->session().main_driver());
    // The driver object is still alive through the test's reference, so the thread has ended
    // because the teardown stopped it and not because the driver was destroyed.
    EXPECT_FALSE(driver->poll_thread_alive());
    EXPECT_TRUE(w_->session().subscribed_tags().isEmpty());
    EXPECT_FALSE(w_->session().logic_timer()->isActive());
    EXPECT_EQ(w_->statusBar()->currentMessage(),
              QStringLiteral("Soft-PLC moved to Project \u2192 Connect\u2026 \u2014 reconnect there and Save."));
    // The move made while loading does not mark the project as changed; the status message alone
    // tells the user to save.
    EXPECT_FALSE(w_->_unsaved);

    // The runtime shows nothing.
    w_->statusBar()->clearMessage();
    w_->_runtime_mode = true;
    // The same file is loaded again, this time in runtime mode. The earlier message was cleared
    // first, so an empty status bar means that no new one was shown.
    w_->_load_project(hmi::test::data_path(QStringLiteral("project/soft_plc_promoted.in.hmi")));
    EXPECT_TRUE(w_->statusBar()->currentMessage().isEmpty());
}

// ---------------------------------------------------------------------------
// Save and Save As

TEST_F(ProjectLifecycle, SaveOfANeverSavedProjectAppendsTheExtension)
{
    // Pairs the name entered in the dialog with the file that must be on disk afterwards. The
    // extension is appended unless the name ends in exactly ".hmi", so "Plant.json" becomes
    // "Plant.json.hmi" while "Line.hmi" stays as it is.
    struct Case {
        const char* typed;
        const char* written;
    };
    const Case cases[] = {
        {"Plant", "Plant.hmi"},
        {"Plant.HMI", "Plant.HMI.hmi"},  // letter case counts
        {"Plant.json", "Plant.json.hmi"},
        {"Line.hmi", "Line.hmi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each pass needs a project without a file, as Save asks for a name just in that case.
        // Without a panel model the default grid is used.
        w_->_reset_to_blank_project(std::nullopt);
        w_->_unsaved = true;
        prompter_.answer(path(QString::fromLatin1(c.typed)));
        w_->_on_save();
        const QString written = path(QString::fromLatin1(c.written));
        EXPECT_EQ(last_call().kind, PromptKind::SaveFileName);
        EXPECT_EQ(last_call().title, QStringLiteral("Save Project"));
        EXPECT_TRUE(QFileInfo(written).isFile());
        EXPECT_EQ(w_->_current_file(), written);
        EXPECT_EQ(w_->windowTitle(), title_for(written));
        EXPECT_FALSE(w_->_unsaved);
        EXPECT_EQ(hmi::load_recent_projects().front(), written);
        // The one answer was used up. Since none of the target files existed before its pass, no
        // question about replacing a file came up either.
        EXPECT_EQ(prompter_.pending_answers(), 0);
    }
    // The file has a name now: the next Save asks nothing.
    const std::size_t calls = prompter_.calls().size();
    w_->_on_save();
    EXPECT_EQ(prompter_.calls().size(), calls);
}

TEST_F(ProjectLifecycle, AppendedExtensionAsksBeforeReplacingAFile)
{
    const QString existing = path(QStringLiteral("Plant.hmi"));
    // The content is no project at all, so any write by the designer would be recognised at once.
    ASSERT_TRUE(hmi::test::write_file(existing, "keep me"));

    // Pointers to members run the same steps through Save and Save As, since both append the
    // extension and both could overwrite a file.
    for (const auto command : {&hmi::ProjectFiles::save, &hmi::ProjectFiles::save_as}) {
        w_->_unsaved = true;
        prompter_.answer(path(QStringLiteral("Plant")));
        // The user picked "Plant", but the file at risk is Plant.hmi. That name arises only after
        // the dialog has closed, so a second question is needed.
        prompter_.answer(QMessageBox::No);
        (w_->_files.*command)();
        EXPECT_EQ(last_call().kind, PromptKind::Question);
        EXPECT_EQ(last_call().text, QStringLiteral("Plant.hmi already exists.\nDo you want to replace it?"));
        EXPECT_EQ(hmi::test::read_file(existing), QByteArray("keep me"));
        // A refusal leaves the project without a file, so the second pass starts from the same
        // state as the first.
        EXPECT_FALSE(w_->_current_file().has_value());
        EXPECT_TRUE(w_->_unsaved);
    }
    // Each refused command records two calls, the name dialog and then the question, and both
    // carry the title of the command that ran.
    EXPECT_EQ(call_titles(), (QStringList{QStringLiteral("Save Project"), QStringLiteral("Save Project"),
                                          QStringLiteral("Save Project As"), QStringLiteral("Save Project As")}));

    prompter_.answer(path(QStringLiteral("Plant")));
    prompter_.answer(QMessageBox::Yes);
    w_->_on_save();
    EXPECT_EQ(w_->_current_file(), existing);
    // Looking at the first bytes shows that the old content was replaced and that the format
    // version leads the file.
    EXPECT_TRUE(hmi::test::read_file(existing).startsWith("{\n  \"version\": 3,"));
    EXPECT_FALSE(w_->_unsaved);
}

TEST_F(ProjectLifecycle, FailedOrCancelledSavesKeepTheUnsavedMark)
{
    w_->_unsaved = true;
    const QString untitled = w_->windowTitle();

    // Cancelled dialog: nothing at all.
    w_->_on_save();
    EXPECT_FALSE(w_->_current_file().has_value());
    EXPECT_TRUE(w_->_unsaved);

    // A folder that does not exist: the chosen name stays the file.
    const QString nowhere = path(QStringLiteral("missing/Plant.hmi"));
    prompter_.answer(nowhere);
    w_->_on_save();
    EXPECT_EQ(last_call().kind, PromptKind::Critical);
    EXPECT_EQ(last_call().title, QStringLiteral("Error"));
    EXPECT_TRUE(last_call().text.startsWith(QStringLiteral("Failed to save: "))) << last_call().text.toStdString();
    // The chosen name is taken over before the write is tried, whereas the title and the recent
    // list follow after it has succeeded. That is why these checks differ after a failure.
    EXPECT_EQ(w_->_current_file(), nowhere);
    EXPECT_TRUE(w_->_unsaved);
    EXPECT_EQ(w_->windowTitle(), untitled);
    EXPECT_TRUE(hmi::load_recent_projects().isEmpty());

    // The next Save writes to it without asking.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("missing")));
    const std::size_t calls = prompter_.calls().size();
    // The folder exists now and the name was kept from the failed attempt, so this save goes
    // through without a dialog.
    w_->_on_save();
    EXPECT_EQ(prompter_.calls().size(), calls);
    EXPECT_TRUE(QFileInfo(nowhere).isFile());
    EXPECT_FALSE(w_->_unsaved);

    // Save As cancelled changes nothing.
    w_->_unsaved = true;
    w_->_files.save_as();
    // The file saved before remains the current one, so a later Save still goes there.
    EXPECT_EQ(w_->_current_file(), nowhere);
    EXPECT_TRUE(w_->_unsaved);
}

TEST_F(ProjectLifecycle, ScreenSaveRefusedIsReportedNotCleared)
{
    const QString file = path(QStringLiteral("Plant.hmi"));
    // Setting the file directly lets Save run without a name dialog, so the error box is the first
    // call.
    w_->_set_current_file(file);
    w_->_unsaved = true;
    // The document has no screen 99. Storing the canvas under a guessed screen could overwrite the
    // wrong one, so the store is refused and the whole save fails with it.
    w_->_screens_ctl->canvas_screen_id = 99;  // the canvas holds another screen

    w_->_on_save();
    EXPECT_EQ(last_call().kind, PromptKind::Critical);
    EXPECT_TRUE(last_call().text.startsWith(QStringLiteral("Failed to save: "))) << last_call().text.toStdString();
    EXPECT_TRUE(w_->_unsaved);
    // The refusal comes before anything is written, so not even a partial file appears.
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(w_->statusBar()->currentMessage().startsWith(
        QStringLiteral("Warning: skipped a screen save due to an internal state mismatch")));

    // Close Project then stays on the project.
    const hmi::List screens = w_->_doc().screens();
    w_->_files.close_project();
    // Close saves first, and that save is refused again for the same reason. A reset at this point
    // would throw away the user's changes.
    EXPECT_TRUE(w_->_doc().screens().same_object(screens));
    EXPECT_EQ(w_->_current_file(), file);
}

// The screen the canvas holds is recognised by its id compared as a value:
// a screen without an id, or with a text id, is stored like any other.
TEST_F(ProjectLifecycle, ScreensWithoutANumberIdAreSaved)
{
    // Covers a screen with no id, one with a text id and one whose id is written as a fraction. A
    // comparison that expected an integer would take them for a mismatch and refuse the save.
    for (const char* screen : {R"({"name": "Main", "canvas": {}})", R"({"screen_id": "main", "canvas": {}})",
                               R"({"screen_id": 1.0, "canvas": {}})"}) {
        SCOPED_TRACE(screen);
        const QString file = path(QStringLiteral("Ids.hmi"));
        ASSERT_TRUE(hmi::test::write_file(file, QByteArray(R"({"screens": [)") + screen + "]}"));
        w_->_open_project_path(file);
        ASSERT_EQ(w_->_current_file(), file);
        place_widget();
        w_->_on_save();
        EXPECT_FALSE(w_->_unsaved);
        const hmi::Value saved = hmi::json_parse(hmi::test::read_file(file));
        const hmi::Value first = hmi::list_of(saved, u"screens")[0];
        // One widget in the file shows that the canvas really was stored into this screen and not
        // skipped.
        EXPECT_EQ(hmi::list_of(hmi::Value(hmi::dict_of(first, u"canvas")), u"widgets").size(), 1);
        // The id read back has to equal the one in the input, so saving must neither invent a
        // number nor turn the text id into something else.
        EXPECT_EQ(first.as_dict().get(u"screen_id"), hmi::json_parse(screen).as_dict().get(u"screen_id"));
    }
}

// A project whose security settings cannot be read loads with a warning and
// keeps them, and Run mode refuses to start until they are fixed: login is
// never switched off by a member nobody could read.
TEST_F(ProjectLifecycle, UnreadableSecurityWarnsOnLoadAndRunModeRefuses)
{
    const QString file = path(QStringLiteral("Locked.hmi"));
    // The member is valid JSON but a list, not the object that security settings are made of, so
    // the load can keep it but not interpret it.
    ASSERT_TRUE(hmi::test::write_file(file, R"({"screens": [{"screen_id": 1, "canvas": {}}], "security": [1]})"));
    w_->_open_project_path(file);
    ASSERT_EQ(w_->_current_file(), file);
    EXPECT_EQ(last_call().kind, PromptKind::Warning);
    EXPECT_EQ(last_call().title, QStringLiteral("Project Warning"));
    EXPECT_EQ(last_call().text, hmi::unreadable_security_text());

    // Checking this action asks for Run mode. The refusal has to uncheck it again, or the button
    // would show a mode the window is not in.
    w_->_act_edit->setChecked(true);
    EXPECT_FALSE(w_->_act_edit->isChecked());
    EXPECT_EQ(last_call().kind, PromptKind::Warning);
    EXPECT_EQ(last_call().title, QStringLiteral("Run Mode"));
    // The box shows the session's own reason. The dereference needs a refusal to be present, which
    // the unreadable member provides.
    EXPECT_EQ(last_call().text, *w_->session().run_mode_refusal());

    // Saved as it was read.
    w_->_on_save();
    // The list comes back unchanged. Writing default settings instead would switch login off
    // without anyone having decided so.
    EXPECT_EQ(hmi::json_parse(hmi::test::read_file(file)).as_dict().get(u"security"), hmi::json_parse("[1]"));
}

TEST_F(ProjectLifecycle, SaveAsCarriesTheAICostLedgerOver)
{
    const QString plant = write_fixture(QStringLiteral("Plant.hmi"));
    // The ledger sits beside its project and shares the base name: Plant.hmi goes with
    // Plant.ai_usage.json.
    const QString plant_ledger = path(QStringLiteral("Plant.ai_usage.json"));
    ASSERT_TRUE(hmi::test::write_file(plant_ledger, R"({"runs": [1]})"));
    {
        // setFileTime needs an open file, and the block closes it again before the window works
        // with the ledger.
        QFile f(plant_ledger);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A date well in the past tells a preserved time stamp from one that a fresh copy would
        // get.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2020, 5, 1), QTime(8, 0)), QFileDevice::FileModificationTime));
    }
    w_->_open_project_path(plant);

    // A new name without a ledger gets a copy, content and time stamp alike.
    prompter_.answer(path(QStringLiteral("Line2")));
    w_->_files.save_as();
    const QString line2 = path(QStringLiteral("Line2.hmi"));
    EXPECT_EQ(last_call().title, QStringLiteral("Save Project As"));
    EXPECT_EQ(w_->_current_file(), line2);
    EXPECT_EQ(w_->session().usage_ledger().project(), line2);
    EXPECT_EQ(w_->windowTitle(), title_for(line2));
    EXPECT_TRUE(QFileInfo(line2).isFile());
    EXPECT_EQ(hmi::test::read_file(path(QStringLiteral("Line2.ai_usage.json"))), QByteArray(R"({"runs": [1]})"));
    // Equal time stamps show that the copy took over the old date as well as the content.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("Line2.ai_usage.json"))).lastModified(),
              QFileInfo(plant_ledger).lastModified());
    EXPECT_EQ(hmi::load_recent_projects().front(), line2);

    // A name that has a ledger of its own keeps it.
    const QString line3_ledger = path(QStringLiteral("Line3.ai_usage.json"));
    // The text is not JSON, so if it survives, the ledger was neither parsed and rewritten nor
    // replaced by the previous project's.
    ASSERT_TRUE(hmi::test::write_file(line3_ledger, "own"));
    prompter_.answer(path(QStringLiteral("Line3.hmi")));
    w_->_files.save_as();
    EXPECT_EQ(hmi::test::read_file(line3_ledger), QByteArray("own"));
    EXPECT_EQ(w_->_current_file(), path(QStringLiteral("Line3.hmi")));

    // A project without a file has no ledger file to copy.
    w_->_reset_to_blank_project(std::nullopt);
    prompter_.answer(path(QStringLiteral("Fresh.hmi")));
    w_->_files.save_as();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Fresh.hmi"))).isFile());
    // After the reset there is no current file and so no source ledger, and the save must not
    // create an empty one in its place.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Fresh.ai_usage.json"))));
    // The original ledger is untouched after all three saves: it is copied, not moved.
    EXPECT_EQ(hmi::test::read_file(plant_ledger), QByteArray(R"({"runs": [1]})"));
}

TEST_F(ProjectLifecycle, OpeningAndSavingUnchangedIsByteIdentical)
{
    // A designed project: its first screen holds widgets and pipes under a
    // master, a second screen, tags, users, routines, a connection and a
    // member this version does not know.
    const QString file = write_fixture(QStringLiteral("Plant.hmi"));
    // Read from the written copy and not from the stored fixture, because the version stamp
    // differs between the two.
    const QByteArray original = hmi::test::read_file(file);
    w_->_open_project_path(file);
    ASSERT_EQ(w_->_current_file(), file);
    // Marked as changed although nothing was edited, so that the save has a flag to clear.
    w_->_unsaved = true;
    w_->_on_save();
    EXPECT_FALSE(w_->_unsaved);
    // No dialog at all: the load gave no warning and the save had no reason to ask.
    EXPECT_EQ(prompter_.calls().size(), 0u);
    // Equal bytes cover member order, number format, indentation and members this build does not
    // know. A loss in any of them would show here.
    EXPECT_EQ(hmi::test::read_file(file), original);

    // A project whose first screen the canvas shows itself round-trips too.
    w_->_reset_to_blank_project(std::nullopt);
    // The colour is set on the canvas and not in the document, so the save has to collect it from
    // there.
    w_->_canvas->background_color = QStringLiteral("#102030");
    prompter_.answer(path(QStringLiteral("Blank")));
    w_->_on_save();
    const QByteArray blank = hmi::test::read_file(path(QStringLiteral("Blank.hmi")));
    // Guards the comparison at the end, which would also hold between two empty results.
    ASSERT_FALSE(blank.isEmpty());
    w_->_open_project_path(path(QStringLiteral("Blank.hmi")));
    EXPECT_EQ(w_->_canvas->background_color, QStringLiteral("#102030"));
    w_->_on_save();
    // The first save wrote a project built in memory, the second one a project read from disk.
    // Both ways have to lead to the same bytes.
    EXPECT_EQ(hmi::test::read_file(path(QStringLiteral("Blank.hmi"))), blank);
}

TEST_F(ProjectLifecycle, StoredScreensAreLaidOutEditedAndWrittenBack)
{
    // The designed screen is laid out: its widgets (of types not built yet,
    // as placeholders), its pipe, and the master template above them.
    const QString file = write_fixture(QStringLiteral("Plant.hmi"));
    const QByteArray original = hmi::test::read_file(file);
    w_->_open_project_path(file);
    hmi::widgets::Canvas* canvas = w_->_canvas;
    ASSERT_EQ(canvas->widgets().size(), 2);
    EXPECT_TRUE(canvas->isEnabled());
    EXPECT_EQ(canvas->widgets()[0]->typeName(), QStringLiteral("StaticLabel"));
    EXPECT_EQ(canvas->widgets()[1]->geometry(), QRect(240, 56, 160, 160));
    EXPECT_EQ(canvas->connections().size(), 1);
    ASSERT_EQ(canvas->master_widgets().size(), 1);
    // Qt paints later siblings on top. The master widget directly follows the last screen widget
    // in the child list, so it lies above the screen and nothing comes between them.
    EXPECT_EQ(canvas->children().indexOf(canvas->master_widgets()[0]),
              canvas->children().indexOf(canvas->widgets()[1]) + 1);
    // Laying out the stored widgets uses the canvas as an edit would, but it must not count as
    // one.
    EXPECT_FALSE(w_->_unsaved);

    // An edit is written back; undo through Edit > Undo brings the stored
    // screen back, byte for byte.
    canvas->_select_with_modifiers(canvas->widgets()[1], Qt::NoModifier);
    // Copy and paste work on the selection made just before, so the screen goes from two widgets
    // to three.
    w_->_act_copy->trigger();
    w_->_act_paste->trigger();
    ASSERT_EQ(canvas->widgets().size(), 3);
    EXPECT_TRUE(w_->_unsaved);
    w_->_on_save();
    const hmi::Value saved = hmi::json_parse(hmi::test::read_file(file));
    const hmi::Value screen = hmi::list_of(saved, u"screens")[0];
    EXPECT_EQ(hmi::list_of(hmi::Value(hmi::dict_of(screen, u"canvas")), u"widgets").size(), 3);
    // The history outlives a save, so Undo can step back behind it. The screen then differs from
    // the file again, and the project counts as unsaved once more.
    w_->_act_undo->trigger();
    EXPECT_EQ(canvas->widgets().size(), 2);
    EXPECT_TRUE(w_->_unsaved);
    w_->_on_save();
    // Placeholders have to return the data they were built from. Dropping a setting they do not
    // understand would show up as a difference here.
    EXPECT_EQ(hmi::test::read_file(file), original);

    // A layout the canvas cannot read is shown empty and locked: edits are
    // refused with a message, and the screen keeps what it stored.
    QByteArray bytes = original;
    // Puts the number 7 in front of the first widget. The file is still valid JSON and loads, but
    // this one layout can no longer be read.
    bytes.replace("\"widgets\": [\n          {\n            \"type\": \"StaticLabel\"",
                  "\"widgets\": [\n          7,\n          {\n            \"type\": \"StaticLabel\"");
    // replace() does nothing when the text is not found, and the rest would then run on an
    // ordinary file.
    ASSERT_NE(bytes, original);
    const QString broken = path(QStringLiteral("Broken.hmi"));
    ASSERT_TRUE(hmi::test::write_file(broken, bytes));
    w_->_open_project_path(broken);
    ASSERT_EQ(w_->_current_file(), broken);
    EXPECT_TRUE(canvas->widgets().isEmpty());
    EXPECT_FALSE(canvas->isEnabled());
    ASSERT_FALSE(prompter_.calls().empty());
    EXPECT_EQ(last_call().kind, PromptKind::Warning);
    EXPECT_TRUE(last_call().text.contains(QStringLiteral("kept as stored"))) << last_call().text.toStdString();
    // The clipboard still holds the widget copied earlier, so a paste that was not refused would
    // change the empty canvas.
    w_->_act_paste->trigger();
    w_->_act_undo->trigger();
    EXPECT_TRUE(canvas->widgets().isEmpty());
    EXPECT_FALSE(w_->_unsaved);
    EXPECT_TRUE(w_->statusBar()->currentMessage().contains(QStringLiteral("cannot be edited")));
    // The flag is raised by hand, since the refused edits did not raise it.
    w_->_unsaved = true;
    w_->_on_save();
    // The canvas shows nothing, yet the file keeps its widgets and the 7 among them. Storing the
    // empty canvas here would wipe the screen.
    EXPECT_EQ(hmi::test::read_file(broken), bytes);
}

TEST_F(ProjectLifecycle, NewerFormatWarnsOnOpenAndAsksBeforeItIsOverwritten)
{
    // Format 4 is one above the version this build writes, which is enough to count as newer.
    const QString file = write_fixture(QStringLiteral("Future.hmi"), "4");
    const QByteArray original = hmi::test::read_file(file);
    w_->_open_project_path(file);
    // A newer format is a warning and not an error: the project is loaded and becomes the current
    // file.
    EXPECT_EQ(w_->_current_file(), file);
    EXPECT_EQ(w_->windowTitle(), title_for(file));
    EXPECT_EQ(last_call().kind, PromptKind::Warning);
    EXPECT_EQ(last_call().title, QStringLiteral("Project Format Warning"));
    EXPECT_TRUE(last_call().text.startsWith(
        QStringLiteral("\"Future.hmi\" was saved by a newer version of Tornelo (project format v4")));

    // Kept: nothing written, still unsaved.
    w_->_unsaved = true;
    // No answer is queued, which counts as not agreeing, so the file keeps its bytes.
    w_->_on_save();
    EXPECT_EQ(last_call().kind, PromptKind::Question);
    EXPECT_EQ(last_call().title, QStringLiteral("Project Format Warning"));
    EXPECT_EQ(hmi::test::read_file(file), original);
    EXPECT_TRUE(w_->_unsaved);

    // Written in this version's format once the user agrees; asked once.
    prompter_.answer(QMessageBox::Yes);
    w_->_on_save();
    // Agreeing lets the save finish, so the flag is cleared now, unlike after the refusal.
    EXPECT_FALSE(w_->_unsaved);
    EXPECT_TRUE(hmi::test::read_file(file).startsWith("{\n  \"version\": 3,"));
    const std::size_t calls = prompter_.calls().size();
    w_->_on_save();
    // The file is now in format 3, so there is nothing left to ask about.
    EXPECT_EQ(prompter_.calls().size(), calls);
}

// ---------------------------------------------------------------------------
// New, Close Project and the blank project

TEST_F(ProjectLifecycle, NewAndCloseGiveTheBlankProjectFromTheLoadDefaults)
{
    const QString file = write_fixture(QStringLiteral("Plant.hmi"));
    for (const char* command : {"new", "close"}) {
        SCOPED_TRACE(command);
        w_->_open_project_path(file);
        ASSERT_EQ(w_->_current_file(), file);
        // These values stand for leftovers of the old project that a blank one must not inherit.
        // Writing them straight into the document does not raise the unsaved flag, so the commands
        // below still ask nothing.
        w_->_doc().set(u"label_project_path", QStringLiteral("labels/main.lbl"));
        w_->_doc().dict(u"sql_connections").set(QStringLiteral("Plant DB"), hmi::Dict());
        w_->session().tag_cache().set(QStringLiteral("T"), hmi::Value(true));
        // The viewer has no parent and is known just through the list of project windows, so the
        // reset has to find and close it there.
        auto* viewer = new QWidget;
        viewer->show();
        w_->_project_windows.data_log_viewers.insert(1, viewer);
        QPointer<QWidget> viewer_alive(viewer);

        if (QByteArray(command) == "new")
            w_->_files.new_project();
        else
            w_->_files.close_project();  // nothing unsaved: no question, no write

        EXPECT_FALSE(w_->_current_file().has_value());
        EXPECT_EQ(w_->windowTitle(), title_for(QStringLiteral("Untitled")));
        EXPECT_FALSE(w_->_unsaved);
        EXPECT_EQ(dump(hmi::Value(w_->_doc().screens())),
                  QByteArray(R"([{"screen_id": 1, "name": "Screen 1", "canvas": {}, "master_id": null}])"));
        EXPECT_EQ(w_->_screens_ctl->canvas_screen_id, 1);
        EXPECT_FALSE(w_->_screens_ctl->live_master_id.has_value());
        EXPECT_TRUE(w_->_doc().tags().empty());
        // The reset makes a new tag list, and the browser has to be pointed at it again. If it
        // kept the old list, later edits would miss the document.
        EXPECT_TRUE(w_->_doc().tags().same_object(w_->_panels.tag_browser->tags()));
        QStringList routines;
        // Joins name and id, so one comparison covers both along with the order. The order differs
        // from that of the ids: Main has id 1 but comes last.
        for (const hmi::Value& r : w_->_doc().logic_routines())
            routines << hmi::str(r, u"name") + QString::number(hmi::integer(r, u"routine_id"));
        EXPECT_EQ(routines, (QStringList{QStringLiteral("STARTUP2"), QStringLiteral("SHUTDOWN3"),
                                         QStringLiteral("Main1")}));
        EXPECT_EQ(dump(hmi::Value(w_->_doc().grid_settings())),
                  QByteArray(R"({"zone_cols": 21, "zone_rows": 17, "zone_w": 35, "zone_h": 25, )"
                             R"("auto_display_sizing": false, "manual_scale": 1.0, "hmi_model_name": ""})"));
        EXPECT_EQ(w_->_spin_cols->value(), 21);
        EXPECT_EQ(dump(hmi::Value(w_->_doc().dict(u"security"))), QByteArray(R"({"enabled": false, "groups": [], "users": []})"));
        EXPECT_EQ(w_->_doc().logic_scan_ms(), 50);
        EXPECT_TRUE(w_->_doc().logic_engine_enabled());
        EXPECT_TRUE(w_->_doc().plc_connection().empty());
        // Nothing of the previous project's servers, SQL or label printing.
        EXPECT_EQ(dump(hmi::Value(w_->_doc().opcua_server_config())), QByteArray(R"({"enabled": false, "port": 4840, "tags": []})"));
        EXPECT_EQ(dump(hmi::Value(w_->_doc().web_viewer_config())), QByteArray(R"({"enabled": false, "port": 8642})"));
        EXPECT_TRUE(hmi::opcua_exposed_tags(w_->_doc().opcua_server_config()).isEmpty());
        EXPECT_TRUE(w_->_doc().dict(u"sql_connections").empty());
        EXPECT_FALSE(w_->_doc().label_project_path().has_value());
        EXPECT_FALSE(w_->_act_label_print_clear->isEnabled());
        EXPECT_TRUE(w_->_doc().extra_members.empty());
        // Its windows and memories are gone.
        EXPECT_TRUE(w_->session().tag_cache().empty());
        EXPECT_TRUE(w_->_project_windows.data_log_viewers.isEmpty());
        EXPECT_TRUE(!viewer_alive || !viewer_alive->isVisible());
        // Covers a viewer that was closed but whose deferred deletion has not run yet.
        delete viewer_alive.data();
    }
    // Two opens, one New and one Close, and not a single dialog, because nothing was unsaved at
    // any of these points.
    EXPECT_EQ(prompter_.calls().size(), 0u);

    // Saving the blank project writes its routines in their order.
    prompter_.answer(path(QStringLiteral("Blank.hmi")));
    w_->_on_save();
    const hmi::Value saved = hmi::json_parse(hmi::test::read_file(path(QStringLiteral("Blank.hmi"))));
    // The index is the position in the list and not the id: Main is third although its id is 1.
    EXPECT_EQ(hmi::str(hmi::list_of(saved, u"logic_routines")[2], u"name"), QStringLiteral("Main"));
}

TEST_F(ProjectLifecycle, NewAndCloseWithUnsavedChanges)
{
    const QString file = write_fixture(QStringLiteral("Plant.hmi"));
    w_->_open_project_path(file);
    // Keeps hold of the loaded list, so that the refused New can be checked by identity.
    const hmi::List screens = w_->_doc().screens();

    // New, answered No: nothing changes.
    w_->_unsaved = true;
    prompter_.answer(QMessageBox::No);
    w_->_files.new_project();
    EXPECT_TRUE(w_->_doc().screens().same_object(screens));
    EXPECT_EQ(w_->_current_file(), file);
    EXPECT_TRUE(w_->_unsaved);

    // Close saves first and resets only when that worked.
    ASSERT_TRUE(QFile::remove(file));
    // The file was deleted just before, so its return proves that Close wrote the project before
    // it reset the window.
    w_->_files.close_project();
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(w_->_current_file().has_value());
    EXPECT_FALSE(w_->_unsaved);
    // Close asked nothing: the project has a file and the save worked, so it needed neither a name
    // nor a confirmation.
    EXPECT_EQ(prompter_.calls().size(), 1u);  // only New's question

    // A never-saved project: Close asks for a name, and a cancel keeps it all.
    w_->_unsaved = true;
    // No answer is queued, so the name dialog counts as cancelled. The save did not happen, and
    // Close must not reset the project.
    w_->_files.close_project();
    EXPECT_EQ(last_call().kind, PromptKind::SaveFileName);
    EXPECT_TRUE(w_->_unsaved);
    EXPECT_EQ(w_->windowTitle(), title_for(QStringLiteral("Untitled")));

    // With a name the same command goes through: the project is written and the blank one takes
    // its place.
    prompter_.answer(path(QStringLiteral("Closed")));
    w_->_files.close_project();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Closed.hmi"))).isFile());
    EXPECT_FALSE(w_->_current_file().has_value());
    EXPECT_FALSE(w_->_unsaved);
}

TEST_F(ProjectLifecycle, PanelModelFitsTheBlankProjectsGrid)
{
    struct Case {
        int width, height;
        int cols, rows;
    };
    // Less what the Run-mode window takes (40 x 118), in whole zones.
    const Case cases[] = {{1024, 600, 28, 19}, {1280, 800, 35, 27}, {1920, 1080, 52, 38}, {10, 5, 1, 1}};
    // For 1024 x 600 there remain 984 x 482 pixels, and zones of 35 x 25 fit in 28 whole columns
    // and 19 whole rows. The 10 x 5 panel leaves less than nothing, so both counts are held at 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The model's name is kept with the grid settings, while its width and height decide the
        // number of zones.
        w_->_reset_to_blank_project(hmi::Dict{{QStringLiteral("id"), 3},
                                              {QStringLiteral("name"), QStringLiteral("Panel")},
                                              {QStringLiteral("size"), QStringLiteral("7\"")},
                                              {QStringLiteral("width"), c.width},
                                              {QStringLiteral("height"), c.height}});
        EXPECT_EQ(hmi::integer(hmi::Value(w_->_doc().grid_settings()), u"zone_cols"), c.cols);
        EXPECT_EQ(hmi::integer(hmi::Value(w_->_doc().grid_settings()), u"zone_rows"), c.rows);
        EXPECT_EQ(hmi::str(hmi::Value(w_->_doc().grid_settings()), u"hmi_model_name"), QStringLiteral("Panel"));
        // The canvas and the spin boxes hold their own copies of the counts, so each one is
        // checked against the document's.
        EXPECT_EQ(w_->_canvas->zone_cols, c.cols);
        EXPECT_EQ(w_->_canvas->zone_rows, c.rows);
        EXPECT_EQ(w_->_spin_cols->value(), c.cols);
        EXPECT_EQ(w_->_spin_rows->value(), c.rows);
        EXPECT_EQ(w_->_lbl_grid->text(), QStringLiteral("Grid: %1\u00D7%2  (35\u00D725px)").arg(c.cols).arg(c.rows));
    }
}

// ---------------------------------------------------------------------------
// Recent projects and project folders

TEST_F(ProjectLifecycle, RecentMenuEntries)
{
    // An empty list still yields one entry, a disabled one, so the menu does not open blank.
    w_->_files.rebuild_recent_menu(w_->_m_recent);
    QList<QAction*> entries = w_->_m_recent->actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("(No recent projects)"));
    EXPECT_FALSE(entries[0]->isEnabled());

    // A menu text treats a single ampersand as a shortcut mark, so the one in this file name has
    // to be doubled to show up.
    QStringList paths{path(QStringLiteral("R&D.hmi"))};
    for (int i = 2; i <= 10; ++i)
        paths << path(QStringLiteral("p%1.hmi").arg(i));
    hmi::save_recent_projects(paths);
    w_->_files.rebuild_recent_menu(w_->_m_recent);
    entries = w_->_m_recent->actions();
    // Ten projects, a separator and the clear command make twelve entries.
    ASSERT_EQ(entries.size(), 12);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("&1  R&&D.hmi"));
    EXPECT_EQ(entries[0]->toolTip(), paths[0]);
    EXPECT_EQ(entries[0]->statusTip(), paths[0]);
    EXPECT_EQ(entries[2]->text(), QStringLiteral("&3  p3.hmi"));
    // The tenth entry has no ampersand, because a number with two digits cannot serve as a single
    // shortcut key.
    EXPECT_EQ(entries[9]->text(), QStringLiteral("10  p10.hmi"));
    EXPECT_TRUE(entries[10]->isSeparator());
    EXPECT_EQ(entries[11]->text(), QStringLiteral("Clear Recent List"));
    // QMenu does not show the tool tips of its actions by default. Without this the full paths
    // would stay hidden, and files of the same name in different folders would look alike.
    EXPECT_TRUE(w_->_m_recent->toolTipsVisible());

    // Rebuilt, not appended to, every time it opens.
    emit w_->_m_recent->aboutToShow();
    // Still twelve: the signal clears the menu before filling it, where appending would give
    // twenty-four.
    EXPECT_EQ(w_->_m_recent->actions().size(), 12);

    w_->_m_recent->actions().last()->trigger();
    EXPECT_TRUE(hmi::load_recent_projects().isEmpty());
    // Clearing empties the stored list; the menu itself follows when it is next about to show.
    emit w_->_m_recent->aboutToShow();
    EXPECT_EQ(w_->_m_recent->actions().size(), 1);
}

TEST_F(ProjectLifecycle, RecentEntryOpensOrOffersToDropAMissingFile)
{
    const QString file = write_fixture(QStringLiteral("Plant.hmi"));
    const QString gone = path(QStringLiteral("Gone.hmi"));
    // The missing file comes first, so entry 0 of the menu leads to it.
    hmi::save_recent_projects({gone, file});
    w_->_unsaved = true;

    // Missing file, answered No: nothing changes, no discard question.
    w_->_files.rebuild_recent_menu(w_->_m_recent);
    w_->_m_recent->actions()[0]->trigger();
    // Exactly one call, although there are unsaved changes: a missing file cannot replace the
    // project, so it is checked before the discard question.
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(last_call().title, QStringLiteral("Project Not Found"));
    EXPECT_EQ(last_call().text,
              QStringLiteral("This project no longer exists:\n") + gone + QStringLiteral("\n\nRemove it from the recent list?"));
    EXPECT_EQ(hmi::load_recent_projects(), (QStringList{gone, file}));
    EXPECT_TRUE(w_->_unsaved);

    prompter_.answer(QMessageBox::Yes);
    w_->_files.open_recent(gone);
    // Just the entry in question is dropped; the existing file stays on the list.
    EXPECT_EQ(hmi::load_recent_projects(), QStringList{file});

    // An existing entry asks about the unsaved changes first.
    w_->_files.open_recent(file);
    EXPECT_EQ(last_call().title, QStringLiteral("Unsaved changes"));
    // No answer was queued for the discard question, so the project stays as it is.
    EXPECT_FALSE(w_->_current_file().has_value());

    prompter_.answer(QMessageBox::Yes);
    // The menu is built anew because the missing entry was dropped from the list, and entry 0 is
    // the existing file now.
    w_->_files.rebuild_recent_menu(w_->_m_recent);
    w_->_m_recent->actions()[0]->trigger();
    EXPECT_EQ(w_->_current_file(), file);
    EXPECT_FALSE(w_->_unsaved);
    // Opening a project that is already listed must not add it a second time.
    EXPECT_EQ(hmi::load_recent_projects(), QStringList{file});
}

TEST_F(ProjectLifecycle, FileDialogsStartBesideTheProjectOrARecentOne)
{
    const QString a = path(QStringLiteral("a"));
    const QString b = path(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(b));
    // The first entry's folder is gone; its file need not exist in the next.
    hmi::save_recent_projects({a + QStringLiteral("/One.hmi"), b + QStringLiteral("/Two.hmi")});
    // The first entry is passed over since its folder was not created. The second is used although
    // Two.hmi does not exist, because its folder is what counts.
    EXPECT_EQ(w_->_browse_start_dir(), b);

    // The current file takes precedence over the recent list, and its folder is used here without
    // having been created.
    w_->_set_current_file(path(QStringLiteral("elsewhere/Plant.hmi")));
    EXPECT_EQ(w_->_browse_start_dir(), path(QStringLiteral("elsewhere")));
}

TEST_F(ProjectLifecycle, SavingWritesTheProjectFileAndNoDatabaseBesideIt)
{
    // A folder of its own, so that the listing at the end holds just what the saves put there.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("plant"))));
    const QString file = path(QStringLiteral("plant/Plant.hmi"));
    place_widget();
    prompter_.answer(file);
    w_->_files.save_as();
    // The second save goes to the file that now has a name, so both ways of writing are covered
    // before the folder is listed.
    w_->_on_save();
    // The side databases come when something is first stored in them.
    EXPECT_EQ(QDir(path(QStringLiteral("plant"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Plant.hmi")});
}

TEST_F(ProjectLifecycle, TheFirstSaveOfANewProjectStartsInTheProjectsFolder)
{
    const QString b = path(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(b));
    hmi::save_recent_projects({b + QStringLiteral("/Two.hmi")});
    const QString projects = w_->_projects_dir();
    // If both folders were the same, the checks below could not tell which of them the dialogs
    // start in.
    ASSERT_NE(projects, b);

    // Save and Save As of a project never saved: the projects folder, not
    // the folder of the last project opened.
    prompter_.answer(QString());
    // The empty name counts as cancelled, so the project still has no file when Save As runs next.
    w_->_on_save();
    prompter_.answer(QString());
    w_->_files.save_as();
    ASSERT_EQ(prompter_.calls().size(), 2u);
    for (const PromptCall& call : prompter_.calls()) {
        EXPECT_EQ(call.kind, PromptKind::SaveFileName);
        EXPECT_EQ(call.text, projects) << call.title.toStdString();
    }
    // Open still starts at the recent project; a saved project's dialogs
    // start beside it.
    EXPECT_EQ(w_->_browse_start_dir(), b);
    const QString file = path(QStringLiteral("c/Plant.hmi"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("c"))));
    prompter_.answer(file);
    w_->_files.save_as();
    // When this dialog opened, the project had no file yet, so it started in the projects folder
    // even though the chosen file lies elsewhere.
    EXPECT_EQ(prompter_.calls().back().text, projects);
    EXPECT_EQ(w_->_current_file(), file);
    prompter_.answer(QString());
    w_->_files.save_as();
    // Now that the project has a file, the next dialog starts in that file's folder.
    EXPECT_EQ(prompter_.calls().back().text, path(QStringLiteral("c")));
}

}  // namespace

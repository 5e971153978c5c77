/*
 * Builds real designer windows inside the test process and checks what a user would see and what
 * the project document then holds. The fixture points the settings at a temporary folder and
 * supplies a recording prompter, so stored choices and answers are set before the window or call
 * that reads them. Tests then drive the window through its actions, signals, key presses and
 * public members, and compare menus and toolbars with the tables they are built from. Where
 * layout, focus or another thread matters, they wait, because those results arrive through the
 * event loop.
 */
#include "shell/main_window.h"

#include "shell/ai_assistant_panel.h"
#include "shell/app_setup.h"
#include "shell/command_table.h"
#include "features/webviewer/core/web_viewer_part.h"
#include "project/project_document.h"
#include "widgets/base/canvas.h"
#include "core/json.h"
#include "core/record.h"
#include "shell/palette.h"
#include "properties/properties_panel.h"

#include <QListWidgetItem>
#include "shell/shutdown_menu_button.h"
#include "features/xref/core/tag_cross_reference.h"
#include "features/alarms/ui/auto_alarm_dialog.h"
#include <QTableWidget>
#include "widgets/base/hmi_widget.h"
#include "dialogs/not_available.h"
#include "dialogs/prompter.h"

#include "support/dialog_answer.h"
#include "support/pixels.h"
#include "support/test_support.h"

#include <QAction>
#include <QImage>
#include <QToolButton>
#include <QApplication>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTcpServer>
#include <QStatusBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QFileInfo>
#include <QWindow>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using hmi::MainWindow;
using hmi::MainWindowOptions;

// Each test gets its own per-user settings store, under the designer's identity.
class MainWindowTest : public ::testing::Test {
protected:
    // QSettings paths and the application's names are process-wide, so they are set again before
    // each test. Both formats are redirected, and the names select the store, so a plain
    // QSettings() in a test opens the same one as the window.
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running; without it, a missing
        // temporary folder could let a test write into the real user settings.
        ASSERT_TRUE(settings_dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
        QCoreApplication::setOrganizationName(hmi::ORGANIZATION_NAME.toString());
        QCoreApplication::setApplicationName(hmi::DESIGNER_APPLICATION_NAME.toString());
    }

    // The window is built but not shown, which is enough for tests that need no layout. It works
    // with a bare pointer to the fixture's prompter; a window held by the test body is destroyed
    // before the fixture, so that pointer stays good.
    std::unique_ptr<MainWindow> make_window(bool development_build = false)
    {
        MainWindowOptions options;
        options.prompter = &prompter_;
        options.development_build = development_build;
        return std::make_unique<MainWindow>(std::move(options));
    }
    // A window shown at its built size, its layout settled.
    std::unique_ptr<MainWindow> shown_window()
    {
        auto w = make_window();
        w->show();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }

    QTemporaryDir settings_dir_;
    hmi::widgets::RecordingPrompter prompter_;
};

// Cuts out the seven characters after the first "color:", just enough for "#rrggbb":
// "color:#8ab0d8;" gives "#8ab0d8". The value must follow the colon without a blank, and since
// "background-color:" contains the same text, the text colour has to come first in the sheet.
// Without a match the result is a null string.
QString sheet_colour(const QWidget* w)
{
    const QString ss = w->styleSheet();
    const qsizetype at = ss.indexOf(QStringLiteral("color:"));
    return at < 0 ? QString() : ss.mid(at + 6, 7);
}

TEST_F(MainWindowTest, NewWindowHoldsTheBlankProject)
{
    auto w = make_window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tornelo Studio v1.20.515 \u2014 Untitled"));
    // The preferred size, as far as the screen has room for it.
    EXPECT_EQ(w->size(), QSize(1600, 860).boundedTo(w->screen()->availableGeometry().size()));
    // Comparing the dumped text checks keys, their order and the kinds of value in one step; a
    // scale of 1.0 that turned into 1 would show up in the grid settings below.
    EXPECT_EQ(hmi::json_dump(hmi::Value(w->_doc().screens()), -1),
              QByteArrayLiteral(R"([{"screen_id": 1, "name": "Screen 1", "canvas": {}}])"));
    EXPECT_EQ(w->_screens_ctl->current_screen, 0);
    EXPECT_TRUE(w->_doc().tags().empty());
    EXPECT_FALSE(w->_current_file().has_value());
    EXPECT_FALSE(w->_unsaved);
    EXPECT_FALSE(w->_runtime_mode);
    EXPECT_EQ(hmi::json_dump(hmi::Value(w->_doc().grid_settings()), -1),
              QByteArrayLiteral(R"({"zone_cols": 21, "zone_rows": 17, "zone_w": 35, "zone_h": 25, )"
                                R"("auto_display_sizing": false, "manual_scale": 1.0, "hmi_model_name": ""})"));
    EXPECT_EQ(hmi::json_dump(hmi::Value(w->_doc().opcua_server_config()), -1),
              QByteArrayLiteral(R"({"enabled": false, "port": 4840, "tags": []})"));
    EXPECT_EQ(hmi::json_dump(hmi::Value(w->_doc().web_viewer_config()), -1),
              QByteArrayLiteral(R"({"enabled": false, "port": 8642})"));
    EXPECT_EQ(hmi::json_dump(hmi::Value(w->_doc().dict(u"security")), -1),
              QByteArrayLiteral(R"({"enabled": false, "groups": [], "users": []})"));
    EXPECT_EQ(w->_doc().logic_scan_ms(), 50);
    EXPECT_TRUE(w->_doc().logic_engine_enabled());
    EXPECT_EQ(w->_screens_ctl->editing_popup_kind, QStringLiteral("dialog"));
    EXPECT_FALSE(w->session().main_driver());
    EXPECT_FALSE(w->_doc().label_project_path().has_value());
    // The undo history starts from the blank screen.
    EXPECT_EQ(w->_canvas->undo_stack().size(), 1);

    // Each window starts from its own records: editing one never reaches
    // another window or the defaults.
    auto other = make_window();
    EXPECT_FALSE(w->_doc().screens().same_object(other->_doc().screens()));
    // The accessors hand out the document's own records, so this set and the append after it
    // really change the first window's project. A default record shared between windows would now
    // show 4841 in the other one.
    w->_doc().opcua_server_config().set(QStringLiteral("port"), 4841);
    w->_doc().screens().append(hmi::Dict());
    EXPECT_EQ(hmi::num(hmi::Value(other->_doc().opcua_server_config()), u"port"), 4840);
    EXPECT_EQ(other->_doc().screens().size(), 1);
    // A third window, built after the edits, shows that the defaults themselves were not changed
    // either.
    EXPECT_EQ(hmi::num(hmi::Value(make_window()->_doc().opcua_server_config()), u"port"), 4840);
}

TEST_F(MainWindowTest, TheWindowRunsNoTimerOfItsOwnAndItsSessionOnlyTheSystemDataTimer)
{
    // The run-time timers belong to the session (see the session's tests);
    // the window keeps only the designer's undo debounce.
    auto w = make_window();
    // Direct children only: timers inside the canvas, the panels or the session belong to those
    // objects and would blur the count.
    const QList<QTimer*> own = w->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0], w->_undo_debounce);
    EXPECT_EQ(w->_undo_debounce->interval(), 600);
    EXPECT_TRUE(w->_undo_debounce->isSingleShot());
    EXPECT_FALSE(w->_undo_debounce->isActive());

    // The session may own several timers; what counts for a fresh window is which of them are
    // running.
    QList<QTimer*> running;
    for (QTimer* t : w->session().findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        if (t->isActive())
            running << t;
    }
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running[0], w->session().system_data_timer());
}

TEST_F(MainWindowTest, SimulateIoDevicesFollowsTheStoredChoiceOnlyInTheDesigner)
{
    {
        // With an empty store the switch is off. The block destroys this window before the stored
        // choice changes, so the next one starts from the new value.
        auto w = make_window();
        EXPECT_FALSE(w->_act_sim_devices->isChecked());
        EXPECT_TRUE(w->_lbl_sim_io->isHidden());
        EXPECT_FALSE(w->_sim_ctl->simulated());
    }
    // Written before the second window is built, because the switch, the label and the preference
    // must already show it when construction ends.
    QSettings().setValue(QStringLiteral("sim_io_devices"), true);
    auto w = make_window();
    EXPECT_TRUE(w->_sim_ctl->preference());
    EXPECT_TRUE(w->_act_sim_devices->isChecked());
    EXPECT_FALSE(w->_lbl_sim_io->isHidden());
    EXPECT_TRUE(w->_sim_ctl->simulated());
    // The flag alone is changed: the stored preference is still true, yet simulated() now answers
    // false, so a runtime never simulates because of a choice made in the designer.
    w->_runtime_mode = true;
    EXPECT_FALSE(w->_sim_ctl->simulated());
}

TEST_F(MainWindowTest, CurrentFilePointsTheAiLedgerAtTheProject)
{
    auto w = make_window();
    hmi::UsageLedger& ledger = w->session().usage_ledger();
    EXPECT_FALSE(ledger.project().has_value());
    // Only the path is passed on; no such file is created, so the ledger has to take the name as
    // it is.
    w->_set_current_file(QStringLiteral("/p/Line1.hmi"));
    EXPECT_EQ(ledger.project(), QStringLiteral("/p/Line1.hmi"));
    EXPECT_EQ(w->_current_file(), QStringLiteral("/p/Line1.hmi"));
    w->_set_current_file(std::nullopt);
    EXPECT_FALSE(ledger.project().has_value());
}

TEST_F(MainWindowTest, LedgerChangesOnAWorkerThreadReachTheWindowOnTheGuiThread)
{
    auto w = make_window();
    QThread* seen_on = nullptr;
    int calls = 0;
    // The window is also the context object, so a signal emitted on another thread is queued to
    // the window's thread and the lambda runs there. That is why the plain variables need no lock.
    QObject::connect(w.get(), &MainWindow::_ai_usage_changed, w.get(), [&] {
        seen_on = QThread::currentThread();
        ++calls;
    });
    hmi::UsageLedger& ledger = w->session().usage_ledger();
    std::thread worker([&ledger] { ledger.set_project(QStringLiteral("/p/a.hmi")); });
    // Joining first makes sure the change and its signal are over. A count that is still 0 then
    // means the delivery is waiting for the event loop, not that the worker was slow.
    worker.join();
    EXPECT_EQ(calls, 0);  // queued, not run on the worker
    ASSERT_TRUE(hmi::test::wait_until([&] { return calls == 1; }));
    EXPECT_EQ(seen_on, QThread::currentThread());
}

// ------------------------------------------------------------------ menus

// The commands built in this version; every other command of the table is
// shown disabled with the not-available tooltip.
const QStringList BUILT_COMMANDS{
    "_act_new", "_act_open", "_act_save", "_act_save_as", "_act_close_project", "_act_exit",
    "_act_undo", "_act_copy", "_act_paste", "_act_dup", "_act_select_all", "_act_group", "_act_ungroup", "_act_del",
    "_act_grid_toggle", "_act_grid_cfg", "_act_connect", "_act_disconnect", "_act_edit", "_act_ai_panel",
    "_act_align_l", "_act_align_r", "_act_align_t", "_act_align_b", "_act_align_ch", "_act_align_cv",
    "_act_space_h", "_act_space_v", "_act_connect_pipe", "_act_screens", "_act_users", "_act_data_logging", "_act_recipe", "_act_reports",
    "_act_data_transfers", "_act_auto_alarms", "_act_auto_output_program", "_act_fullscreen",
    "_act_help", "_act_user_manual", "_act_open_demo", "_act_about", "_act_master_manager", "_act_dialogs",
    "_act_runtime", "_act_build_runtime", "_act_build_devtool", "_act_deploy_device",
    "_act_label_print_setup", "_act_label_print_clear", "_act_launch_menkor", "_act_sim_devices", "_act_device_io", "_act_opcua_server",
    "_act_logic_editor", "_act_view_io_diag", "_act_view_logic_diag", "_act_ladder_designer",
    "_act_export_manual_pictures", "_act_sql_connections", "_act_sql_cell_access",
    "_act_sequence_designer",
    "_act_export_tags_excel", "_act_import_tags_excel", "_act_tags_excel_template",
    "_act_export_studio5000", "_act_export_tia_portal", "_act_gen_io_mapping_excel", "_act_auto_analog_scale",
    "_act_auto_settings_screen", "_act_auto_data_logging",
};

// The built menus hold exactly the command table's rows, in its order, each
// action as the table describes it.
void expect_menus_follow_the_table(const MainWindow& w, bool development_build)
{
    // The check has three passes: gather the real entries under their menu path, match the table's
    // rows to them by position, and compare the counts at the end. A submenu's path is its
    // parent's path, a slash and its own text.
    QHash<QString, QList<QAction*>> built;  // menu path -> its entries
    std::function<void(const QString&, QMenu*)> walk = [&](const QString& path, QMenu* menu) {
        for (QAction* a : menu->actions()) {
            // The entry is recorded before its submenu is walked, so a submenu counts as one entry
            // of its parent, just as its row in the table does.
            built[path].append(a);
            // The recent-files menu is filled from elsewhere and has no rows in the table, so its
            // entry is recorded but its contents are not walked.
            if (a->menu() && a->menu() != w._m_recent)
                walk(path + u'/' + a->text(), a->menu());
        }
    };
    QStringList titles;
    for (QAction* a : w.menuBar()->actions()) {
        titles << a->text();
        walk(a->text(), a->menu());
    }
    EXPECT_EQ(titles, hmi::menu_titles());

    QHash<QString, int> next;
    for (const hmi::CommandRow& row : hmi::command_table()) {
        // Skipped before the position counter moves, so in a packaged build the rows after a
        // development command still line up with the entries that exist.
        if (row.development_only && !development_build) {
            EXPECT_EQ(w.action(row.id.toString()), nullptr);
            continue;
        }
        // A row without a menu still needs its action, which is reached by toolbar or shortcut,
        // but it has no place in a menu to compare.
        if (row.menu.isEmpty()) {
            ASSERT_NE(w.action(row.id.toString()), nullptr) << row.id.toString().toStdString();
            continue;
        }
        const QString path = row.menu.toString();
        SCOPED_TRACE((path + u' ' + row.text).toStdString());
        const QList<QAction*>& entries = built[path];
        // Each menu path has a counter of its own, which starts at 0 on first use. Rows of
        // different menus may therefore be mixed in the table as long as the order within one menu
        // is right.
        const int at = next[path]++;
        // Fatal, because the next line indexes with this position: a menu with fewer entries than
        // rows would be read past its end.
        ASSERT_LT(at, entries.size());
        QAction* a = entries[at];
        switch (row.kind) {
        case hmi::MenuItemKind::Separator:
            EXPECT_TRUE(a->isSeparator());
            break;
        case hmi::MenuItemKind::Submenu:
            ASSERT_NE(a->menu(), nullptr);
            EXPECT_EQ(a->text(), row.text);
            break;
        case hmi::MenuItemKind::Command:
            EXPECT_EQ(a, w.action(row.id.toString()));
            EXPECT_EQ(a->text(), row.text);
            // A row without a shortcut gives an empty QKeySequence, so this also fails for an
            // action that has a shortcut the table does not know.
            EXPECT_EQ(a->shortcut(), QKeySequence(row.shortcut));
            EXPECT_EQ(a->isCheckable(), row.checkable);
            // Full Screen's mark is drawn as its icon (few fonts have its character).
            EXPECT_EQ(a->icon().isNull(), row.icon == QStyle::SP_CustomBase && a != w._act_fullscreen);
            // A standard icon, decoded when first drawn, draws the style's own.
            if (row.icon != QStyle::SP_CustomBase) {
                // Drawing at several sizes forces the icon to be decoded, and comparing images
                // instead of icon objects accepts any icon that looks the same.
                const QIcon own = w.style()->standardIcon(row.icon);
                for (const int size : {16, 20, 32})
                    EXPECT_EQ(a->icon().pixmap(size).toImage(), own.pixmap(size).toImage()) << size;
                EXPECT_EQ(a->icon().availableSizes(), own.availableSizes());
            }
            break;
        }
    }
    // The loop above finds missing and misplaced entries; this one finds extra ones. A path with
    // no rows at all counts as 0 and fails as well.
    for (auto it = built.cbegin(); it != built.cend(); ++it)
        EXPECT_EQ(next.value(it.key()), it.value().size()) << it.key().toStdString();
}

TEST_F(MainWindowTest, MenusAreBuiltFromTheCommandTableInBothBuilds)
{
    // Both builds are checked in one test, since a row marked for development must be there in one
    // and absent, with a null member, in the other.
    for (const bool dev : {false, true}) {
        SCOPED_TRACE(dev ? "development build" : "packaged build");
        auto w = make_window(dev);
        expect_menus_follow_the_table(*w, dev);
        EXPECT_EQ(w->_act_build_runtime != nullptr, dev);
        EXPECT_EQ(w->_act_build_devtool != nullptr, dev);
        // The settings store is new for each test, so no recent files can be left from an earlier
        // one.
        EXPECT_TRUE(w->_m_recent->actions().isEmpty());
        // The window's named members are the table's actions.
        EXPECT_EQ(w->_act_save, w->action(QStringLiteral("_act_save")));
        EXPECT_EQ(w->_act_auto_alarms->text(), QStringLiteral("Auto Alarms\u2026"));
        EXPECT_EQ(w->_act_user_manual->shortcut(), QKeySequence(QStringLiteral("Shift+F1")));
    }
}

// "Auto Alarms…" in a real window: one window at a time, two alarms with
// conditions typed in, and Generate && Save writing their routine into the
// project (its Main, as the new window's project has none).
TEST_F(MainWindowTest, AutoAlarmsIsOneWindowAndGenerateAndSaveWritesItsRoutine)
{
    auto w = make_window();
    w->_act_auto_alarms->trigger();
    // A QPointer becomes null if the dialog deletes itself after generating, so the check further
    // down can accept either a deleted dialog or a hidden one.
    QPointer<hmi::AutoAlarmDialog> dialog = w->findChild<hmi::AutoAlarmDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    w->_act_auto_alarms->trigger();
    // The second trigger must reuse the open dialog; counting the children shows that no second
    // one was made behind it.
    EXPECT_EQ(w->findChildren<hmi::AutoAlarmDialog*>().size(), 1);

    // Row 0 is used before anything is added, so a new dialog must already offer one empty alarm.
    dialog->alarm_table()->item(0, 1)->setText(QStringLiteral("Door open"));
    dialog->add_cond_button()->click();
    dialog->cond_table()->item(0, 2)->setText(QStringLiteral("Door_SW"));
    dialog->add_alarm_button()->click();
    dialog->alarm_table()->item(1, 1)->setText(QStringLiteral("Low air"));
    dialog->add_cond_button()->click();
    // Row 0 again, because the condition table now belongs to the second alarm. If it still showed
    // the first alarm's conditions, Air_OK would overwrite Door_SW and the check of the generated
    // source would fail.
    dialog->cond_table()->item(0, 2)->setText(QStringLiteral("Air_OK"));
    dialog->generate_button()->click();
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    // The routine is found by its name and its Main flag together. If either is wrong the text
    // stays empty, and the contains() check reports it.
    QString main_source;
    for (const hmi::Value& r : w->_doc().logic_routines())
        if (r.as_dict().get(u"is_main").truthy() && r.as_dict().get(u"name") == hmi::Value("Auto_Alarms"))
            main_source = r.as_dict().get(u"source").to_text();
    EXPECT_TRUE(main_source.contains(u"IF (Door_SW) THEN  // Alarm 501: Door open\n")) << main_source.toStdString();
    EXPECT_TRUE(w->_unsaved);
}

// Every command whose feature is not built yet is shown disabled with a
// tooltip saying so; the built ones are enabled unless their state says
// otherwise (nothing to disconnect, no label setup to clear).
TEST_F(MainWindowTest, CommandsNotBuiltYetAreDisabledAndSaySo)
{
    for (const bool dev : {false, true}) {
        auto w = make_window(dev);
        for (QAction* a : w->command_actions()) {
            const QString id = a->objectName();
            SCOPED_TRACE(id.toStdString());
            const hmi::CommandRow* row = hmi::find_command(id);
            ASSERT_NE(row, nullptr);
            if (BUILT_COMMANDS.contains(id)) {
                // These are built commands that a fresh window cannot offer yet: nothing is
                // connected, no widgets are selected and there is no label setup. They must be
                // disabled but keep their ordinary tooltip, which tells them from commands that
                // are not available.
                const bool disabled_by_state = id == u"_act_disconnect" || id.startsWith(u"_act_align_") ||
                                               id.startsWith(u"_act_space_") || id == u"_act_label_print_clear";
                EXPECT_EQ(a->isEnabled(), !disabled_by_state);
                // Without a tooltip of its own an action's tooltip is its text.
                EXPECT_EQ(a->toolTip(), row->tooltip.isEmpty() ? a->text() : row->tooltip);
            } else {
                // Reached for a command that is missing from BUILT_COMMANDS. When a feature gets
                // built, its id has to be added there, or this branch fails on the enabled action.
                EXPECT_FALSE(a->isEnabled());
                EXPECT_EQ(a->toolTip(), hmi::not_available_tooltip(row->tooltip));
                EXPECT_TRUE(a->toolTip().endsWith(QStringLiteral("Not available yet: this command is not part of "
                                                                 "this version.")));
            }
        }
        // Connect and Disconnect follow the connection.
        w->_status.set_comms_connected(true);
        EXPECT_FALSE(w->_act_connect->isEnabled());
        EXPECT_TRUE(w->_act_disconnect->isEnabled());
        // Going back matters as much as going on: both actions must swap again, so that exactly
        // one of the two is usable in either state.
        w->_status.set_comms_connected(false);
        EXPECT_TRUE(w->_act_connect->isEnabled());
        EXPECT_FALSE(w->_act_disconnect->isEnabled());
    }
}

TEST_F(MainWindowTest, TooltipsAndIconsOfTheMenuCommands)
{
    auto w = make_window();
    EXPECT_EQ(w->_act_ai_panel->toolTip(),
              QStringLiteral("Show the AI Assistant below Properties: describe a screen in plain English and it "
                             "places and binds the widgets (Edit mode)."));
    EXPECT_TRUE(w->_act_ai_panel->isEnabled());
    EXPECT_EQ(w->_act_export_manual_pictures->toolTip(),
              QStringLiteral("Saves a PNG of every screen, with its Master Template, and of every Sequence Designer "
                             "diagram to a \"Manual Pictures\" folder. Vostrel matches each picture to its screen or "
                             "sequence by file name."));
    EXPECT_EQ(w->_act_open_demo->toolTip(),
              QStringLiteral("Open the Tornelo Demo Cell -- the example project the User Manual's pictures and "
                             "examples come from. A copy is made in your projects folder."));
    // A sample of commands with an icon; Copy below is the counter-example whose icon must stay
    // empty.
    for (QAction* a : {w->_act_new, w->_act_open, w->_act_save, w->_act_undo, w->_act_del})
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    EXPECT_TRUE(w->_act_copy->icon().isNull());
}

TEST_F(MainWindowTest, ExitClosesTheWindow)
{
    // The window must be shown first: isVisible() is false for one that was never shown, and the
    // check would pass without Exit doing anything.
    auto w = shown_window();
    w->_act_exit->trigger();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(MainWindowTest, CommandsStayReachableWithMenusAndToolbarsHidden)
{
    auto w = shown_window();
    // A shortcut works only through a widget that has the action and is visible. An action held by
    // menus and toolbars alone would lose its key once those are hidden, so each one must be added
    // to the window too.
    for (QAction* a : w->command_actions())
        EXPECT_TRUE(w->actions().contains(a)) << a->objectName().toStdString();
    // The total for a packaged build. It has to change along with the tables when a command is
    // added or removed.
    EXPECT_EQ(w->command_actions().size(), 74);  // 64 of the menus, 10 of the toolbar

    // Full screen hides the bars; the shortcuts still work.
    w->menuBar()->hide();
    w->_toolbar->hide();
    w->_toolbar2->hide();
    w->statusBar()->hide();
    // Shortcuts are matched only in the active window, so the test waits for activation before it
    // sends a key.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Pressed twice to show that the key toggles in both directions while the bars stay hidden.
    QTest::keyClick(w.get(), Qt::Key_F11);
    EXPECT_TRUE(w->_act_fullscreen->isChecked());
    QTest::keyClick(w.get(), Qt::Key_F11);
    EXPECT_FALSE(w->_act_fullscreen->isChecked());
}

// ------------------------------------------------------------------ toolbar

// A short description of one toolbar item.
QString describe(QToolBar* bar, QAction* a)
{
    // Widget actions are sorted out first, since a QWidgetAction is a QAction as well and would
    // otherwise be described as a plain command.
    if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
        QWidget* widget = bar->widgetForAction(wa);
        // QLabel derives from QFrame, so the cast alone would take a label for a separator; the
        // vertical-line shape is what makes the difference.
        if (auto* frame = qobject_cast<QFrame*>(widget); frame && frame->frameShape() == QFrame::VLine)
            return QStringLiteral("|");
        if (auto* label = qobject_cast<QLabel*>(widget))
            return QStringLiteral("label ") + label->text();
        if (auto* spin = qobject_cast<QSpinBox*>(widget))
            return QStringLiteral("spin ") + spin->objectName();
        if (auto* btn = qobject_cast<QToolButton*>(widget)) {
            // The ids of the entries go into the text too, so a dropdown with the right caption
            // but a missing or reordered command does not match the expected row.
            QStringList ids;
            for (QAction* m : btn->menu()->actions())
                ids << m->objectName();
            return QStringLiteral("drop %1 [%2]").arg(btn->text(), ids.join(u' '));
        }
        // Checked before the size policy, so that the named group is not taken for a spacer if it
        // also expands.
        if (widget->objectName() == u"connection_group")
            return QStringLiteral("connection group");
        if (widget->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding)
            return QStringLiteral("spacer");
        // expected_row() never produces this mark, so a widget of an unknown kind makes the
        // comparison of the rows fail.
        return QStringLiteral("?");
    }
    // A toolbar shows an action's iconText, which can differ from its menu text, so that is the
    // one to compare.
    return a->objectName() + QStringLiteral(" ") + a->iconText();
}

QStringList describe_row(QToolBar* bar)
{
    // Keeps the order of the bar, and with it makes the comparison with expected_row() sensitive
    // to position as well as content.
    QStringList out;
    for (QAction* a : bar->actions())
        out << describe(bar, a);
    return out;
}

// What the toolbar table says a row holds, described like describe().
QStringList expected_row(const MainWindow& w, const hmi::ToolbarRow& row)
{
    using K = hmi::ToolbarItemKind;
    QStringList out;
    for (const hmi::ToolbarItem& item : row.items) {
        switch (item.kind) {
        case K::Action: {
            const QAction* a = w.action(item.id.toString());
            // The table's own toolbar text wins; an item without one falls back to the action's
            // text, and a missing action gives an empty text instead of a crash.
            out << item.id.toString() + u' ' + (item.text.isEmpty() ? (a ? a->text() : QString()) : item.text);
            break;
        }
        case K::Separator:
            out << QStringLiteral("|");
            break;
        case K::Label:
            out << QStringLiteral("label ") + item.text;
            break;
        case K::ColumnsSpin:
        case K::RowsSpin:
            out << QStringLiteral("spin ") + item.id.toString();
            break;
        case K::Dropdown: {
            // Ids without an action in this build are dropped, so one table row serves both: the
            // development commands appear in the expected text only where the window has them.
            QStringList present;
            for (const QString& id : item.ids) {
                if (w.action(id))
                    present << id;
            }
            out << QStringLiteral("drop %1 [%2]").arg(item.text, present.join(u' '));
            break;
        }
        case K::Spacer:
            out << QStringLiteral("spacer");
            break;
        case K::ConnectionGroup:
            out << QStringLiteral("connection group");
            break;
        }
    }
    return out;
}

// The brightest text pixel of a toolbar button as drawn.
int brightest(QWidget* button)
{
    // grab() renders the button as it looks now, disabled state included. The text is lighter than
    // the dark button behind it, so the highest grey value, from 0 to 255, stands for the text.
    const QImage image = button->grab().toImage();
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    return best;
}

TEST_F(MainWindowTest, CommandsThatAreNotAvailableLookSoOnTheToolbar)
{
    auto w = shown_window();
    QToolButton* some_enabled = nullptr;
    int buttons = 0;
    for (QToolBar* bar : {w->_toolbar, w->_toolbar2}) {
        for (QAction* a : bar->actions()) {
            // Plain actions and dropdowns both appear as tool buttons; labels, spin boxes,
            // separators and spacers do not, and are skipped.
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
            if (!button)
                continue;
            ++buttons;
            SCOPED_TRACE(button->text().toStdString());
            if (QMenu* menu = button->menu()) {
                // A group is usable exactly when one of its commands is.
                const QList<QAction*> entries = menu->actions();
                const bool any = std::any_of(entries.begin(), entries.end(), [](QAction* e) { return e->isEnabled(); });
                EXPECT_EQ(button->isEnabled(), any);
                EXPECT_TRUE(menu->toolTipsVisible());
                // The dropdown explains itself only when none of its commands works; with at least
                // one usable entry, the entries' own tooltips do that.
                if (!any) {
                    EXPECT_TRUE(button->toolTip().contains(QStringLiteral("Not available yet")));
                }
            } else {
                EXPECT_EQ(button->isEnabled(), a->isEnabled());
            }
            // The first enabled button without a menu becomes the bright reference for the
            // comparison below. Dropdowns are left out, so that a plain button is compared with a
            // plain button.
            if (button->isEnabled() && !button->menu() && !some_enabled)
                some_enabled = button;
        }
    }
    // Guards the loop above: if the cast failed for every item, no check in it would run and the
    // test would still pass.
    EXPECT_GT(buttons, 10);
    for (QAction* m : w->menuBar()->actions())
        EXPECT_TRUE(m->menu()->toolTipsVisible()) << m->text().toStdString();

    // A command that is not available is drawn dimmer than one that works
    // (Transfers, built now, stands in for one that is not).
    w->_act_data_transfers->setEnabled(false);
    QToolButton* transfers = qobject_cast<QToolButton*>(w->_toolbar2->widgetForAction(w->_act_data_transfers));
    ASSERT_TRUE(transfers && some_enabled);
    EXPECT_FALSE(transfers->isEnabled());
    // The margin of 40 grey levels asks for a difference one can see; small variations from one
    // caption's drawing to another's are not enough.
    EXPECT_LT(brightest(transfers) + 40, brightest(some_enabled));

    // The Run-mode diagnosis buttons open windows that are built.
    for (QPushButton* b : {w->_btn_io_diag, w->_btn_logic_diag}) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_FALSE(b->toolTip().contains(QStringLiteral("Not available yet")));
    }
    // Two free-standing buttons with the same text, sheet and size differ only in being enabled,
    // so any difference in brightness comes from the style sheet's rule for disabled buttons. The
    // window's own buttons keep their state.
    QPushButton working(QStringLiteral("X"));
    working.setStyleSheet(w->_btn_io_diag->styleSheet());
    working.resize(w->_btn_io_diag->size());
    QPushButton dim(QStringLiteral("X"));
    dim.setStyleSheet(w->_btn_io_diag->styleSheet());
    dim.resize(w->_btn_io_diag->size());
    dim.setEnabled(false);
    EXPECT_LT(brightest(&dim) + 40, brightest(&working));
}

TEST_F(MainWindowTest, AGroupFollowsItsCommands)
{
    auto w = make_window();
    // The dropdown is found by a command it contains, so the test does not depend on its caption
    // or place on the row.
    QToolButton* setup = nullptr;
    for (QAction* a : w->_toolbar2->actions()) {
        auto* b = qobject_cast<QToolButton*>(w->_toolbar2->widgetForAction(a));
        if (b && b->menu() && b->menu()->actions().contains(w->_act_screens))
            setup = b;
    }
    ASSERT_TRUE(setup);
    EXPECT_TRUE(setup->isEnabled());
    // The list is copied before anything is switched off, so the loop runs over a fixed set even
    // if a change of state touches the menu.
    const QList<QAction*> entries = setup->menu()->actions();
    for (QAction* e : entries)
        e->setEnabled(false);
    EXPECT_FALSE(setup->isEnabled());
    // One usable command is enough to bring the group back; the others are still disabled.
    w->_act_users->setEnabled(true);
    EXPECT_TRUE(setup->isEnabled());
}

TEST_F(MainWindowTest, ToolbarRowsAreBuiltFromTheToolbarTable)
{
    for (const bool dev : {false, true}) {
        SCOPED_TRACE(dev ? "development build" : "packaged build");
        auto w = make_window(dev);
        // Fatal, because both rows are read by index below.
        ASSERT_EQ(hmi::toolbar_table().size(), 2u);
        EXPECT_EQ(w->_toolbar->windowTitle(), QStringLiteral("Main"));
        EXPECT_EQ(w->_toolbar2->windowTitle(), QStringLiteral("Project / Tools"));
        EXPECT_EQ(describe_row(w->_toolbar), expected_row(*w, hmi::toolbar_table()[0]));
        EXPECT_EQ(describe_row(w->_toolbar2), expected_row(*w, hmi::toolbar_table()[1]));
        // A development build's commands appear only in that build.
        EXPECT_EQ(describe_row(w->_toolbar2).last().contains(QStringLiteral("_act_build_runtime")), dev);
        // The menu commands keep their own text in the menus.
        EXPECT_EQ(w->_act_grid_cfg->text(), QStringLiteral("Configure Grid\u2026"));
        // One action carries two texts: menus show text(), toolbars show iconText(). Setting the
        // short toolbar caption must not change the menu entry.
        EXPECT_EQ(w->_act_grid_cfg->iconText(), QStringLiteral("\u2699\uFE0F Grid Setup"));
    }
}

TEST_F(MainWindowTest, ToolbarItemsStartDisconnectedInEditMode)
{
    auto w = shown_window();
    // Two rows, one per line, neither movable.
    EXPECT_FALSE(w->toolBarBreak(w->_toolbar));
    // toolBarBreak() tells whether a line break stands before the given bar: no for the first row,
    // yes for the second.
    EXPECT_TRUE(w->toolBarBreak(w->_toolbar2));
    EXPECT_GT(w->_toolbar2->y(), w->_toolbar->y());
    EXPECT_FALSE(w->_toolbar->isMovable());
    EXPECT_FALSE(w->_toolbar2->isMovable());

    EXPECT_EQ(w->_act_edit->shortcut(), QKeySequence(QStringLiteral("F5")));
    EXPECT_TRUE(w->_act_edit->isCheckable());
    // For this action, checked means Run mode, so a fresh window in Edit mode has it unchecked.
    EXPECT_FALSE(w->_act_edit->isChecked());
    EXPECT_EQ(w->_act_edit->toolTip(), QStringLiteral("Switch between Edit and Run mode (F5)"));
    EXPECT_FALSE(w->_act_edit->icon().isNull());
    // Aligning and spacing work on a selection, and a new window has none.
    for (QAction* a : {w->_act_align_l, w->_act_align_r, w->_act_align_t, w->_act_align_b, w->_act_align_ch,
                       w->_act_align_cv, w->_act_space_h, w->_act_space_v})
        EXPECT_FALSE(a->isEnabled()) << a->toolTip().toStdString();
    EXPECT_EQ(w->_act_align_ch->toolTip(), QStringLiteral("Align centres horizontally (on one vertical line)"));
    EXPECT_EQ(w->_act_space_v->toolTip(), QStringLiteral("Equidistance vertically (3+ widgets)"));

    // The grid boxes clamp to their ranges.
    EXPECT_EQ(w->_spin_cols->value(), 21);
    EXPECT_EQ(w->_spin_rows->value(), 17);
    // Both limits are tried at once, one from above and one from below: 99 columns become 52, and
    // 0 rows become 1.
    w->_spin_cols->setValue(99);
    w->_spin_rows->setValue(0);
    EXPECT_EQ(w->_spin_cols->value(), 52);
    EXPECT_EQ(w->_spin_rows->value(), 1);
    EXPECT_EQ(w->_spin_cols->width(), 54);

    EXPECT_FALSE(w->_btn_sim_toggle->isChecked());
    EXPECT_EQ(w->_btn_sim_toggle->text(), QStringLiteral("\U0001F50C  PLC"));
    EXPECT_EQ(w->_btn_comms->text(), QStringLiteral("\u26A1  Connect"));

    // Connect Pipe stands on no row but exists, off.
    EXPECT_TRUE(w->_act_connect_pipe->isCheckable());
    EXPECT_FALSE(w->_act_connect_pipe->isChecked());
    // associatedObjects() lists what an action was added to. The window has this one, so it can be
    // used without a button, and the toolbar does not.
    EXPECT_TRUE(w->_act_connect_pipe->associatedObjects().contains(w.get()));
    EXPECT_FALSE(w->_act_connect_pipe->associatedObjects().contains(w->_toolbar));
}

TEST_F(MainWindowTest, DropdownEntriesAreTheMenuActions)
{
    auto w = make_window();
    // The same action object in the menu and the dropdown: one state, one handler.
    w->_act_disconnect->setEnabled(true);
    QToolButton* connect_btn = nullptr;
    for (QToolButton* b : w->_toolbar2->findChildren<QToolButton*>())
        if (b->text().contains(QStringLiteral("Connect")))
            connect_btn = b;
    ASSERT_NE(connect_btn, nullptr);
    EXPECT_EQ(connect_btn->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(connect_btn->toolTip(), QStringLiteral("Connect\u2026 / Disconnect / Data Exchange / OPC-UA Server"));
    // Fixed by position: Disconnect is the second entry, as the tooltip's order says.
    EXPECT_EQ(connect_btn->menu()->actions().at(1), w->_act_disconnect);
    EXPECT_TRUE(connect_btn->menu()->actions().at(1)->isEnabled());
}

TEST_F(MainWindowTest, TintedIconKeepsTheShapeAndTakesTheColour)
{
    auto w = make_window();
    QStyle* st = w->style();
    // Both icons are drawn at the same size and converted to the same format, so that pixels at
    // equal positions can be compared directly.
    const QImage tinted =
        hmi::_tinted_icon(st, QStyle::SP_MediaPlay).pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage original =
        st->standardIcon(QStyle::SP_MediaPlay).pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(tinted.isNull());
    ASSERT_EQ(original.size(), tinted.size());
    int opaque = 0;
    for (int y = 0; y < tinted.height(); ++y) {
        for (int x = 0; x < tinted.width(); ++x) {
            const QColor t = tinted.pixelColor(x, y);
            // One level of tolerance: painting works with premultiplied alpha, and converting back
            // can round a value up or down by one.
            EXPECT_NEAR(t.alpha(), original.pixelColor(x, y).alpha(), 1) << x << "," << y;
            // The colour is checked only where a pixel is fully opaque. In half-transparent edge
            // pixels the same rounding shifts the colour itself.
            if (t.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(t.name(), QStringLiteral("#c8d8f0"));
            }
        }
    }
    // Without an opaque pixel the colour check would never have run, so an empty icon must not
    // pass.
    EXPECT_GT(opaque, 0);
}

// ------------------------------------------------------------------ layout

TEST_F(MainWindowTest, ThreePaneLayout)
{
    auto w = make_window();
    // Fatal, since the panes are read by index next. Index 1 is the centre; left and right are
    // checked against their members.
    ASSERT_EQ(w->_main_splitter->count(), 3);
    EXPECT_EQ(w->_main_splitter->widget(0), w->_left_dock);
    EXPECT_EQ(w->_main_splitter->widget(2), w->_right_dock);
    // The two splitters differ on purpose in this check: an outer pane cannot be dragged away to
    // nothing, while the parts of the right dock can be.
    EXPECT_FALSE(w->_main_splitter->childrenCollapsible());
    EXPECT_TRUE(w->_right_splitter->childrenCollapsible());
    EXPECT_EQ(w->_left_dock->minimumWidth(), 140);
    EXPECT_EQ(w->_right_dock->minimumWidth(), 220);

    ASSERT_EQ(w->_left_tabs->count(), 3);
    EXPECT_EQ(w->_left_tabs->tabText(0), QStringLiteral("Components"));
    EXPECT_EQ(w->_left_tabs->tabText(1), QStringLiteral("Tags"));
    EXPECT_EQ(w->_left_tabs->tabText(2), QStringLiteral("Project"));
    EXPECT_EQ(w->_left_tabs->widget(0), w->_panels.palette.built());
    EXPECT_EQ(w->_left_tabs->widget(1), w->_panels.tag_browser.built());
    EXPECT_EQ(w->_left_tabs->currentIndex(), 0);
    // The pane headers have no members to ask, so they are recognised by their height of 28 px and
    // then compared by text.
    QStringList headers;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->height() == 28 || l->maximumHeight() == 28)
            headers << l->text();
    EXPECT_TRUE(headers.contains(QStringLiteral("  Project")));
    EXPECT_TRUE(headers.contains(QStringLiteral("  Property Editor")));

    EXPECT_EQ(w->_scroll->widget(), w->_canvas);
    EXPECT_FALSE(w->_scroll->widgetResizable());
    EXPECT_TRUE(w->_canvas->acceptDrops());
    // The scroll area does not stretch the canvas, so its size follows from the grid: 21 columns
    // of 35 px take 735 and 17 rows of 25 px take 425. The canvas is 40 px wider and 26 px higher
    // than that.
    EXPECT_EQ(w->_canvas->size(), QSize(775, 451));
    EXPECT_EQ(w->_right_splitter->widget(0), w->_panels.props.built());
    EXPECT_EQ(w->_right_splitter->widget(1), w->_panels.ai.built());
    // The assistant's panel exists from the start but is hidden, so showing it later only changes
    // visibility and sizes.
    EXPECT_TRUE(w->_panels.ai->isHidden());
    EXPECT_FALSE(w->_panels.props->isHidden());
    EXPECT_EQ(w->_panels.ai->_canvas, w->_canvas);
    EXPECT_EQ(w->_panels.props->canvas(), w->_canvas);
    // The canvas and the tag editor ask through the window's prompts.
    EXPECT_EQ(&w->_canvas->prompter(), &prompter_);
}

TEST_F(MainWindowTest, ResizingTheWindowResizesOnlyTheCentre)
{
    auto w = shown_window();
    const QList<int> before = w->_main_splitter->sizes();
    // The starting width depends on the screen, so it is measured and the expected change is
    // computed from it: from 1600 down to 1400, the centre loses 200 and the side panes nothing.
    const int width_before = w->width();
    // The left pane is 200 wide, or what its tabs and buttons need.
    EXPECT_EQ(before[0], std::max(200, w->_left_dock->sizeHint().width()));
    EXPECT_EQ(before[2], 290);
    w->resize(1400, 860);
    // A resize of a shown window may be applied later by the window system, so the sizes are read
    // only after the width has arrived.
    ASSERT_TRUE(hmi::test::wait_until([&] { return w->width() == 1400; }));
    const QList<int> after = w->_main_splitter->sizes();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], 290);
    EXPECT_EQ(after[1], before[1] + 1400 - width_before);
    // The properties panel fills the right dock below its header.
    EXPECT_EQ(w->_right_splitter->sizes().at(0), w->_right_splitter->height());
}

TEST(RightSplitterSizes, PropertiesTakeFortyFivePercentWhenBothShow)
{
    struct Case {
        int height;
        bool props;
        bool ai;
        int want_props;
        int want_ai;
    };
    // With both panels shown, properties get 45 percent rounded down and the assistant the rest,
    // so no pixel is lost: 101 gives 45 and 56. The results for 0 and -5 match a height raised to
    // at least 1: 0 gives 0 and 1, -5 gives 1 and 0. A panel shown alone takes the whole height,
    // and with neither shown the assistant's part gets it.
    const Case cases[] = {
        {1000, true, true, 450, 550}, {101, true, true, 45, 56},  {0, true, true, 0, 1},
        {-5, true, false, 1, 0},      {700, true, false, 700, 0}, {700, false, true, 0, 700},
        {700, false, false, 0, 700},
    };
    for (const Case& c : cases) {
        const auto sizes = hmi::right_splitter_sizes(c.height, c.props, c.ai);
        EXPECT_EQ(sizes[0], c.want_props) << c.height << c.props << c.ai;
        EXPECT_EQ(sizes[1], c.want_ai) << c.height << c.props << c.ai;
    }
}

TEST_F(MainWindowTest, AiAssistantWidensTheRightPaneAndSplitsIt)
{
    auto w = shown_window();
    const QList<int> before = w->_main_splitter->sizes();
    w->_act_ai_panel->setChecked(true);
    EXPECT_FALSE(w->_panels.ai->isHidden());
    const QList<int> on = w->_main_splitter->sizes();
    EXPECT_EQ(on[0], before[0]);
    // The right pane grows from 290 to 320, and the 30 px come from the centre alone; the left
    // pane keeps its width.
    EXPECT_EQ(on[1], before[1] - 30);
    EXPECT_EQ(on[2], 320);
    const int total = w->_right_splitter->height();
    // The same rounding as in right_splitter_sizes(): a height of 701 would give 315 and 386.
    EXPECT_EQ(w->_right_splitter->sizes(), (QList<int>{total * 45 / 100, total - total * 45 / 100}));

    // Off: the properties panel takes the whole height, and the width the
    // pane took goes back to the canvas.
    w->_act_ai_panel->setChecked(false);
    EXPECT_TRUE(w->_panels.ai->isHidden());
    EXPECT_EQ(w->_right_splitter->sizes().at(0), total);
    EXPECT_EQ(w->_main_splitter->sizes(), before);

    // On again: the same widening; a right pane already 320 wide keeps its width.
    w->_act_ai_panel->setChecked(true);
    EXPECT_EQ(w->_main_splitter->sizes(), on);
    w->_act_ai_panel->setChecked(false);
    // Stands in for a user dragging the right pane wider by 400 px, which takes it well past the
    // 320 px the assistant asks for.
    QList<int> wide = w->_main_splitter->sizes();
    wide[1] -= 400;
    wide[2] += 400;
    w->_main_splitter->setSizes(wide);
    // Read back after setting, because the splitter may adjust what it was asked for; the final
    // comparison needs the sizes it really took.
    wide = w->_main_splitter->sizes();
    w->_act_ai_panel->setChecked(true);
    w->_act_ai_panel->setChecked(false);
    // No width was taken for the assistant this time, so switching it off must give none back.
    // Returning a fixed 30 px would shrink the pane the user had widened.
    EXPECT_EQ(w->_main_splitter->sizes(), wide);
}

TEST_F(MainWindowTest, AiAssistantStaysHiddenInRunMode)
{
    auto w = shown_window();
    // Checking this action switches to Run mode; the sizes are measured after the switch so that
    // only the assistant's effect is compared.
    w->_act_edit->setChecked(true);
    const QList<int> before = w->_main_splitter->sizes();
    w->_act_ai_panel->setChecked(true);
    EXPECT_TRUE(w->_panels.ai->isHidden());
    // The action stays checked although the panel is hidden, so the user's choice is kept apart
    // from what is on screen.
    EXPECT_TRUE(w->_act_ai_panel->isChecked());
    EXPECT_EQ(w->_main_splitter->sizes(), before);
}

TEST_F(MainWindowTest, ResizeBeforeTheBuildersSkipsWhatIsNotBuilt)
{
    auto w = make_window();
    // As if the status bar step had not run yet.
    QPushButton* badge = std::exchange(w->_btn_user, nullptr);
    // exchange() keeps the real pointer and leaves null in the member. The show and the resize
    // below send the window resize events, and its handler has to pass over both null members.
    QWidget* overlay = std::exchange(w->_comms_overlay, nullptr);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->resize(1300, 800);
    EXPECT_TRUE(hmi::test::wait_until([&] { return w->width() == 1300; }));
    // Put back before the window is used or destroyed again, so that the rest of its code finds
    // the members it built.
    w->_btn_user = badge;
    w->_comms_overlay = overlay;
}

// ------------------------------------------------------------------ status bar

TEST_F(MainWindowTest, StatusBarItems)
{
    auto w = shown_window();
    // A plain QWidget pointer, because the row mixes labels with a button; what they share is read
    // through properties and the style sheet.
    struct Item {
        QWidget* widget;
        QString text;
        QString colour;
    };
    const Item items[] = {
        {w->_lbl_zone, QStringLiteral("Zone: \u2014"), "#8ab0d8"},
        {w->_lbl_grid, QStringLiteral("Grid: 21\u00D717  (35\u00D725px)"), "#8ab0d8"},
        {w->_lbl_zoom, QStringLiteral("Zoom: 100%"), "#8ab0d8"},
        {w->_btn_ai_cost, QStringLiteral("AI credits used: \u2014"), "#8ab0d8"},
        {w->_lbl_mode, QStringLiteral("EDIT MODE"), "#f59e0b"},
        {w->_lbl_comms, QStringLiteral("\u25CF Disconnected"), "#e74c3c"},
    };
    // Starts below zero so that a first item standing at x = 0 still passes the strictly-greater
    // check.
    int last_x = -1;
    for (const Item& it : items) {
        SCOPED_TRACE(it.text.toStdString());
        // QLabel and the button classes have no common text() function, but both have a "text"
        // property, so one loop covers them all.
        const QString text = it.widget->property("text").toString();
        EXPECT_EQ(text, it.text);
        EXPECT_EQ(sheet_colour(it.widget), it.colour);
        EXPECT_TRUE(it.widget->isVisible());
        // Mapped to the window, because positions relative to different parents could not be
        // compared.
        const int x = it.widget->mapTo(w.get(), QPoint(0, 0)).x();
        EXPECT_GT(x, last_x);  // left to right in this order
        last_x = x;
    }
    EXPECT_EQ(w->_lbl_sim_io->text(), QStringLiteral("\U0001F9EA I/O SIMULATED"));
    EXPECT_EQ(sheet_colour(w->_lbl_sim_io), QStringLiteral("#f59e0b"));
    EXPECT_FALSE(w->_lbl_sim_io->isVisible());
    EXPECT_TRUE(w->_btn_ai_cost->isFlat());

    // A temporary message hides the first three; the others stay.
    w->statusBar()->showMessage(QStringLiteral("Saved"));
    // QStatusBar hides its normal widgets while a temporary message shows and keeps the permanent
    // ones. This tells which items were added in which way, and that the cost and connection items
    // can never be covered by a message.
    EXPECT_FALSE(w->_lbl_zone->isVisible());
    EXPECT_FALSE(w->_lbl_zoom->isVisible());
    EXPECT_TRUE(w->_btn_ai_cost->isVisible());
    EXPECT_TRUE(w->_lbl_comms->isVisible());

    // The floating controls are hidden in Edit mode.
    EXPECT_TRUE(w->_btn_user->isHidden());
    EXPECT_TRUE(w->_comms_overlay->isHidden());
    EXPECT_TRUE(w->_shutdown_menu_btn->isHidden());
    EXPECT_EQ(w->_btn_io_diag->text(), QStringLiteral("\U0001F50E  IO Diag"));
    EXPECT_EQ(w->_btn_logic_diag->text(), QStringLiteral("\U0001F9EE  Logic Diag"));
}

// With no gateway to reach, the AI credits window's account box says so in
// red and Refresh can be pressed again.
TEST_F(MainWindowTest, WithNoGatewayTheAiAccountShowsTheUnreachableTextInRed)
{
    // Listening on port 0 lets the system pick a free port. Closing the server again leaves an
    // address on this machine where, for the moment, nothing answers, so the connection is refused
    // quickly and no outside network is needed.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(probe.serverPort());
    probe.close();
    // Set before the window is built, so the address is in place whenever the window or the dialog
    // reads it.
    hmi::test::ScopedEnv gateway("TORNELO_AI_URL", url);
    hmi::test::ScopedEnv no_key("ANTHROPIC_API_KEY", QByteArray());
    auto w = make_window();
    QString shown;
    bool refresh_enabled = false;
    // The prompter runs this function on the dialog while the click below is still being handled.
    // What the test needs is copied into the outer variables, because the labels are out of reach
    // once the call is over.
    prompter_.answer(hmi::test::on_dialog<QDialog>([&](QDialog& d) {
        const auto* balance = d.findChild<QLabel*>(QStringLiteral("lbl_balance"));
        const auto* refresh = d.findChild<QPushButton*>(QStringLiteral("btn_refresh"));
        // A fatal check inside the lambda leaves only the lambda. The outer text then stays empty
        // and the comparison after the click fails too.
        ASSERT_NE(balance, nullptr);
        ASSERT_NE(refresh, nullptr);
        // The request is answered later, so the text is read only after the loading note has been
        // replaced.
        EXPECT_TRUE(hmi::test::wait_until([&] { return balance->text() != QStringLiteral("Loading\u2026"); }));
        shown = balance->text();
        refresh_enabled = refresh->isEnabled();
    }));
    w->_btn_ai_cost->click();
    EXPECT_EQ(shown, QStringLiteral("<span style='color:#9B1C1C'>Could not reach the AI service (") +
                         QString::fromUtf8(url) + QStringLiteral("). Is the gateway running?</span>"));
    EXPECT_TRUE(refresh_enabled);
}

TEST_F(MainWindowTest, ConnectionStateIsShownEverywhere)
{
    // Stored before the window is built, so the floating text has its simulation suffix from the
    // start and every change of state has to keep it.
    QSettings().setValue(QStringLiteral("sim_io_devices"), true);
    auto w = make_window();
    // Each state is set twice in a row: reporting the same state again must give the same texts,
    // without a second suffix or swapped actions.
    for (const bool connected : {true, true, false, false}) {
        SCOPED_TRACE(connected);
        w->_status.set_comms_connected(connected);
        const QString text = connected ? QStringLiteral("\u25CF Connected") : QStringLiteral("\u25CF Disconnected");
        const QString colour = connected ? QStringLiteral("#2ecc71") : QStringLiteral("#e74c3c");
        EXPECT_EQ(w->_lbl_comms->text(), text);
        EXPECT_EQ(sheet_colour(w->_lbl_comms), colour);
        EXPECT_EQ(w->_lbl_comms_overlay->text(), text + QStringLiteral("  \u00B7  \U0001F9EA I/O simulated"));
        EXPECT_EQ(sheet_colour(w->_lbl_comms_overlay), colour);
        EXPECT_EQ(w->_btn_comms->text(),
                  connected ? QStringLiteral("\u2715  Disconnect") : QStringLiteral("\u26A1  Connect"));
        EXPECT_TRUE(w->_btn_comms->styleSheet().contains(connected ? "#16a34a" : "#c0392b"));
        EXPECT_EQ(w->_act_connect->isEnabled(), !connected);
        EXPECT_EQ(w->_act_disconnect->isEnabled(), connected);
    }
}

TEST_F(MainWindowTest, SimulationToggleOnlyShowsTheState)
{
    auto w = make_window();
    int toggled = 0;
    // Counts the signal a user's click would send. set_sim_toggle() has to change the button
    // without it, or showing a state would look like a request to switch.
    QObject::connect(w->_btn_sim_toggle, &QPushButton::toggled, [&] { ++toggled; });
    w->_status.set_sim_toggle(true);
    EXPECT_TRUE(w->_btn_sim_toggle->isChecked());
    EXPECT_EQ(w->_btn_sim_toggle->text(), QStringLiteral("\U0001F9EA  Simulation"));
    w->_status.set_sim_toggle(false);
    EXPECT_FALSE(w->_btn_sim_toggle->isChecked());
    EXPECT_EQ(w->_btn_sim_toggle->text(), QStringLiteral("\U0001F50C  PLC"));
    EXPECT_EQ(toggled, 0);
}

TEST_F(MainWindowTest, FloatingControlsArePinnedToTheCorners)
{
    auto w = shown_window();
    w->resize(1280, 800);
    // The positions below are computed from 1280 x 800, so they make sense only after exactly this
    // size has been applied.
    ASSERT_TRUE(hmi::test::wait_until([&] { return w->size() == QSize(1280, 800); }));

    // Resizing re-pins them even while hidden.
    EXPECT_EQ(w->_shutdown_menu_btn->size(), QSize(48, 48));
    // Ten pixels from the right and bottom edges: 1280 - 48 - 10 = 1222 and 800 - 48 - 10 = 742.
    EXPECT_EQ(w->_shutdown_menu_btn->pos(), QPoint(1222, 742));
    const int ow = w->_comms_overlay->width();
    // While the user badge is hidden it takes no room, so the overlay sits in the corner itself.
    EXPECT_EQ(w->_comms_overlay->pos(), QPoint(1280 - ow - 10, 10));

    w->_btn_user->setText(QStringLiteral("\U0001F464 operator (Operators)"));
    w->_btn_user->show();
    w->_comms_overlay->show();
    w->_status.reposition_user_badge();
    w->_status.reposition_comms_overlay();
    // Measured after the new text is set, since the badge's width follows it. A badge 200 px wide
    // would start at 1070, and the overlay would end at 1060.
    const int bw = w->_btn_user->width();
    EXPECT_EQ(w->_btn_user->pos(), QPoint(1280 - bw - 10, 10));
    EXPECT_EQ(w->_comms_overlay->pos(), QPoint(1280 - ow - 10 - bw - 10, 10));
    // The overlay ends 10 px before the badge.
    EXPECT_EQ(w->_comms_overlay->geometry().right() + 1 + 10, w->_btn_user->x());

    // The overlay's width follows its text.
    w->_status.set_comms_connected(true);
    // Here the width is read again instead of using ow, which belongs to the old text. The sum
    // shows that the right edge stayed in place while the overlay grew or shrank to the left.
    EXPECT_EQ(w->_comms_overlay->x() + w->_comms_overlay->width() + 10 + bw + 10, 1280);
}

TEST_F(MainWindowTest, DriverConnectionReportsFromAPollThreadArriveOnTheGuiThread)
{
    auto w = make_window();
    // The signals are emitted on another thread, so they are queued to the window's thread in the
    // order they were sent. Touching widgets from the poll thread directly would not be allowed in
    // Qt.
    std::thread poll([&] {
        emit w->_driver_connection_changed(true);
        emit w->_driver_connection_changed(false);
    });
    poll.join();
    EXPECT_EQ(w->_lbl_comms->text(), QStringLiteral("\u25CF Disconnected"));  // not yet delivered
    // The label reads the same before and after both reports, so it cannot show that they arrived;
    // the first status message does.
    ASSERT_TRUE(hmi::test::wait_until([&] { return !w->statusBar()->currentMessage().isEmpty(); }));
    // One more round of the event loop, in case the wait ended after the first report and the
    // second is still queued.
    QCoreApplication::processEvents();
    // Delivered in emission order: the last report wins.
    EXPECT_EQ(w->_lbl_comms->text(), QStringLiteral("\u25CF Disconnected"));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("PLC connection lost \u2014 showing last known values"));
    EXPECT_FALSE(w->_act_disconnect->isEnabled());

    // Called directly on the GUI thread, so the result can be checked without waiting.
    w->_status.driver_connection_changed(true);
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("PLC connection restored"));
    EXPECT_EQ(w->_lbl_comms->text(), QStringLiteral("\u25CF Connected"));
}

TEST(ZoomLabel, WholePercentHalvesToEven)
{
    EXPECT_EQ(hmi::zoom_label_text(1.0), QStringLiteral("Zoom: 100%"));
    EXPECT_EQ(hmi::zoom_label_text(0.5), QStringLiteral("Zoom: 50%"));
    EXPECT_EQ(hmi::zoom_label_text(1.234), QStringLiteral("Zoom: 123%"));
    // 12.5 lies exactly between two whole numbers and goes to the even one, 12; ordinary rounding
    // up would give 13. The next case, 13.5, gives 14 either way, so the pair shows that halves
    // are not simply rounded down.
    EXPECT_EQ(hmi::zoom_label_text(0.125), QStringLiteral("Zoom: 12%"));
    EXPECT_EQ(hmi::zoom_label_text(0.135), QStringLiteral("Zoom: 14%"));
}

// ------------------------------------------------------------------ wiring and hooks

TEST_F(MainWindowTest, CanvasSignalsReachTheStatusBar)
{
    auto w = make_window();
    // The signal is emitted by hand, so this checks the connection to the label without a real
    // zoom of the canvas.
    emit w->_canvas->zoom_changed(1.5);
    EXPECT_EQ(w->_lbl_zoom->text(), QStringLiteral("Zoom: 150%"));
    emit w->_canvas->connect_feedback(QStringLiteral("Connect Pipe off."));
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Connect Pipe off."));
}

TEST_F(MainWindowTest, PalettePipeItemAndConnectPipeActionStayInStep)
{
    auto w = make_window();
    // One direction: a click in the palette is only a request, and the action takes the new state,
    // from which the palette item gets its colour.
    emit w->_panels.palette->connect_pipe_toggled();
    EXPECT_TRUE(w->_act_connect_pipe->isChecked());
    EXPECT_EQ(w->_panels.palette->connect_pipe_item()->background().color(), QColor("#2563ab"));
    w->_act_connect_pipe->setChecked(false);  // Esc or the toolbar
    // The other direction: the action changes first and the palette item must lose its mark.
    // Neither side may answer the other with a second toggle, or the state would flip back.
    EXPECT_EQ(w->_panels.palette->connect_pipe_item()->background().color(), QColor("#ffffff"));
}

TEST_F(MainWindowTest, CanvasSelectionReachesThePropertiesPanel)
{
    auto w = make_window();
    hmi::widgets::HMIWidget widget;
    emit w->_canvas->widget_selected(&widget);
    EXPECT_EQ(w->_panels.props->widget(), &widget);
    // The widget was declared after the window and is destroyed before it, so this also makes the
    // panel let go of its pointer in time.
    emit w->_canvas->widget_selected(nullptr);
    EXPECT_EQ(w->_panels.props->widget(), nullptr);
}

TEST_F(MainWindowTest, PanelSourcesReadTheProjectOfTheMoment)
{
    auto w = make_window();
    // The tag editor edits the window's own tag list; the properties panel
    // adds tags through it.
    const hmi::List entries{hmi::Value(hmi::Dict{{QStringLiteral("name"), QStringLiteral("T1")}})};
    // add_tags_source() returns a function, which is then called with the entries and gives back
    // the names it really added. The second call gets the same name, adds nothing and returns an
    // empty list, so the document still has one tag.
    EXPECT_EQ(w->_panels.props->add_tags_source()(entries), QStringList{QStringLiteral("T1")});
    EXPECT_EQ(w->_panels.props->add_tags_source()(entries), QStringList());
    ASSERT_EQ(w->_doc().tags().size(), 1);
    EXPECT_EQ(hmi::str(w->_doc().tags()[0], u"name"), QStringLiteral("T1"));

    // A project load replaces the member objects; nothing is registered again.
    w->_doc().set(u"dialogs", hmi::List{hmi::Value(hmi::Dict{{QStringLiteral("dialog_id"), 1}})});
    w->_doc().set(u"security", hmi::Dict{{QStringLiteral("groups"), hmi::List{hmi::Value(QStringLiteral("Operators"))}}});
    w->_doc().set(u"logic_udt_defs", hmi::List{hmi::Value(hmi::Dict{{QStringLiteral("udt_id"), 1}})});
    // Emptying the tag list also prepares the picker check below, where the system tags alone must
    // remain.
    w->_doc().set(u"tags", hmi::List());

    // Identity and not equality: the source has to look up the document's list at each call. One
    // that kept the list from construction would still point to the replaced object.
    EXPECT_TRUE(w->_panels.props->dialog_source()().same_object(w->_doc().dialogs()));
    EXPECT_EQ(hmi::json_dump(hmi::Value(w->_panels.props->groups_source()()), -1), QByteArrayLiteral(R"(["Operators"])"));
    EXPECT_TRUE(w->_panels.tag_browser->_udt_defs().same_object(w->_doc().logic_udt_defs()));

    // An optional, because a session need not have replace support registered; it is asserted
    // before it is used.
    const auto support = hmi::replace_support(w->session());
    ASSERT_TRUE(support.has_value());
    EXPECT_TRUE(support->tags().same_object(w->_doc().tags()));
    // The search reads the project of the moment: the dialog list loaded last.
    hmi::Dict(w->_doc().dialogs()[0].as_dict()).set(QStringLiteral("auto_open_tag"), QStringLiteral("T1"));
    const hmi::List found = support->find(QStringLiteral("T1"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(hmi::str(found[0], u"detail"), QStringLiteral("Auto-Open Tag"));
    // The pickers offer the project's tags, then the 25 system tags.
    EXPECT_EQ(w->_panels.props->tag_source()().size(), 25);

    // The registration belongs to the session: a new project has its own.
    hmi::ProjectSession* before = &w->session();
    // The edits above do not matter any more; with the flag cleared, New has no unsaved changes to
    // ask about.
    w->_unsaved = false;
    w->_files.new_project();
    EXPECT_NE(&w->session(), before);
    // Asked of the new session, which must have been given its own support. One still bound to the
    // old project would fail the identity check after it.
    ASSERT_TRUE(hmi::replace_support(w->session()).has_value());
    EXPECT_TRUE(hmi::replace_support(w->session())->tags().same_object(w->_doc().tags()));
}

TEST_F(MainWindowTest, UdtRenamesReachTheRoutinesAndTheElementTags)
{
    auto w = make_window();
    using hmi::Dict;
    using hmi::List;
    // The definitions already have the new names, Drive and Speed, while the routine and the tag
    // below still use Motor and Spd, as they stand when a rename in the definitions has to be
    // carried through.
    w->_doc().set(u"logic_udt_defs",
                  List{Dict{{"name", "Drive"}, {"source", "TYPE Drive : STRUCT Speed : REAL; END_STRUCT END_TYPE"}}});
    w->_doc().set(u"logic_routines", List{Dict{{"name", "Main"}, {"source", "VAR\n  m : Motor;\nEND_VAR\nm.Spd := 1;"}}});
    w->_panels.tag_browser->set_tags(List{Dict{{"name", "M1.Spd"}, {"plc_address", "M1.Spd"}, {"udt_type", "Motor"},
                                              {"udt_instance", "M1"}, {"udt_base_address", "M1"}}});
    // Two maps: type names from old to new, then field names listed under the type's new name. In
    // the routine "m : Motor" becomes "m : Drive" and "m.Spd" becomes "m.Speed"; the tag M1.Spd
    // becomes M1.Speed.
    const QStringList report = w->_tag_maintenance->apply_udt_renames({{"Motor", "Drive"}}, {{"Drive", {{"Spd", "Speed"}}}});
    ASSERT_EQ(report.size(), 2);
    EXPECT_EQ(report[0], QStringLiteral("1 Logic Editor item(s) updated: routine \"Main\""));
    EXPECT_EQ(hmi::str(w->_doc().logic_routines()[0], u"source"), QStringLiteral("VAR\n  m : Drive;\nEND_VAR\nm.Speed := 1;"));
    // Read back from the tag browser, through which the tags were set, so the panel has to show
    // the renamed tags as well.
    const List tags = w->_panels.tag_browser->tags();
    EXPECT_EQ(hmi::str(tags[0], u"name"), QStringLiteral("M1.Speed"));
    EXPECT_EQ(hmi::str(tags[0], u"udt_type"), QStringLiteral("Drive"));
    EXPECT_TRUE(w->_unsaved);
}

TEST(ShutdownMenuButton, AnyPressOnlyCallsTheCallback)
{
    int calls = 0;
    hmi::ShutdownMenuButton button([&] { ++calls; });
    button.show();
    // The button is shown as a window of its own, so it can be pressed without building the main
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    EXPECT_EQ(button.size(), QSize(48, 48));
    for (const Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        QTest::mousePress(&button, b);
    // Only presses are sent, no releases, so three calls show that the button acts on the press
    // and for each mouse button alike.
    EXPECT_EQ(calls, 3);
}

}  // namespace

namespace {

// A feature module as a feature's ui part defines one.
struct TestPart : hmi::SessionPart {
    // The counter is held by reference and belongs to the test, so it can still be read after the
    // part has been destroyed with its session.
    explicit TestPart(int& detached) : detached(detached) {}
    void detach(hmi::ProjectSession&) override { ++detached; }
    int& detached;
};

// Covers what a module can contribute: a command, a section of the project document and a part for
// each session. The counters are references to variables in the test, which must therefore outlive
// the window that owns the module.
class TestModule : public hmi::FeatureModule {
public:
    TestModule(int& triggered, int& detached) : triggered_(triggered), detached_(detached) {}
    QString name() const override { return QStringLiteral("recipes"); }
    void bind_commands(hmi::CommandBindings& commands, hmi::FeatureHost& host) override
    {
        // The handler keeps this and the host by reference and runs long after bind_commands() has
        // returned, so both have to live as long as the command can be triggered.
        commands.bind(QStringLiteral("_act_recipe"), [this, &host](bool) {
            ++triggered_;
            host.host_mark_unsaved();
        });
        commands.bind(QStringLiteral("_act_recipe_export"), [](bool) {});  // names no command: ignored
    }
    // Each section comes with the key it is written in front of, here "reports"; the test checks
    // that order in the saved bytes.
    std::vector<std::pair<hmi::ProjectSection, QString>> sections() const override
    {
        hmi::ProjectSection s;
        s.key = QStringLiteral("recipe_sets");
        // A function and not a ready value, so each call makes a new list and projects do not
        // share one.
        s.make_default = [] { return hmi::Value(hmi::List()); };
        return {{s, QStringLiteral("reports")}};
    }
    void attach(hmi::ProjectSession& session, hmi::FeatureHost&) override
    {
        // A new part is made at each call and its ownership goes to the session, so a part never
        // serves two projects.
        session.attach(std::make_unique<TestPart>(detached_));
    }

private:
    int& triggered_;
    int& detached_;
};

TEST_F(MainWindowTest, AFeatureModuleBindsItsCommandsOwnsItsSectionsAndAttachesToEverySession)
{
    int triggered = 0;
    int detached = 0;
    MainWindowOptions options;
    options.prompter = &prompter_;
    // The list is optional; emplace() puts an empty one in it, to which the test adds its single
    // module.
    options.feature_modules.emplace();
    options.feature_modules->push_back(std::make_unique<TestModule>(triggered, detached));
    auto w = std::make_unique<MainWindow>(std::move(options));

    // Its command is served: enabled, its own tooltip, its handler runs.
    EXPECT_TRUE(w->_act_recipe->isEnabled());
    // An action without a tooltip of its own reports its text, so equality here means that the
    // not-available tooltip was not set.
    EXPECT_EQ(w->_act_recipe->toolTip(), w->_act_recipe->text());
    w->_act_recipe->trigger();
    EXPECT_EQ(triggered, 1);
    EXPECT_TRUE(w->_unsaved);
    // Its member is part of the project document, written in its place.
    EXPECT_TRUE(w->_doc().get(u"recipe_sets").is_list());
    // The document is written out and parsed again, because the order of the keys in the file is
    // what is being checked.
    const QStringList keys = hmi::json_parse(hmi::project_document_bytes(w->_doc())).as_dict().keys();
    EXPECT_EQ(keys.indexOf(QStringLiteral("recipe_sets")) + 1, keys.indexOf(QStringLiteral("reports")));
    // Its part lives as long as the project: New replaces the session.
    ASSERT_NE(w->session().part<TestPart>(), nullptr);
    // The command marked the project as unsaved; clearing the flag lets New replace it without
    // asking.
    w->_unsaved = false;
    w->_files.new_project();
    EXPECT_EQ(detached, 1);
    // The old part is detached and the new session already has one of its own, so the module was
    // attached again.
    EXPECT_NE(w->session().part<TestPart>(), nullptr);
    w.reset();
    // Closing the window ends the second session, which must detach its part just as New did for
    // the first. The counter is the test's own, so it is still there to read.
    EXPECT_EQ(detached, 2);
}

TEST_F(MainWindowTest, TheApplicationsFeaturesAttachToTheSession)
{
    // No module list is given here, unlike in the test above, so the part found must come from the
    // application's own set.
    auto w = make_window();
    EXPECT_NE(w->session().part<hmi::webviewer::WebViewerPart>(), nullptr);
}

}  // namespace

namespace {

// The colour picker's custom colours come from the application's context the
// window is given.
TEST_F(MainWindowTest, NewTakesTheCustomColoursOfTheApplicationContext)
{
    // Declared before the window, which is given only a pointer to it, so the context is destroyed
    // last.
    hmi::AppContext context;
    // The first function supplies the stored colours; the second one is left empty, as this test
    // only reads them.
    context.set_custom_colors_io({[] { return hmi::List{hmi::Value(QStringLiteral("#112233"))}; }, {}});
    MainWindowOptions options;
    options.prompter = &prompter_;
    options.context = &context;
    auto w = std::make_unique<MainWindow>(std::move(options));
    w->_files.new_project();
    EXPECT_EQ(hmi::json_dump(w->_doc().get(u"custom_colors"), -1), QByteArrayLiteral(R"(["#112233"])"));

    // So does a one-canvas file, whether read here or read beforehand on
    // another thread (as the runtime reads it).
    QTemporaryDir dir;
    const QString path = dir.filePath("Canvas.hmi");
    // The file holds widgets and nothing else, so colours found after loading cannot have come
    // from it.
    ASSERT_TRUE(hmi::test::write_file(path, R"({"widgets": []})"));
    for (const bool read_before : {false, true}) {
        w->_files.new_project();
        // New has just filled in the colours, so they are cleared again; otherwise that leftover
        // would satisfy the check without the load doing its part.
        w->_doc().set(u"custom_colors", hmi::List());
        // Two routes to one result: a file prepared beforehand and handed over, or a file read by
        // the load itself. Only the first is given the document's sections from outside.
        if (read_before)
            w->_load_project(path, hmi::prepare_project_file(path, w->_doc().sections_ptr()));
        else
            w->_load_project(path);
        EXPECT_EQ(hmi::json_dump(w->_doc().get(u"custom_colors"), -1), QByteArrayLiteral(R"(["#112233"])"))
            << read_before;
    }
}

}  // namespace

namespace {

// Panels and laptops run from 800x480 to 1920x1080: the window asks for its
// preferred size only where the screen has room for it.
TEST(InitialWindowSize, PreferredSizeClampedToTheAvailableArea)
{
    struct Case {
        QRect available;
        QSize expected;
    };
    // Width and height are limited separately, and only the size of the area counts, not its
    // offset: 1024 x 740 at y = 28 gives 1024 x 740. An empty rectangle has to keep the preferred
    // size, since limiting by it would leave a window of no size.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1040), QSize(1600, 860)},
        {QRect(0, 28, 1024, 740), QSize(1024, 740)},
        {QRect(0, 0, 800, 480), QSize(800, 480)},
        {QRect(0, 0, 1280, 720), QSize(1280, 720)},
        {QRect(), QSize(1600, 860)},  // no screen known
    };
    for (const Case& c : cases)
        EXPECT_EQ(hmi::initial_window_size(c.available), c.expected) << c.available.width() << "x" << c.available.height();
}

// At 800x480, the smallest panel, the whole window fits, and the left pane's
// tabs and the Tags panel's buttons show their texts whole at the default width.
TEST_F(MainWindowTest, FitsASmallPanelAndItsLeftPaneIsReadable)
{
    auto w = make_window();
    // Checked before the explicit resize, so it is the window's own starting size that has to fit
    // the screen.
    EXPECT_LE(w->width(), w->screen()->availableGeometry().width());
    EXPECT_LE(w->height(), w->screen()->availableGeometry().height());
    w->resize(800, 480);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(w->size(), QSize(800, 480));  // resizable, nothing holds it wider
    // The bar's size hint is the room all tabs need with their full texts; if it were wider than
    // the pane, texts would be cut or scroll buttons would appear.
    EXPECT_LE(w->_left_tabs->tabBar()->sizeHint().width(), w->_left_tabs->width());
    // Bringing the tab to the front makes its buttons visible and lays them out at the pane's real
    // width.
    w->_left_tabs->setCurrentWidget(w->_panels.tag_browser.get());
    const QList<QPushButton*> buttons = w->_panels.tag_browser->findChildren<QPushButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (const QPushButton* b : buttons) {
        // A hidden button is not laid out, so its width says nothing about whether the text fits.
        if (b->isVisible()) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
    }
}

// A real message box over the window, closed: the window gets the keyboard
// back by itself, so the very next Ctrl+S saves (without a window manager
// nothing else would reactivate it).
TEST_F(MainWindowTest, TheFirstCtrlSAfterAMessageBoxSaves)
{
    QTemporaryDir dir;
    // A real prompter in place of the fixture's recorder, because the test needs an actual modal
    // box that takes the focus away.
    hmi::widgets::QtPrompter prompter;
    MainWindowOptions options;
    options.prompter = &prompter;
    MainWindow w(std::move(options));
    // With a file name already set, saving has no need to ask for one.
    w._set_current_file(dir.filePath(QStringLiteral("first.tornelo")));
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Counts the action's triggers, so the test can tell whether the shortcut got through at all,
    // apart from what saving does.
    QSignalSpy saves(w._act_save, &QAction::triggered);
    for (const auto close : {Qt::Key_Return, Qt::Key_Escape}) {
        // Queued before the box opens: information() blocks in an event loop of its own, and the
        // timer fires inside that loop to close the box. Started afterwards, it would never run,
        // as the call would not return.
        QTimer::singleShot(0, &w, [close] {
            if (QWidget* box = QApplication::activeModalWidget())
                QTest::keyClick(box->windowHandle(), close);
        });
        prompter.information(&w, QStringLiteral("Note"), QStringLiteral("Read me."));
        // The window must become active by itself here; the test does not call activateWindow()
        // again, which would hide what is being checked.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &w; }, 2000));
        const qsizetype before = saves.count();
        // Sent to the native window handle and not to a widget, so the key takes the way of real
        // input, through the focus and the shortcut handling.
        QTest::keyClick(w.windowHandle(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(saves.count(), before + 1) << "closed with key " << close;
    }
    // The file did not exist before, so it also shows that the triggered action really saved.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("first.tornelo"))));
}

// The toolbar's own drawings: the full-screen mark (no font of the panel has
// its character), the spin boxes' arrows (the style sheet replaces the
// native ones), and the overflow button of a row wider than the screen.
TEST_F(MainWindowTest, TheToolbarDrawsItsOwnMarks)
{
    auto w = shown_window();
    // Looks for the character itself in the caption: the mark has to come from the icon, or a
    // panel without a fitting font would show an empty box.
    EXPECT_FALSE(w->_act_fullscreen->iconText().contains(QChar(0x26F6)));
    EXPECT_FALSE(w->_act_fullscreen->icon().isNull());
    QSpinBox* spin = w->_spin_cols;
    // The arrows are drawn at the built height and at 44 px, so that a drawing made for one size
    // alone does not pass.
    for (int height : {spin->height(), 44}) {
        spin->setFixedHeight(height);
        // The arrows stand in a strip 16 px wide at the right edge, split at half the height. The
        // lower part takes the remainder, so an odd height leaves no gap: 25 gives 12 and 13.
        const QRect up(spin->width() - 16, 0, 16, height / 2);
        const QRect down(spin->width() - 16, height / 2, 16, height - height / 2);
        // On a screen with scale 2 the picture has twice as many pixels each way, so the
        // rectangles are multiplied by the same factor before the arrow is looked for.
        for (int dpr : {1, 2}) {
            const QImage image = hmi::test::picture_at(spin, dpr);
            int rows = 0;
            EXPECT_TRUE(hmi::test::is_clean_arrow(image, QRect(up.topLeft() * dpr, up.size() * dpr),
                                                  QColor(hmi::C_TITLE_FG), true, &rows))
                << height << "px x" << dpr << ": " << rows << " rows";
            EXPECT_TRUE(hmi::test::is_clean_arrow(image, QRect(down.topLeft() * dpr, down.size() * dpr),
                                                  QColor(hmi::C_TITLE_FG), false, &rows))
                << height << "px x" << dpr << ": " << rows << " rows";
        }
    }
    for (QToolBar* row : {w->_toolbar, w->_toolbar2}) {
        // This is the object name Qt itself gives the extension button of a toolbar, and the way
        // to reach it, as QToolBar has no function that returns it.
        auto* more = row->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(more, nullptr);
        EXPECT_FALSE(more->icon().isNull());
    }
}

}  // namespace

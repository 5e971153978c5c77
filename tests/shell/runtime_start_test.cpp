#include "shell/runtime_start.h"

#include "shell/app_setup.h"
#include "core/error_log.h"
#include "project/project_document.h"
#include "shell/crash_handler.h"
#include "shell/designer_start.h"
#include "shell/main_window.h"
#include "features/tags/ui/tag_browser_panel.h"
#include "properties/properties_panel.h"
#include "shell/ai_assistant_panel.h"
#include "shell/palette.h"
#include "shell/project_explorer_panel.h"
#include "dialogs/prompter.h"
#include "runtime/prepared_project.h"
#include "runtime/session_connections.h"
#include "shell/feature_modules.h"

#include "support/test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <vector>
#include <stdexcept>

namespace {

using hmi::widgets::PromptKind;
using hmi::widgets::RecordingPrompter;

class RuntimeStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        hmi::detail::reset_logging_for_tests();
        timers_before_ = qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    }
    void TearDown() override
    {
        // Stop the hang watchdogs these runs started on the shared application.
        for (QTimer* t : qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
            if (!timers_before_.contains(t))
                delete t;
        hmi::detail::reset_logging_for_tests();
    }
    int run(const QStringList& args)
    {
        hmi::RuntimeStart start;
        start.app_dir = tmp_.path();
        start.args = args;
        start.prompter = &prompter_;
        return hmi::run_runtime(*qApp, start);
    }
    QStringList log_lines() const
    {
        return QString::fromUtf8(hmi::test::read_file(tmp_.filePath("error.log"))).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir tmp_;
    RecordingPrompter prompter_;
    QList<QTimer*> timers_before_;
};

TEST_F(RuntimeStartTest, CancelledChooserEndsWithZero)
{
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(prompter_.calls().size(), 1u);
    const auto& call = prompter_.calls()[0];
    EXPECT_EQ(call.kind, PromptKind::OpenFileName);
    EXPECT_EQ(call.title, "Open Project");
    EXPECT_EQ(call.text, tmp_.filePath("Projects"));
    EXPECT_EQ(call.filter, "Tornelo Projects (*.hmi)");

    const QStringList lines = log_lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(" INFO     [tornelo] === RUNTIME_VERSION 1.11.243 starting ===")) << lines[0].toStdString();
    EXPECT_TRUE(hmi::test::read_file(tmp_.filePath("freeze_dump.log")).contains("(RUNTIME_VERSION 1.11.243) ---"));
}

TEST_F(RuntimeStartTest, ProjectThatFailsToLoadEndsWithOne)
{
    ASSERT_TRUE(hmi::test::write_file(tmp_.filePath("Broken.hmi"), "not json"));
    for (const QString& path : {tmp_.filePath("missing.hmi"), tmp_.filePath("Broken.hmi")}) {
        EXPECT_EQ(run({"--kiosk", path}), 1);
        const auto& call = prompter_.calls().back();
        EXPECT_EQ(call.kind, PromptKind::Critical);
        EXPECT_EQ(call.title, "Error");
        EXPECT_TRUE(call.text.startsWith("Failed to load project:\n")) << call.text.toStdString();
    }
    EXPECT_TRUE(prompter_.calls()[0].text.contains("No such file or directory"));
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.filter("ERROR    [tornelo.crash] Failed to load project ").size(), 2);
}

// A newer runtime ships a changed demo: the user's untouched copy of the
// older one is replaced before any project is read, its retained values
// with it.
TEST_F(RuntimeStartTest, AnUntouchedDemoCopyIsRefreshedAtStart)
{
    const QByteArray old_demo = "{\"old\": 1}";
    const QString shipped = tmp_.filePath("docs/Tornelo_Demo");
    const QString copy = tmp_.filePath("Projects/Tornelo_Demo");
    ASSERT_TRUE(hmi::test::write_file(shipped + "/Tornelo_Demo.hmi", "{\"new\": 1}"));
    ASSERT_TRUE(hmi::test::write_file(
        shipped + "/.earlier.sha256", QCryptographicHash::hash(old_demo, QCryptographicHash::Sha256).toHex() + "\n"));
    ASSERT_TRUE(hmi::test::write_file(copy + "/Tornelo_Demo.hmi", old_demo));
    ASSERT_TRUE(hmi::test::write_file(copy + "/Tornelo_Demo_soft_plc_retain.db", "stuck"));
    EXPECT_EQ(run({"--kiosk", tmp_.filePath("missing.hmi")}), 1);
    EXPECT_EQ(hmi::test::read_file(copy + "/Tornelo_Demo.hmi"), "{\"new\": 1}");
    EXPECT_FALSE(QFileInfo::exists(copy + "/Tornelo_Demo_soft_plc_retain.db"));
    EXPECT_EQ(log_lines().filter("INFO     [tornelo.docs] The demo project copy").size(), 1) << log_lines().join('\n').toStdString();
}

// Runs `probe` on the event loop once Run mode has been entered, then ends
// the loop.
void probe_after_run_mode_entry(std::function<void(hmi::MainWindow&)> probe)
{
    // The runtime schedules Run mode when it shows the window; a timer
    // started now fires before that, so it looks one turn later.
    QTimer::singleShot(0, qApp, [probe] {
        QTimer::singleShot(0, qApp, [probe] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* mw = qobject_cast<hmi::MainWindow*>(w); mw && mw->isVisible())
                    probe(*mw);
            QCoreApplication::exit(0);
        });
    });
}

TEST_F(RuntimeStartTest, LoadedProjectRunsInTheTitledWindow)
{
    ASSERT_TRUE(QDir(tmp_.path()).mkpath("Projects"));
    const QString path = tmp_.filePath("Projects/Line1.hmi");
    hmi::save_project_file(path, hmi::blank_project(hmi::List()));
    // A designer's saved I/O simulation is never in force in the runtime.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tmp_.path());
    QSettings().setValue(QStringLiteral("sim_io_devices"), true);
    int seen = 0;
    probe_after_run_mode_entry([&](hmi::MainWindow& w) {
        ++seen;
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Tornelo Runtime v1.11.243 \u2014 ") + path);
        EXPECT_TRUE(w._runtime_mode);
        EXPECT_TRUE(w._act_edit->isChecked());
        EXPECT_EQ(w._current_file(), std::optional<QString>(path));
        EXPECT_TRUE(w._lbl_sim_io->isHidden());
        EXPECT_FALSE(w._lbl_comms_overlay->text().contains(QStringLiteral("I/O simulated")));
        EXPECT_FALSE(w.session().connections().sim_devices());
        // The editor's panels are no part of the runtime's window: it builds
        // none of them to start, and none shows as a window of its own (a
        // panel built on demand waits off the window, hidden): the window is
        // all there is.
        for (const QWidget* panel : std::initializer_list<const QWidget*>{
                 w._panels.palette.built(), w._panels.tag_browser.built(), w._panels.project_explorer.built(), w._panels.props.built(),
                 w._panels.ai.built()})
            EXPECT_EQ(panel, nullptr);
        for (QWidget* panel : std::initializer_list<QWidget*>{w._panels.palette.get(), w._panels.tag_browser.get(),
                                                             w._panels.project_explorer.get(), w._panels.props.get(),
                                                             w._panels.ai.get()}) {
            EXPECT_FALSE(w.isAncestorOf(panel)) << panel->metaObject()->className();
            EXPECT_FALSE(panel->isVisible()) << panel->metaObject()->className();
        }
        // Built late, they start from the open project.
        EXPECT_TRUE(w._doc().tags().same_object(w._panels.tag_browser->tags()));
        ASSERT_GT(w._panels.project_explorer->tree()->topLevelItemCount(), 0);
        EXPECT_EQ(w._panels.project_explorer->tree()->topLevelItem(0)->text(0), QStringLiteral("Screens (1)"));
        EXPECT_EQ(w._panels.ai->_canvas, w._canvas);
        EXPECT_EQ(w._panels.props->canvas(), w._canvas);
        EXPECT_FALSE(w._left_dock->isVisible());
        EXPECT_FALSE(w._right_dock->isVisible());
        QList<QWidget*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                shown << top;
        EXPECT_EQ(shown, QList<QWidget*>{&w});
        // Leaving and entering full screen shows no editor panel either.
        w._act_fullscreen->setChecked(false);
        w._on_fullscreen(false);
        EXPECT_FALSE(w._panels.props->isVisible());
        EXPECT_FALSE(w._left_dock->isVisible());
    });
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(RuntimeStartTest, TheFirstScreenIsBuiltWhileTheProjectIsStillRead)
{
    // Large enough to be read in parts: the first screen comes first.
    hmi::ProjectDocument doc = hmi::blank_project(hmi::List());
    hmi::List tags;
    for (int i = 0; i < 3000; ++i)
        tags.append(hmi::Value(hmi::Dict{{"name", hmi::Value(QStringLiteral("Tag%1").arg(i))},
                                         {"data_type", hmi::Value("INT")},
                                         {"plc_address", hmi::Value(QStringLiteral("HR:%1").arg(i))}}));
    doc.set(u"tags", tags);
    hmi::List screens;
    for (int s = 0; s < 20; ++s) {
        hmi::List widgets;
        for (int i = 0; i < 6; ++i)
            widgets.append(hmi::Value(hmi::Dict{{"type", hmi::Value(i % 2 ? "Gauge" : "PushButton")},
                                                {"widget_id", hmi::Value(QStringLiteral("w%1_%2").arg(s).arg(i))},
                                                {"x", hmi::Value(20 + 130 * i)},
                                                {"y", hmi::Value(20)},
                                                {"tag_name", hmi::Value(QStringLiteral("Tag%1").arg(i))}}));
        screens.append(hmi::Value(hmi::Dict{{"screen_id", hmi::Value(s + 1)},
                                            {"name", hmi::Value(QStringLiteral("Screen %1").arg(s + 1))},
                                            {"canvas", hmi::Value(hmi::Dict{{"widgets", hmi::Value(widgets)}})}}));
    }
    doc.set(u"screens", screens);
    const QString path = tmp_.filePath("Big.hmi");
    hmi::save_project_file(path, doc);
    ASSERT_GT(QFileInfo(path).size(), 128 * 1024);

    // The window waits for the read as the runtime's start does: the first
    // screen's widgets it builds there are the ones the load shows.
    const auto runtime_window = [this] {
        hmi::MainWindowOptions options;
        options.prompter = &prompter_;
        options.feature_modules = hmi::make_feature_modules();
        options.runtime = true;
        auto w = std::make_unique<hmi::MainWindow>(std::move(options));
        w->ensurePolished();
        return w;
    };
    const std::unique_ptr<hmi::MainWindow> built = runtime_window();
    hmi::MainWindow& window = *built;
    hmi::ReadAhead read_ahead;
    std::future<hmi::PreparedProject> read = std::async(
        std::launch::async, [&] { return hmi::prepare_project_file(path, nullptr, 3, &read_ahead); });
    hmi::serve_read_ahead(window, read_ahead);
    const QList<hmi::widgets::HMIWidget*> ahead =
        window._canvas->findChildren<hmi::widgets::HMIWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_TRUE(window._canvas->widgets().isEmpty());
    for (hmi::widgets::HMIWidget* w : ahead)
        EXPECT_TRUE(w->testAttribute(Qt::WA_WState_Polished));
    window._load_project(path, read.get());
    const QList<hmi::widgets::HMIWidget*> shown = window._canvas->widgets();
    ASSERT_EQ(shown.size(), 6);
    EXPECT_EQ(shown[0]->widget_id, QStringLiteral("w0_0"));
    ASSERT_EQ(ahead.size(), 6);
    EXPECT_EQ(ahead, shown);

    // And they look as the widgets a load builds itself.
    const std::unique_ptr<hmi::MainWindow> plain_built = runtime_window();
    hmi::MainWindow& plain = *plain_built;
    plain._load_project(path, hmi::prepare_project_file(path, nullptr, 3));
    for (hmi::MainWindow* w : {&window, &plain}) {
        w->resize(1024, 768);
        w->show();
    }
    QCoreApplication::processEvents();
    const QImage built_ahead = window._canvas->grab().toImage();
    EXPECT_FALSE(built_ahead.isNull());
    EXPECT_TRUE(built_ahead == plain._canvas->grab().toImage());
}

// Where the window's chrome sits: the menu bar, each toolbar row and each of
// its items, the status bar and each of its widgets.
QList<QRect> chrome_geometry(hmi::MainWindow& w)
{
    QList<QRect> out{w.menuBar()->geometry(), w.statusBar()->geometry()};
    for (QToolBar* row : {w._toolbar, w._toolbar2}) {
        out << row->geometry();
        for (QAction* a : row->actions())
            if (QWidget* item = row->widgetForAction(a))
                out << item->geometry();
    }
    for (QWidget* item : w.statusBar()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        out << item->geometry();
    return out;
}

// What the window's chrome holds: each menu's entries (submenus too), each
// toolbar item's kind, text, tooltip and state, and the status bar's widgets.
QStringList menu_entries(const QString& path, const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions) {
        const QString at = path + QLatin1Char('/') + a->text();
        out << at + QStringLiteral(" [%1|%2|%3|%4]")
                        .arg(a->objectName(), a->isSeparator() ? QStringLiteral("sep") : QString(),
                             a->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"), a->toolTip());
        if (a->menu())
            out << menu_entries(at, a->menu()->actions());
    }
    return out;
}

QStringList chrome_contents(hmi::MainWindow& w)
{
    QStringList out = menu_entries(QString(), w.menuBar()->actions());
    for (QToolBar* row : {w._toolbar, w._toolbar2}) {
        for (QAction* a : row->actions()) {
            QWidget* item = row->widgetForAction(a);
            QString text = a->iconText();
            if (auto* button = qobject_cast<QAbstractButton*>(item))
                text = button->text();
            else if (auto* label = qobject_cast<QLabel*>(item))
                text = label->text();
            out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(row->objectName(), item ? QString::fromLatin1(item->metaObject()->className()) : QStringLiteral("-"),
                            item ? item->objectName() : a->objectName(), text,
                            item ? item->toolTip() : a->toolTip(),
                            (item ? item->isEnabled() : a->isEnabled()) ? QStringLiteral("on") : QStringLiteral("off"));
            if (auto* button = qobject_cast<QToolButton*>(item); button && button->menu())
                out << menu_entries(text, button->menu()->actions());
        }
    }
    for (QWidget* item : w.statusBar()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        out << QStringLiteral("status %1 %2").arg(item->objectName(), item->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
    return out;
}

TEST_F(RuntimeStartTest, ChromeHiddenUntilFullScreenIsLeftThenSitsAsAWindowShownWithIt)
{
    // The runtime shows its window without the menu bar, toolbars and status
    // bar that Run mode hides; leaving full screen shows them laid out, and
    // with the same icons, as a window that showed them from the start.
    const QString path = tmp_.filePath("Line3.hmi");
    hmi::save_project_file(path, hmi::blank_project(hmi::List()));
    hmi::RuntimeWindowStart start;
    start.path = path;
    start.prompter = &prompter_;
    const std::unique_ptr<hmi::MainWindow> started = hmi::start_runtime_window(*qApp, std::move(start));
    ASSERT_TRUE(started);
    ASSERT_TRUE(started->isVisible());
    EXPECT_TRUE(started->menuBar()->isHidden());
    EXPECT_TRUE(started->statusBar()->isHidden());
    for (QToolBar* row : {started->_toolbar, started->_toolbar2})
        EXPECT_TRUE(row->isHidden());
    QApplication::processEvents();  // Run mode, full screen
    ASSERT_TRUE(started->isFullScreen());
    // What waits for the chrome is styled when it is shown, not before.
    for (QWidget* waiting : {started->_connection_group, static_cast<QWidget*>(started->_lbl_comms)})
        EXPECT_FALSE(waiting->testAttribute(Qt::WA_WState_Polished)) << waiting->objectName().toStdString();

    // The same window with its chrome shown before its show, which lays
    // the chrome out with everything else.
    hmi::MainWindowOptions options;
    options.prompter = &prompter_;
    options.runtime = true;
    hmi::MainWindow shown(std::move(options));
    shown._load_project(path);
    shown._runtime_mode = true;
    shown._sim_ctl->update_ui();
    shown._set_chrome_visible(true);
    // Maximised, as leaving full screen leaves it: a status bar first shown
    // in a maximised window has no size grip.
    shown.showMaximized();
    QApplication::processEvents();
    // Both in Run mode, full screen; then the operator's F11.
    hmi::_enter_run_mode(*qApp, shown);
    QApplication::processEvents();
    ASSERT_TRUE(shown.isFullScreen());
    // The main PLC connects on its own time: both show the same state first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown._lbl_comms->text() == started->_lbl_comms->text(); }, 5000));
    // The runtime fills its menus and toolbar rows when they are first
    // shown; its commands' shortcuts work before, from the window: F11
    // leaves full screen.
    QApplication::setActiveWindow(started.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(started.get()));
    QTest::keyClick(started.get(), Qt::Key_F11);
    EXPECT_FALSE(started->_act_fullscreen->isChecked());
    shown._act_fullscreen->setChecked(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == started->size(); }, 5000))
        << shown.windowState() << " " << started->windowState();
    EXPECT_FALSE(started->menuBar()->isHidden());
    EXPECT_FALSE(started->statusBar()->isHidden());
    const QList<QRect> shown_late = chrome_geometry(*started);
    ASSERT_GT(shown_late.size(), 20);  // both rows' items and the status bar's widgets
    EXPECT_EQ(shown_late, chrome_geometry(shown));
    const QStringList contents = chrome_contents(*started);
    ASSERT_GT(contents.size(), 100);  // every menu's entries and both rows' items
    EXPECT_EQ(contents, chrome_contents(shown));
    const auto image = [](QAction* a) { return a->icon().pixmap(20, 20).toImage(); };
    int with_icon = 0;
    for (QAction* a : started->command_actions()) {
        if (a->icon().isNull())
            continue;
        ++with_icon;
        EXPECT_FALSE(image(a).isNull()) << a->objectName().toStdString();
        EXPECT_EQ(image(a), image(shown.action(a->objectName()))) << a->objectName().toStdString();
    }
    EXPECT_GT(with_icon, 2);
}

// Where each side dock and everything in it sits, with the labels' texts.
QStringList dock_layout(hmi::MainWindow& w)
{
    QStringList out;
    for (QWidget* dock : {w._left_dock, w._right_dock}) {
        QList<QWidget*> parts{dock};
        parts << dock->findChildren<QWidget*>();
        for (QWidget* part : parts) {
            const QRect r = part->geometry();
            auto* label = qobject_cast<QLabel*>(part);
            out << QStringLiteral("%1 %2 %3,%4 %5x%6 %7 %8")
                       .arg(QString::fromLatin1(part->metaObject()->className()), part->objectName())
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(part->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"),
                            label ? label->text() : QString());
        }
    }
    for (int size : w._main_splitter->sizes())
        out << QString::number(size);
    return out;
}

TEST_F(RuntimeStartTest, SideDocksMadeWhenFirstShownSitAsDocksMadeBeforeTheShow)
{
    // The runtime's side docks are hidden in Run mode and hold no panel:
    // their headers, tabs and splitter are made when a dock is first shown
    // (Edit mode), and sit as in a window whose docks were made before its
    // show.
    const QString path = tmp_.filePath("Line5.hmi");
    hmi::save_project_file(path, hmi::blank_project(hmi::List()));
    hmi::RuntimeWindowStart start;
    start.path = path;
    start.prompter = &prompter_;
    const std::unique_ptr<hmi::MainWindow> started = hmi::start_runtime_window(*qApp, std::move(start));
    ASSERT_TRUE(started);
    QApplication::processEvents();  // Run mode, full screen
    ASSERT_TRUE(started->isFullScreen());
    EXPECT_EQ(started->_left_tabs, nullptr);
    EXPECT_EQ(started->_right_splitter, nullptr);

    hmi::MainWindowOptions options;
    options.prompter = &prompter_;
    options.runtime = true;
    hmi::MainWindow made(std::move(options));
    made._load_project(path);
    made._runtime_mode = true;
    made._sim_ctl->update_ui();
    for (QWidget* dock : {made._left_dock, made._right_dock}) {
        dock->show();
        dock->hide();
    }
    ASSERT_NE(made._left_tabs, nullptr);
    ASSERT_NE(made._right_splitter, nullptr);
    made.show();
    QApplication::processEvents();
    hmi::_enter_run_mode(*qApp, made);
    QApplication::processEvents();
    ASSERT_TRUE(made.isFullScreen());

    // Both leave Run mode for Edit mode, which shows the docks.
    for (hmi::MainWindow* w : {started.get(), &made}) {
        w->_runtime_mode = false;  // leaving must not close the window
        w->_act_edit->setChecked(false);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return made.size() == started->size(); }, 5000));
    QApplication::processEvents();
    ASSERT_TRUE(started->_left_dock->isVisible());
    ASSERT_TRUE(started->_right_dock->isVisible());
    ASSERT_NE(started->_left_tabs, nullptr);
    ASSERT_NE(started->_right_splitter, nullptr);
    const QStringList late = dock_layout(*started);
    ASSERT_GT(late.size(), 8);  // both docks, their headers, tabs and splitter
    EXPECT_EQ(late, dock_layout(made));
    // Its left pane, which holds no panel, is given the width it would ask for.
    EXPECT_LE(started->_left_dock->sizeHint().width(), 200);
}

TEST_F(RuntimeStartTest, StatusFieldsPlacedWhileAMessageIsUpComeBackWhenItClears)
{
    // The runtime places its status bar's fields when full screen is first
    // left; a message on the bar then must not hide the fields that give way
    // to messages for good. A field hidden on purpose before stays hidden.
    const QString path = tmp_.filePath("Line4.hmi");
    hmi::save_project_file(path, hmi::blank_project(hmi::List()));
    for (const bool grid_hidden : {false, true}) {
        hmi::RuntimeWindowStart start;
        start.path = path;
        start.prompter = &prompter_;
        const std::unique_ptr<hmi::MainWindow> w = hmi::start_runtime_window(*qApp, std::move(start));
        ASSERT_TRUE(w);
        QApplication::processEvents();  // Run mode, full screen
        ASSERT_TRUE(w->isFullScreen());
        if (grid_hidden)
            w->_lbl_grid->hide();
        w->statusBar()->showMessage(QStringLiteral("PLC connection restored"), 60000);
        w->_act_fullscreen->setChecked(false);
        ASSERT_FALSE(w->statusBar()->isHidden());
        EXPECT_FALSE(w->_lbl_zone->isVisible());  // giving way to the message
        w->statusBar()->clearMessage();
        EXPECT_TRUE(w->_lbl_zone->isVisible());
        EXPECT_TRUE(w->_lbl_zoom->isVisible());
        EXPECT_EQ(w->_lbl_grid->isVisible(), !grid_hidden);
        w->_runtime_mode = false;  // leaving must not close mid-test
        w->_act_edit->setChecked(false);
    }
}

// Notes whether a main window was visible when a warning was shown.
class VisibilityPrompter : public RecordingPrompter {
public:
    std::vector<bool> window_visible_at_warning;

protected:
    Button do_warning(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
                      Button default_button) override
    {
        window_visible_at_warning.push_back(parent && parent->isVisible());
        return RecordingPrompter::do_warning(parent, title, text, buttons, default_button);
    }
};

TEST_F(RuntimeStartTest, NewerFormatIsWarnedAboutBeforeTheWindowShows)
{
    const QString path = tmp_.filePath("Line9.hmi");
    QByteArray bytes = hmi::project_document_bytes(hmi::blank_project(hmi::List()));
    ASSERT_TRUE(bytes.contains("\"version\": 3"));
    bytes.replace("\"version\": 3", "\"version\": 9");
    ASSERT_TRUE(hmi::test::write_file(path, bytes));
    VisibilityPrompter prompter;
    int seen = 0;
    probe_after_run_mode_entry([&](hmi::MainWindow&) { ++seen; });
    hmi::RuntimeStart start;
    start.app_dir = tmp_.path();
    start.args = QStringList{path};
    start.prompter = &prompter;
    EXPECT_EQ(hmi::run_runtime(*qApp, start), 0);
    EXPECT_EQ(seen, 1);  // the runtime went on
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].kind, PromptKind::Warning);
    EXPECT_EQ(prompter.calls()[0].title, "Project Format Warning");
    EXPECT_TRUE(prompter.calls()[0].text.startsWith("\"Line9.hmi\" was saved by a newer version of Tornelo"));
    EXPECT_EQ(prompter.window_visible_at_warning, std::vector<bool>{false});
}

TEST_F(RuntimeStartTest, RefusedRunModeClosesTheWindow)
{
    hmi::MainWindowOptions options;
    options.prompter = &prompter_;
    hmi::MainWindow w(std::move(options));
    w._runtime_mode = true;
    // Security settings that cannot be read: Run mode refuses to start.
    w._doc().set(u"security", hmi::Value(hmi::List{hmi::Value(1)}));
    w.show();
    hmi::_enter_run_mode(*qApp, w);
    EXPECT_FALSE(w._act_edit->isChecked());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isFullScreen());
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].title, "Run Mode");
}

TEST(AppSetup, LightPaletteInEveryGroup)
{
    const QPalette p = hmi::light_palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(p.color(group, QPalette::Window), QColor("#f5f6fa"));
        EXPECT_EQ(p.color(group, QPalette::Highlight), QColor("#2563ab"));
        EXPECT_EQ(p.color(group, QPalette::Dark), QColor("#b0bcd4"));
    }
}

TEST(CrashHandler, UnhandledErrorIsLoggedThenShown)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(tmp.path(), QStringLiteral("test"));
    RecordingPrompter prompter;
    testing::internal::CaptureStderr();
    try {
        throw std::runtime_error("button handler failed");
    } catch (...) {
        hmi::report_unhandled_exception(std::current_exception(), &prompter);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    hmi::detail::reset_logging_for_tests();

    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].kind, PromptKind::Dialog);
    EXPECT_EQ(prompter.calls()[0].title, "Unhandled Error");
    EXPECT_EQ(prompter.calls()[0].text, "button handler failed");
    const QStringList lines =
        QString::fromUtf8(hmi::test::read_file(tmp.filePath("error.log"))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].endsWith("CRITICAL [tornelo.crash] Unhandled exception:"));
    EXPECT_EQ(lines[2], "std::runtime_error: button handler failed");
    EXPECT_NE(err.find("button handler failed"), std::string::npos);
}

}  // namespace

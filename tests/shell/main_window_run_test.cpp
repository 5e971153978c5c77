// The Edit/Run switch as the designer's F5 and the runtime's start use it:
// every phase in both directions, the login gate with its refusals, a
// failed entry undoing only what ran, full screen, and a stop signal ending
// the runtime through its normal close.
#include "window_fixture.h"

#include "core/clock.h"
#include "features/users/core/login_throttle.h"
#include "features/users/core/security.h"
#include "features/users/ui/login_dialog.h"
#include "features/users/ui/touch_line_edit.h"
#include "runtime/operator_session.h"
#include "runtime/soft_plc_scan.h"
#include "shell/runtime_stop_signals.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QScreen>
#include <QtTest/QTest>

#include <csignal>

namespace hmi::test {
namespace {

using Prompter = widgets::RecordingPrompter;
using namespace std::chrono_literals;

// ann (Operators) and bo (Guests), hashed once for the whole file.
const List& accounts()
{
    static const List users = [] {
        List out;
        for (const auto& [name, group] : {std::pair{"ann", "Operators"}, {"bo", "Guests"}}) {
            const auto [hash, salt] = hash_password(QStringLiteral("pw"));
            out.append(Value(Dict{{"username", Value(QString::fromUtf8(name))},
                                  {"password_hash", Value(hash)},
                                  {"salt", Value(salt)},
                                  {"group", Value(QString::fromUtf8(group))},
                                  {"enabled", Value(true)}}));
        }
        return out;
    }();
    return users;
}

// Answers the login dialog with a user name and the password.
Prompter::DialogAction log_in_as(const QString& user)
{
    return [user](QDialog* d) {
        auto* login = qobject_cast<widgets::LoginDialog*>(d);
        if (!login)
            return int(QDialog::Rejected);
        login->user_edit()->setText(user);
        login->password_edit()->setText(QStringLiteral("pw"));
        login->buttons()->button(QDialogButtonBox::Ok)->click();
        return login->result();
    };
}

// Clicks the button of that text in the message box passed to exec.
Prompter::DialogAction click(const QString& text)
{
    return [text](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
            if (b->text() == text)
                b->click();
        return 0;
    };
}

class RunModeTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        calls_before_ = prompter_.calls().size();
        w_ = make_window();
        w_->show();
    }

    // Security on with both accounts; screen 0 only for `first_groups`, a
    // second screen for Operators.
    void secure(const List& first_groups)
    {
        ProjectDocument& doc = w_->_doc();
        doc.set(u"security", Value(Dict{{"enabled", Value(true)}, {"groups", Value(List())},
                                        {"users", Value(accounts().deep_copy())}}));
        List screens = doc.screens();
        screens[0].as_dict().set(QStringLiteral("allowed_groups"), Value(first_groups));
        Dict second{{"screen_id", Value(2)}, {"name", Value("Second")},
                    {"allowed_groups", Value(List{Value("Operators")})}, {"canvas", Value(Dict())}};
        screens.append(Value(second));
        doc.set(u"screens", Value(screens));
    }

    bool in_run() const { return w_->_lbl_mode->text() == QStringLiteral("RUN MODE"); }
    // The titles of the prompts since the window was made.
    QStringList prompt_titles() const
    {
        QStringList titles;
        for (std::size_t i = calls_before_; i < prompter_.calls().size(); ++i)
            titles.append(prompter_.calls()[i].title);
        return titles;
    }

    std::unique_ptr<MainWindow> w_;
    std::size_t calls_before_ = 0;
};

TEST_F(RunModeTest, EveryPhaseSwitchesBothWaysAndEachEntryStartsAfresh)
{
    MainWindow& w = *w_;
    ProjectSession& s = w.session();
    for (int round = 0; round < 2; ++round) {
        w._act_edit->setChecked(true);
        EXPECT_TRUE(in_run());
        EXPECT_TRUE(w._lbl_mode->styleSheet().startsWith(QStringLiteral("color:#2ecc71;")));
        EXPECT_TRUE(s.run_mode());
        EXPECT_FALSE(w._canvas->edit_mode());
        EXPECT_FALSE(w._act_undo->isEnabled());
        EXPECT_FALSE(w._act_del->isEnabled());
        EXPECT_TRUE(s.logic_timer()->isActive());
        EXPECT_EQ(s.logic_timer()->interval(), 50);
        EXPECT_TRUE(s.trend_timer()->isActive());
        EXPECT_TRUE(s.xy_chart_timer()->isActive());
        // No Data Exchange devices: no reconnect watchdog.
        EXPECT_FALSE(s.device_io_watchdog_timer()->isActive());
        EXPECT_TRUE(w.isFullScreen());
        EXPECT_TRUE(w._act_fullscreen->isChecked());
        EXPECT_TRUE(w._left_dock->isHidden());
        EXPECT_TRUE(w.menuBar()->isHidden());
        EXPECT_TRUE(w._comms_overlay->isVisible());
        EXPECT_TRUE(w._btn_user->isHidden());  // no login asked
        EXPECT_EQ(w._act_edit->text(), QStringLiteral("\u23F9  Stop"));
        // The designer connects on its own: the Simulator is the main PLC.
        EXPECT_TRUE(s.main_driver() != nullptr);

        w._act_edit->setChecked(false);
        EXPECT_EQ(w._lbl_mode->text(), QStringLiteral("EDIT MODE"));
        EXPECT_FALSE(s.run_mode());
        EXPECT_TRUE(w._canvas->edit_mode());
        EXPECT_TRUE(w._act_undo->isEnabled());
        EXPECT_FALSE(s.logic_timer()->isActive());
        EXPECT_FALSE(s.trend_timer()->isActive());
        EXPECT_FALSE(w.isFullScreen());
        EXPECT_FALSE(w._act_fullscreen->isChecked());
        EXPECT_FALSE(w._left_dock->isHidden());
        EXPECT_FALSE(w.menuBar()->isHidden());
        EXPECT_TRUE(w._comms_overlay->isHidden());
        EXPECT_EQ(w._act_edit->text(), QStringLiteral("\u25B6  Run"));
        EXPECT_TRUE(s.main_driver() == nullptr);
    }
    EXPECT_TRUE(prompt_titles().isEmpty());
}

// A screen made for the display it runs on keeps its last zones out of the
// power button's corner in Run mode, though the canvas is centred; a larger
// canvas is centred in the whole view as before.
TEST_F(RunModeTest, AScreenFittedToTheDisplayLeavesThePowerButtonFree)
{
    MainWindow& w = *w_;
    const QSize display = w.screen()->geometry().size();
    const Dict model{{QStringLiteral("name"), QStringLiteral("This display")},
                     {QStringLiteral("width"), display.width()},
                     {QStringLiteral("height"), display.height()}};
    const Dict grid = grid_settings_for_model(model, run_mode_chrome());
    w.feature_host().host_adopt_grid(ZoneGrid{int(grid.get(u"zone_cols").as_int()), int(grid.get(u"zone_rows").as_int()),
                               DEFAULT_ZONE_W, DEFAULT_ZONE_H, false, 1.0, QString()});
    const auto canvas_rect = [&w] { return QRect(w._canvas->mapTo(&w, QPoint(0, 0)), w._canvas->size()); };

    w._act_edit->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.size() == display; }, 5000));
    QApplication::processEvents();
    EXPECT_TRUE(w.rect().contains(canvas_rect())) << w._canvas->width() << "x" << w._canvas->height();
    EXPECT_FALSE(canvas_rect().intersects(w._shutdown_menu_btn->geometry()));
    EXPECT_EQ(w._scroll->kept_free(), POWER_CORNER_HEIGHT);

    // Taller than the room above the strip: centred in the whole view.
    w._act_edit->setChecked(false);
    w.feature_host().host_adopt_grid(ZoneGrid{int(grid.get(u"zone_cols").as_int()), int(grid.get(u"zone_rows").as_int()) + 2,
                               DEFAULT_ZONE_W, DEFAULT_ZONE_H, false, 1.0, QString()});
    w._act_edit->setChecked(true);
    QApplication::processEvents();
    EXPECT_EQ(w._scroll->kept_free(), 0);
    w._act_edit->setChecked(false);
    EXPECT_EQ(w._scroll->kept_free(), 0);
}

TEST_F(RunModeTest, LogicThatFailsToLoadIsReportedAndRunModeStillStarts)
{
    w_->_doc().set(u"logic_routines",
                   Value(List{Value(Dict{{"name", Value("Main")}, {"source", Value("x := ;")},
                                         {"is_main", Value(true)}, {"enabled", Value(true)}})}));
    w_->_act_edit->setChecked(true);
    EXPECT_TRUE(in_run());
    ASSERT_EQ(prompt_titles(), QStringList{QStringLiteral("Logic Editor")});
    EXPECT_FALSE(prompter_.calls().back().text.isEmpty());
}

TEST_F(RunModeTest, FullScreenOffInRunModeKeepsTheDocksHidden)
{
    MainWindow& w = *w_;
    w._act_edit->setChecked(true);
    w._act_fullscreen->setChecked(false);  // the engineer's F11
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_FALSE(w.menuBar()->isHidden());
    EXPECT_TRUE(w._left_dock->isHidden());
    EXPECT_TRUE(w._right_dock->isHidden());
    // Leaving Run mode then shows the docks without touching full screen.
    w._act_edit->setChecked(false);
    EXPECT_FALSE(w._left_dock->isHidden());
    EXPECT_FALSE(w.isFullScreen());
}

// The login gate of the designer, case by case.
TEST_F(RunModeTest, TheDesignersLoginGate)
{
    struct Case {
        const char* what;
        List first_screen_groups;
        std::vector<Prompter::Answer> answers;
        bool runs;
        int screen;  // shown after the entry
        QStringList prompts;
    };
    const std::vector<Case> cases = {
        {"a cancelled login stays in Edit mode, silently", {}, {Prompter::Cancel{}}, false, 0,
         {QStringLiteral("Log In")}},
        {"an operator allowed on the screen stays on it", List{Value("Operators")}, {log_in_as("ann")}, true, 0,
         {QStringLiteral("Log In")}},
        {"an operator not allowed here starts on the first allowed screen", List{Value("Admins")},
         {log_in_as("ann")}, true, 1, {QStringLiteral("Log In")}},
        {"an operator allowed on no screen is refused", List{Value("Admins")}, {log_in_as("bo")}, false, 0,
         {QStringLiteral("Log In"), QStringLiteral("Access Denied")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        secure(c.first_screen_groups);
        for (const Prompter::Answer& a : c.answers)
            prompter_.answer(a);
        w_->_act_edit->setChecked(true);
        EXPECT_EQ(in_run(), c.runs);
        EXPECT_EQ(w_->_act_edit->isChecked(), c.runs);
        EXPECT_EQ(w_->session().run_mode(), c.runs);
        EXPECT_EQ(w_->_screens_ctl->current_screen, c.screen);
        EXPECT_EQ(prompt_titles(), c.prompts);
        EXPECT_TRUE(w_->isVisible());
        // The screen the designer left is stored once, with no false alarm.
        EXPECT_FALSE(w_->statusBar()->currentMessage().contains(QStringLiteral("skipped a screen save")));
        if (c.runs) {
            EXPECT_EQ(w_->_btn_user->text(), QStringLiteral("\U0001F464 ann (Operators)"));
            EXPECT_TRUE(w_->_btn_user->isVisible());
            EXPECT_EQ(w_->session().operator_session().user(), QStringLiteral("ann"));
            EXPECT_EQ(w_->session().operator_session().group(), QStringLiteral("Operators"));
            // Leaving clears the operator again.
            w_->_act_edit->setChecked(false);
            EXPECT_FALSE(w_->session().operator_session().logged_in());
        } else {
            // A refused entry ran no tear-down and armed no scan.
            EXPECT_FALSE(w_->session().logic_timer()->isActive());
            EXPECT_FALSE(w_->session().operator_session().logged_in());
            EXPECT_TRUE(w_->_canvas->edit_mode());
        }
    }
}

// The login moves the operator to another screen: what the designer had
// just placed on the screen it was editing is kept in that screen.
TEST_F(RunModeTest, TheDesignersEditsStayWithTheirScreenWhenTheLoginMovesOn)
{
    secure(List{Value("Admins")});
    add_widget(*w_);
    prompter_.answer(log_in_as("ann"));
    w_->_act_edit->setChecked(true);
    ASSERT_TRUE(in_run());
    ASSERT_EQ(w_->_screens_ctl->current_screen, 1);
    const List screens = w_->_doc().screens();
    const auto widgets_of = [&](int i) {
        return screens[i].as_dict().get(u"canvas").as_dict().get(u"widgets").as_list().size();
    };
    EXPECT_EQ(widgets_of(0), 1);
    EXPECT_TRUE(log_lines().filter(QStringLiteral("[SAFETY]")).isEmpty());
    // Back in Edit mode the screen on display when Run mode ended is shown.
    w_->_act_edit->setChecked(false);
    EXPECT_EQ(w_->_screens_ctl->current_screen, 1);
    EXPECT_EQ(widgets_of(0), 1);
}

// The master's navigation row carries access rights: in Run mode a login
// hides the buttons of other groups. Back in Edit mode (after a stay in Run
// mode, or after a login that was refused) every widget of both layers
// shows as it did before, whoever logged in.
TEST_F(RunModeTest, LeavingRunModeGivesBackWhatEditModeShowed)
{
    const auto nav = [](const char* label, int x, const List& groups, const char* mode) {
        return Value(Dict{{"type", Value("PushButton")}, {"x", Value(x)}, {"y", Value(10)}, {"w", Value(90)},
                          {"h", Value(30)}, {"label", Value(label)}, {"button_mode", Value("screen")},
                          {"allowed_groups", Value(groups)}, {"auth_mode", Value(mode)}});
    };
    const List row{nav("MAIN", 10, List{Value("Operators")}, "Disabled"),
                   nav("SETUP", 110, List{Value("Admins")}, "Disabled"),
                   nav("MAN", 210, List{Value("Admins")}, "Hidden"),
                   nav("TRENDS", 310, List{Value("Admins")}, "Read-only"),
                   nav("ALARMS", 410, List(), "Hidden")};
    // Each widget of either layer by its label, and whether it shows.
    const auto shown = [this] {
        QStringList out;
        for (const auto* layer : {&w_->_canvas->master_widgets(), &w_->_canvas->widgets()})
            for (const widgets::HMIWidget* w : *layer)
                out.append(str(Value(w->to_dict()), u"label") + (w->isHidden() ? QStringLiteral(" hidden")
                                                                                : QStringLiteral(" shown")));
        return out;
    };
    for (const char* user : {"ann", "bo"}) {
        SCOPED_TRACE(user);
        TearDown();
        SetUp();
        secure(List{Value("Operators")});
        ProjectDocument& doc = w_->_doc();
        doc.set(u"masters", List{Value(Dict{{"master_id", Value(1)}, {"name", Value("Header_Tabs")},
                                            {"canvas", Value(Dict{{"widgets", Value(row.deep_copy())}})}})});
        List screens = doc.screens();
        Dict first = screens[0].as_dict();
        first.set(QStringLiteral("master_id"), Value(1));
        first.set(QStringLiteral("canvas"), Value(Dict{{"widgets", Value(List{nav("ON SCREEN", 10, List{Value("Admins")}, "Hidden")})}}));
        doc.set(u"screens", Value(screens));
        w_->_screens_ctl->load_screen(first.get(u"canvas").as_dict());
        const QString before = shown().join(u',');
        ASSERT_EQ(before.count(QStringLiteral(" shown")), 6) << before.toStdString();

        prompter_.answer(log_in_as(QString::fromLatin1(user)));
        w_->_act_edit->setChecked(true);
        if (in_run()) {
            // ann of Operators: the rows of other groups go, but for the read-only one.
            EXPECT_EQ(shown().filter(QStringLiteral(" hidden")).join(u',').toStdString(),
                      "SETUP hidden,MAN hidden,ON SCREEN hidden");
            w_->_act_edit->setChecked(false);
        }
        ASSERT_FALSE(in_run());
        EXPECT_EQ(shown().join(u',').toStdString(), before.toStdString());
        // So does the screen laid out again, in Edit mode.
        w_->_screens_ctl->switch_screen(1);
        w_->_screens_ctl->switch_screen(0);
        EXPECT_EQ(shown().join(u',').toStdString(), before.toStdString());
        EXPECT_FALSE(w_->session().operator_session().logged_in());
    }
}

// A master widget shown and hidden by a tag: in Run mode the tag's value
// hides it; back in Edit mode it shows as it did before Run mode, though the
// value the run left is still the tag's last known one.
TEST_F(RunModeTest, AMasterWidgetHiddenByItsTagInRunModeShowsAgainInEditMode)
{
    ProjectDocument& doc = w_->_doc();
    doc.set(u"tags", List{Value(Dict{{"name", Value("Show")}, {"data_type", Value("BOOL")}, {"internal", Value(true)}})});
    const Value banner(Dict{{"type", Value("PushButton")}, {"x", Value(10)}, {"y", Value(10)}, {"w", Value(90)},
                            {"h", Value(30)}, {"label", Value("BANNER")}, {"visibility_enabled", Value(true)},
                            {"visibility_tag", Value("Show")}});
    doc.set(u"masters", List{Value(Dict{{"master_id", Value(1)}, {"name", Value("Header")},
                                        {"canvas", Value(Dict{{"widgets", Value(List{banner})}})}})});
    List screens = doc.screens();
    Dict first = screens[0].as_dict();
    first.set(QStringLiteral("master_id"), Value(1));
    first.set(QStringLiteral("canvas"), Value(Dict{{"widgets", Value(List{banner.deep_copy()})}}));
    doc.set(u"screens", Value(screens));
    w_->_screens_ctl->load_screen(first.get(u"canvas").as_dict());
    const auto shown = [this] {
        QStringList out;
        for (const auto* layer : {&w_->_canvas->master_widgets(), &w_->_canvas->widgets()})
            for (const widgets::HMIWidget* w : *layer)
                out.append(w->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"));
        return out.join(u',').toStdString();
    };
    const std::string before = shown();
    ASSERT_EQ(before, "shown,shown");

    for (const bool value : {false, true}) {
        SCOPED_TRACE(value);
        w_->_act_edit->setChecked(true);
        ASSERT_TRUE(in_run());
        w_->session().write_tag(QStringLiteral("Show"), Value(value), WriteOrigin::Operator);
        EXPECT_TRUE(wait_until([&] { return shown() == (value ? "shown,shown" : "hidden,hidden"); }, hmi::test::HANG_GUARD))
            << shown();
        w_->_act_edit->setChecked(false);
        ASSERT_FALSE(in_run());
        EXPECT_EQ(shown(), before);
        w_->_screens_ctl->switch_screen(1);
        w_->_screens_ctl->switch_screen(0);
        EXPECT_EQ(shown(), before);
    }
    // A value the tag had in Edit mode is the one it has there again.
    w_->session().tag_cache().set(QStringLiteral("Show"), Value(false));
    w_->_screens_ctl->load_screen(first.get(u"canvas").as_dict());
    ASSERT_EQ(shown(), "hidden,shown");
    w_->_act_edit->setChecked(true);
    ASSERT_TRUE(in_run());
    w_->session().write_tag(QStringLiteral("Show"), Value(true), WriteOrigin::Operator);
    EXPECT_TRUE(wait_until([&] { return shown() == "shown,shown"; }, hmi::test::HANG_GUARD)) << shown();
    w_->_act_edit->setChecked(false);
    EXPECT_EQ(shown(), "hidden,shown");
}

// A user refused at "Access Denied" was never the panel's operator: the
// system tags no longer name them.
TEST_F(RunModeTest, AnOperatorDeniedEveryScreenIsNotLeftInTheSystemTags)
{
    secure(List{Value("Admins")});
    prompter_.answer(log_in_as("bo"));
    w_->_act_edit->setChecked(true);
    ASSERT_FALSE(in_run());
    EXPECT_NE(w_->session().tag_cache().value(QStringLiteral("System.CurrentUser")), Value(QStringLiteral("bo")));
}

// Leaving Run mode closes the run-time windows that are open and forgets
// them, so that reopening one makes a new window.
TEST_F(RunModeTest, LeavingRunModeClosesTheRunTimeWindows)
{
    MainWindow& w = *w_;
    w._act_edit->setChecked(true);
    ASSERT_TRUE(in_run());
    // Logic windows of kinds no feature builds yet, through the factory.
    const auto plain_window = [](const LogicWindowRequest& request) { return new LogicWindow(request.parent); };
    w._logic_window_factory.register_window(LogicWindowKind::IoDiagnosis, plain_window);
    w._logic_window_factory.register_window(LogicWindowKind::SequenceView, plain_window);
    w._logic_ctl->open_io_diagnosis();
    w._logic_ctl->open_sequence_view(Dict{{QStringLiteral("sequence_id"), Value(7)}});
    QPointer<QWidget> diagnosis = w._logic_ctl->io_diagnosis();
    QPointer<QWidget> view = w._logic_ctl->sequence_views().find(7);
    QPointer<QWidget> recipe = new QWidget(&w, Qt::Window);
    recipe->show();
    ASSERT_TRUE(diagnosis && view);
    w._project_windows.recipe_editors.insert(3, recipe);
    w._act_edit->setChecked(false);
    EXPECT_FALSE(diagnosis->isVisible());
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(recipe->isVisible());
    EXPECT_EQ(w._logic_ctl->io_diagnosis(), nullptr);
    EXPECT_TRUE(w._logic_ctl->sequence_views().empty());
    EXPECT_TRUE(w._project_windows.recipe_editors.isEmpty());
}

// A prompt whose own event loop lets the engineer leave Run mode mid-entry.
class LeavingPrompter : public Prompter {
public:
    std::function<void()> on_warning;

protected:
    Button do_warning(QWidget* parent, const QString& title, const QString& text, Buttons buttons,
                      Button default_button) override
    {
        if (on_warning)
            on_warning();
        return widgets::RecordingPrompter::do_warning(parent, title, text, buttons, default_button);
    }
};

// Run mode left while an entry's box is open (Escape during the "Logic
// Editor" warning): what the entry had done is undone, and what it had not
// yet done (the layout, the connections, the editor state) is not touched.
TEST_F(RunModeTest, AnEntryLeftPartWayIsUndoneAsFarAsItRan)
{
    LeavingPrompter prompter;
    MainWindowOptions options;
    options.prompter = &prompter;
    auto w = std::make_unique<MainWindow>(std::move(options));
    w->show();
    w->_doc().set(u"logic_routines",
                  Value(List{Value(Dict{{"name", Value("Main")}, {"source", Value("x := ;")},
                                        {"is_main", Value(true)}, {"enabled", Value(true)}})}));
    prompter.on_warning = [&] { w->_act_edit->setChecked(false); };
    w->_act_edit->setChecked(true);
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].title, QStringLiteral("Logic Editor"));
    ProjectSession& s = w->session();
    EXPECT_FALSE(w->_act_edit->isChecked());
    EXPECT_FALSE(s.run_mode());
    EXPECT_FALSE(s.logic_timer()->isActive());
    for (QTimer* t : {s.trend_timer(), s.xy_chart_timer()})
        EXPECT_FALSE(t->isActive());
    EXPECT_TRUE(w->_comms_overlay->isHidden());
    EXPECT_TRUE(w->_canvas->edit_mode());
    EXPECT_TRUE(w->_act_undo->isEnabled());
    EXPECT_FALSE(w->isFullScreen());
    EXPECT_FALSE(w->menuBar()->isHidden());
    EXPECT_EQ(w->_lbl_mode->text(), QStringLiteral("EDIT MODE"));
    EXPECT_EQ(w->_act_edit->text(), QStringLiteral("\u25B6  Run"));
    EXPECT_TRUE(s.main_driver() == nullptr);
    // The next entry runs in full.
    prompter.on_warning = nullptr;
    w->_act_edit->setChecked(true);
    EXPECT_EQ(w->_lbl_mode->text(), QStringLiteral("RUN MODE"));
    EXPECT_TRUE(s.logic_timer()->isActive());
    w->_act_edit->setChecked(false);
}

TEST_F(RunModeTest, SecurityWithoutAccountsAsksNoLoginAndIsOffForTheRun)
{
    secure(List{Value("Admins")});
    w_->_doc().set(u"security", Value(Dict{{"enabled", Value(true)}, {"users", Value(List())}}));
    w_->_act_edit->setChecked(true);
    EXPECT_TRUE(in_run());
    EXPECT_TRUE(prompt_titles().isEmpty());
    EXPECT_FALSE(w_->session().operator_session().security_enabled());
}

// The deployed runtime asks again until the operator logs in or leaves;
// leaving closes the window.
TEST_F(RunModeTest, TheRuntimesLoginLoopEndsInRunModeOrAClosedWindow)
{
    w_->_runtime_mode = true;
    secure(List{Value("Operators")});
    prompter_.answer(Prompter::Cancel{});
    prompter_.answer(click(QStringLiteral("Log In")));
    prompter_.answer(Prompter::Cancel{});
    prompter_.answer(click(QStringLiteral("Log In")));
    prompter_.answer(log_in_as("ann"));
    w_->_act_edit->setChecked(true);
    EXPECT_TRUE(in_run());
    EXPECT_EQ(prompt_titles(), (QStringList{"Log In", "Login Required", "Log In", "Login Required", "Log In"}));
    EXPECT_TRUE(w_->isVisible());

    // Leaving Run mode ends the runtime: the window closes.
    w_->_act_edit->setChecked(false);
    EXPECT_FALSE(w_->isVisible());

    TearDown();
    SetUp();
    w_->_runtime_mode = true;
    secure(List{Value("Operators")});
    prompter_.answer(Prompter::Cancel{});
    prompter_.answer(click(QStringLiteral("Exit Runtime")));
    w_->_act_edit->setChecked(true);
    EXPECT_FALSE(w_->_act_edit->isChecked());
    EXPECT_FALSE(w_->isVisible());
    EXPECT_FALSE(w_->session().run_mode());
}

// The pause after a refused login is the session's: the runtime's "Login
// Required" retry and Switch User open fresh dialogs that wait it out.
TEST_F(RunModeTest, FreshLoginDialogsWaitOutTheSessionsPause)
{
    w_->_runtime_mode = true;
    secure(List{Value("Operators")});
    const auto clock = std::make_shared<ManualClock>();
    w_->session().attach(std::make_unique<LoginThrottle>(500ms, 4000ms, clock));
    const auto refuse = [](QDialog* d) {
        auto* login = qobject_cast<widgets::LoginDialog*>(d);
        login->user_edit()->setText(QStringLiteral("ann"));
        login->password_edit()->setText(QStringLiteral("wrong"));
        login->_try_login();
        EXPECT_TRUE(login->waiting());
        return int(QDialog::Rejected);  // then Cancel
    };
    // A fresh dialog: the right password is not tried before the pause ends.
    const auto wait_then_log_in = [&](std::chrono::milliseconds pause) {
        return [&, pause](QDialog* d) {
            auto* login = qobject_cast<widgets::LoginDialog*>(d);
            EXPECT_TRUE(login->waiting());
            login->user_edit()->setText(QStringLiteral("ann"));
            login->password_edit()->setText(QStringLiteral("pw"));
            login->_try_login();
            EXPECT_EQ(login->result(), 0);
            clock->advance(pause);
            login->_try_login();
            return login->result();
        };
    };
    prompter_.answer(Prompter::DialogAction(refuse));
    prompter_.answer(click(QStringLiteral("Log In")));
    prompter_.answer(Prompter::DialogAction(wait_then_log_in(500ms)));
    w_->_act_edit->setChecked(true);
    ASSERT_TRUE(in_run());
    EXPECT_EQ(prompt_titles(), (QStringList{"Log In", "Login Required", "Log In"}));
    EXPECT_EQ(w_->session().operator_session().user(), QStringLiteral("ann"));

    prompter_.answer(Prompter::DialogAction(refuse));
    w_->_btn_user->click();
    prompter_.answer(Prompter::DialogAction(wait_then_log_in(500ms)));
    w_->_btn_user->click();
    EXPECT_EQ(prompt_titles(), (QStringList{"Log In", "Login Required", "Log In", "Log In", "Log In"}));
    EXPECT_EQ(w_->session().operator_session().user(), QStringLiteral("ann"));
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
    w_->_act_edit->setChecked(false);
}

// A stop signal during the login: the dialog goes, no new question is
// asked, and the window closes the normal way.
TEST_F(RunModeTest, AStopSignalDuringTheLoginClosesTheRuntime)
{
    w_->_runtime_mode = true;
    secure(List{Value("Operators")});
    prompter_.answer(Prompter::DialogAction([&](QDialog*) {
        stop_runtime_for_signal(*w_, SIGTERM);
        return int(QDialog::Rejected);
    }));
    w_->_act_edit->setChecked(true);
    EXPECT_TRUE(wait_until([&] { return !w_->isVisible(); }, hmi::test::HANG_GUARD));
    EXPECT_EQ(prompt_titles(), QStringList{QStringLiteral("Log In")});
    EXPECT_TRUE(log_lines().join('\n').contains(QStringLiteral("Signal 15 received: closing the runtime")));
}

// A real modal dialog open when the signal arrives is rejected, and the
// window then closes.
TEST_F(RunModeTest, AStopSignalRejectsAnOpenModalDialog)
{
    w_->_runtime_mode = true;
    w_->_act_edit->setChecked(true);
    ASSERT_TRUE(in_run());
    QDialog keypad(w_.get());
    QTimer::singleShot(0, w_.get(), [&] { stop_runtime_for_signal(*w_, SIGINT); });
    EXPECT_EQ(keypad.exec(), int(QDialog::Rejected));
    EXPECT_TRUE(wait_until([&] { return !w_->isVisible(); }, hmi::test::HANG_GUARD));
    // Closed the normal way: SHUTDOWN is no longer owed.
    EXPECT_FALSE(w_->session().soft_plc().shutdown_pending());
}

}  // namespace
}  // namespace hmi::test

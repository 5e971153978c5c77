// The window's diagnosis windows on a real project session: opening each
// once, the forced writes of IO diagnosis (an internal tag, a register of a
// loopback Modbus server, a refused value, the login while security is on),
// its watch list in the project, and the Logic Diagnosis window following
// the scans or, with the engine off, the bound tags' values.
#include "window_fixture.h"

#include "dialogs/touch/touch_answers.h"
#include "features/users/core/security.h"
#include "features/users/ui/login_dialog.h"
#include "features/users/ui/touch_line_edit.h"
#include "features/diagnosis/ui/io_diagnosis_dialog.h"
#include "features/diagnosis/ui/logic_diagnosis_dialog.h"
#include "features/diagnosis/ui/routine_live_view_dialog.h"
#include "project/project_document.h"
#include "runtime/tag_subscriptions.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

// Builds one entry of the project's tags list: the name plus the keys a test cares about. For
// example, tag("Memo", {{"internal", Value(true)}}) gives a dictionary with name Memo and internal
// true.
Value tag(const char* name, std::initializer_list<std::pair<const char*, Value>> more)
{
    Dict d{{"name", Value(name)}};
    for (const auto& [k, v] : more)
        d.set(QString::fromUtf8(k), v);
    return Value(d);
}

ProjectDocument project_with(const List& tags)
{
    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(tags));
    return project;
}

class DiagnosisWindowsTest : public WindowTest {
protected:
    // qobject_cast passes a null pointer through, so this and logic() return null while the window
    // is not open. Tests assert the result before using it, and check for null to see that a
    // window has closed.
    IODiagnosisDialog* io(MainWindow& w) { return qobject_cast<IODiagnosisDialog*>(w._logic_ctl->io_diagnosis()); }
    LogicDiagnosisDialog* logic(MainWindow& w)
    {
        return qobject_cast<LogicDiagnosisDialog*>(w._logic_ctl->logic_diagnosis());
    }
    static QString value_cell(const IODiagnosisDialog& d, const QString& name)
    {
        // Reads the text the table would display, not the tag cache, so a match shows that the
        // value has reached the window.
        const IoTagModel& m = d.tag_model();
        return m.index(m.row_of(name), IoTagModel::ValueColumn).data().toString();
    }
    static List memo_tags()
    {
        // The two tags take different write paths: Memo is internal, so a write ends in the cache
        // without a device, while Speed is not and needs a PLC to be sent.
        return List{tag("Memo", {{"data_type", Value("INT")}, {"internal", Value(true)}}),
                    tag("Speed", {{"data_type", Value("INT")}})};
    }
};

TEST_F(DiagnosisWindowsTest, IoDiagnosisOpensOnceForcesAnInternalTagAndShowsWhatWasRefused)
{
    std::unique_ptr<MainWindow> w = shown_window_on(project_with(memo_tags()));
    w->_act_view_io_diag->trigger();
    IODiagnosisDialog* d = io(*w);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(d->isModal());
    EXPECT_TRUE(d->shown_tags().contains(u"Memo"_s));

    // Again: the same window, with a tag added since.
    List tags = w->_doc().tags();
    // Nothing sets this list back into the document, so the append has to reach the project
    // through the list itself. tags_changed() then tells the session, and the open window must
    // list the new tag.
    tags.append(tag("Added", {{"data_type", Value("INT")}, {"internal", Value(true)}}));
    w->session().tags_changed();
    w->_btn_io_diag->click();
    EXPECT_EQ(io(*w), d);
    EXPECT_TRUE(d->shown_tags().contains(u"Added"_s));

    // Queued first, because force_value() asks for the value on the keypad and finishes the write
    // before it returns. The typed text 42 reaches the cache as the number 42.
    prompter_.answer(widgets::keypad_enters(u"42"_s));
    d->force_value(u"Memo"_s);
    EXPECT_EQ(w->session().tag_cache().value(u"Memo"_s), Value(42));
    EXPECT_EQ(value_cell(*d, u"Memo"_s), u"42"_s);  // through the write path's monitors
    EXPECT_EQ(d->status_label()->text(), u"Forced Memo = 42"_s);

    // Refused by the write path: its message, in red; the cache keeps 42.
    prompter_.answer(widgets::keypad_enters(u"99999"_s));
    // 99999 is above 32767, the largest value of a 16-bit INT, so the write is refused after the
    // keypad has accepted the digits.
    d->force_value(u"Memo"_s);
    EXPECT_EQ(w->session().tag_cache().value(u"Memo"_s), Value(42));
    EXPECT_TRUE(d->status_label()->text().contains(u"refused"_s)) << d->status_label()->text().toStdString();
    EXPECT_TRUE(d->status_label()->styleSheet().contains(u"#cc2222"_s));
    // Not sent (no PLC): never shown as done.
    prompter_.answer(widgets::keypad_enters(u"5"_s));
    d->force_value(u"Speed"_s);
    EXPECT_EQ(d->status_label()->text(), u"Write to 'Speed' not sent: no PLC is connected."_s);

    d->close();
    // The controller gives up its pointer as soon as the window closes, so a later open cannot
    // bring back the closed one.
    EXPECT_FALSE(w->_logic_ctl->io_diagnosis());
}

TEST_F(DiagnosisWindowsTest, AForceWhileSecurityIsOnAsksForALoginAndACancelWritesNothing)
{
    std::unique_ptr<MainWindow> w = shown_window_on(project_with(memo_tags()));
    // The project stores the hash and the salt, not the password; the login further down types the
    // password and has to match them.
    const auto [hash, salt] = hash_password(u"pw"_s);
    w->_doc().set(u"security",
                  Value(Dict{{"enabled", Value(true)},
                             {"users", Value(List{Value(Dict{{"username", Value("ann")},
                                                             {"password_hash", Value(hash)},
                                                             {"salt", Value(salt)},
                                                             {"group", Value("Operators")},
                                                             {"enabled", Value(true)}})})}}));
    // The document was edited after the window had loaded it, so the session's own security switch
    // is set separately.
    w->session().operator_session().set_security_enabled(true);
    w->_act_view_io_diag->trigger();
    IODiagnosisDialog* d = io(*w);
    ASSERT_TRUE(d);
    // Without this earlier success on display, the test could not tell that the cancelled login
    // replaces an old "Forced" message.
    d->show_write_result(u"Memo"_s, true, u"Forced Memo = 1"_s);  // an earlier force's outcome
    const std::size_t before = prompter_.calls().size();
    prompter_.answer(widgets::keypad_enters(u"7"_s));
    prompter_.answer(widgets::RecordingPrompter::Cancel{});  // the login dialog
    d->force_value(u"Memo"_s);
    // Two prompts in this order: the keypad for the value, then the login dialog. The value is
    // therefore already entered when the login is cancelled, and it must still not be written.
    ASSERT_EQ(prompter_.calls().size(), before + 2);
    EXPECT_EQ(prompter_.calls().back().kind, widgets::PromptKind::Dialog);
    // Memo has not been written before, so the cache must have no entry for it at all, not just an
    // old value.
    EXPECT_FALSE(w->session().tag_cache().contains(u"Memo"_s));
    EXPECT_TRUE(w->session().operator_session().user().isEmpty());
    EXPECT_EQ(d->status_label()->text(), u"Nothing was written to Memo: no one is logged in."_s);
    EXPECT_TRUE(d->status_label()->styleSheet().contains(u"#cc2222"_s));

    // A valid login: the session holds the user, the system tags show it,
    // and the value is written.
    prompter_.answer(widgets::keypad_enters(u"8"_s));
    // Drives the real login dialog in place of a user. Any other dialog is rejected, which leaves
    // the force without a login and makes the checks below fail.
    prompter_.answer(widgets::RecordingPrompter::DialogAction([](QDialog* dialog) {
        auto* login = qobject_cast<widgets::LoginDialog*>(dialog);
        if (!login)
            return int(QDialog::Rejected);
        login->user_edit()->setText(u"ann"_s);
        login->password_edit()->setText(u"pw"_s);
        // Clicking Ok runs the dialog's own check of the name and password, so result() then tells
        // whether the login was accepted.
        login->buttons()->button(QDialogButtonBox::Ok)->click();
        return login->result();
    }));
    d->force_value(u"Memo"_s);
    EXPECT_TRUE(prompter_.mismatches().isEmpty()) << prompter_.mismatches().join(u'\n').toStdString();
    EXPECT_EQ(w->session().operator_session().user(), u"ann"_s);
    EXPECT_EQ(w->session().tag_cache().value(u"System.CurrentUser"_s), Value(u"ann"_s));
    EXPECT_EQ(w->session().tag_cache().value(u"System.CurrentUserGroup"_s), Value(u"Operators"_s));
    EXPECT_EQ(w->session().tag_cache().value(u"Memo"_s), Value(8));

    // Someone logged in already: no login is asked for.
    const std::size_t logged_in = prompter_.calls().size();
    prompter_.answer(widgets::keypad_enters(u"9"_s));
    d->force_value(u"Memo"_s);
    // One more call, the keypad: with ann logged in, the login step is skipped.
    EXPECT_EQ(prompter_.calls().size(), logged_in + 1);
    EXPECT_EQ(w->session().tag_cache().value(u"Memo"_s), Value(9));
}

TEST_F(DiagnosisWindowsTest, TheWatchListIsStoredInTheProjectAndEachChangeMarksItUnsaved)
{
    ProjectDocument project = project_with(memo_tags());
    project.set(u"io_diagnosis_watch", Value(List{Value("Speed")}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    // Loading a project with a stored watch list must not count as a change; otherwise the checks
    // for the unsaved mark below would prove nothing.
    ASSERT_FALSE(w->_unsaved);
    w->_act_view_io_diag->trigger();
    IODiagnosisDialog* d = io(*w);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->watch_tags(), QStringList{u"Speed"_s});

    d->select_tag(u"Memo"_s);
    d->_on_add_to_watch();
    EXPECT_TRUE(w->_unsaved);
    EXPECT_TRUE(w->windowTitle().startsWith(u'*'));
    // Kept past the removal below, to show that the window stores a new list and does not edit
    // this one in place.
    const List stored = w->_doc().list(u"io_diagnosis_watch");
    EXPECT_EQ(Value(stored), Value(List{Value("Speed"), Value("Memo")}));

    // Cleared by hand, so that the removal has to set the mark again by itself.
    w->_unsaved = false;
    // Row 0 is Speed, the first entry stored, so Memo is what remains after the removal.
    d->watch_view()->setCurrentIndex(d->watch_model().index(0, 0));
    d->_on_remove_from_watch();
    EXPECT_TRUE(w->_unsaved);
    EXPECT_EQ(Value(w->_doc().list(u"io_diagnosis_watch")), Value(List{Value("Memo")}));
    // The list stored before is a copy: the window's later change left it.
    EXPECT_EQ(Value(stored), Value(List{Value("Speed"), Value("Memo")}));
}

TEST_F(DiagnosisWindowsTest, IoDiagnosisForcesARegisterOfALoopbackModbusServerAndShowsItsValues)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    // HR:40001 is the first holding register, which the server counts from 0, so this is the
    // register behind F.Level.
    server.set(MbTable::Holding, 0, 1234);
    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(List{tag("F.Level", {{"device_id", Value("dev_1")},
                                                    {"plc_address", Value("HR:40001")},
                                                    {"data_type", Value("INT")}})}));
    // The port is read from the running server, so start() has to come before the project is
    // built.
    project.set(u"device_io_modules", Value(List{loopback_modbus_device("Filler", server.port())}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    // Checking _act_edit enters Run mode, which connects the device; unchecking it leaves Run
    // mode.
    w->_act_edit->setChecked(true);
    ProjectSession& s = w->session();
    // Waits for the first polled value before the window opens, so the window must show 1234 at
    // once, from the cache, without a wait of its own.
    ASSERT_TRUE(wait_until([&] { return s.tag_cache().value(u"F.Level"_s) == Value(1234); }, hmi::test::HANG_GUARD));

    w->_btn_io_diag->click();
    IODiagnosisDialog* d = io(*w);
    ASSERT_TRUE(d);
    EXPECT_EQ(value_cell(*d, u"F.Level"_s), u"1234"_s);
    // This tag is not in the project's list; it comes with the Modbus device named Filler.
    EXPECT_TRUE(d->shown_tags().contains(u"Filler.Connected"_s));
    // Changed on the server's side, so 1300 can reach the open window through polling alone.
    server.set(MbTable::Holding, 0, 1300);
    ASSERT_TRUE(wait_until([&] { return value_cell(*d, u"F.Level"_s) == u"1300"_s; }, hmi::test::HANG_GUARD));

    prompter_.answer(widgets::keypad_enters(u"55"_s));
    d->force_value(u"F.Level"_s);
    // Asks the server and not the cache: the write goes over the network, and a cached 55 would
    // not prove that it arrived.
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 0) == 55; }, hmi::test::HANG_GUARD));
    EXPECT_EQ(d->status_label()->text(), u"Forced F.Level = 55"_s);

    // Leaving Run mode closes it.
    w->_act_edit->setChecked(false);
    EXPECT_FALSE(w->_logic_ctl->io_diagnosis());
}

TEST_F(DiagnosisWindowsTest, WhileIoDiagnosisIsOpenEveryProjectTagIsPolled)
{
    std::unique_ptr<MainWindow> w = shown_window_on(project_with(
        List{tag("Level", {{"data_type", Value("REAL")}, {"plc_address", Value("sim:sine:0:100:5")}})}));
    // No driver: opening changes no subscription.
    w->_act_view_io_diag->trigger();
    ASSERT_TRUE(io(*w));
    EXPECT_TRUE(w->session().connections().subscriptions().subscribed().isEmpty());
    // Closed here so that the next open is a new one, made while a driver is connected.
    io(*w)->close();

    // Run mode connects the simulated PLC; no screen shows Level.
    w->_act_edit->setChecked(true);
    ProjectSession& s = w->session();
    // A driver alone is not enough: connecting must be over and polling released, so that the
    // missing subscription is checked on a running connection and not on one still starting up.
    ASSERT_TRUE(wait_until([&] { return s.main_driver() && !s.main_connecting() && !s.main_polling_held(); }, hmi::test::HANG_GUARD));
    // A reference, so the check after the window opens sees the current subscriptions and not the
    // earlier state.
    const TagSubscriptions& subscriptions = w->session().connections().subscriptions();
    EXPECT_FALSE(subscriptions.subscribed().contains(u"Level"_s));
    w->_btn_io_diag->click();
    ASSERT_TRUE(io(*w));
    EXPECT_TRUE(subscriptions.subscribed().contains(u"Level"_s));
    // The simulated value changes with time, so the test waits for any text and not for a certain
    // number.
    ASSERT_TRUE(wait_until([&] { return !value_cell(*io(*w), u"Level"_s).isEmpty(); }, hmi::test::HANG_GUARD));
    w->_act_edit->setChecked(false);
}

// Builds one entry of logic_routines. Each binding maps a variable's path in the routine to the
// name of a tag, as in {"m", "Memo"}; without bindings the dictionary stays empty.
Value routine_record(std::int64_t id, const char* name, const char* source, bool is_main,
                     std::initializer_list<std::pair<const char*, const char*>> bindings = {})
{
    Dict b;
    for (const auto& [path, t] : bindings)
        b.set(QString::fromUtf8(path), Value(t));
    return Value(Dict{{"routine_id", Value(id)},   {"name", Value(name)},       {"source", Value(source)},
                      {"is_main", Value(is_main)}, {"enabled", Value(true)},    {"var_bindings", Value(b)}});
}

TEST_F(DiagnosisWindowsTest, LogicDiagnosisFollowsTheScansAndOpensTheRoutinesLiveView)
{
    ProjectDocument project = project_with(memo_tags());
    // count goes up by one per scan, so its value tells how many scans have run. m is bound to
    // Memo, so the 9 assigned to it must turn up in the tag cache.
    project.set(u"logic_routines",
                Value(List{routine_record(1, "Main", "VAR count : INT; END_VAR\nVAR_IN_OUT m : INT; END_VAR\n"
                                                     "count := count + 1;\nm := 9;\n",
                                          true, {{"m", "Memo"}})}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_view_logic_diag->trigger();
    LogicDiagnosisDialog* d = logic(*w);
    ASSERT_TRUE(d);
    // Edit mode: nothing compiled, nothing scanned.
    EXPECT_EQ(d->table()->rowCount(), 0);
    EXPECT_EQ(d->status_label()->text(), u"Last scan: 0.0 ms  \u2014  no errors"_s);
    w->_act_view_logic_diag->trigger();
    EXPECT_EQ(logic(*w), d);

    // Entering Run mode keeps it open, and every scan refreshes it.
    w->_act_edit->setChecked(true);
    ASSERT_EQ(logic(*w), d);
    // Finds the row by variable name, since the row order is not assumed. Until the row exists it
    // returns an empty string, whose toInt() is 0, so the wait below simply goes on.
    const auto count_cell = [&]() -> QString {
        for (int r = 0; r < d->table()->rowCount(); ++r)
            if (d->table()->item(r, 0) && d->table()->item(r, 0)->text() == u"count")
                return d->table()->item(r, 1)->text();
        return {};
    };
    // Reaching 3 takes several scans, so a window that was filled just once would fail here.
    ASSERT_TRUE(wait_until([&] { return count_cell().toInt() >= 3; }, hmi::test::HANG_GUARD));
    // The scan time differs from run to run, so the text is compared at its start and its end,
    // around the number.
    EXPECT_TRUE(d->status_label()->text().startsWith(u"Last scan: "_s));
    EXPECT_TRUE(d->status_label()->text().endsWith(u"  \u2014  no errors"_s));
    EXPECT_EQ(w->session().tag_cache().value(u"Memo"_s), Value(9));

    // View Routine…: one live view per routine, showing the bound tag. (The
    // project's system routines are listed too.)
    ASSERT_TRUE(d->routine_combo());
    // Selected by name because the position of Main among the listed routines is not fixed.
    d->routine_combo()->setCurrentIndex(d->routine_combo()->findText(u"Main"_s));
    d->view_routine_button()->click();
    // The views are keyed by routine id, here the 1 given to routine_record(). The second click on
    // the button must find this entry and add no other.
    QWidget* view = w->_logic_ctl->routine_views().find(1);
    ASSERT_TRUE(view);
    d->view_routine_button()->click();
    EXPECT_EQ(w->_logic_ctl->routine_views().size(), 1);
    auto* live = qobject_cast<RoutineLiveViewDialog*>(view);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->table()->item(0, 2)->text(), u"9"_s);

    w->_act_edit->setChecked(false);
    EXPECT_FALSE(w->_logic_ctl->logic_diagnosis());
    EXPECT_TRUE(w->_logic_ctl->routine_views().empty());
}

TEST_F(DiagnosisWindowsTest, WithTheEngineOffLogicDiagnosisShowsTheBoundTagsValues)
{
    ProjectDocument project = project_with(memo_tags());
    // With the engine off no scan runs the routine, so Memo changes here through write_tag() alone
    // and the scan time stays at 0.0 ms.
    project.set(u"logic_engine_enabled", Value(false));
    project.set(u"logic_routines",
                Value(List{routine_record(1, "Main", "VAR_IN_OUT m : INT; END_VAR\n", true, {{"Valves[1].Open", "Memo"}})}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_edit->setChecked(true);
    w->session().write_tag(u"Memo"_s, Value(4), WriteOrigin::Operator);
    w->_act_view_logic_diag->trigger();
    LogicDiagnosisDialog* d = logic(*w);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status_label()->text(), u"Last scan: 0.0 ms  \u2014  no errors"_s);
    // The source declares m, yet the row is named Valves[1].Open: the table is filled from the
    // routine's bindings, not from compiled variables. One binding gives one row, and its value is
    // that of Memo.
    ASSERT_EQ(d->table()->rowCount(), 1);
    EXPECT_EQ(d->table()->item(0, 0)->text(), u"Valves[1].Open"_s);
    EXPECT_EQ(d->table()->item(0, 1)->text(), u"4"_s);
    // The scan timer still refreshes it from the cache.
    w->session().write_tag(u"Memo"_s, Value(6), WriteOrigin::Operator);
    // The window was open before the second write, so the 6 has to arrive by a refresh; the test
    // waits because that comes with a later timer tick.
    ASSERT_TRUE(wait_until([&] { return d->table()->item(0, 1)->text() == u"6"_s; }, hmi::test::HANG_GUARD));
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test

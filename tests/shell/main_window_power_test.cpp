/*
 * Drives the window's power controller through its two entry points, a write to the shutdown tag
 * and the operator's menu, and checks the session's halt flag, the logic timer, the prompts and
 * the log afterwards. In the window tests a command only lands in power_.commands;
 * power_.start_error makes a start fail, and power_.failed holds the callbacks that report a later
 * failure. Answers are queued on prompter_ before the call that asks for them. The last test needs
 * no window and runs real, harmless processes through start_power_command.
 */
#include "window_fixture.h"

#include "shell/power_command.h"
#include "shell/shutdown_menu_button.h"

#include <QAction>
#include <QTimer>

namespace hmi::test {
namespace {

using widgets::PromptKind;
using widgets::RecordingPrompter;

class PowerTest : public WindowTest {
protected:
    // A window in Run mode with its scan running, as Run mode leaves it.
    std::unique_ptr<MainWindow> running_window(bool runtime)
    {
        auto w = make_window();
        // True stands for the runtime edition, where the shutdown tag may run a command; false for
        // the designer, where the same write is ignored.
        w->_runtime_mode = runtime;
        w->_act_edit->setChecked(true);
        // The timer is certain to run from here on, so a later isActive() of false shows that the
        // action under test stopped it.
        w->session().logic_timer()->start(50);
        return w;
    }
    // Lets the zero-delay timers of the window run.
    static void turn_event_loop() { QCoreApplication::processEvents(); }
};

TEST_F(PowerTest, ShutdownTagSwitchesOffOnlyForOnValues)
{
    const QStringList& power_off = platform_power_command(POWER_OFF_COMMAND_LINUX, POWER_OFF_COMMAND_WINDOWS);
    const Value on[] = {Value(QStringLiteral("1")), Value(QStringLiteral("TRUE")), Value(QStringLiteral("On")),
                        Value(1), Value(2), Value(-1), Value(true)};
    // Text is neither trimmed nor read loosely: " 1" with its leading space and "yes" both count
    // as off, as does empty text.
    const Value off[] = {Value(QStringLiteral("0")), Value(QStringLiteral("yes")), Value(QStringLiteral(" 1")),
                         Value(QString()), Value(0), Value(false)};
    for (const Value& v : on) {
        SCOPED_TRACE(v.to_text().toStdString());
        // Cleared on each pass, so the single entry expected below belongs to this value; the last
        // pass leaves its entry behind.
        power_.commands.clear();
        // Each value needs a fresh window, because the tag fires only once per Run mode.
        auto w = running_window(true);
        w->_power_ctl->handle_shutdown_tag_write(v);
        // The scan stops at once; the command starts on the next turn of the loop.
        EXPECT_TRUE(w->session().power_action_halted());
        EXPECT_FALSE(w->session().logic_timer()->isActive());
        EXPECT_TRUE(power_.commands.empty());
        turn_event_loop();
        ASSERT_EQ(power_.commands.size(), 1u);
        EXPECT_EQ(power_.commands[0], power_off);
    }
    for (const Value& v : off) {
        SCOPED_TRACE(v.to_text().toStdString());
        auto w = running_window(true);
        w->_power_ctl->handle_shutdown_tag_write(v);
        // Gives a command that was wrongly scheduled the chance to run and be noticed.
        turn_event_loop();
        EXPECT_FALSE(w->session().shutdown_tag_fired());
        EXPECT_TRUE(w->session().logic_timer()->isActive());
    }
    // This is still the command of the last on value, Value(true); the off values added none.
    EXPECT_EQ(power_.commands.size(), 1u);
    // The tag path asks for no confirmation, unlike the menu.
    EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(PowerTest, ShutdownTagFiresOncePerRunModeAndNeverInTheDesigner)
{
    // The designer's Run mode leaves the computer running.
    auto designer = running_window(false);
    designer->_power_ctl->handle_shutdown_tag_write(Value(true));
    turn_event_loop();
    EXPECT_TRUE(power_.commands.empty());
    EXPECT_TRUE(designer->session().logic_timer()->isActive());

    // A command that cannot start is logged; the latch stays set.
    power_.start_error = QStringLiteral("No such file or directory");
    auto w = running_window(true);
    w->_power_ctl->handle_shutdown_tag_write(Value(1));
    turn_event_loop();
    w->_power_ctl->handle_shutdown_tag_write(Value(1));
    turn_event_loop();
    // A failed start is recorded too, so one entry for two writes means that the second write made
    // no new attempt.
    EXPECT_EQ(power_.commands.size(), 1u);
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.filter(QStringLiteral("INFO     [tornelo.power] Running power command: ")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("CRITICAL [tornelo.power] _Shutdown_Device: could not run shutdown "
                                          "command: No such file or directory"))
                  .size(),
              1);
    // A failure reported after the start is logged the same way.
    power_.failed[0](QStringLiteral("sudo: a password is required"));
    // The log is read afresh, since the earlier copy predates this failure. The filter includes
    // the reason, which keeps the start error logged above out of the count.
    EXPECT_EQ(log_lines().filter(QStringLiteral("could not run shutdown command: sudo: a password is required")).size(),
              1);
    EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(PowerTest, PowerMenuEntriesOfBothEditions)
{
    auto designer = running_window(false);
    designer->_shutdown_menu_btn->show();
    prompter_.answer(RecordingPrompter::Cancel{});
    designer->_power_ctl->on_shutdown_menu();
    ASSERT_EQ(prompter_.calls().size(), 1u);
    EXPECT_EQ(prompter_.calls()[0].kind, PromptKind::Menu);
    // The designer offers no entry that acts on the device.
    EXPECT_EQ(prompter_.calls()[0].items, (QStringList{"Minimize", "Exit Run Mode"}));

    auto w = running_window(true);
    w->_power_ctl->on_shutdown_menu();  // dismissed
    // Calls add up across both windows, so index 1 is this menu and index 0 the designer's.
    EXPECT_EQ(prompter_.calls()[1].items, (QStringList{"Minimize", "Exit Runtime", "Reboot Device", "Shutdown Device"}));
    EXPECT_TRUE(w->session().logic_timer()->isActive());

    // "Exit Run Mode" leaves Run mode in the designer.
    prompter_.answer(QStringLiteral("Exit Run Mode"));
    // The designer window is still in Run mode here, as cancelling its first menu changed nothing.
    designer->_power_ctl->on_shutdown_menu();
    EXPECT_FALSE(designer->_act_edit->isChecked());
    // "Minimize" only minimises.
    w->show();
    prompter_.answer(QStringLiteral("Minimize"));
    w->_power_ctl->on_shutdown_menu();
    EXPECT_TRUE(w->isMinimized());
    EXPECT_TRUE(w->session().logic_timer()->isActive());
    EXPECT_TRUE(power_.commands.empty());
}

TEST_F(PowerTest, DeviceActionsAskFirstThenHaltAndRun)
{
    auto w = running_window(true);
    // Answering No changes nothing.
    prompter_.answer(QStringLiteral("Shutdown Device"));
    // Answers are used up in order: the first picks the menu entry, the second replies to the
    // question that entry raises.
    prompter_.answer(QMessageBox::No);
    w->_power_ctl->on_shutdown_menu();
    const widgets::PromptCall& question = prompter_.calls().back();
    EXPECT_EQ(question.kind, PromptKind::Question);
    EXPECT_EQ(question.title, QStringLiteral("Shutdown Device"));
    EXPECT_EQ(question.text, QStringLiteral("Shut down this device now?"));
    EXPECT_TRUE(w->session().logic_timer()->isActive());
    EXPECT_TRUE(power_.commands.empty());

    prompter_.answer(QStringLiteral("Reboot Device"));
    prompter_.answer(QMessageBox::Yes);
    w->_power_ctl->on_shutdown_menu();
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("Reboot this device now?"));
    // The event loop is not turned here: on the menu path the scan is halted and the command
    // started before on_shutdown_menu() returns, while a tag write defers the command.
    EXPECT_TRUE(w->session().power_action_halted());
    EXPECT_FALSE(w->session().logic_timer()->isActive());
    ASSERT_EQ(power_.commands.size(), 1u);
    EXPECT_EQ(power_.commands[0], platform_power_command(REBOOT_COMMAND_LINUX, REBOOT_COMMAND_WINDOWS));
    EXPECT_EQ(log_lines().filter(QStringLiteral("[tornelo.power] Running power command: ") +
                                 power_.commands[0].join(u' '))
                  .size(),
              1);

    // A command that fails, at once or right after its start, is reported.
    const QString tail = QStringLiteral("\n\nThe SHUTDOWN routine has already run and the Logic scan is stopped. "
                                        "Restart the Runtime to resume.");
    // Calling the stored callback plays the part of a command that started and then failed.
    power_.failed[0](QStringLiteral("sudo: a password is required"));
    EXPECT_EQ(prompter_.calls().back().kind, PromptKind::Critical);
    EXPECT_EQ(prompter_.calls().back().title, QStringLiteral("Reboot Device"));
    EXPECT_EQ(prompter_.calls().back().text, QStringLiteral("Could not run '") + power_.commands[0].join(u' ') +
                                                 QStringLiteral("':\nsudo: a password is required") + tail);
    // The session is already halted by the reboot, yet the menu still asks and tries again. This
    // time the start itself fails, and the message has the same ending.
    power_.start_error = QStringLiteral("Permission denied");
    prompter_.answer(QStringLiteral("Shutdown Device"));
    prompter_.answer(QMessageBox::Yes);
    w->_power_ctl->on_shutdown_menu();
    EXPECT_TRUE(prompter_.calls().back().text.endsWith(QStringLiteral("':\nPermission denied") + tail));
    EXPECT_TRUE(prompter_.mismatches().isEmpty());
}

TEST(PowerCommand, RealProcessesReportStartAndLaterFailures)
{
    // Never a power command: harmless programs in its place.
    std::optional<QString> failure;
    // The callback writes to a local variable by reference, so the test waits for each expected
    // report before it goes on.
    const auto record = [&failure](const QString& why) { failure = why; };
    // A returned value means that the program could not start; the callback then stays silent, so
    // a failure is reported by one way only.
    EXPECT_TRUE(start_power_command({QStringLiteral("/nonexistent/reboot")}, record).has_value());
    EXPECT_FALSE(failure.has_value());

    // No returned value means that the process started. Its printed text, not its exit code,
    // becomes the reported reason.
    ASSERT_FALSE(start_power_command({QStringLiteral("sh"), QStringLiteral("-c"),
                                      QStringLiteral("echo 'sudo: a password is required'; exit 1")},
                                     record)
                     .has_value());
    ASSERT_TRUE(wait_until([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, QStringLiteral("sudo: a password is required"));

    // Without the reset the next wait would end at once on the old text.
    failure.reset();
    ASSERT_FALSE(start_power_command({QStringLiteral("false")}, record).has_value());
    ASSERT_TRUE(wait_until([&] { return failure.has_value(); }));
    // This program prints nothing, so the reason falls back to the exit code.
    EXPECT_EQ(*failure, QStringLiteral("the command ended with exit code 1"));
}

}  // namespace
}  // namespace hmi::test

#include "features/users/ui/login_dialog.h"

#include "dialogs/prompter.h"
#include "dialogs/touch/paste_cleaning_line_edit.h"
#include "dialogs/touch/text_keyboard.h"
#include "dialogs/touch/touch_answers.h"
#include "core/clock.h"
#include "features/users/core/login_throttle.h"
#include "features/users/core/security.h"
#include "features/users/ui/touch_line_edit.h"
#include "support/test_support.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace hmi::widgets {
namespace {

using namespace std::chrono_literals;

// Two accounts, hashed once for the whole file.
const Dict& security()
{
    static const Dict record = [] {
        Dict s;
        s.set(QStringLiteral("enabled"), true);
        List users;
        for (const auto& [name, pw, group] : {std::tuple{"ann", "pw-ann", "Operators"}, {"bo", "pw-bo", "Admins"}}) {
            const auto [hash, salt] = hash_password(QString::fromUtf8(pw));
            Dict a;
            a.set(QStringLiteral("username"), QString::fromUtf8(name));
            a.set(QStringLiteral("password_hash"), hash);
            a.set(QStringLiteral("salt"), salt);
            a.set(QStringLiteral("group"), QString::fromUtf8(group));
            users.append(a);
        }
        s.set(QStringLiteral("users"), users);
        return s;
    }();
    return record;
}

void release_from(QWidget* w, QInputDevice::DeviceType type)
{
    // Lives for this one event (a static one would outlive the application).
    const QPointingDevice touch(QStringLiteral("test touchscreen"), 4242, QInputDevice::DeviceType::TouchScreen,
                                QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 1, 0);
    const QPointingDevice* device = type == QInputDevice::DeviceType::TouchScreen ? &touch
                                                                                   : QPointingDevice::primaryPointingDevice();
    const QPointF p(5, 5);
    QMouseEvent release(QEvent::MouseButtonRelease, p, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier, device);
    QApplication::sendEvent(w, &release);
}

TEST(LoginDialog, AttemptsThroughTheFields)
{
    RecordingPrompter p;
    LoginThrottle throttle(0ms, 0ms);
    LoginDialog d(security(), p, &throttle);
    EXPECT_EQ(d.windowTitle(), "Log In");
    EXPECT_TRUE(d.error_label()->isHidden());

    d.user_edit()->setText("ann");
    d.password_edit()->setText("wrong");
    d.buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d.result(), 0);  // still open
    EXPECT_FALSE(d.error_label()->isHidden());
    EXPECT_EQ(d.error_label()->text(), "Invalid username or password.");
    EXPECT_TRUE(d.password_edit()->text().isEmpty());
    EXPECT_EQ(d.user_edit()->text(), "ann");
    EXPECT_EQ(d.focusWidget(), d.password_edit());

    // Return in the password field of the shown dialog: one attempt, not
    // a second one through the default OK button.
    d.show();
    d.password_edit()->setText("wrong again");
    QTest::keyClick(d.password_edit(), Qt::Key_Return);
    EXPECT_EQ(throttle.failures(), 2);
    // Return in the name field presses OK: one attempt as well.
    QTest::keyClick(d.user_edit(), Qt::Key_Return);
    EXPECT_EQ(throttle.failures(), 3);

    d.user_edit()->setText("  bo ");
    d.password_edit()->setText("pw-bo");
    QTest::keyClick(d.password_edit(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.username, "bo");
    EXPECT_EQ(d.group, "Admins");
    EXPECT_EQ(throttle.failures(), 0);
    EXPECT_TRUE(p.calls().empty());  // no keyboard was opened

    LoginDialog cancelled(security(), p);
    cancelled.password_edit()->setText("nope");
    cancelled._try_login();
    cancelled.buttons()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.username.has_value());
    EXPECT_FALSE(cancelled.group.has_value());
}

TEST(LoginDialog, FailedAttemptsPauseWithoutBlocking)
{
    RecordingPrompter p;
    LoginThrottle throttle(30ms, 60ms);
    LoginDialog d(security(), p, &throttle);
    d.user_edit()->setText("ann");
    d._try_login();  // returns at once, pausing on a timer
    EXPECT_TRUE(d.waiting());
    EXPECT_FALSE(d.buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(d.password_edit()->isEnabled());
    d.password_edit()->setText("pw-ann");
    d._try_login();  // ignored while pausing
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(throttle.failures(), 1);
    ASSERT_TRUE(test::wait_until([&] { return !d.waiting(); }));
    EXPECT_TRUE(d.buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    d._try_login();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.username, "ann");
}

// The pause belongs to the session: five fresh dialogs in a row, each
// cancelled after a refused attempt, wait out one pause that grows with each
// refusal; a fresh dialog tries nothing, not even the right password, before
// the pause has run out.
TEST(LoginDialog, FreshDialogsWaitOutTheSessionsPause)
{
    RecordingPrompter p;
    const auto clock = std::make_shared<ManualClock>();
    LoginThrottle throttle(500ms, 4000ms, clock);
    const std::chrono::milliseconds pauses[] = {500ms, 1000ms, 2000ms, 4000ms, 4000ms};
    for (int i = 0; i < 5; ++i) {
        LoginDialog d(security(), p, &throttle);
        QPushButton* ok = d.buttons()->button(QDialogButtonBox::Ok);
        if (i > 0) {
            EXPECT_TRUE(d.waiting()) << i;
            EXPECT_FALSE(ok->isEnabled()) << i;
            EXPECT_FALSE(d.password_edit()->isEnabled()) << i;
            d.user_edit()->setText("ann");
            d.password_edit()->setText("pw-ann");
            clock->advance(pauses[i - 1] - 1ms);
            d._try_login();
            EXPECT_EQ(d.result(), 0) << i;
            EXPECT_FALSE(d.username.has_value()) << i;
            EXPECT_EQ(throttle.failures(), i);  // not an attempt
            clock->advance(1ms);
        }
        // The pause over: a wrong password, then Cancel.
        d.user_edit()->setText("ann");
        d.password_edit()->setText("wrong");
        d._try_login();
        EXPECT_EQ(throttle.failures(), i + 1);
        EXPECT_EQ(throttle.remaining(), pauses[i]) << i;
        EXPECT_TRUE(d.waiting());
        d.buttons()->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }

    // Cancel then Log In still waits; once the pause is over the right
    // password logs in and the next dialog does not wait.
    LoginDialog last(security(), p, &throttle);
    EXPECT_TRUE(last.waiting());
    clock->advance(4000ms);
    last.user_edit()->setText("ann");
    last.password_edit()->setText("pw-ann");
    last._try_login();
    EXPECT_EQ(last.result(), QDialog::Accepted);
    EXPECT_EQ(throttle.failures(), 0);
    LoginDialog after(security(), p, &throttle);
    EXPECT_FALSE(after.waiting());
    EXPECT_TRUE(after.buttons()->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST(LoginDialog, TapsAndKeyboardButtonsOpenTheOnScreenKeyboard)
{
    RecordingPrompter p;
    LoginDialog d(security(), p);
    // A mouse click types; a tap opens the keyboard.
    release_from(d.user_edit(), QInputDevice::DeviceType::Mouse);
    EXPECT_TRUE(p.calls().empty());

    // Tap on the name: the name keyboard, then (password empty) the password
    // keyboard, then the attempt.
    p.answer(RecordingPrompter::DialogAction([](QDialog* dialog) {
        auto* k = qobject_cast<TextKeyboardDialog*>(dialog);
        EXPECT_EQ(k->windowTitle(), "Username");
        EXPECT_NE(k->display()->echoMode(), QLineEdit::Password);
        k->display()->setText("  ann ");
        k->_commit();
        return k->result();
    }));
    p.answer(RecordingPrompter::DialogAction([](QDialog* dialog) {
        auto* k = qobject_cast<TextKeyboardDialog*>(dialog);
        EXPECT_EQ(k->windowTitle(), "Password");
        EXPECT_EQ(k->display()->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(k->display()->text().isEmpty());
        k->display()->setText("pw-wrong");
        k->_commit();
        return k->result();
    }));
    release_from(d.user_edit(), QInputDevice::DeviceType::TouchScreen);
    EXPECT_EQ(d.user_edit()->text(), "ann");
    EXPECT_FALSE(d.error_label()->isHidden());  // the attempt ran and failed
    ASSERT_EQ(p.calls().size(), 2u);

    // The password keyboard after a failure opens blank; confirming attempts.
    auto* kb_pass = d.findChildren<QToolButton*>().at(1);
    EXPECT_EQ(kb_pass->text(), "\u2328");
    EXPECT_EQ(kb_pass->focusPolicy(), Qt::NoFocus);
    p.answer(RecordingPrompter::DialogAction([](QDialog* dialog) {
        auto* k = qobject_cast<TextKeyboardDialog*>(dialog);
        EXPECT_TRUE(k->display()->text().isEmpty());
        k->display()->setText("pw-ann");
        k->_commit();
        return k->result();
    }));
    kb_pass->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.username, "ann");
    EXPECT_EQ(d.group, "Operators");

    // With a password already typed, confirming the name only moves the focus.
    LoginDialog d2(security(), p);
    d2.password_edit()->setText("x");
    p.answer(keyboard_enters("bo"));
    d2.findChildren<QToolButton*>().at(0)->click();
    EXPECT_EQ(d2.user_edit()->text(), "bo");
    EXPECT_EQ(d2.focusWidget(), d2.password_edit());
    EXPECT_TRUE(d2.error_label()->isHidden());
    // A cancelled keyboard changes nothing.
    p.answer(RecordingPrompter::Cancel{});
    d2._kb_pass();
    EXPECT_EQ(d2.password_edit()->text(), "x");
    EXPECT_TRUE(d2.error_label()->isHidden());
    EXPECT_TRUE(p.mismatches().isEmpty());
}

TEST(LoginDialog, AskLogin)
{
    RecordingPrompter p;
    p.answer(RecordingPrompter::DialogAction([](QDialog* dialog) {
        auto* d = qobject_cast<LoginDialog*>(dialog);
        d->user_edit()->setText("ann");
        d->password_edit()->setText("pw-ann");
        d->_try_login();
        return d->result();
    }));
    const std::optional<LoginResult> r = ask_login(p, security(), nullptr, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->username, "ann");
    EXPECT_EQ(r->group, "Operators");
    p.answer(RecordingPrompter::Cancel{});
    EXPECT_FALSE(ask_login(p, security(), nullptr, nullptr).has_value());
}

}  // namespace
}  // namespace hmi::widgets

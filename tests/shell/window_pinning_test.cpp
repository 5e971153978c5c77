/*
 * Drives a real main window and checks what the pinning code does to it, both by calling
 * pin_window_check directly and by letting _pin_window_to_screen schedule the checks. Results are
 * read from the window's state and geometry and from the fixture's log. Direct calls are asserted
 * at once; scheduled ones have to be waited for.
 */
#include "window_fixture.h"

#include "shell/window_pinning.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <QTest>

namespace hmi::test {
namespace {

class PinningTest : public WindowTest {
protected:
    std::unique_ptr<MainWindow> run_mode_window()
    {
        // _runtime_mode is set before setChecked, whose signals are not blocked here, so whatever
        // listens to the action already finds the flag true.
        auto w = make_window();
        w->_runtime_mode = true;
        w->_act_edit->setChecked(true);
        w->_canvas->set_edit_mode(false);
        w->show();
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which this
        // function cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    // Reads the log afresh on each call; lines from every window in the test are mixed together.
    QStringList repins() const { return log_lines().filter(QStringLiteral("[tornelo.runtime.geometry] Re-pinning")); }
};

TEST_F(PinningTest, ACheckPinsOnlyAVisibleRunModeWindowTheOperatorLeftUp)
{
    auto w = make_window();
    w->show();
    pin_window_check(w.get(), QStringLiteral("startup +100ms"));
    EXPECT_FALSE(w->isFullScreen());  // Edit mode

    // The Edit/Run action alone (its switch not run): the window has not
    // entered Run mode, its docks still show, and it stays as it is.
    {
        const QSignalBlocker quiet(w->_act_edit);
        w->_act_edit->setChecked(true);
    }
    pin_window_check(w.get(), QStringLiteral("startup +100ms"));
    EXPECT_FALSE(w->isFullScreen());

    w->_canvas->set_edit_mode(false);
    w->showMinimized();
    pin_window_check(w.get(), QStringLiteral("startup +100ms"));
    EXPECT_TRUE(w->isMinimized());  // minimised from the power menu: left so

    // Neither minimised nor full screen now, so full screen below can only come from the check.
    w->showNormal();
    pin_window_check(w.get(), QStringLiteral("startup +100ms"));
    EXPECT_TRUE(w->isFullScreen());
    EXPECT_EQ(w->geometry(), w->screen()->geometry());
}

TEST_F(PinningTest, AWrongGeometryIsLoggedAndCorrectedOnce)
{
    auto w = run_mode_window();
    w->showFullScreen();
    const QRect screen = w->screen()->geometry();
    // Only the bottom edge moves: a 1920x1080 screen gives a 1920x1088 window.
    w->setGeometry(screen.adjusted(0, 0, 0, 8));
    ASSERT_NE(w->geometry(), screen);
    pin_window_check(w.get(), QStringLiteral("startup +100ms"));
    EXPECT_EQ(w->geometry(), screen);
    pin_window_check(w.get(), QStringLiteral("startup +500ms"));
    const QStringList lines = repins();
    ASSERT_EQ(lines.size(), 1);
    // %3 and %4 each appear twice and one arg() fills both places, so x and y are passed once.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Re-pinning window to screen (startup +100ms): window %1x%2+%3+%4 -> "
                                                 "screen '%5' %6x%7+%3+%4")
                                      .arg(screen.width())
                                      .arg(screen.height() + 8)
                                      .arg(screen.x())
                                      .arg(screen.y())
                                      .arg(w->screen()->name())
                                      .arg(screen.width())
                                      .arg(screen.height())))
        << lines[0].toStdString();
}

TEST_F(PinningTest, StartupChecksAndScreenChangesRepin)
{
    // The first start-up check restores full screen.
    auto w = run_mode_window();
    _pin_window_to_screen(w.get(), qApp);
    ASSERT_TRUE(wait_until([&] { return w->isFullScreen(); }));

    // A screen change is checked on its own, after its delay.
    auto other = run_mode_window();
    _pin_window_to_screen(other.get(), qApp, {});
    other->showFullScreen();
    const QRect screen = other->screen()->geometry();
    // Waits for full screen to settle, so that a late resize cannot undo the wrong geometry set
    // next.
    ASSERT_TRUE(wait_until([&] { return other->geometry() == screen; }));
    other->setGeometry(screen.adjusted(0, 0, -10, 0));
    emit other->screen()->geometryChanged(screen);
    // Matches the reason text because the first window, still alive, writes to the same log.
    ASSERT_TRUE(wait_until([&] { return !repins().filter(QStringLiteral("(screen geometry changed)")).isEmpty(); }));
    EXPECT_EQ(other->geometry(), screen);
}

}  // namespace
}  // namespace hmi::test

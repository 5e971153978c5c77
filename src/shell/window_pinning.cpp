#include "shell/window_pinning.h"

#include "core/error_log.h"
#include "shell/main_window.h"
#include "widgets/base/canvas.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace hmi {

void pin_window_check(MainWindow* window, const QString& reason)
{
    // Only a window in Run mode is pinned: the Edit/Run action alone is not
    // enough, the canvas must have left Edit mode too (a window whose Run-mode
    // entry did not happen still shows its docks and must stay movable).
    if (!window->_act_edit->isChecked() || window->_canvas->edit_mode() || !window->isVisible())
        return;
    // The operator minimised it (the power menu's "Minimize"): it stays so.
    if (window->isMinimized())
        return;
    QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect target = screen->geometry();
    // Also restores a full-screen state that was lost.
    if (!window->isFullScreen())
        window->showFullScreen();
    const QRect now = window->geometry();
    if (now == target)
        return;
    get_logger(u"runtime.geometry")
        .info("Re-pinning window to screen (%s): window %dx%d+%d+%d -> screen '%s' %dx%d+%d+%d", reason,
              now.width(), now.height(), now.x(), now.y(), screen->name(), target.width(), target.height(),
              target.x(), target.y());
    window->setGeometry(target);
    // Setting the geometry of a window takes it out of full screen in Qt.
    if (!window->isFullScreen())
        window->showFullScreen();
}

void _pin_window_to_screen(MainWindow* window, QGuiApplication* app, std::span<const int> startup_delays_ms)
{
    for (const int delay : startup_delays_ms) {
        const QString reason = QStringLiteral("startup +%1ms").arg(delay);
        QTimer::singleShot(delay, window, [window, reason] { pin_window_check(window, reason); });
    }
    // Every change gets its own check; each is harmless when nothing is wrong.
    const auto on_screen_change = [window] {
        QTimer::singleShot(PIN_SCREEN_CHANGE_DELAY_MS, window,
                           [window] { pin_window_check(window, QStringLiteral("screen geometry changed")); });
    };
    // Screens already connected; a screen that goes away leaves the set, so
    // a later screen at the same address is connected again.
    auto hooked = std::make_shared<QSet<const QScreen*>>();
    const auto watch = [window, hooked, on_screen_change](QScreen* screen) {
        if (!screen || hooked->contains(screen))
            return;
        hooked->insert(screen);
        QObject::connect(screen, &QScreen::geometryChanged, window, on_screen_change);
        QObject::connect(screen, &QObject::destroyed, window, [hooked, screen] { hooked->remove(screen); });
    };
    for (QScreen* screen : app->screens())
        watch(screen);
    QObject::connect(app, &QGuiApplication::screenAdded, window, [watch, on_screen_change](QScreen* screen) {
        watch(screen);
        on_screen_change();
    });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, window, on_screen_change);
    if (QWindow* handle = window->windowHandle())
        QObject::connect(handle, &QWindow::screenChanged, window, on_screen_change);
}

}  // namespace hmi

// Keeps the runtime's full-screen window on exactly the rectangle of its
// screen.
//
// A single correction at start is not enough: a panel that starts the runtime
// at graphical login keeps settling its display for some seconds, and a
// geometry read too early is stale. The window is therefore checked at
// staggered times during the first 20 seconds and after every screen change.
// A check changes nothing when the geometry already matches.
#pragma once

#include <QString>

#include <array>
#include <span>

class QGuiApplication;

namespace hmi {

class MainWindow;

// Milliseconds after the set-up at which the window is checked.
inline constexpr std::array<int, 7> PIN_STARTUP_DELAYS_MS{100, 500, 1500, 3000, 6000, 10000, 20000};
// A screen change is checked this long after Qt reports it.
inline constexpr int PIN_SCREEN_CHANGE_DELAY_MS = 250;

// Schedules the start-up checks and connects the screen changes; returns at
// once. Every timer and connection dies with the window.
void _pin_window_to_screen(MainWindow* window, QGuiApplication* app,
                           std::span<const int> startup_delays_ms = PIN_STARTUP_DELAYS_MS);

// One check: in Run mode (the Edit/Run action checked and the canvas out of
// Edit mode), on a visible window that the operator has not
// minimised, restores full screen and, when the geometry differs from the
// screen's, logs the correction on "runtime.geometry" with `reason` and sets
// it.
void pin_window_check(MainWindow* window, const QString& reason);

}  // namespace hmi

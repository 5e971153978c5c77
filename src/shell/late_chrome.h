// The runtime's chrome made late: its window is full screen in Run mode,
// where the menu bar, the toolbar rows and the status bar are hidden, so the
// steps that fill them (a menu's entries, a row's buttons, the bar's fields)
// wait until the chrome is first shown. The widgets other code drives
// meanwhile wait on a window of their own that is never shown, where showing
// one shows nothing. The designer runs each step at once.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace hmi {

class LateChrome {
public:
    // Runs `step` now, or, when `late`, at the first place().
    void add(bool late, std::function<void()> step);
    // Runs the steps held back, in the order they were added, once.
    void place();
    // The hidden window for widgets not placed yet (made when first asked).
    QWidget* holder();
    // Puts `widget` on the hidden window until a step places it. Nothing
    // held is seen, so the styling Qt queues for every new widget is left
    // to its show (a widget the runtime never shows is never styled).
    void hold(QWidget* widget);

private:
    std::vector<std::function<void()>> steps_;
    std::unique_ptr<QWidget> holder_;
};

}  // namespace hmi

// ScreenBar: "Screen tab bar — switch between HMI screens." The thin strip
// above the canvas: one tab per screen, the "+" button, the checkable
// "⊟ Master" button and the exit button of popup design.
//
// The bar owns no project data and changes nothing by itself: every user
// action becomes a signal, the window performs the change and tells the bar
// what to show (refresh, set_current, set_edit_mode, set_master_active,
// set_dialog_active). Even the marked tab moves only through set_current, so
// a switch the window refuses leaves the old tab marked.
#pragma once

#include "core/value.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QPushButton;

namespace hmi {

namespace widgets {
class Prompter;
}

// A frameless horizontal scroller without scroll bars: its minimum width is
// small, so many tabs never widen the window, and the wheel scrolls them.
class TabStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class ScreenBar : public QWidget {
    Q_OBJECT

public:
    // The rename prompt and the context menu go through `prompter` (the
    // window's, set with set_prompter when not given here).
    explicit ScreenBar(QWidget* parent = nullptr, widgets::Prompter* prompter = nullptr);
    ~ScreenBar() override;

    void set_prompter(widgets::Prompter* prompter);

    // Rebuilds every tab from `screens` (kept as the same list object) and
    // marks `current_idx`.
    void refresh(const List& screens, int current_idx);
    // Marks a tab without rebuilding; emits nothing.
    void set_current(int idx);
    // Edit mode shows "+" and "⊟ Master"; Run mode hides them and leaves
    // only Export in the tabs' menu (an operator cannot change the screens).
    void set_edit_mode(bool edit);
    // Checks or unchecks "⊟ Master"; emits nothing.
    void set_master_active(bool active);
    // Shows the exit button for the popup dialog or report page named
    // `dialog_name` (no value: hides it); while shown no tab is marked.
    void set_dialog_active(const std::optional<QString>& dialog_name, const QString& kind = QStringLiteral("Dialog"));

    // For the window and tests.
    const QList<QPushButton*>& tab_buttons() const { return _tab_buttons; }
    QPushButton* master_button() const { return _master_btn; }
    QPushButton* add_button() const { return _add_btn; }
    QPushButton* dialog_button() const { return _dialog_btn; }
    TabStrip* tab_strip() const { return _tabs_scroll; }
    int current() const { return _current; }
    bool dialog_active() const { return _dialog_active; }
    bool edit_mode() const { return _edit_mode; }

    // The tab context menu and the rename prompt of tab `idx`.
    void _tab_context(int idx);
    void _rename(int idx);

signals:
    void screen_selected(int index);
    void screen_add_requested();
    void screen_delete_requested(int index);
    void screen_rename_requested(int index, const QString& new_name);
    void screen_export_requested(int index);
    void screen_import_requested();
    void master_requested();
    void dialog_exit_requested();

private:
    void _restyle_tabs();
    void _scroll_to_current();

    widgets::Prompter* _prompter = nullptr;
    List _screens;
    int _current = 0;
    QList<QPushButton*> _tab_buttons;
    bool _dialog_active = false;
    bool _edit_mode = true;
    QHBoxLayout* _layout = nullptr;
    QWidget* _tabs_host = nullptr;
    QHBoxLayout* _tabs_layout = nullptr;
    TabStrip* _tabs_scroll = nullptr;
    QPushButton* _master_btn = nullptr;
    QPushButton* _add_btn = nullptr;
    QPushButton* _dialog_btn = nullptr;
};

}  // namespace hmi

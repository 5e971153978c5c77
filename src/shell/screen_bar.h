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

#include <QFont>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace hmi {

// The bar's fixed height, above the canvas in both modes.
inline constexpr int SCREEN_BAR_HEIGHT = 34;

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

// The widget inside the TabStrip that the tabs sit on. It has no layout: the
// bar places the tabs itself and tells the row its size.
class TabRow : public QWidget {
    Q_OBJECT
public:
    explicit TabRow(QWidget* parent = nullptr) : QWidget(parent) {}
    QSize sizeHint() const override { return _size; }
    QSize minimumSizeHint() const override { return _size; }
    void set_content_size(QSize size);

signals:
    void restyled();

protected:
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;

private:
    friend class ScreenBar;
    QSize _size{0, 0};
    std::function<bool(bool)> _step_focus;
};

class ScreenBar : public QWidget {
    Q_OBJECT

public:
    // The rename prompt and the context menu go through `prompter` (the
    // window's, set with set_prompter when not given here).
    // `sheet` is the bar's own style sheet (empty: its default look).
    explicit ScreenBar(QWidget* parent = nullptr, widgets::Prompter* prompter = nullptr,
                       const QString& sheet = QString());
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

    // For the window and tests. Every tab's button; a tab never scrolled
    // into view gets its button here.
    const QList<QPushButton*>& tab_buttons() const;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _marked(int idx) const { return idx == _current && !_dialog_active; }
    void _restyle_tabs();
    void _scroll_to_current();
    // Tab sizes come from the two fonts and paddings the tab style gives a
    // plain and a marked tab, measured once on two hidden sample buttons.
    void _measure_styles();
    QSize _tab_size(int idx) const;
    // Places the measured tabs from their sizes and measures as many more as
    // the row needs now; the buttons that exist are moved.
    void _place_tabs();
    // Measures and places the tabs up to `idx` (those before it first).
    void _measure_to(int idx);
    void _measure_all() { _measure_to(int(_tab_texts.size()) - 1); }
    bool _all_measured() const { return _measured >= _tab_texts.size(); }
    int _measured_right() const;
    // Tells the row its size: the tabs' own once all are measured.
    void _update_row_size();
    void _move_buttons();
    QRect _tab_rect(int idx) const;
    // Makes the buttons of the tabs in view (and a margin around it).
    void _realize_visible();
    QPushButton* _realize(int idx);
    QPushButton* _show_tab(QPushButton* tab);
    bool _step_focus(bool next);

    widgets::Prompter* _prompter = nullptr;
    List _screens;
    int _current = 0;
    // One entry per tab; a button is made when its tab first comes into view
    // (or is asked for), so a project with many screens does not build,
    // style and lay out hundreds of buttons nobody sees.
    QStringList _tab_texts;
    // Measured for the first `_measured` tabs only: a tab is measured when
    // the row needs it (in view or before a tab that is, marked, or of a text
    // whose height may differ) and the rest at the first scroll. Until then
    // the row is as wide as a widget may be, so that no scroll stops short
    // of where the tabs' own width would let it go.
    std::vector<QSize> _tab_sizes;
    std::vector<int> _tab_x;
    int _measured = 0;
    // The last tab whose text is not plain printable ASCII (-1: none): its
    // height may differ from the plain tabs' one, so it is measured at once.
    int _last_odd_text = -1;
    // The height of a plain tab of printable ASCII text: every such tab's,
    // as they are all one line in the one font.
    int _plain_height = 0;
    mutable QList<QPushButton*> _tab_buttons;
    QFont _fonts[2];
    QSize _pads[2];
    bool _styles_measured = false;
    // The tab sized as marked (-1: none).
    int _sized_marked = -1;
    bool _focus_moving = false;
    bool _dialog_active = false;
    bool _edit_mode = true;
    QHBoxLayout* _layout = nullptr;
    TabRow* _tabs_host = nullptr;
    TabStrip* _tabs_scroll = nullptr;
    QPushButton* _master_btn = nullptr;
    QPushButton* _add_btn = nullptr;
    QPushButton* _dialog_btn = nullptr;
};

}  // namespace hmi

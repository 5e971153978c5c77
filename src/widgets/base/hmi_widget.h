// HMIWidget: the base of every screen widget.
//
// It holds what all widgets share (identity, group, geometry, the main tag and
// its range, caption, font, rotation, Run-mode visibility and authorization),
// writes and reads the common part of the widget record, and gives every type
// one behaviour: selection, eight resize handles and dragging in Edit mode,
// geometry kept at zoom 1, the context menu and help, keyboard entry with a
// focus ring and the visibility and authorization rule in Run mode.
//
// Widget types extend it only through the hooks below and by overriding the
// Qt mouse handlers (calling the base handler). A widget lives on the GUI
// thread; its canvas is its parent widget (see canvas_interface.h).
#pragma once

#include "core/value.h"

#include <QFont>
#include <QFrame>
#include <QLatin1StringView>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>
#include <QVarLengthArray>

#include <climits>
#include <memory>
#include <optional>

class QMenu;
class QPainter;

namespace hmi::widgets {

class CanvasInterface;
class Prompter;
class SelectionOverlay;

// Side of a resize handle, in pixels.
inline constexpr int HANDLE_SIZE = 12;
// A widget narrower or lower than this has no handles.
inline constexpr int MIN_HANDLE_SIZE = 24;
// A handle reacts this many pixels outside its square.
inline constexpr int HANDLE_HIT_MARGIN = 3;
// Font sizes made by scaling on a resize or a zoom stay within these.
inline constexpr int MIN_SCALED_FONT_SIZE = 1;
inline constexpr int MAX_SCALED_FONT_SIZE = 96;

// Style sheet of the widget context menu and the canvas's background menu.
inline constexpr char MENU_SS[] =
    "QMenu { background: #ffffff; border: 1px solid #c8d0e0; border-radius: 6px;"
    " padding: 4px 0px; color: #1e2d4a; font-size: 10pt; }"
    "QMenu::item { padding: 6px 28px 6px 16px; background: transparent; }"
    "QMenu::item:selected { background: #dce8f8; color: #2563ab; border-radius: 3px; }"
    "QMenu::item:disabled { color: #a0aabb; }"
    "QMenu::separator { height: 1px; background: #e2e8f0; margin: 3px 8px; }";

struct ShownCaptions;

// Draws a widget's caption (its label, a title) as painter.drawText does.
// Painted on a widget selected in Edit mode, where its letters lie is kept:
// the selection frame and handles leave those pixels to them, so a handle
// never hides a letter of it.
void draw_caption(QPainter& painter, const QRectF& rect, int flags, const QString& text);
// The same for a caption drawn elsewhere (into a cached picture) and shown
// by this painter: where it lies is kept, in the painter's font.
void mark_caption(QPainter& painter, const QRectF& rect, int flags, const QString& text);

class HMIWidget : public QFrame {
    Q_OBJECT

public:
    // One resize handle: its name ("tl", "tr", "bl", "br", "tc", "bc", "lc",
    // "rc"; the letters r, b, l, t name the edges it moves) and its square.
    struct Handle {
        QLatin1StringView name;
        QRect rect;
    };
    using Handles = QVarLengthArray<Handle, 8>;

    explicit HMIWidget(QWidget* parent = nullptr);
    ~HMIWidget() override;

    // The widget type name: the record's `type` and the registry key.
    virtual QString typeName() const;

    // ------------------------------------------------------------- record
    // A new record: the 22 common keys in their order, then the type's own.
    // Geometry and font size are the current pixel values (see layout_record
    // in widget_registry.h for the zoom-1 record the canvas saves).
    virtual Dict to_dict() const;
    // Applies a record. Types call the base first, then read their own keys.
    // Values of the wrong kind take the key's default; geometry is rounded
    // and kept within sane bounds, so a record from any source is safe.
    // Emits bindings_changed (the record may bind other tags).
    virtual void from_dict(const Dict& d);
    // For code that changes a tag field (tag_name, visibility_tag or a tag
    // key of its type) other than through from_dict: the canvas then
    // delivers by the new binding.
    void notify_bindings_changed() { emit bindings_changed(); }

    // Common state: the record keys of the same names (`label` is
    // widget_label). Numbers keep the kind they were read with.
    QString widget_id;
    QString group_id;
    QString tag_name;
    Value tag_min = 0.0;
    Value tag_max = 100.0;
    QString widget_label = QStringLiteral("Widget");
    bool visibility_enabled = true;
    QString visibility_tag;
    bool visibility_invert = false;
    Value rotation = 0.0;  // degrees clockwise
    List allowed_groups;
    QString auth_mode = QStringLiteral("Hidden");
    QString font_family = QStringLiteral("Tahoma");
    bool font_bold = false;
    bool font_italic = false;
    QString text_color = QStringLiteral("#1e2d4a");

    // Numeric view of tag_min, tag_max and rotation.
    double tag_min_value() const { return number_or(tag_min, 0.0); }
    double tag_max_value() const { return number_or(tag_max, 100.0); }
    double rotation_degrees() const { return number_or(rotation, 0.0); }

    // ---------------------------------------------------------- properties
    bool selected() const { return _selected; }
    // A type that keeps a selection of its own inside the widget drops it
    // here when deselected, then runs the base.
    virtual void set_selected(bool on);
    // The shown point size (zoom included). Writing it on a canvas at rest
    // also sets the logical (zoom-1) font size.
    int font_size() const { return _font_size; }
    void set_font_size(int size);
    bool edit_mode() const { return _edit_mode; }
    // Cursor, visibility, keyboard focus and a repaint, on every write. A
    // type that overrides it runs this first, then its own steps.
    virtual void set_edit_mode(bool on);
    // Written by the canvas: true while the widget is the only selected one
    // or unselected, false inside a multi-selection.
    bool show_handles() const { return _show_handles; }
    void set_show_handles(bool on);

    // ----------------------------------------------- geometry at zoom 1
    // Kept current on every move, resize and font write on a canvas at rest;
    // set by the canvas after a load and read when it saves. Numbers keep the
    // kind they were given (an integer read from a record stays an integer).
    const Value& logical_x() const { return _logical_x; }
    const Value& logical_y() const { return _logical_y; }
    const Value& logical_w() const { return _logical_w; }
    const Value& logical_h() const { return _logical_h; }
    const Value& logical_font_size() const { return _logical_font_size; }
    void set_logical_geometry(Value x, Value y, Value w, Value h);
    void set_logical_font_size(Value size);

    // --------------------------------------------------------------- hooks
    // Applies font_family, font_size, font_bold and font_italic to the
    // type's child controls. Called after from_dict, on every resize and by
    // the canvas after a re-zoom.
    virtual void _update_fonts() {}
    // Every tag whose value the widget needs (not the visibility tag).
    virtual QSet<QString> all_tags() const;
    // A value of one of all_tags(); the base shows it through set_value.
    // The runtime's hot path: no allocation in the base.
    virtual void receive_tag(const QString& tag_name, const Value& value);
    // Shows a new value of the main tag.
    virtual void set_value(const Value& value);
    // True for a type whose receive_tag calls _shown_value_changed for every
    // change it makes to what the widget shows: its canvas may then repaint
    // it with others in one pass (see value_repaints.h).
    virtual bool reports_value_repaints() const { return false; }
    // Asked when the canvas replaces its layout: true keeps the widget
    // alive (hidden), and the widget takes over its own clean-up.
    virtual bool on_screen_teardown() { return false; }

    // ---------------------------------------------- visibility and access
    // A value of the visibility tag.
    void set_visibility_tag_value(const Value& value);
    // Decides shown/hidden and enabled/locked from the mode, the record's
    // visibility and authorization settings, the visibility tag's last value
    // and the operator session.
    void _apply_runtime_visibility();
    void _update_auth_overlay();
    // The grey cover of a Read-only lock (for tests and the canvas); nullptr
    // until the widget is first locked.
    const QWidget* auth_overlay() const { return _auth_overlay; }
    bool auth_overlay_shown() const { return _auth_overlay && _auth_overlay->isVisibleTo(this); }
    // The amber keyboard-focus ring; nullptr until first focused in Run mode.
    const QWidget* focus_ring() const { return _focus_ring; }
    // The selection frame and handles, drawn on a transparent child above
    // the type's inner controls; nullptr until first selected in Edit mode.
    const QWidget* selection_overlay() const { return _selection_overlay; }

    // -------------------------------------------------------- Edit mode
    // The eight handles in their fixed order; none when the widget is
    // narrower or lower than MIN_HANDLE_SIZE.
    // A type with a selection of its own inside the widget may answer none.
    virtual Handles _handles() const;
    // The first handle whose square, grown by HANDLE_HIT_MARGIN, holds pos;
    // empty when none does.
    QLatin1StringView _handle_at(QPoint pos) const;
    static Qt::CursorShape _resize_cursor(QLatin1StringView handle);

    // The designer's Delete on the only selected widget: a widget with a
    // selection of its own inside it (a grid view's cells) clears that and
    // answers true, and the widget stays. The base answers false.
    virtual bool _delete_inner_selection() { return false; }

    // The context menu as it would open now (the caller owns it).
    std::unique_ptr<QMenu> build_context_menu();
    void _show_context_menu(QPoint global_pos);
    void _show_widget_help();

signals:
    void selected_changed(hmi::widgets::HMIWidget* widget);
    void drag_moved(int dx, int dy);
    void tag_browse_requested();
    // The tags the widget reads or shows by may have changed.
    void bindings_changed();

protected:
    // Painting of the type's content, on the painter of the paint event. The
    // selection decoration lies over it, unrotated, on a child of its own
    // that stays above the type's inner controls.
    virtual void paint_content(QPainter& painter);
    // Called by a type that reports value repaints when its receive path has
    // changed what the widget shows (the text, the colours, the font).
    void _shown_value_changed() const;

    // Keyboard entry in Run mode (off unless a type answers true).
    virtual bool _keyboard_writable() const { return false; }
    virtual void _open_keyboard_entry(const QString& initial = QString()) { Q_UNUSED(initial); }
    virtual QString _keyboard_copy_text() const { return QString(); }
    virtual QString _keyboard_paste_text(const QString& text) const { return text; }

    // Context menu: entries of the type after "Properties" (true when any).
    virtual bool _add_context_actions(QMenu* menu);
    virtual QString _delete_action_label() const { return QStringLiteral("Delete"); }
    virtual void _request_delete();
    // Whether a selected widget draws its selection frame and handles.
    virtual bool _selection_frame_visible() const { return true; }
    // A colour-change tag, for the types that have one; part of all_tags().
    virtual QString _color_tag() const { return QString(); }

    // A font from the widget's font fields; a given argument wins.
    QFont _make_font(std::optional<int> size = std::nullopt, std::optional<bool> bold = std::nullopt,
                     std::optional<bool> italic = std::nullopt,
                     std::optional<QString> family = std::nullopt) const;
    // Turns the painter about the widget's centre by `rotation`; content
    // then drawn in (0, 0, w, h) appears rotated. No effect at 0 degrees.
    void _apply_rotation(QPainter& painter, std::optional<double> eff_w = std::nullopt,
                         std::optional<double> eff_h = std::nullopt) const;
    void _do_resize(QPoint parent_pos);

    // Context menu actions.
    void _ctx_copy();
    void _ctx_paste();
    void _ctx_reorder(const QString& action);
    void _request_delete_all();

    // For a type's event filter on its inner controls: in Edit mode a press,
    // move, release or double click on `child` works this widget (select,
    // drag, resize, context menu, connect) exactly as on its frame, at the
    // point under the pointer, and the control never sees it. True when the
    // event was taken.
    bool _edit_mouse_to_self(const QWidget* child, QEvent* event);

    void _sync_keyboard_focus();
    bool _run_mode_clipboard_key(const QKeyEvent* event) const;

    // The canvas hosting the widget, or nullptr.
    CanvasInterface* canvas() const;
    // The prompt interface: the canvas's, else unset_prompter() (fails loudly).
    Prompter& prompter() const;
    // Zoom factor of the canvas (1.0 without one, or for a zoom of 0).
    double zoom() const;

    static double number_or(const Value& v, double def) noexcept;

    bool event(QEvent* ev) override;
    void changeEvent(QEvent* ev) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A right-click on a widget opens only the widget's own menu (from its
    // press), never also the canvas's menu behind it.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) final;

    // Gesture state; a type that acts on a release reads it before calling
    // the base release handler.
    bool _dragging = false;
    QPoint _drag_offset;
    QLatin1StringView _resize_handle;  // empty: no resize under way
    std::optional<QRect> _resize_start_rect;
    std::optional<QPoint> _resize_start_mouse;

    bool _tag_visible = true;

private:
    // On a canvas that is not re-zooming (a widget without a parent never is).
    bool at_rest() const;
    // Whether a logical value already gives this pixel value at zoom z (at
    // least `floor`). A move, resize or font change to it (a deferred event
    // arriving when the canvas is shown, or a move back into place) then
    // keeps the exact logical number, and its kind, instead of one
    // recomputed from rounded pixels: a layout loaded and saved at any zoom
    // comes back unchanged.
    static bool _gives(const Value& logical, int pixels, double z, int floor = INT_MIN);
    QList<HMIWidget*> menu_targets() const;
    friend class SelectionOverlay;
    // Shows the selection overlay, on top and covering the widget, while
    // the selection decoration is due; hides it otherwise.
    void _sync_selection_overlay();
    void paint_decoration(QPainter& painter);

    bool _placing = false;  // the constructor is placing the widget on its parent
    bool _edit_mode = true;
    bool _selected = false;
    bool _show_handles = true;
    Value _logical_x = 0.0;
    Value _logical_y = 0.0;
    Value _logical_w = 120.0;
    Value _logical_h = 80.0;
    int _font_size = 10;
    Value _logical_font_size = 10.0;
    QFrame* _auth_overlay = nullptr;
    QWidget* _focus_ring = nullptr;
    QWidget* _selection_overlay = nullptr;
    // Where the captions of the last paint lie while the widget is selected
    // (draw_caption, mark_caption); null until then.
    std::unique_ptr<ShownCaptions> _shown_captions;
    friend void keep_caption(QPainter& painter, const QRectF& rect, int flags, const QRectF& drawn);
};

}  // namespace hmi::widgets

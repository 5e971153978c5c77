// Canvas: the surface on which one screen, popup dialog, report page or master
// template is laid out in the designer and run for the operator.
//
// Its children are the screen widgets, in two layers: the screen layer
// (`widgets()`) and the master template's layer above it (`master_widgets()`),
// each in stacking order, first entry bottom-most. Over the content the
// designer may show a zone grid: equal cells named like a spreadsheet (A1 top
// left) with header bands along the left and top edges.
//
// Stored geometry is logical (pixels at zoom 1); every widget keeps its own
// logical values and the live pixels are derived from them at the current zoom.
//
// The canvas keeps the selection and flat groups (widgets sharing one
// group_id, across both layers), takes widgets in and out (add_widget,
// remove_widget, paste, palette drops), writes its content as a CanvasDict
// with an undo history of such records, and in Run mode fans live tag values
// out to the widgets that read them (update_tag).
//
// Definitions are split by concern: canvas.cpp (object, modes, interface),
// canvas_grid.cpp (zone grid), canvas_placement.cpp (adding and removing),
// canvas_clipboard.cpp (select all, copy, paste, nudge, drops),
// canvas_selection.cpp (selection, groups, drag follow), canvas_tags.cpp
// (tag delivery), canvas_document.cpp (CanvasDict and undo snapshots),
// canvas_layout.cpp (loading layouts, the master layer, undo, the canvas
// file), canvas_arrange.cpp (alignment and stacking), canvas_pipes.cpp (pipe
// tool), canvas_zoom.cpp (zoom), canvas_input.cpp (keys, focus order and the
// pointer on the empty canvas), canvas_paint.cpp (painting).
//
// GUI thread only. No canvas operation shows a message box or logs; errors
// raised by a widget's hooks pass to the caller.
#pragma once

#include "project/grid_settings.h"
#include "core/value.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/base/hmi_widget.h"
#include "widgets/base/value_repaints.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {
class ProjectSession;
}

namespace hmi::widgets {

// Width of the row-header band along the left edge and height of the
// column-header band along the top edge, canvas pixels at every zoom: the
// zone content always starts at (ROW_HEADER_W, COL_HEADER_H).
inline constexpr int ROW_HEADER_W = 40;
inline constexpr int COL_HEADER_H = 26;
// The default grid (columns, rows, logical zone size) is the project's, in
// hmi/core/grid_settings.h: DEFAULT_COLS, DEFAULT_ROWS, DEFAULT_ZONE_W,
// DEFAULT_ZONE_H.
using hmi::DEFAULT_COLS;
using hmi::DEFAULT_ROWS;
using hmi::DEFAULT_ZONE_W;
using hmi::DEFAULT_ZONE_H;

// Spacing of the fine grid that dropped widgets snap to, canvas pixels.
inline constexpr int SNAP_STEP = 10;
// A paste lands this many on-screen pixels right of and below the copy.
inline constexpr int PASTE_OFFSET = 20;
// Undo snapshots kept, the current state included.
inline constexpr int MAX_UNDO = 60;

// Zoom factors the canvas takes, and the wheel steps between them.
inline constexpr double MIN_ZOOM = 0.25;
inline constexpr double MAX_ZOOM = 4.0;
inline constexpr double ZOOM_STEP_IN = 1.15;
inline constexpr double ZOOM_STEP_OUT = 1.0 / 1.15;
// A requested factor this close to the current one changes nothing.
inline constexpr double ZOOM_EPSILON = 0.005;
// How far (pixels) a click may lie from a pipe and still select it.
inline constexpr double PIPE_HIT_TOLERANCE = 6.0;
// A pipe the Connect Pipe tool makes: colour and width.
inline constexpr char PIPE_COLOR[] = "#94a3b8";
inline constexpr int PIPE_WIDTH = 4;

// Column letters of a zero-based column index: 0 A, 25 Z, 26 AA, 701 ZZ,
// 702 AAA; empty for a negative index.
QString _col_label(int n);

// Where a ray from the rectangle's centre (Qt's, truncated) toward `toward`
// leaves the rectangle, rounded halves to even: the end of a pipe on a
// symbol. The centre itself when `toward` is the centre.
QPoint _edge_point(const QRect& rect, QPoint toward);
// Euclidean distance from p to the segment a-b (to a when a and b meet).
double _point_segment_dist(QPoint p, QPoint a, QPoint b);
// `base` with its HSL lightness shifted by delta (clamped to 0..255),
// always opaque: the zone shades follow the screen's own background.
QColor _shade(const QColor& base, int delta);
// The rectangle with these two points as opposite corners, both included,
// the same whichever way it was dragged (Qt's normalized() moves a swapped
// edge by a pixel).
QRect _corner_rect(QPoint a, QPoint b);
// Whether the screen background counts as dark (weighted sum of the channels
// below 128): the zone names and shades are chosen from it.
bool _is_dark(const QColor& bg);
// The one widget kind that pipes connect: P&ID symbols, built or kept as a
// placeholder of their record.
bool is_pid_symbol(const HMIWidget* widget);

// A zone of the grid, both indexes from 0 (column 0 is the leftmost).
struct Zone {
    int column = 0;
    int row = 0;
    friend bool operator==(const Zone&, const Zone&) = default;
};

// What the canvas asks of the window that hosts it, handed to the canvas
// with set_host. A canvas without one (a run-time popup's, a test's) behaves
// as it does without a host.
class CanvasHost {
public:
    virtual ~CanvasHost() = default;
    // The alarm rows a newly dropped alarm banner starts with; nullopt or an
    // empty list leaves the banner's own placeholder row.
    virtual std::optional<List> _auto_alarm_default_alarms() { return std::nullopt; }
    // Moves the canvas's selection for an arrow key (Shift: big_step) and
    // owns the undo step of a burst of such moves. The canvas hands its arrow
    // keys here; in a window that is no CanvasHost they pass on unhandled.
    virtual void _nudge_selected(int key, bool big_step) = 0;
};

// What a layout load met that it could not take and left out, for the host
// to report once (the canvas writes no log and shows nothing).
// A layout's widgets built before its load (Canvas::prebuild).
struct PrebuiltLayout;

struct LayoutLoadReport {
    // Pipe records that name no two widget ids (not records, or without
    // "from_id" or "to_id"): they cannot be drawn and are not kept.
    int skipped_connections = 0;
};

class Canvas : public QWidget, public CanvasInterface {
    Q_OBJECT

public:
    explicit Canvas(QWidget* parent = nullptr);
    ~Canvas() override;

    // ------------------------------------------------ settings hosts write
    // Floor of the minimum size; takes effect at the next size update
    // (the main window uses (0, 0) while a dialog or report page is edited).
    QSize min_canvas_size{600, 400};
    // Zone grid, in zones and in canvas pixels at the current zoom. Change
    // them through set_grid or apply_grid, which keep the rest in step.
    int zone_cols = DEFAULT_COLS;
    int zone_rows = DEFAULT_ROWS;
    int zone_w = DEFAULT_ZONE_W;
    int zone_h = DEFAULT_ZONE_H;
    // Whether the zone grid is painted; decided by the hosts only.
    bool show_zones = false;
    // Project-wide display sizing, only stored here for saving and for the
    // host (which zooms to manual_scale in Run mode when it is set).
    bool auto_display_sizing = false;
    double manual_scale = 1.0;
    // Background colour as a colour text; call _apply_background_color after
    // changing it.
    QString background_color = QStringLiteral("#ffffff");

    // -------------------------------------------------------------- layers
    const QList<HMIWidget*>& widgets() const { return _widgets; }
    const QList<HMIWidget*>& master_widgets() const { return _master_widgets; }

    // ---------------------------------------------------------- zone grid
    void _update_canvas_size();
    void _apply_background_color();
    // The rectangle of a zone; indexes are not checked against the grid.
    QRect _cell_rect(int column, int row) const;
    // The zone under a point; none over a header band, right of the last
    // column or below the last row.
    std::optional<Zone> _zone_at(QPoint pos) const;
    // Top-left corner for a widget placed at pos: out of the header bands,
    // then onto the 10-pixel grid anchored at the canvas origin (halves to
    // even): (0, 0) gives (40, 30), (65, 35) gives (60, 40).
    QPoint _snap(QPoint pos) const;
    // "A1" for (0, 0), "AA1" for (26, 0).
    QString zone_label(int column, int row) const;
    // Grid with zone sizes in current-zoom pixels (the designer's spinners):
    // at least 1 × 1 zones of at least 30 × 20 pixels; the logical size is
    // derived afresh, at least 30 × 20.
    void set_grid(int cols, int rows, int zone_w, int zone_h);
    // Grid with logical zone sizes (the project's grid, after every load):
    // at least 1 × 1 zones of at least 30 × 20 logical pixels; the pixel size
    // follows the zoom without a floor.
    void apply_grid(int cols, int rows, int zone_w, int zone_h, bool auto_display_sizing = false,
                    double manual_scale = 1.0);
    double logical_zone_w() const { return _logical_zone_w; }
    double logical_zone_h() const { return _logical_zone_h; }
    std::optional<Zone> hover_zone() const { return _hover_zone; }

    // ---------------------------------------------------------------- modes
    // Edit mode (designer) when true, Run mode when false. Every write
    // re-applies each widget's edit_mode and, leaving Edit mode, empties
    // the selection.
    bool edit_mode() const { return _edit_mode; }
    void set_edit_mode(bool on);
    // Switches between editing the screen layer and the master layer
    // (screen widgets hidden meanwhile); always empties the selection.
    void set_master_edit_mode(bool on);
    // The two mode flags alone, no widget switched and no signal: a screen's
    // copy rendered as a picture is built in design mode and its widgets are
    // switched one by one (a copy of a camera stays in design mode, where it
    // opens no device).
    void set_edit_mode_flag(bool on)
    {
        _edit_mode = on;
        update();
    }
    void set_master_edit_mode_flag(bool on) { _master_edit_mode = on; }

    // ---------------------------------------------------------------- zoom
    // Clamps z to 0.25..4.0 and, when it differs from the current factor by
    // 0.005 or more, re-lays out the zone grid and every widget from their
    // logical values and emits zoom_changed. No undo step, no modified.
    void _set_zoom(double z);

    // ------------------------------------------------------------ selection
    // The primary selected widget (the last selected), or nullptr.
    HMIWidget* _selected() const;
    // Empties the selection and emits widget_selected(nullptr), also when
    // it was empty.
    void deselect();
    // The selection step of a click on `widget`, with the keyboard modifiers
    // the application holds now. Widgets report their presses here.
    void _on_widget_selected(HMIWidget* widget);
    // The same step with given modifiers: Ctrl toggles, Alt takes the widget
    // without its group.
    void _select_with_modifiers(HMIWidget* widget, Qt::KeyboardModifiers modifiers);
    // Makes exactly these widgets the selection, in their order.
    void _set_selection(const QList<HMIWidget*>& widgets, bool emit_signal = true);
    // The widgets followed by the other members of their groups, screen
    // layer first, each layer in stacking order.
    QList<HMIWidget*> _expand_groups(const QList<HMIWidget*>& widgets) const;
    // Moves the other selected widgets along with a dragged one.
    void _on_widget_drag_moved(HMIWidget* source, int dx, int dy);
    // Group and ungroup the given widgets, or the selection.
    void group_widgets() { group_widgets(_selected_widgets); }
    void ungroup_widgets() { ungroup_widgets(_selected_widgets); }

    // ------------------------------------------------ placement, clipboard
    // Adopts a widget into the layer being edited (made unique, wired,
    // shown under the run-time rules, logical geometry recorded) and, when
    // pos is given and not (0, 0), snaps it there.
    void add_widget(HMIWidget* widget, std::optional<QPoint> pos = std::nullopt);
    // Takes several widgets off as one undo step (the Delete command).
    void remove_widgets(const QList<HMIWidget*>& widgets) override;
    void select_all();
    void copy_selected();
    // Moves the selection 1 pixel (10 with big_step) for an arrow key.
    void nudge_selected(int key, bool big_step);

    // ---------------------------------------------------- tag delivery
    // Delivers one value to every widget that reads the tag (its data tags)
    // or shows and hides by it (its visibility tag). The runtime's hot path.
    void update_tag(const QString& tag_name, const Value& value);
    // Every tag any widget of either layer reads, visibility tags included.
    QSet<QString> all_tags() const;
    // Forgets the tag index; the next delivery rebuilds it. Call after any
    // change of a widget's tag bindings.
    void invalidate_tag_index() { _tag_index.reset(); }
    bool tag_index_built() const { return _tag_index != nullptr; }
    // Re-applies every widget's visibility and read-only lockout (after a
    // user switch in Run mode).
    void apply_authorization();

    // ------------------------------------------------- document and undo
    // The CanvasDict of the screen layer, its pipes and the settings.
    Dict to_dict() const;
    // Replaces the screen layer, the pipes and the settings with a CanvasDict.
    // Every widget is built first and the new layer swapped in at the end:
    // a record that cannot be read throws (a message ready to show) and
    // leaves the canvas as it was. Records of unknown types load as
    // placeholders that keep them. No undo step, no modified: the host takes
    // its snapshot after the load.
    LayoutLoadReport load_dict(const Dict& data);
    // Builds and styles the widgets of a CanvasDict ahead of its load_dict,
    // as hidden children (the runtime's first screen, while the rest of the
    // project is still read). The next load_dict takes them when it loads
    // that very widget list, at the same zoom, with its records as they were
    // when built; any other load frees them and builds anew. A record that
    // cannot be built leaves nothing built: the load reports it.
    void prebuild(const Dict& data);
    // Replaces the master layer with the widgets of a MasterDict (its
    // "widgets"; other keys are ignored); built first like load_dict.
    void load_master(const Dict& data);
    // {"widgets": the master layer's records, logical like to_dict's}.
    Dict save_master() const;
    // Removes the master layer; selection entries and a pipe anchor on its
    // widgets go with them.
    void clear_master();
    // Goes back to the previous undo state. Does nothing with fewer than two
    // states, and while the master layer is edited (the states hold the
    // screen layer, which is hidden then).
    void undo();
    bool can_undo() const { return _undo_stack.size() >= 2 && !_master_edit_mode; }
    // The canvas as a JSON file of its own (written whole or not at all), and
    // back; load_from_file marks the layout modified. Both throw a message
    // ready to show.
    void save_to_file(const QString& path) const;
    LayoutLoadReport load_from_file(const QString& path);
    // The undo history, oldest first; the last entry is the current state.
    // Hosts may put it aside and replace it (dialog editing does).
    const QList<Dict>& undo_stack() const { return _undo_stack; }
    void set_undo_stack(QList<Dict> stack) { _undo_stack = std::move(stack); }
    bool undoing() const { return _undoing; }

    // --------------------------------------------------- alignment, order
    // Brings the stacking of the children into list order: the screen layer
    // bottom first, then the master layer above it.
    void _resync_stacking_order();

    // --------------------------------------------------------------- pipes
    // A release this many pixels outside a P&ID symbol still lands on it.
    static constexpr int SNAP_TOLERANCE = 18;
    // Pipe-connection records {from_id, to_id, color, width}, in order.
    const List& connections() const { return _connections; }
    // The pipe selected for deletion (the record object itself), if any.
    std::optional<Dict> selected_connection() const { return _selected_connection; }
    // The symbol where the pipe being drawn starts, or nullptr.
    HMIWidget* connect_from() const { return _connect_from; }
    std::optional<QPoint> connect_cursor_pos() const { return _connect_cursor_pos; }
    // Arms (or disarms) the Connect Pipe tool: the anchor is dropped, and
    // arming empties the selection and the selected pipe. Emits the armed or
    // off status text.
    void set_connect_mode(bool enabled);
    // The name of a symbol in the status texts: its label, else its symbol
    // type, else "symbol".
    static QString _pid_label(const HMIWidget* widget);
    // The widget that owns w (w itself or an ancestor below the canvas).
    HMIWidget* _climb_to_hmiwidget(QWidget* w) const;
    // The P&ID symbol of the screen layer nearest to pos within tolerance
    // pixels of its rectangle; on equal distance the later (higher) one.
    HMIWidget* _nearest_pid_widget(QPoint pos, double tolerance) const;
    // Adds a pipe between two symbols, unless they already have one.
    void _add_connection(HMIWidget* from_widget, HMIWidget* to_widget);
    // Removes the first pipe equal to conn (by value).
    void remove_connection(const Dict& conn);
    // The first screen-layer widget with this id, or nullptr.
    HMIWidget* _find_widget_by_id(const QString& widget_id) const;
    // The first pipe within tolerance pixels of pos (none while the master
    // layer is edited).
    std::optional<Dict> _connection_at(QPoint pos, double tolerance = PIPE_HIT_TOLERANCE) const;

    // ------------------------------------------------- CanvasInterface
    double zoom() const override { return _zoom; }
    bool zooming() const override { return _zooming; }
    bool connect_mode() const override { return _connect_mode; }
    bool connect_drag_active() const override { return _connect_drag_active; }
    void connect_press(HMIWidget* widget) override;
    void connect_move(QPoint canvas_pos) override;
    void connect_release(QPoint canvas_pos) override;
    bool master_edit_mode() const override { return _master_edit_mode; }
    bool is_screen_widget(const HMIWidget* widget) const override;
    QList<HMIWidget*> selected_widgets() const override { return _selected_widgets; }
    void save_snapshot() override;
    void mark_modified() override { emit modified(); }
    void align_widgets(const QString& direction) override;
    std::pair<bool, bool> group_state(const QList<HMIWidget*>& widgets) const override;
    void group_widgets(const QList<HMIWidget*>& widgets) override;
    void ungroup_widgets(const QList<HMIWidget*>& widgets) override;
    void reorder_widgets(const QList<HMIWidget*>& widgets, const QString& action) override;
    void remove_widget(HMIWidget* widget) override;
    void paste_clipboard() override;
    Prompter& prompter() override;
    // The prompts of the hosting window; unset_prompter() (fails loudly) until set.
    void set_prompter(Prompter* prompter) { _prompter = prompter; }
    const OperatorSession* operator_session() const override { return _operator_session; }
    // The open project's operator session (not owned); the host sets it for
    // every session, popups included.
    void set_operator_session(const OperatorSession* session) { _operator_session = session; }
    ComboItems* combo_items() const override { return _combo_items; }
    // The application's combo item store (not owned); the host sets it.
    void set_combo_items(ComboItems* store) { _combo_items = store; }
    // The session whose parts find_store answers (not owned); the host
    // sets it for every session, popups included.
    SessionPart* find_store(std::type_index type) const override;
    void set_store_session(const ProjectSession* session) { _store_session = session; }
    // The hosting window's answers (not owned); none: the canvas's own.
    CanvasHost* host() const { return _host; }
    void set_host(CanvasHost* host) { _host = host; }

signals:
    // The selection changed: the primary selected widget, or nullptr.
    void widget_selected(hmi::widgets::HMIWidget* widget);
    // The layout changed; the project is to be marked unsaved.
    void modified();
    // Name of the zone under the pointer, or "" on no zone.
    void zone_hovered(const QString& zone);
    void zoom_changed(double zoom);
    // A status text of the Connect Pipe tool.
    void connect_feedback(const QString& text);
    // The master template layer started or stopped being edited.
    void master_edit_mode_changed(bool on);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CanvasTestAccess;

    enum class Layer { Screen, Master };
    // Whether an adopted widget's id is made unique on the canvas.
    enum class IdRule { Check, Keep };
    CanvasHost* _host = nullptr;

    // One widget listed under a tag, with what it takes of that tag.
    struct TagTarget {
        QPointer<HMIWidget> widget;
        bool data = false;        // one of its all_tags(): receive_tag
        bool visibility = false;  // its visibility_tag: set_visibility_tag_value
    };
    using TagIndex = QHash<QString, std::vector<TagTarget>>;

    // While open, snapshot requests are held back; finish() records one when
    // any arrived (a paste or delete of many widgets is one undo step). A
    // batch left by an error records nothing.
    class SnapshotBatch {
    public:
        explicit SnapshotBatch(Canvas& canvas);
        ~SnapshotBatch();
        SnapshotBatch(const SnapshotBatch&) = delete;
        SnapshotBatch& operator=(const SnapshotBatch&) = delete;
        void finish();

    private:
        Canvas& _canvas;
        bool _open = true;
    };

    // add_widget into a given layer (the layout loader always adopts into
    // the screen layer).
    void _adopt(HMIWidget* widget, std::optional<QPoint> pos, Layer layer);
    // The steps of an adoption that every way in shares: parented (a screen
    // widget below the master layer), wired, listed, shown under the run-time
    // rules. With IdRule::Check a taken id is replaced: `taken` holds the
    // ids on the canvas when the caller gathered them once for many widgets
    // (the new id is added to it), else the layers are searched. No signal,
    // no snapshot. `in_place`: the widget already lies where raising it
    // would put it (a load adopting the widgets it built, in their order).
    void _attach(HMIWidget* widget, Layer layer, IdRule ids, QSet<QString>* taken = nullptr, bool in_place = false);
    // Takes a whole layer off (load and master clear): unwired, hidden and
    // deleted later, or left to itself when `teardown` asks a widget and it
    // keeps itself; selection entries and the pipe anchor on it dropped.
    // True when the selection changed.
    bool _discard_layer(QList<HMIWidget*>& layer, bool teardown);
    // The ids of the given layer's widgets.
    QSet<QString> _ids_of(const QList<HMIWidget*>& layer) const;
    // Takes one widget off the canvas: unlisted, unselected, unindexed, its
    // pipes and the pipe anchor dropped, its deletion deferred. Returns
    // false when it is on neither layer.
    bool _take_off(HMIWidget* widget);
    // Forgets a widget that is going away in every list that may hold it
    // and, while it is still whole (alive), as the pipe anchor; true when it
    // was selected.
    bool _purge(const HMIWidget* widget, bool alive);
    void _emit_selected();
    void _rebuild_tag_index();
    // A new widget of a palette type name dropped at pos; nullptr for a
    // name that is no widget type.
    HMIWidget* _drop_widget(const QString& type_name, QPoint pos);

    // Fields, in the order the other parts of the canvas rely on.
    QList<HMIWidget*> _widgets;
    QList<HMIWidget*> _master_widgets;
    std::shared_ptr<const TagIndex> _tag_index;  // null: stale
    // What prebuild() built, until the next load_dict takes or frees it.
    std::shared_ptr<PrebuiltLayout> _prebuilt;
    bool _edit_mode = true;
    bool _master_edit_mode = false;
    QList<HMIWidget*> _selected_widgets;
    double _zoom = 1.0;
    bool _zooming = false;
    double _logical_zone_w = DEFAULT_ZONE_W;
    double _logical_zone_h = DEFAULT_ZONE_H;
    std::optional<Zone> _hover_zone;
    std::optional<QPoint> _rb_start;
    std::optional<QPoint> _rb_end;
    List _connections;
    std::optional<Dict> _selected_connection;
    bool _connect_mode = false;
    QPointer<HMIWidget> _connect_from;
    bool _connect_drag_active = false;
    std::optional<QPoint> _connect_cursor_pos;
    QList<Dict> _undo_stack;
    int _max_undo = MAX_UNDO;
    bool _undoing = false;

    // The zone names and header texts as laid out, by text: the grid's
    // hundreds of short texts are laid out once, not on every paint. Two
    // fonts only: the zone names' (plain) and the headers' (bold).
    class TextLayouts {
    public:
        const QStaticText& get(const QString& text, const QFont& font);

    private:
        QHash<QString, QStaticText> _plain, _bold;
    };
    TextLayouts _texts;

    int _snapshot_batch = 0;         // open SnapshotBatch scopes
    bool _snapshot_pending = false;  // a request arrived inside one
    Prompter* _prompter = nullptr;
    const OperatorSession* _operator_session = nullptr;
    ComboItems* _combo_items = nullptr;
    const ProjectSession* _store_session = nullptr;
    // Repaints of what tag deliveries change (canvas_tags.cpp).
    ValueRepaints _value_repaints{*this};
};

}  // namespace hmi::widgets

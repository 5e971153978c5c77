// SequenceCanvas: the drawing surface on which one sequence is shown and
// edited as a diagram of step cards joined by connectors.
//
// There is no list of connectors: every arrow ("T1", "T2" from the first two
// transitions, "A" from the timeout target) is derived from the step records
// each time the canvas synchronises its handles or paints. Positions and
// bend points are written straight into the records the canvas was given
// (zoom-1 integers), so the sequence record is the only state that outlives
// the widget. Selection, zoom and pan are the widget's own and never stored.
//
// Hosts: the Sequence Designer (editable), its live view (read-only) and the
// manual pictures (a read-only canvas on a deep copy).
//
// GUI thread only; every connection is direct.
#pragma once

#include "core/value.h"
#include "widgets/sequence/step_card_widget.h"
#include "widgets/sequence/waypoint_handle.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QScrollArea;
class QTimer;

namespace hmi::widgets {

inline constexpr char C_CANVAS_STYLE[] = "background:#eef1f6;";
inline const QColor C_ARROW_T{0x25, 0x63, 0xab};
inline const QColor C_ARROW_A{0xcc, 0x6a, 0x1a};
inline constexpr int BLINK_MS = 500;
// A rubber band selects only when wider and taller than this.
inline constexpr int RB_MIN_SIZE = 4;

// A connector: the source step's number and its kind, "T1", "T2" or "A".
struct WaypointKey {
    std::int64_t step = 0;
    QString kind;
    friend bool operator==(const WaypointKey& a, const WaypointKey& b)
    {
        return a.step == b.step && a.kind == b.kind;
    }
};
inline size_t qHash(const WaypointKey& k, size_t seed = 0) noexcept
{
    return qHashMulti(seed, k.step, k.kind);
}

// A map that keeps insertion order, with a hash index for lookups. A key is
// inserted only when absent (take it first to move an entry).
template <class K, class V>
class OrderedMap {
public:
    V value(const K& k) const
    {
        const auto it = index_.constFind(k);
        return it == index_.cend() ? V{} : items_[*it].second;
    }
    bool contains(const K& k) const { return index_.contains(k); }
    void insert(const K& k, V v)
    {
        Q_ASSERT(!index_.contains(k));
        index_.insert(k, qsizetype(items_.size()));
        items_.emplace_back(k, std::move(v));
    }
    // Removes the entry and returns its value (V{} when absent).
    V take(const K& k)
    {
        const auto it = index_.constFind(k);
        if (it == index_.cend())
            return V{};
        const qsizetype at = *it;
        V v = std::move(items_[at].second);
        items_.erase(items_.begin() + at);
        index_.clear();
        for (qsizetype i = 0; i < qsizetype(items_.size()); ++i)
            index_.insert(items_[i].first, i);
        return v;
    }
    void clear()
    {
        items_.clear();
        index_.clear();
    }
    qsizetype size() const { return qsizetype(items_.size()); }
    bool empty() const { return items_.empty(); }
    std::vector<K> keys() const
    {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto& e : items_)
            out.push_back(e.first);
        return out;
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::pair<K, V>> items_;
    QHash<K, qsizetype> index_;
};

class SequenceCanvas : public QWidget {
    Q_OBJECT
public:
    // Where Ctrl is read from when a card press or a rubber band decides
    // between replacing and extending the selection; the application's
    // modifiers unless a test or host sets another.
    using ModifierSource = std::function<Qt::KeyboardModifiers()>;

    explicit SequenceCanvas(Dict sequence, QWidget* parent = nullptr, bool read_only = false);
    ~SequenceCanvas() override;

    void set_modifier_source(ModifierSource source);

    // Cards and handles.
    void _update_canvas_size();
    void _rebuild_cards();
    void _add_card(const Dict& step);
    void _on_card_dragged(StepCardWidget* source, int dx, int dy);
    void _sync_waypoints();
    void _on_waypoint_dragged(const WaypointKey& key);
    void delete_selected_waypoint();

    // Selection.
    void _apply_selection_visuals();
    void _apply_waypoint_selection_visuals();
    void _emit_selection();
    void _on_card_selected(const Dict& step);
    void _on_waypoint_clicked(const WaypointKey& key);
    void deselect();
    std::vector<std::int64_t> selected_step_numbers() const { return _selected_steps; }

    // Step edits: the record operations, then cards, handles and selection
    // brought in line.
    std::int64_t _next_step_number() const;
    Dict add_step();
    std::vector<std::int64_t> delete_step(std::int64_t step_number);
    void refresh_card(std::int64_t step_number);
    std::optional<std::vector<std::int64_t>> renumber_step(std::int64_t old_number, std::int64_t new_number);

    // Pan and zoom.
    void set_scroll_area(QScrollArea* scroll_area);
    void set_pan_mode(bool enabled);
    void _pan_start(QPoint global_pos);
    void _pan_move(QPoint global_pos);
    void _pan_end();
    void set_zoom(double z);
    void zoom_in();
    void zoom_out();
    void zoom_reset();

    // Live view: the active step's card green, blinking red while its
    // timeout is exceeded (the blink timer alone flips it once red, so the
    // far more frequent scans do not fight the blink), and the time badges
    // of tag-driven steps showing the tags' live values.
    void set_live_state(std::optional<std::int64_t> active_step, bool timeout_active);
    void update_live_time_badges(const std::function<Value(const QString&)>& live_tag_value);
    void _on_blink_tick();

    // Copy and paste of whole steps through the step clipboard, a list
    // shared by every canvas of the process (the application's; each canvas
    // holds a list of its own until it is given one).
    void set_step_clipboard(List clipboard) { _clipboard = std::move(clipboard); }
    const List& step_clipboard() const { return _clipboard; }
    void copy_selected_steps();
    // The new steps, selected and announced by steps_pasted; empty when the
    // clipboard is.
    List paste_steps();

    static void _draw_arrowhead(QPainter& painter, QPoint pa, QPoint pb, const QColor& color);
    void _draw_arrow(QPainter& painter, const StepCardWidget* from_card, std::optional<std::int64_t> target_step,
                     const WaypointKey& key, const QColor& color);

    Dict sequence;
    bool read_only = false;
    OrderedMap<std::int64_t, StepCardWidget*> _cards;
    OrderedMap<WaypointKey, WaypointHandle*> _waypoints;
    std::vector<std::int64_t> _selected_steps;
    std::optional<WaypointKey> _selected_waypoint;
    std::optional<QPoint> _rb_start;
    std::optional<QPoint> _rb_end;
    QPointer<QScrollArea> _scroll_area;
    std::optional<QPoint> _pan_last_pos;
    bool _pan_mode = false;
    double _zoom = 1.0;
    std::optional<std::int64_t> _live_active_step;
    bool _live_timeout = false;
    bool _blink_on = false;
    QTimer* _blink_timer = nullptr;
    List _clipboard;

signals:
    void step_selected(hmi::Dict step);
    void step_double_clicked(hmi::Dict step);
    void waypoint_double_clicked(qint64 step_number, QString kind);
    void waypoint_clicked(qint64 step_number, QString kind);
    void step_context_requested(hmi::Dict step, QPoint global_pos);
    void waypoint_context_requested(qint64 step_number, QString kind, QPoint global_pos);
    void delete_steps_requested();
    void steps_pasted(hmi::List steps);
    void zoom_changed(double zoom);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Zoom keys in both modes; copy, paste and delete when editable.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool ctrl_held() const;
    // The key under which `_waypoints` holds the handle now.
    std::optional<WaypointKey> key_of(const WaypointHandle* handle) const;
    WaypointHandle* make_handle(const WaypointKey& key);
    // The card on screen for this step record: none when the step has no
    // number or a later step of its number holds the card.
    const StepCardWidget* card_showing(const Value& step) const;
    static void discard(QWidget* w);

    ModifierSource modifiers_;
    // The area the paint event in progress repaints; none outside one.
    std::optional<QRect> paint_area_;
};

}  // namespace hmi::widgets

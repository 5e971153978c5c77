/*
 * Shows a sequence record as one card per step number plus connector handles, and keeps record,
 * widgets and selection in step. The edit methods change the record through the logic functions
 * first, then the cards, and finish by syncing the handles and refitting the canvas size. Selected
 * step numbers and the selected connector are held here rather than in the widgets; the visuals
 * methods copy them onto cards and handles, and _emit_selection reports the steps. Cards and
 * selection are tied together by step number, so a change of number has to reach both.
 */
#include "widgets/sequence/sequence_canvas.h"

#include "logic/sequence/sequence_geometry.h"
#include "logic/sequence/sequence_record.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>

namespace hmi::widgets {

namespace seq = hmi::logic::sequence;

SequenceCanvas::SequenceCanvas(Dict sequence_record, QWidget* parent, bool read_only_)
    : QWidget(parent), sequence(std::move(sequence_record)), read_only(read_only_)
{
    // Scoped to the canvas: a sheet without a selector would also paint the
    // background of every label on the cards, breaking their solid looks.
    setStyleSheet(style_type_selector(this) + QStringLiteral(" { ") + QString::fromLatin1(C_CANVAS_STYLE) +
                  QStringLiteral(" }"));
    // A plain QWidget paints no style-sheet background without this.
    setAttribute(Qt::WA_StyledBackground, true);
    // A plain QWidget takes no keyboard focus by default; with this, a click or Tab gives it focus
    // and key presses can reach it.
    setFocusPolicy(Qt::StrongFocus);
    resize(seq::MIN_CANVAS_W, seq::MIN_CANVAS_H);
    _blink_timer = new QTimer(this);
    _blink_timer->setInterval(BLINK_MS);
    connect(_blink_timer, &QTimer::timeout, this, &SequenceCanvas::_on_blink_tick);
    _blink_timer->start();
    // No selection signal leaves the constructor: nothing is selected yet, so the rebuild skips
    // its emit.
    _rebuild_cards();
}

SequenceCanvas::~SequenceCanvas() = default;

void SequenceCanvas::set_modifier_source(ModifierSource source)
{
    modifiers_ = std::move(source);
}

bool SequenceCanvas::ctrl_held() const
{
    // Without a source set, the keyboard state Qt last saw in its events decides.
    const Qt::KeyboardModifiers m = modifiers_ ? modifiers_() : QApplication::keyboardModifiers();
    return m.testFlag(Qt::ControlModifier);
}

// Hides and detaches the widget at once but deletes it only from the event loop, because the call
// can come while that widget is still emitting a signal. Null is accepted, so the result of a
// take() for a number without a card can be passed straight in.
void SequenceCanvas::discard(QWidget* w)
{
    if (!w)
        return;
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

// ------------------------------------------------------------------ cards

void SequenceCanvas::_update_canvas_size()
{
    int right = 0;
    int bottom = 0;
    const auto take = [&](const QRect& r) {
        right = std::max(right, r.right());
        bottom = std::max(bottom, r.bottom());
    };
    for (const auto& [n, card] : _cards)
        take(card->geometry());
    for (const auto& [k, handle] : _waypoints)
        take(handle->geometry());
    // QRect::right() is x + width - 1: a card at x 100 and 200 wide counts as 299, so the width
    // becomes 299 plus the margin, or the minimum if that is larger. The canvas shrinks again by
    // the same sum when the outermost card moves in.
    const QSize wanted(std::max(seq::MIN_CANVAS_W, right + seq::CANVAS_MARGIN),
                       std::max(seq::MIN_CANVAS_H, bottom + seq::CANVAS_MARGIN));
    if (wanted != size())
        resize(wanted);
}

void SequenceCanvas::_rebuild_cards()
{
    for (const auto& [n, card] : _cards)
        discard(card);
    _cards.clear();
    for (const auto& [k, handle] : _waypoints)
        discard(handle);
    _waypoints.clear();
    // The new cards start unselected, so the selection starts empty too:
    // Delete must never act on steps the user does not see selected.
    const bool had_selection = !_selected_steps.empty();
    _selected_steps.clear();
    for (const Value& s : seq::steps_of(Value(sequence))) {
        if (s.is_dict())
            _add_card(s.as_dict());
    }
    _update_canvas_size();
    _sync_waypoints();
    update();
    // Sent last, so a slot that looks at the canvas finds the new cards; the selection is empty by
    // now, so it carries an empty Dict.
    if (had_selection)
        _emit_selection();
}

void SequenceCanvas::_add_card(const Dict& step)
{
    // A step without a number is filed under 0, so of several such steps only the last keeps a
    // card.
    const std::int64_t n = seq::step_number(Value(step)).value_or(0);
    // A second step with a number already on the canvas replaces the earlier
    // card; the earlier one must not stay on screen sending signals.
    discard(_cards.take(n));
    auto* card = new StepCardWidget(step, this, read_only, _zoom);
    connect(card, &StepCardWidget::card_selected, this, &SequenceCanvas::_on_card_selected);
    connect(card, &StepCardWidget::card_double_clicked, this, &SequenceCanvas::step_double_clicked);
    connect(card, &StepCardWidget::context_requested, this, &SequenceCanvas::step_context_requested);
    connect(card, &StepCardWidget::dragged_by, this, [this, card](int dx, int dy) { _on_card_dragged(card, dx, dy); });
    if (_pan_mode)
        card->setCursor(Qt::OpenHandCursor);
    // A child created under a parent already on screen stays hidden until it is shown.
    card->show();
    _cards.insert(n, card);
}

void SequenceCanvas::_on_card_dragged(StepCardWidget* source, int dx, int dy)
{
    // The other selected cards follow only when the dragged card is itself selected; dragging an
    // unselected card leaves the selection where it is.
    const std::optional<std::int64_t> n = seq::step_number(Value(source->step));
    const bool in_group = n && std::find(_selected_steps.begin(), _selected_steps.end(), *n) != _selected_steps.end();
    if (in_group && _selected_steps.size() > 1) {
        for (std::int64_t other : _selected_steps) {
            if (other == *n)
                continue;
            StepCardWidget* card = _cards.value(other);
            if (!card)
                continue;
            // Each follower stops at the edge on its own.
            const QPoint to(std::max(0, card->x() + dx), std::max(0, card->y() + dy));
            // With dx -30 a follower at x 20 stops at 0 while one at x 100 goes to 70, so the
            // spacing can change. The clamped position is what gets stored, converted from the
            // current zoom.
            card->move(to);
            card->step.set(QStringLiteral("canvas_x"), Value(seq::to_stored(to.x(), _zoom)));
            card->step.set(QStringLiteral("canvas_y"), Value(seq::to_stored(to.y(), _zoom)));
        }
    }
    _update_canvas_size();
    _sync_waypoints();
    update();
}

// -------------------------------------------------------------- selection

void SequenceCanvas::_apply_selection_visuals()
{
    for (const auto& [n, card] : _cards)
        card->set_selected(std::find(_selected_steps.begin(), _selected_steps.end(), n) != _selected_steps.end());
}

void SequenceCanvas::_apply_waypoint_selection_visuals()
{
    for (const auto& [k, handle] : _waypoints)
        handle->set_selected(_selected_waypoint && k == *_selected_waypoint);
}

// Only a selection of exactly one step is reported as that step; none and several both give an
// empty Dict.
void SequenceCanvas::_emit_selection()
{
    if (_selected_steps.size() == 1) {
        // A selected number no card shows reports no single step; the card
        // names its own step where two share the number.
        if (const StepCardWidget* card = _cards.value(_selected_steps.front())) {
            emit step_selected(card->step);
            return;
        }
    }
    emit step_selected(Dict());
}

void SequenceCanvas::_on_card_selected(const Dict& step)
{
    const std::int64_t n = seq::step_number(Value(step)).value_or(0);
    // Read-only selection is always a single step: Ctrl is ignored, and a selected connector is
    // left as it is.
    if (read_only) {
        _selected_steps = {n};
        _apply_selection_visuals();
        _emit_selection();
        update();
        return;
    }
    if (_selected_waypoint) {
        _selected_waypoint.reset();
        _apply_waypoint_selection_visuals();
    }
    const auto at = std::find(_selected_steps.begin(), _selected_steps.end(), n);
    // With steps 3 and 5 selected, Ctrl on 5 leaves 3, and Ctrl on 7 adds it. A plain press on 7
    // selects 7 alone, but on 5 it keeps both, or a group could never be dragged by one of its
    // cards.
    if (ctrl_held()) {
        if (at != _selected_steps.end())
            _selected_steps.erase(at);
        else
            _selected_steps.push_back(n);
    } else if (!(at != _selected_steps.end() && _selected_steps.size() > 1)) {
        _selected_steps = {n};
    }
    _apply_selection_visuals();
    _emit_selection();
    update();
}

void SequenceCanvas::_on_waypoint_clicked(const WaypointKey& key)
{
    // Steps and a connector are not selected together here. The empty step selection is emitted
    // before waypoint_clicked, so listeners hear of the connector last.
    if (!_selected_steps.empty()) {
        _selected_steps.clear();
        _apply_selection_visuals();
        _emit_selection();
    }
    _selected_waypoint = key;
    _apply_waypoint_selection_visuals();
    emit waypoint_clicked(key.step, key.kind);
}

void SequenceCanvas::deselect()
{
    _selected_steps.clear();
    _selected_waypoint.reset();
    _apply_selection_visuals();
    _apply_waypoint_selection_visuals();
    // Emitted even if nothing was selected before.
    _emit_selection();
    update();
}

// ------------------------------------------------------------- step edits

std::int64_t SequenceCanvas::_next_step_number() const
{
    return seq::next_step_number(Value(sequence));
}

Dict SequenceCanvas::add_step()
{
    const Dict step = seq::append_new_step(sequence);
    _add_card(step);
    _sync_waypoints();
    _update_canvas_size();
    // The card has to be in _cards by now, since highlighting and the emitted step are both looked
    // up there. With Ctrl held the new step joins the selection instead of replacing it.
    _on_card_selected(step);
    return step;
}

std::vector<std::int64_t> SequenceCanvas::delete_step(std::int64_t step_number)
{
    std::vector<std::int64_t> cleared = seq::delete_step(sequence, step_number);
    discard(_cards.take(step_number));
    // Listeners are told only if the deleted step was selected. Deleting 3 from a selection of 3
    // and 5 leaves one step, so step 5 is then reported.
    if (const auto at = std::find(_selected_steps.begin(), _selected_steps.end(), step_number);
        at != _selected_steps.end()) {
        _selected_steps.erase(at);
        _apply_selection_visuals();
        _emit_selection();
    }
    _sync_waypoints();
    _update_canvas_size();
    update();
    return cleared;
}

void SequenceCanvas::refresh_card(std::int64_t step_number)
{
    // A number without a card skips only this refresh; the handles and the size are still brought
    // up to date.
    if (StepCardWidget* card = _cards.value(step_number))
        card->refresh();
    _sync_waypoints();
    _update_canvas_size();
    update();
}

std::optional<std::vector<std::int64_t>> SequenceCanvas::renumber_step(std::int64_t old_number,
                                                                       std::int64_t new_number)
{
    // The step renumbered is the one the user sees, where two share the number.
    StepCardWidget* card = _cards.value(old_number);
    std::optional<std::vector<std::int64_t>> updated = card ? seq::renumber_step(sequence, card->step, new_number)
                                                            : seq::renumber_step(sequence, old_number, new_number);
    // A refused renumbering returns before any card, handle or selection entry has been touched.
    if (!updated)
        return std::nullopt;
    if (card) {
        _cards.take(old_number);
        _cards.insert(new_number, card);
        card->refresh();
    }
    // Replaced in place, so the step stays selected at the same position, and no selection signal
    // is sent.
    std::replace(_selected_steps.begin(), _selected_steps.end(), old_number, new_number);
    // Walks the list of keys rather than the map, because the body takes entries out and inserts
    // them again. This comes before _sync_waypoints so that it meets the existing handles under
    // the new number.
    for (const WaypointKey& k : _waypoints.keys()) {
        if (k.step != old_number)
            continue;
        WaypointHandle* handle = _waypoints.take(k);
        _waypoints.insert(WaypointKey{new_number, k.kind}, handle);
    }
    // The selected connector moves with its step, so it stays selected.
    if (_selected_waypoint && _selected_waypoint->step == old_number)
        _selected_waypoint->step = new_number;
    _sync_waypoints();
    _update_canvas_size();
    update();
    return updated;
}

}  // namespace hmi::widgets

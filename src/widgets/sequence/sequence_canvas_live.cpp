// The canvas's live highlight and badges, its step copy and paste, and its
// keys.
#include "widgets/sequence/sequence_canvas.h"

#include "logic/sequence/sequence_live.h"
#include "logic/sequence/sequence_record.h"
#include "logic/sequence/step_clipboard.h"

#include <QKeyEvent>
#include <QTimer>

namespace hmi::widgets {

namespace seq = hmi::logic::sequence;

// ------------------------------------------------------------------- live

void SequenceCanvas::set_live_state(std::optional<std::int64_t> active_step, bool timeout_active)
{
    // Compared before either member is overwritten, because the last branch must act on a change
    // only. If step 3 goes into timeout, its card turns red at once. The next scan reports the
    // same pair, finds nothing changed and leaves the card to the blink timer.
    const bool step_changed = active_step != _live_active_step;
    const bool timeout_changed = timeout_active != _live_timeout;
    if (step_changed) {
        // The old card loses its highlight here, since nothing later visits it. It may already be
        // gone from the canvas, hence the null check.
        if (_live_active_step)
            if (StepCardWidget* old = _cards.value(*_live_active_step))
                old->set_live_highlight(QString());
        _live_active_step = active_step;
        _blink_on = false;
    }
    // Stored even when the active step has no card, so the next call compares against the true
    // last state.
    _live_timeout = timeout_active;
    StepCardWidget* card = active_step ? _cards.value(*active_step) : nullptr;
    if (!card)
        return;
    if (!timeout_active) {
        card->set_live_highlight(QStringLiteral("active"));
    } else if (step_changed || timeout_changed) {
        card->set_live_highlight(QStringLiteral("timeout"));
        // Matches the red just shown, so the next tick flips to green instead of painting red
        // twice.
        _blink_on = true;
    }
}

void SequenceCanvas::update_live_time_badges(const std::function<Value(const QString&)>& live_tag_value)
{
    // Calling an empty std::function would throw, so a missing source leaves the badges as they
    // are.
    if (!live_tag_value)
        return;
    for (const Value& s : seq::steps_of(Value(sequence))) {
        const QString time_tag = str(s, u"time_tag");
        const QString timeout_tag = str(s, u"timeout_tag");
        if (time_tag.isEmpty() && timeout_tag.isEmpty())
            continue;
        const std::optional<std::int64_t> n = seq::step_number(s);
        StepCardWidget* card = n ? _cards.value(*n) : nullptr;
        if (!card)
            continue;
        // A side without a tag is passed on as nullopt and its source is never asked.
        const std::optional<double> time =
            time_tag.isEmpty() ? std::nullopt : seq::coerce_live_seconds(live_tag_value(time_tag));
        const std::optional<double> timeout =
            timeout_tag.isEmpty() ? std::nullopt : seq::coerce_live_seconds(live_tag_value(timeout_tag));
        card->update_time_badge(time, timeout);
    }
}

void SequenceCanvas::_on_blink_tick()
{
    if (!_live_timeout || !_live_active_step)
        return;
    StepCardWidget* card = _cards.value(*_live_active_step);
    if (!card)
        return;
    // Flipped only once a card is found, so the flag keeps matching the colour on screen.
    _blink_on = !_blink_on;
    card->set_live_highlight(_blink_on ? QStringLiteral("timeout") : QStringLiteral("active"));
}

// ------------------------------------------------------------ copy, paste

void SequenceCanvas::copy_selected_steps()
{
    // With nothing selected or nothing copied, the shared clipboard keeps its earlier content.
    if (_selected_steps.empty())
        return;
    const List copied = seq::copy_steps(Value(sequence), _selected_steps);
    if (copied.empty())
        return;
    // In place: every canvas holding this list sees the new content.
    _clipboard.clear();
    for (const Value& s : copied)
        _clipboard.append(s);
}

List SequenceCanvas::paste_steps()
{
    // Works on the canvas's own record. An empty result leaves selection and cards alone and emits
    // nothing.
    const List pasted = seq::paste_steps(sequence, _clipboard);
    if (pasted.empty())
        return pasted;
    _selected_steps.clear();
    // Cards must exist before the handles are synchronised below, because a connector is only
    // recognised when its target has a card.
    for (const Value& s : pasted) {
        _add_card(s.as_dict());
        _selected_steps.push_back(*seq::step_number(s));
    }
    _selected_waypoint.reset();
    _apply_selection_visuals();
    _apply_waypoint_selection_visuals();
    _sync_waypoints();
    _update_canvas_size();
    _emit_selection();
    update();
    // Emitted last, when cards, handles and selection already agree, so a receiver can use the
    // canvas at once.
    emit steps_pasted(pasted);
    return pasted;
}

// ------------------------------------------------------------------- keys

void SequenceCanvas::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const int key = event->key();
    // Ctrl with the equals key counts too, as plus often shares that key and would otherwise need
    // Shift.
    if (event->matches(QKeySequence::ZoomIn) || (ctrl && (key == Qt::Key_Plus || key == Qt::Key_Equal))) {
        zoom_in();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::ZoomOut) || (ctrl && key == Qt::Key_Minus)) {
        zoom_out();
        event->accept();
        return;
    }
    if (ctrl && key == Qt::Key_0) {
        zoom_reset();
        event->accept();
        return;
    }
    if (!read_only) {
        if (event->matches(QKeySequence::Copy)) {
            copy_selected_steps();
            event->accept();
            return;
        }
        if (event->matches(QKeySequence::Paste)) {
            paste_steps();
            event->accept();
            return;
        }
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            // A selected connector takes precedence over selected steps, so one key press never
            // deletes both.
            if (_selected_waypoint) {
                delete_selected_waypoint();
                event->accept();
                return;
            }
            if (!_selected_steps.empty()) {
                // Only a request: the canvas removes no step here and leaves that to whoever
                // receives the signal.
                emit delete_steps_requested();
                event->accept();
                return;
            }
        }
    }
    // Keys not used above, including Delete with nothing selected, go to the base class, which
    // lets the parent widget have them.
    QWidget::keyPressEvent(event);
}

}  // namespace hmi::widgets

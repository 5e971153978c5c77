/*
 * Draws one step record as a framed card and turns mouse input on it into signals and position
 * edits. Texts, badge and position are read from the `step` Dict with the step table's defaults
 * behind them, and a drag writes the position back into it. The live mode and the selection flag
 * both feed one style builder, so each setter stores its state first and then rebuilds the sheet.
 * Left presses, moves and releases are offered to the canvas's pan helpers first, and the card
 * acts only when those decline.
 */
#include "widgets/sequence/step_card_widget.h"

#include "core/pycompat.h"
#include "logic/sequence/sequence_geometry.h"
#include "logic/sequence/sequence_record.h"
#include "widgets/sequence/child_drag.h"
#include "widgets/sequence/sequence_canvas.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace hmi::widgets {

namespace seq = hmi::logic::sequence;

// For a StepCardWidget this gives "hmi--widgets--StepCardWidget". The name comes from the
// meta-object, so a subclass without Q_OBJECT yields the name of its nearest base that has it.
QString style_type_selector(const QObject* object)
{
    return QString::fromLatin1(object->metaObject()->className()).replace(QStringLiteral("::"), QStringLiteral("--"));
}

namespace {

// An absent value and a zero both drop their part, so 2.5 and 0.0 give "Time 2.5s" with no
// trailing blanks.
QString badge(std::optional<double> time, std::optional<double> timeout)
{
    QStringList parts;
    if (time && *time != 0.0)
        parts.append(QStringLiteral("Time ") + format_g(*time) + QStringLiteral("s"));
    if (timeout && *timeout != 0.0)
        parts.append(QStringLiteral("TimeOut ") + format_g(*timeout) + QStringLiteral("s"));
    return parts.join(QStringLiteral("   "));
}

// A step's field read through the step table, so a missing key reads as
// the table's default.
Value step_field(const Dict& step, QStringView key)
{
    return seq::field(Value(step), seq::step_keys(), key);
}

// An empty Value stands in for the record, so the lookup can only end at the table's default. It
// serves the readers below when a stored value has the wrong type.
Value step_default(QStringView key)
{
    return seq::field(Value(), seq::step_keys(), key);
}

// A step's stored number (seconds, position); one that holds no number
// reads as the table's default.
double step_num(const Dict& step, QStringView key)
{
    if (const std::optional<double> v = step_field(step, key).to_double())
        return *v;
    return step_default(key).to_double().value_or(0.0);
}

// A step's stored text; one that holds no text reads as the table's default.
QString step_text(const Dict& step, QStringView key)
{
    const Value v = step_field(step, key);
    // A name stored as the number 12 is not shown as "12": it falls through to the default, and to
    // an empty string if that is no text either.
    if (v.is_string())
        return v.as_string();
    const Value def = step_default(key);
    return def.is_string() ? def.as_string() : QString();
}

// Works on a copy of the label's current font, so a zoom change alters the size and carries the
// other font attributes over.
void set_point_size(QLabel* label, double pt)
{
    QFont f = label->font();
    f.setPointSizeF(pt);
    label->setFont(f);
}

}  // namespace

QString time_badge_text(double time_secs, double timeout_secs)
{
    return badge(time_secs, timeout_secs);
}

StepCardWidget::StepCardWidget(Dict step_record, QWidget* parent, bool read_only_, double zoom)
    : QFrame(parent), step(std::move(step_record)), read_only(read_only_), _zoom(zoom)
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(6, 4, 6, 4);
    _layout->setSpacing(1);
    _lbl_num = new QLabel(this);
    _lbl_name = new QLabel(this);
    _lbl_desc = new QLabel(this);
    _lbl_desc->setWordWrap(true);
    _lbl_time = new QLabel(this);
    for (QLabel* l : {_lbl_num, _lbl_name, _lbl_desc, _lbl_time})
        _layout->addWidget(l);
    // These three calls dereference the labels, so they must stay after the labels are created.
    _apply_label_styles();
    apply_zoom(zoom);
    refresh();
}

SequenceCanvas* StepCardWidget::canvas() const
{
    return canvas_of(this);
}

void StepCardWidget::apply_zoom(double z)
{
    _zoom = z;
    setFixedSize(seq::card_size(z));
    // The place is worked out from the record and not from pos(), so zooming in and out repeatedly
    // does not pile up rounding errors.
    move(seq::to_widget(step_num(step, u"canvas_x"), z), seq::to_widget(step_num(step, u"canvas_y"), z));
    set_point_size(_lbl_num, seq::card_font_pt(seq::CARD_FONT_NUM_NAME_PT, z));
    set_point_size(_lbl_name, seq::card_font_pt(seq::CARD_FONT_NUM_NAME_PT, z));
    set_point_size(_lbl_desc, seq::card_font_pt(seq::CARD_FONT_DESC_TIME_PT, z));
    set_point_size(_lbl_time, seq::card_font_pt(seq::CARD_FONT_DESC_TIME_PT, z));
}

// The branches are in order of precedence: timeout, active, selected, plain. A selected card in
// "active" mode gets fill and border in C_CARD_ACTIVE at 3 px; the selection flag is kept, so its
// 2 px border returns once the mode is cleared.
QString StepCardWidget::_style() const
{
    QString bg = QString::fromLatin1(C_CARD_BG);
    QString border;
    int width = 1;
    if (_live_mode == u"timeout") {
        bg = border = QString::fromLatin1(C_CARD_TIMEOUT);
        width = 3;
    } else if (_live_mode == u"active") {
        bg = border = QString::fromLatin1(C_CARD_ACTIVE);
        width = 3;
    } else if (_is_selected) {
        border = QString::fromLatin1(C_CARD_SELECTED);
        width = 2;
    } else {
        border = QString::fromLatin1(C_CARD_BORDER);
    }
    // The type selector keeps the frame on the card itself. Bare declarations would cascade to the
    // child labels and give each one its own border.
    return style_type_selector(this) + QStringLiteral(" { background:") + bg + QStringLiteral("; border:") +
           QString::number(width) + QStringLiteral("px solid ") + border + QStringLiteral("; border-radius:6px; }");
}

// Label colours depend on the live mode alone, which changes the fill behind them. Selection
// changes only the border, so set_selected does not need to call this.
void StepCardWidget::_apply_label_styles()
{
    QString num_ss, name_ss, desc_ss, time_ss;
    if (_live_mode == u"active" || _live_mode == u"timeout") {
        const QString c = _live_mode == u"active" ? QStringLiteral("#0d2b1a") : QStringLiteral("#ffffff");
        num_ss = name_ss = QStringLiteral("font-weight:bold; color:") + c + QStringLiteral(";");
        desc_ss = time_ss = QStringLiteral("color:") + c + QStringLiteral(";");
    } else {
        num_ss = QStringLiteral("font-weight:bold; color:#2563ab;");
        name_ss = QStringLiteral("font-weight:bold;");
        desc_ss = QStringLiteral("color:#6680aa;");
        time_ss = QStringLiteral("color:#444444;");
    }
    _lbl_num->setStyleSheet(num_ss);
    _lbl_name->setStyleSheet(name_ss);
    _lbl_desc->setStyleSheet(desc_ss);
    _lbl_time->setStyleSheet(time_ss);
}

// Call this after the record's texts were changed from outside. It does not re-read the position,
// which is apply_zoom's part, and it puts the stored times back over any live ones shown by
// update_time_badge.
void StepCardWidget::refresh()
{
    _lbl_num->setText(QStringLiteral("Step #") + py_str(step_field(step, u"step_number")));
    const QString name = step_text(step, u"name");
    _lbl_name->setText(name.isEmpty() ? QStringLiteral("(unnamed)") : name);
    const QString desc = step_text(step, u"description");
    _lbl_desc->setText(desc.isEmpty() ? QString() : QStringLiteral("(") + desc + QStringLiteral(")"));
    _lbl_time->setText(badge(step_num(step, u"time_secs"), step_num(step, u"timeout_secs")));
    setStyleSheet(_style());
}

// The record stays untouched. With 3 and 5 stored, passing only 1.5 shows "Time 1.5s   TimeOut
// 5s", and a call without arguments returns to the stored values.
void StepCardWidget::update_time_badge(std::optional<double> time_val, std::optional<double> timeout_val)
{
    _lbl_time->setText(badge(time_val ? time_val : step_num(step, u"time_secs"),
                             timeout_val ? timeout_val : step_num(step, u"timeout_secs")));
}

void StepCardWidget::set_selected(bool selected)
{
    // Every press and band restyles the whole diagram otherwise.
    if (selected == _is_selected)
        return;
    _is_selected = selected;
    setStyleSheet(_style());
}

void StepCardWidget::set_live_highlight(const QString& mode)
{
    if (mode == _live_mode)
        return;
    // Stored before the two calls below because both read it. A text other than "active" or
    // "timeout" is kept but draws like an empty one.
    _live_mode = mode;
    _apply_label_styles();
    setStyleSheet(_style());
}

void StepCardWidget::mousePressEvent(QMouseEvent* event)
{
    // Accepted even for buttons that are ignored below, since an ignored mouse event would travel
    // on to the parent widget.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    SequenceCanvas* c = canvas();
    if (pan_on_press(c, event))
        return;
    // The grab point inside the card. Its presence is what arms mouseMoveEvent, so a read-only
    // card, which never stores one, cannot be dragged.
    if (!read_only)
        _drag_offset = event->position().toPoint();
    emit card_selected(step);
    raise();
    if (c)
        c->setFocus(Qt::MouseFocusReason);
}

void StepCardWidget::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    SequenceCanvas* c = canvas();
    if (pan_on_move(c, event))
        return;
    if (read_only || !_drag_offset || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint top_left = dragged_top_left(this, event, *_drag_offset);
    // Must be taken before move(), which changes pos(). A card going from (100, 40) to (112, 40)
    // reports (12, 0), in widget pixels at the current zoom.
    const QPoint delta = top_left - pos();
    move(top_left);
    const double z = c ? c->_zoom : 1.0;
    // The record is updated before dragged_by goes out, so a receiver already finds the new
    // position in it. At zoom 2 a left edge of 112 is stored as 56; without a canvas the zoom
    // counts as 1.
    step.set(QStringLiteral("canvas_x"), Value(seq::to_stored(top_left.x(), z)));
    step.set(QStringLiteral("canvas_y"), Value(seq::to_stored(top_left.y(), z)));
    if (!delta.isNull())
        emit dragged_by(delta.x(), delta.y());
}

// Outside a pan, the release of any button ends the drag.
void StepCardWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (!pan_on_release(canvas()))
        _drag_offset.reset();
}

// Qt delivers the second press of a double-click here instead of to mousePressEvent. As the base
// handler is not called, that press neither selects again nor arms a drag.
void StepCardWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    const SequenceCanvas* c = canvas();
    if (!read_only && event->button() == Qt::LeftButton && !(c && c->_pan_mode))
        emit card_double_clicked(step);
}

void StepCardWidget::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    emit context_requested(step, event->globalPos());
}

}  // namespace hmi::widgets

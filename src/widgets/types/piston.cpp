/*
 * Moves a cylinder's rod towards a commanded end and paints it. Tag values come in through
 * receive_tag and set_value and end in _command, which sets the target to 0 or 1 and, in Run mode,
 * starts the clock. _on_tick then brings `_extension` closer and stops the clock on arrival, while
 * paint_content turns `_extension` into geometry and `_moving` into the rod's colour. _sync_timer
 * has to follow a change of `_moving` or of the mode, since the clock depends on both.
 */
#include "widgets/types/piston.h"

#include "core/pycompat.h"
#include "project/equipment_widget_records.h"
#include "widgets/types/display_common.h"
#include "widgets/types/equipment_common.h"

#include <QPainter>

#include <cmath>

namespace hmi::widgets {

namespace {

// The slowest speed a stored zero or negative speed moves at: the lowest
// the properties panel offers.
constexpr double kSlowest = 0.02;

}  // namespace

PistonWidget::PistonWidget(QWidget* parent) : HMIWidget(parent), AnimClient(TICK)
{
    widget_label = QStringLiteral("Piston");
    resize(160, 60);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
}

Dict PistonWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("direction"), stored_copy(direction));
    d.set(QStringLiteral("move_speed"), stored_copy(move_speed));
    d.set(QStringLiteral("color_barrel"), stored_copy(color_barrel));
    d.set(QStringLiteral("color_rod"), stored_copy(color_rod));
    d.set(QStringLiteral("color_running"), stored_copy(color_running));
    d.set(QStringLiteral("tag_forward"), tag_forward);
    d.set(QStringLiteral("tag_reverse"), tag_reverse);
    return d;
}

// Target and extension are not part of the record, so loading one leaves the rod where it is.
void PistonWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = piston_keys();
    direction = read_key(d, t, u"direction");
    move_speed = read_key(d, t, u"move_speed");
    color_barrel = read_key(d, t, u"color_barrel");
    color_rod = read_key(d, t, u"color_rod");
    color_running = read_key(d, t, u"color_running");
    // A tag is a name: anything else binds nothing.
    tag_forward = text_of(read_key(d, t, u"tag_forward"));
    tag_reverse = text_of(read_key(d, t, u"tag_reverse"));
}

// Unbound slots are left out, and a tag bound to several slots appears once in the set.
QSet<QString> PistonWidget::all_tags() const
{
    QSet<QString> tags = HMIWidget::all_tags();
    if (!tag_forward.isEmpty())
        tags.insert(tag_forward);
    if (!tag_reverse.isEmpty())
        tags.insert(tag_reverse);
    return tags;
}

void PistonWidget::receive_tag(const QString& tag, const Value& value)
{
    // Every slot the tag is bound to acts, General, Forward, Reverse in
    // this order, so the last one decides.
    if (tag == tag_name)
        set_value(value);
    if (!tag_forward.isEmpty() && tag == tag_forward && is_on(value))
        _command(1.0);
    // A tag bound as both General and Reverse that turns on commands 1.0 and then 0.0, so the rod
    // retracts.
    if (!tag_reverse.isEmpty() && tag == tag_reverse && is_on(value))
        _command(0.0);
}

void PistonWidget::set_value(const Value& value)
{
    _command(is_on(value) ? 1.0 : 0.0);
}

void PistonWidget::_command(double new_target)
{
    // Targets are exactly 0.0 or 1.0, so comparing them directly is sound. A repeated command
    // changes nothing; an opposite one in mid-stroke turns the rod round from where it is.
    if (new_target == _target)
        return;
    _target = new_target;
    // The clock does not run in Edit mode, so the rod has to take its end position here.
    if (edit_mode()) {
        _extension = _target;
        update();
        return;
    }
    // The first tick draws the change.
    _moving = true;
    _sync_timer();
}

void PistonWidget::set_edit_mode(bool on)
{
    // The base comes first because _sync_timer below asks edit_mode() for the new mode.
    HMIWidget::set_edit_mode(on);
    if (on) {
        // A stroke in progress ends at its commanded end.
        _moving = false;
        _extension = _target;
        update();
    }
    _sync_timer();
}

double PistonWidget::effective_speed() const
{
    // Used for anything that is no number, and for NaN. A stored 0 or -1 gives 0.02, and 5 gives
    // 1.0, which covers the whole distance in one tick.
    double s = 0.15;
    if (move_speed.is_number()) {
        if (const std::optional<double> d = move_speed.to_double(); d && !std::isnan(*d))
            s = *d;
    }
    return s <= 0.0 ? kSlowest : std::min(s, 1.0);
}

void PistonWidget::_on_tick()
{
    const double diff = _target - _extension;
    // Covering a share of the rest gets ever closer without a clear end, so the last hundredth is
    // jumped. At 0.15 a full stroke leaves 0.85 of the distance after one tick and under 0.01
    // after 29; the 30th tick settles it, after about 0.9 s.
    if (std::abs(diff) < 0.01) {
        _extension = _target;
        _moving = false;
        _sync_timer();
    } else {
        _extension += diff * effective_speed();
    }
    update();
}

bool PistonWidget::_is_perpendicular(double degrees)
{
    if (!std::isfinite(degrees))
        return false;
    // fmod keeps the sign, so a negative remainder is moved up by a full turn: -90 becomes 270.
    // 89.6 rounds to 90, and 450 also ends as 90.
    const double r = std::fmod(round_half_even(degrees), 360.0);
    const double deg = r < 0 ? r + 360.0 : r;
    return deg == 90.0 || deg == 270.0;
}

QSizeF PistonWidget::_effective_dims() const
{
    const QSizeF s(width(), height());
    return _is_perpendicular(rotation_degrees()) ? s.transposed() : s;
}

void PistonWidget::set_rotation(double degrees)
{
    // Has to be read before `rotation` is overwritten below.
    const bool was = _is_perpendicular(rotation_degrees());
    const bool now = _is_perpendicular(degrees);
    rotation = degrees;
    if (was != now) {
        // A frame of 160 by 60 at (100,100) has its centre at (180,130); turned, it is 60 by 160
        // at (150,50), about the same centre.
        const double cx = x() + width() / 2.0;
        const double cy = y() + height() / 2.0;
        const int nw = height();
        const int nh = width();
        const int keep = font_size();
        setGeometry(int(round_half_even(cx - nw / 2.0)), int(round_half_even(cy - nh / 2.0)), nw, nh);
        // The base rescales the font by the change of height on a resize;
        // this is a turn, not a resize.
        set_font_size(keep);
    }
    update();
}

void PistonWidget::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    // A quarter-turned frame of 60 by 160 is laid out as 160 by 60, so the code below need not
    // know about the rotation.
    const QSizeF box = _effective_dims();
    _apply_rotation(p, box.width(), box.height());
    const double w = box.width();
    const double h = box.height();
    const bool vertical = is_vertical(direction);

    const double bl = 0.42 * (vertical ? h : w);
    const double th = 0.55 * (vertical ? w : h);
    const double rt = 0.32 * th;
    const double travel = (vertical ? h : w) - bl;
    // 0.15 of the travel shows even when retracted. In a box of 160 by 60 the barrel is 67.2 long
    // and the travel 92.8, so the rod goes from 13.92 to 92.8, which brings the head exactly to
    // the box's edge.
    const double rl = travel * (0.15 + 0.85 * _extension);
    QRectF barrel;
    QRectF rod;
    QRectF head;
    if (vertical) {
        barrel = QRectF((w - th) / 2.0, 0, th, bl);
        rod = QRectF((w - rt) / 2.0, bl, rt, rl);
        head = QRectF((w - 1.8 * rt) / 2.0, bl + rl - 0.9 * rt, 1.8 * rt, 0.9 * rt);
    } else {
        barrel = QRectF(0, (h - th) / 2.0, bl, th);
        rod = QRectF(bl, (h - rt) / 2.0, rl, rt);
        // The head lies within the rod's length, its outer face flush with the rod's end.
        head = QRectF(bl + rl - 0.9 * rt, (h - 1.8 * rt) / 2.0, 0.9 * rt, 1.8 * rt);
    }

    const QColor rod_color = color_of(_moving ? color_running : color_rod);
    p.setPen(QPen(rod_color.darker(140), 1.5));
    p.setBrush(rod_color);
    p.drawRect(rod);
    p.drawRect(head);
    const QColor barrel_color = color_of(color_barrel);
    p.setPen(QPen(barrel_color.darker(150), 2));
    p.setBrush(barrel_color);
    // Drawn last, so the barrel covers the edge of the rod's outline where the two meet.
    p.drawRoundedRect(barrel, 4, 4);
}

}  // namespace hmi::widgets

/*
 * Shows a column of lamps, each dark, lit or blinking by whether its conditions match the current
 * value. recompile turns the editable lamps into _conditions, with triggers ready to compare, and
 * update_looks matches these against _value to fill _looks. follow_looks then starts or stops the
 * blink clock from _looks, and painting reads _looks together with the clock's phase. _conditions
 * and _looks run parallel to lamps by index, so a change to the lamps has to be followed by a
 * recompile before the looks are used.
 */
#include "widgets/types/multi_state_lamp.h"

#include "widgets/types/display_common.h"
#include "widgets/types/shape_cache.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <utility>
#include <vector>

namespace hmi::widgets {

MultiStateLampWidget::MultiStateLampWidget(QWidget* parent)
    : HMIWidget(parent), lamps(default_lamps())
{
    widget_label = QStringLiteral("Status");
    // Gives each lamp 50 px of height and leaves 20 px for the label band.
    resize(70, 50 * int(lamps.size()) + 20);
    setStyleSheet(QStringLiteral("background:transparent; border:none;"));
    recompile();
}



// ------------------------------------------------------------------ record

Dict MultiStateLampWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    write_lamps(d, lamps);
    return d;
}

void MultiStateLampWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    lamps = read_lamps(d);
    // The compiled conditions still belong to the previous lamps here, and the new ones may blink
    // where the old did not.
    _sync_blink_timer();
}

// ----------------------------------------------------------------- editing

Lamp& MultiStateLampWidget::add_lamp()
{
    // The new lamp is numbered by the count before it is added, which is its own index.
    lamps.push_back(numbered_lamp(int(lamps.size())));
    recompile();
    return lamps.back();
}

void MultiStateLampWidget::remove_lamp(int index)
{
    // The last lamp cannot be removed, and an index out of range is ignored.
    if (index < 0 || index >= int(lamps.size()) || lamps.size() <= 1)
        return;
    lamps.erase(lamps.begin() + index);
    // The lamp taken out may have been the one blinking, so the clock is settled again as well.
    _sync_blink_timer();
}

LampCondition* MultiStateLampWidget::add_condition(int lamp_index)
{
    if (lamp_index < 0 || lamp_index >= int(lamps.size()))
        return nullptr;
    std::vector<LampCondition>& conds = lamps[std::size_t(lamp_index)].conditions;
    conds.emplace_back();
    recompile();
    // Points into the lamp's vector: adding or removing a condition there can leave it dangling.
    return &conds.back();
}

void MultiStateLampWidget::remove_condition(int lamp_index, int cond_index)
{
    if (lamp_index < 0 || lamp_index >= int(lamps.size()))
        return;
    std::vector<LampCondition>& conds = lamps[std::size_t(lamp_index)].conditions;
    if (cond_index < 0 || cond_index >= int(conds.size()) || conds.size() <= 1)
        return;
    conds.erase(conds.begin() + cond_index);
    _sync_blink_timer();
}

// ------------------------------------------------------------ the lit rule

std::pair<bool, bool> MultiStateLampWidget::_lamp_lit(const Lamp& lamp) const
{
    bool matched = false, blink = false;
    const std::optional<double> number = display_number(_value);
    for (const LampCondition& c : lamp.conditions) {
        if (value_matches(_value, number, MatchTarget(c.trigger))) {
            matched = true;
            if (c.blink.truthy())
                blink = true;
        }
    }
    return {matched, blink};
}

bool MultiStateLampWidget::_any_blinking_lamp_lit() const
{
    return std::any_of(lamps.begin(), lamps.end(), [this](const Lamp& l) {
        return _lamp_lit(l) == std::pair<bool, bool>(true, true);
    });
}

void MultiStateLampWidget::recompile()
{
    _conditions.resize(lamps.size());
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        std::vector<Condition>& out = _conditions[i];
        out.clear();
        for (const LampCondition& c : lamps[i].conditions)
            out.push_back({MatchTarget(c.trigger), c.blink.truthy()});
    }
    // _looks must have its new size before update_looks indexes it. Starting from Dark makes that
    // call's result meaningless as a change, so it is dropped.
    _looks.assign(lamps.size(), Look::Dark);
    update_looks();
}

// Returns whether any lamp's look differs from the one stored. Blinking outranks steady whatever
// the order: if a steady and a blinking condition both match, the lamp blinks, and the search can
// stop there.
bool MultiStateLampWidget::update_looks()
{
    const std::optional<double> number = display_number(_value);
    bool changed = false;
    for (std::size_t i = 0; i < _conditions.size(); ++i) {
        Look look = Look::Dark;
        for (const Condition& c : _conditions[i]) {
            if (!value_matches(_value, number, c.target))
                continue;
            if (c.blink) {
                look = Look::Blinking;
                break;
            }
            look = Look::Lit;
        }
        if (_looks[i] != look) {
            _looks[i] = look;
            changed = true;
        }
    }
    return changed;
}

void MultiStateLampWidget::set_value(const Value& value)
{
    _value = value;
    const bool changed = update_looks();
    // follow_looks has to stand first: after a true "changed" the || would skip it and the clock
    // would miss the new looks. It also needs update_looks to have run already.
    if (follow_looks() || changed) {
        update();
        _shown_value_changed();
    }
}

void MultiStateLampWidget::_sync_blink_timer()
{
    recompile();
    follow_looks();
}

bool MultiStateLampWidget::follow_looks()
{
    const bool blinking = std::find(_looks.begin(), _looks.end(), Look::Blinking) != _looks.end();
    // In edit mode the clock is not asked for; painting then shows blinking lamps as steadily lit.
    return blink_follow(blinking && !edit_mode());
}

void MultiStateLampWidget::_on_blink_tick()
{
    update();
}

void MultiStateLampWidget::set_edit_mode(bool on)
{
    HMIWidget::set_edit_mode(on);
    _sync_blink_timer();
}

// ------------------------------------------------------------- painting

void MultiStateLampWidget::paint_content(QPainter& painter)
{
    // add_lamp and add_condition hand out lamps and conditions that the caller may alter
    // afterwards, so the looks are rebuilt from the current fields before drawing. The blink clock
    // is not touched here.
    recompile();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    _apply_rotation(painter);

    const double w = width(), h = height();
    const double label_h = std::max(font_size() + 8.0, 20.0);
    const double body_h = h - label_h;
    // At least 1, so an empty lamp list does not divide by zero.
    const double n = double(std::max<std::size_t>(lamps.size(), 1));
    const double gap = body_h / n;
    // Three lamps at 70 × 170 with a 20 px band have 50 px each, giving min(58, 42) = 42 px
    // across.
    const double diameter = std::min(w - 12.0, body_h / n - 8.0);
    const double cx = w / 2.0;

    // The body and its lamps change only with the size and which lamps are
    // lit in which colour: one picture per look.
    std::vector<std::pair<QColor, bool>> shown(lamps.size());
    ShapeKey key('M');
    // The key must hold whatever the cached drawing depends on; the font size is in it because it
    // sets the band's height and so the body's. A blinking lamp alternates between two keys. The
    // caption is drawn outside the cache and needs no part in it.
    key.add(w).add(h).add(font_size());
    for (std::size_t i = 0; i < lamps.size(); ++i) {
        const Look look = _looks[i];
        const bool lit = look == Look::Lit || (look == Look::Blinking && (blink_on() || edit_mode()));
        shown[i] = {color_of(lamps[i].color), lit};
        key.add(shown[i].first).add(lit);
    }
    draw_through_cache(painter, QRectF(0, 0, w, h), key, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2a, 0x2a, 0x2a));
        p.drawRoundedRect(QRectF(2, 4, w - 4, body_h - 4), 10, 10);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const double cy = gap * double(i) + gap / 2.0;
            const QRectF rect(cx - diameter / 2.0, cy - diameter / 2.0, diameter, diameter);
            _draw_lamp(p, rect, shown[i].first, shown[i].second);
        }
    });

    painter.setFont(_make_font());
    painter.setPen(color_of(text_color));
    draw_caption(painter, QRectF(0, h - label_h, w, label_h), Qt::AlignCenter, widget_label);
    painter.restore();
}

void MultiStateLampWidget::_draw_lamp(QPainter& painter, const QRectF& rect, const QColor& color, bool lit) const
{
    static const QColor dim(0x3a, 0x3a, 0x3a);
    // A dark lamp is grey whatever its own colour, so lamps differ in colour only while lit.
    const QColor base = lit ? color : dim;
    QRadialGradient gradient(QPointF(rect.center().x() - 0.15 * rect.width(), rect.center().y() - 0.15 * rect.height()),
                             rect.width());
    gradient.setColorAt(0, lit ? base.lighter(160) : base.lighter(115));
    gradient.setColorAt(1, lit ? base.darker(130) : base.darker(140));
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor(0x22, 0x22, 0x22), 2));
    painter.drawEllipse(rect);
}

}  // namespace hmi::widgets

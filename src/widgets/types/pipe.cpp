/*
 * Draws a straight pipe as one thick line, with a white dashed line over it while it is on, and
 * moves its settings to and from the record. The paint only reads `_on` and `_phase`, which are
 * not set here but come with OnOffAnimatedWidget.
 */
#include "widgets/types/pipe.h"

#include "project/equipment_widget_records.h"
#include "widgets/types/display_common.h"
#include "widgets/types/equipment_common.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

PipeWidget::PipeWidget(QWidget* parent) : OnOffAnimatedWidget(parent, TICK, 2.0, DASH_PERIOD)
{
    widget_label = QStringLiteral("Pipe");
    resize(160, 40);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background:transparent;"));
}

Dict PipeWidget::to_dict() const
{
    Dict d = HMIWidget::to_dict();
    d.set(QStringLiteral("direction"), stored_copy(direction));
    d.set(QStringLiteral("pipe_width"), stored_copy(pipe_width));
    d.set(QStringLiteral("color_idle"), stored_copy(color_idle));
    d.set(QStringLiteral("color_flowing"), stored_copy(color_flowing));
    return d;
}

void PipeWidget::from_dict(const Dict& d)
{
    HMIWidget::from_dict(d);
    const KeyTable& t = pipe_keys();
    direction = read_key(d, t, u"direction");
    pipe_width = read_key(d, t, u"pipe_width");
    color_idle = read_key(d, t, u"color_idle");
    color_flowing = read_key(d, t, u"color_flowing");
}

void PipeWidget::paint_content(QPainter& p)
{
    // A level pipe is drawn crisp; a turned one needs smoothing.
    p.setRenderHint(QPainter::Antialiasing, rotation_degrees() != 0.0);
    _apply_rotation(p);
    const int w = width();
    const int h = height();
    const double pw = stored_width(pipe_width, 10.0, 2.0);
    // The line runs down or across the middle of the whole frame.
    const QLineF line = is_vertical(direction) ? QLineF(w / 2, 0, w / 2, h) : QLineF(0, h / 2, w, h / 2);

    // Flat caps end the stroke exactly at the frame's edges.
    QPen body(color_of(_on ? color_flowing : color_idle), pw, Qt::SolidLine, Qt::FlatCap);
    p.setPen(body);
    p.drawLine(line);
    if (!_on)
        return;
    QPen dash(QColor(0xff, 0xff, 0xff), std::max(1.0, 0.35 * pw), Qt::CustomDashLine, Qt::FlatCap);
    // Dash lengths count in pen widths. A pipe 10 wide has a dash pen of 3.5, so dashes are 14
    // long and gaps 21. The offset below is 8 for a phase of 2 and 2 for a phase of 8; fmod turns
    // the 10 of phase 0 into 0.
    dash.setDashPattern({4.0, 6.0});
    // A growing dash offset pulls the pattern towards the line's start, so
    // the phase counts down for dashes that travel towards its end.
    dash.setDashOffset(std::fmod(DASH_PERIOD - _phase, DASH_PERIOD));
    p.setPen(dash);
    p.drawLine(line);
}

}  // namespace hmi::widgets

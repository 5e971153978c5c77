// The camera's painting: the Edit-mode placeholder, the picture by scale
// mode with the vision overlay over it, the status card while there is no
// picture, and the buttons drawn on a live USB feed.
#include "widgets/types/camera_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace hmi::widgets {

namespace {

// Padding in pixels on each side of a button's label, so button_size adds it twice: a label 60
// wide in a font 16 high gives a 76 x 24 button.
constexpr int PAD_X = 8;
constexpr int PAD_Y = 4;

// Division that rounds toward minus infinity (-5 / 2 is -3).
int floor_half(int v) { return int(std::floor(double(v) / 2.0)); }

QSize button_size(const QFontMetrics& fm, const QString& label)
{
    return {fm.horizontalAdvance(label) + 2 * PAD_X, fm.height() + 2 * PAD_Y};
}

// The save and restore pair keeps this pen and brush from leaking into whatever is painted next.
// The face is partly transparent (alpha 190 of 255), so the feed stays visible beneath it.
void draw_button_face(QPainter& p, const QRect& r, const QString& label)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 24, 190));
    p.drawRoundedRect(r, 4, 4);
    p.setPen(QColor(u"#f0f0f0"));
    p.drawText(r, Qt::AlignCenter, label);
    p.restore();
}

}  // namespace

void CameraWidget::paint_content(QPainter& p)
{
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRect r = rect();
    if (edit_mode()) {
        _paint_placeholder(p);
    } else if (!pixmap().isNull()) {
        // _paint_feed reads _pixmap directly, so it relies on the pixmap() call in the condition
        // above having turned the newest image into a pixmap first.
        _paint_feed(p);
    } else {
        _paint_status_card(p);
    }
    // Called in each mode, because it also clears the button rectangles when no button is due. It
    // comes last so that the buttons lie over the picture and its overlay.
    _draw_on_feed_buttons(p);
    (void)r;
}

void CameraWidget::_paint_placeholder(QPainter& p)
{
    const QRect r = rect();
    QPen pen(QColor(u"#a0aabb"), 1, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Pulled in so the whole outline stays inside the widget: at 100 pixels wide it runs from x =
    // 1 to x = 98.
    p.drawRect(r.adjusted(1, 1, -2, -2));
    // Stays empty for an unknown source type. A USB index that is neither a whole number nor text
    // shows as a bare "USB #".
    QString detail;
    if (source_type == u"Network Camera")
        detail = network_url.isEmpty() ? QStringLiteral("(no URL set)") : network_url;
    else if (source_type == u"USB Camera")
        detail = QStringLiteral("USB #") + (usb_index.is_int()      ? QString::number(usb_index.as_int())
                                            : usb_index.is_string() ? usb_index.as_string()
                                                                    : QString());
    else if (source_type == u"Video File")
        detail = video_name.isEmpty() ? QStringLiteral("(double-click to browse)") : video_name;
    p.setPen(QColor(u"#8899bb"));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("\U0001F4F7 ") + source_type + u'\n' + detail);
}

void CameraWidget::_paint_feed(QPainter& p)
{
    const QRect r = rect();
    const int pw = _pixmap.width();
    const int ph = _pixmap.height();
    int x = r.x();
    int y = r.y();
    double sx = 1.0;
    double sy = 1.0;
    // Each axis gets its own factor here: a 640 x 480 frame in a 320 x 120 widget gives 0.5 and
    // 0.25. The zero checks avoid dividing by an empty size.
    if (scale_mode == u"Stretch") {
        p.drawPixmap(r, _pixmap);
        sx = pw ? double(r.width()) / pw : 1.0;
        sy = ph ? double(r.height()) / ph : 1.0;
    } else {
        // Any mode other than Stretch and Fill is drawn as Fit.
        const bool fill = scale_mode == u"Fill";
        // Scaled while drawn: no scaled copy of every frame on every paint.
        const QSize shown =
            _pixmap.size().scaled(r.size(), fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        // Centres the picture. With a 640 x 480 frame in a 300 x 300 widget, Fit shows 300 x 225
        // at y = 37, while Fill shows 400 x 300 at x = -50. Fill's margins can be negative and
        // odd, hence the rounding down instead of toward zero.
        x = r.x() + floor_half(r.width() - shown.width());
        y = r.y() + floor_half(r.height() - shown.height());
        // Fill can overhang the widget. The clip is not undone here, so it also holds for the
        // overlay and the buttons.
        if (fill)
            p.setClipRect(r);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawPixmap(QRect(QPoint(x, y), shown), _pixmap);
        // One factor, taken from the width, serves both axes since the aspect ratio is kept: 400 /
        // 640 = 0.625 in the Fill case above.
        sx = sy = pw ? double(shown.width()) / pw : 1.0;
    }
    // Frame point (fx, fy) lands at (x + fx * sx, y + fy * sy); in that Fill case (320, 240) maps
    // to (150, 150). The placeholder and the status card leave these values as the last feed paint
    // set them.
    _shown_at = QPoint(x, y);
    _shown_scale = {sx, sy};
    if (CameraVision* v = camera_vision())
        v->draw_overlay(*this, p, x, y, sx, sy);
}

void CameraWidget::_paint_status_card(QPainter& p)
{
    const QRect r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(u"#101418"));
    p.drawRect(r);
    p.setPen(QColor(_status == u"connecting" ? u"#c8d0e0" : u"#ff6b6b"));
    // A refusal's reason is a sentence: wrapped to the card.
    p.drawText(r, _refusal.isEmpty() ? int(Qt::AlignCenter) : int(Qt::AlignCenter | Qt::TextWordWrap), status_text());
}

// The order decides: connecting and a missing dependency win over a refusal, and every other state
// without a refusal, idle included, reads as no signal.
QString CameraWidget::status_text() const
{
    if (_status == u"connecting")
        return QStringLiteral("Connecting\u2026");
    if (_status == u"missing_dependency")
        return QStringLiteral("OpenCV\nnot installed");
    if (!_refusal.isEmpty())
        return QStringLiteral("Address refused\n") + _refusal;
    return QStringLiteral("No Signal");
}

void CameraWidget::_draw_on_feed_buttons(QPainter& p)
{
    // Cleared before the early return, so a button that is no longer drawn can't be pressed:
    // mousePressEvent skips null rectangles.
    _teach_btn_rect = _view_btn_rect = _ocr_region_btn_rect = _count_region_btn_rect = _symbol_teach_btn_rect =
        _distance_symbol_a_btn_rect = _distance_symbol_b_btn_rect = _distance_calibrate_btn_rect = QRect();
    // The tools work on the newest USB frame: only a live USB feed has them.
    if (edit_mode() || source_type != u"USB Camera" || _status != u"live")
        return;
    const QRect r = rect();
    const QFontMetrics fm = p.fontMetrics();
    // Places a button so that it ends just left of right_edge. View takes its edge from Teach's
    // left side, so Teach must be laid out first.
    auto right_button = [&](const QString& label, int right_edge) {
        const QSize s = button_size(fm, label);
        const QRect b(right_edge - s.width(), r.top() + 6, s.width(), s.height());
        draw_button_face(p, b, label);
        return b;
    };
    _teach_btn_rect = right_button(QStringLiteral("\U0001F3AF Teach\u2026"), r.right() - 6);
    if (!teach_programs.empty())
        _view_btn_rect = right_button(QStringLiteral("\U0001F441 View"), _teach_btn_rect.left() - 6);
    int top = r.top() + 6;
    // Stacks buttons down the left side. `top` moves only when a button is drawn, so a disabled
    // tool leaves no gap: a 24-pixel button at 6 puts the next one at 35.
    auto stack = [&](bool shown, const QString& label, QRect& field) {
        if (!shown)
            return;
        const QSize s = button_size(fm, label);
        field = QRect(r.left() + 6, top, s.width(), s.height());
        draw_button_face(p, field, label);
        top = field.bottom() + 6;
    };
    stack(vision_ocr_enabled, QStringLiteral("\U0001F50D OCR Region\u2026"), _ocr_region_btn_rect);
    stack(vision_count_enabled, QStringLiteral("\U0001F536 Count Region\u2026"), _count_region_btn_rect);
    stack(vision_count_enabled && count_source == u"By Symbol", QStringLiteral("\U0001F537 Teach Symbol\u2026"),
          _symbol_teach_btn_rect);
    stack(vision_distance_enabled, QStringLiteral("\U0001F537 Teach Symbol A\u2026"), _distance_symbol_a_btn_rect);
    stack(vision_distance_enabled, QStringLiteral("\U0001F537 Teach Symbol B\u2026"), _distance_symbol_b_btn_rect);
    stack(vision_distance_enabled, QStringLiteral("\U0001F4CF Calibrate Distance\u2026"),
          _distance_calibrate_btn_rect);
}

void CameraWidget::mousePressEvent(QMouseEvent* event)
{
    if (edit_mode() || event->button() != Qt::LeftButton) {
        HMIWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // Pairs each rectangle from the last paint with the name that on_feed_button sends. Where
    // buttons overlap on a small widget, the first match in this order wins, and a matched press
    // does not go on to the base class.
    const std::pair<const QRect*, const char*> buttons[] = {
        {&_teach_btn_rect, "teach"},
        {&_view_btn_rect, "view"},
        {&_ocr_region_btn_rect, "ocr_region"},
        {&_count_region_btn_rect, "count_region"},
        {&_symbol_teach_btn_rect, "symbol_teach"},
        {&_distance_symbol_a_btn_rect, "distance_symbol_a"},
        {&_distance_symbol_b_btn_rect, "distance_symbol_b"},
        {&_distance_calibrate_btn_rect, "distance_calibrate"},
    };
    for (const auto& [r, which] : buttons) {
        if (!r->isNull() && r->contains(at)) {
            event->accept();
            emit on_feed_button(QString::fromLatin1(which));
            return;
        }
    }
    HMIWidget::mousePressEvent(event);
}

void CameraWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Never the base's tag browse: a double-click picks a clip, nothing else.
    if (edit_mode() && event->button() == Qt::LeftButton && _handle_at(event->position().toPoint()).isEmpty() &&
        source_type == u"Video File")
        browse_video();
}

}  // namespace hmi::widgets

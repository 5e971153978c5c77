#include "features/ai_builder/ui/screen_render.h"

#include "ai_workspace/workspace.h"
#include "core/record.h"
#include "widgets/base/canvas.h"
#include "widgets/base/canvas_picture.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScopeGuard>

#include <climits>
#include <stdexcept>

namespace hmi::ai_builder {

namespace {

using ai_workspace::required_key;
using widgets::Canvas;

int zone_value(const Value& grid, QStringView key)
{
    const std::optional<std::int64_t> v = required_key(grid, key).to_int_exact();
    if (!v || *v < 0 || *v > INT_MAX)
        throw std::invalid_argument(QStringLiteral("screen_grid %1 is not a size").arg(key).toStdString());
    return int(*v);
}

Dict canvas_record(const Value& entry)
{
    const Value layout = required_key(entry, u"canvas");
    if (!layout.is_dict())
        throw std::invalid_argument("a canvas record is not a map");
    return layout.as_dict().deep_copy();
}

}  // namespace

QByteArray render_screen_png(const Dict& project, const QString& screen_name)
{
    const QString wanted = screen_name.toUpper();
    Value screen;
    for (const Value& s : list_of(Value(project), u"screens")) {
        if (str(s, u"name").toUpper() == wanted) {
            screen = s;
            break;
        }
    }
    if (screen.is_null())
        throw std::invalid_argument(("No screen named " + screen_name).toStdString());
    const Value grid = required_key(Value(project), u"screen_grid");

    auto* canvas = new Canvas();
    canvas->setAttribute(Qt::WA_DontShowOnScreen);
    // However the drawing ends, the canvas goes with the event loop.
    const auto release = qScopeGuard([canvas] {
        canvas->hide();
        canvas->deleteLater();
    });

    canvas->load_dict(canvas_record(screen));
    // The project's grid wins over the one the screen was stored with, at a
    // zoom of 1: the canvas is the grid plus its header bands.
    canvas->apply_grid(zone_value(grid, u"zone_cols"), zone_value(grid, u"zone_rows"), zone_value(grid, u"zone_w"),
                       zone_value(grid, u"zone_h"));
    const Value master_id = screen.is_dict() ? screen.as_dict().get(u"master_id") : Value();
    for (const Value& m : list_of(Value(project), u"masters")) {
        if (m.is_dict() && m.as_dict().get(u"master_id") == master_id) {
            widgets::load_picture_master(*canvas, canvas_record(m));
            break;
        }
    }
    widgets::set_picture_run_look(*canvas);

    canvas->show();
    for (int pass = 0; pass < RENDER_EVENT_PASSES; ++pass)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    // The screen as far as its grid goes: a canvas kept at its minimum size
    // has plain background beyond it.
    const QRect screen_area(0, 0, widgets::ROW_HEADER_W + canvas->zone_cols * canvas->zone_w,
                            widgets::COL_HEADER_H + canvas->zone_rows * canvas->zone_h);
    QImage image = canvas->grab(screen_area).toImage();
    if (image.width() > RENDER_MAX_WIDTH)
        image = image.scaledToWidth(RENDER_MAX_WIDTH, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("the screen picture could not be encoded");
    return png;
}

}  // namespace hmi::ai_builder

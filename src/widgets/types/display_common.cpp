/*
 * Gives display widgets common ways to load stored record values, compare them, mark a widget as
 * writable and contain failures. read_key passes what it finds through stored_copy, so a widget
 * can change a loaded list without altering the record. The functions keep no changing state
 * between calls; their statics are fixed colours and one empty text.
 */
#include "widgets/types/display_common.h"

#include "core/error_log.h"
#include "core/pycompat.h"
#include "project/display_widget_records.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstring>

namespace hmi::widgets {

Value stored_copy(const Value& v)
{
    return v.deep_copy();
}

Value read_key(const Dict& record, const KeyTable& table, QStringView key)
{
    const Value* v = record.find(key);
    return v ? stored_copy(*v) : display_key_default(table, key);
}

const QString& text_of(const Value& v)
{
    // Static so that the returned reference outlives the call. For a text the result belongs to v,
    // so the caller must keep v alive while using it.
    static const QString empty;
    return v.is_string() ? v.as_string() : empty;
}

bool same_stored(const Value& a, const Value& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Value::Type::Null:
        return true;
    case Value::Type::Bool:
        return a.as_bool() == b.as_bool();
    case Value::Type::Int:
        return a.as_int() == b.as_int();
    case Value::Type::Float: {
        const double x = a.as_float(), y = b.as_float();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Value::Type::String:
        return a.as_string() == b.as_string();
    case Value::Type::List:
    case Value::Type::Dict:
        return a.same_object(b);
    }
    return false;
}

bool is_blank(const Value& v)
{
    // Whatever is not a text reads as empty here, so a null or the number 5 counts as blank too.
    const QString& t = text_of(v);
    for (const QChar c : t) {
        if (!is_py_space(c.unicode()))
            return false;
    }
    return true;
}

void paint_edit_badge(QPainter& painter, int width)
{
    static const QColor ink(QStringLiteral("#2563ab"));
    static const QColor fill(QStringLiteral("#dce8f8"));
    const double cx = width - 12.0;
    const double cy = 12.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(fill);
    painter.drawEllipse(QPointF(cx, cy), 8.0, 8.0);
    painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(cx - 3.2, cy + 3.2), QPointF(cx + 2.0, cy - 2.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const QPointF tip[] = {{cx + 1.2, cy - 2.8}, {cx + 3.6, cy - 4.6}, {cx + 2.8, cy - 1.2}};
    painter.drawPolygon(tip, 3);
    painter.restore();
}

void run_guarded(const char* what, const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        // Catches everything, not just std::exception, because Qt does not support exceptions that
        // leave an event handler.
        get_logger(u"widgets.display").exception("%s failed", what);
    }
}

}  // namespace hmi::widgets

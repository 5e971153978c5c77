#include "widgets/base/placeholder_widget.h"

#include "project/widget_records.h"

#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QTextOption>

#include <array>

namespace hmi::widgets {

namespace {

// The zoom-1 geometry a record without the key is read with.
Value record_default(QStringView key)
{
    if (key == u"w")
        return Value(120);
    if (key == u"h")
        return Value(80);
    return Value(0);
}

// The common keys as every new widget holds them (its id and type aside).
const Dict& new_widget_common()
{
    static const Dict common = HMIWidget().to_dict();
    return common;
}

}  // namespace

PlaceholderWidget::PlaceholderWidget(const QString& type_name, QWidget* parent)
    : HMIWidget(parent), _type(type_name)
{
    // A new widget of a type whose table changes the common size or font
    // size shows it, as the type's own class will.
    for (const KeyDefault& kd : widget_type_keys(_type)) {
        if (kd.key == u"w")
            resize(int(number_or(kd.def, width())), height());
        else if (kd.key == u"h")
            resize(width(), int(number_or(kd.def, height())));
        else if (kd.key == u"font_size")
            set_font_size(int(number_or(kd.def, font_size())));
    }
}

void PlaceholderWidget::from_dict(const Dict& d)
{
    apply_layout_record(d, d);
}

void PlaceholderWidget::apply_layout_record(const Dict& scaled, const Dict& record)
{
    HMIWidget::from_dict(scaled);
    _record = record.deep_copy();
    _as_applied = HMIWidget::to_dict();
    _fresh = false;
}

Dict PlaceholderWidget::to_dict() const
{
    // A new widget of the type writes the type's default record.
    Dict out = _fresh ? default_widget_record(_type) : _record.deep_copy();
    const Dict& as_applied = _fresh ? new_widget_common() : _as_applied;
    const Dict now = HMIWidget::to_dict();
    // Geometry and font size are written as shown, like every widget's (a
    // layout replaces them by the zoom-1 values). One the record leaves out
    // stays out until the widget's zoom-1 value leaves the default it was
    // read with: a zoom alone is no edit.
    const std::array<std::pair<QStringView, Value>, 5> pixel_keys = {{
        {u"x", logical_x()},
        {u"y", logical_y()},
        {u"w", logical_w()},
        {u"h", logical_h()},
        {u"font_size", logical_font_size()},
    }};
    const auto pixel_key = [&](const QString& key) -> const Value* {
        for (const auto& [name, logical] : pixel_keys) {
            if (name == key)
                return &logical;
        }
        return nullptr;
    };
    for (const auto& [key, value] : now) {
        if (const Value* logical = pixel_key(key)) {
            const Value read_with = key == u"font_size" ? as_applied.get(key) : record_default(key);
            if (out.contains(key) || *logical != read_with)
                out.set(key, value);
            continue;
        }
        // Other keys keep the record's own value unless edited, so a number
        // keeps its kind and an absent key stays absent.
        const Value* applied = as_applied.find(key);
        if (applied && *applied == value)
            continue;
        out.set(key, value);
    }
    return out;
}

void PlaceholderWidget::paint_content(QPainter& painter)
{
    // A light box with a grey outline, the type name centred in it.
    painter.fillRect(rect(), QColor(0xf4, 0xf6, 0xfa));
    painter.setPen(QColor(0x8a, 0x94, 0xa6));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const QRect box = rect().adjusted(4, 4, -4, -4);
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const QFont font = _make_font();
    // The caption's layout, made again only when the font or the width
    // changes, and shared by every placeholder with the same name, font and
    // width: a screen of them lays out a handful of texts.
    if (_caption_width != box.width() || _caption_font != font) {
        static QHash<QString, QStaticText> layouts;  // GUI thread only
        const QString caption = _type.isEmpty() ? QStringLiteral("?") : _type;
        const QString key = caption + u'\n' + font.key() + u'\n' + QString::number(box.width());
        auto it = layouts.constFind(key);
        if (it == layouts.cend()) {
            if (layouts.size() > 512)
                layouts.clear();
            QStaticText text(caption);
            text.setTextFormat(Qt::PlainText);
            text.setTextWidth(box.width());
            text.setTextOption(QTextOption(Qt::AlignHCenter));
            text.prepare(QTransform(), font);
            it = layouts.insert(key, text);
        }
        _caption = *it;
        _caption_width = box.width();
        _caption_font = font;
    }
    painter.setPen(QColor(text_color));
    painter.setFont(font);
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawStaticText(QPointF(box.x(), box.y() + (box.height() - _caption.size().height()) / 2.0), _caption);
}

}  // namespace hmi::widgets

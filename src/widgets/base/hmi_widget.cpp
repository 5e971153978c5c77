// HMIWidget: construction, the record, the properties and the tag hooks.
#include "widgets/base/hmi_widget.h"

#include "core/pycompat.h"
#include "project/widget_records.h"
#include "widgets/base/canvas_interface.h"
#include "widgets/base/value_repaints.h"
#include "dialogs/prompter.h"
#include "widgets/base/shown_captions.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace hmi::widgets {

namespace {

// Records may come from another process (the clipboard) or a hand-edited
// file: geometry is kept where a screen can hold it.
constexpr int kMaxCoordinate = 100000;
constexpr int kMaxExtent = 100000;
constexpr int kMaxFontSize = 1000;

// A whole number from a record value: bool, int or finite float (rounded,
// halves to even) within [lo, hi]; nullopt for anything else.
std::optional<int> record_int(const Value* v, int lo, int hi)
{
    if (!v || !(v->is_number() || v->is_bool()))
        return std::nullopt;
    const double d = v->to_double().value_or(0.0);
    if (!std::isfinite(d))
        return std::nullopt;
    const double r = std::clamp(round_half_even(d), double(lo), double(hi));
    return int(r);
}

// A number kept as read (int or float); the default for anything else and
// for NaN and infinities.
Value record_number(const Value* v, const Value& def)
{
    if (!v || !v->is_number())
        return def;
    if (v->is_float() && !std::isfinite(v->as_float()))
        return def;
    return *v;
}

QString record_text(const Value* v, const QString& def)
{
    return v && v->is_string() ? v->as_string() : def;
}

// A flag as the original rules read it: its truth; absent keeps def.
bool record_flag(const Value* v, bool def)
{
    return v ? v->truthy() : def;
}

}  // namespace

HMIWidget::HMIWidget(QWidget* parent)
    : QFrame(nullptr), widget_id(new_widget_id())
{
    // Made without a parent and then placed: a frame made under a parent
    // with style sheets asks them at once for its margins and frame widths,
    // which its first polish measures anew; made alone it asks the plain
    // style, and being placed asks nothing (see event and changeEvent).
    if (parent) {
        _placing = true;
        setParent(parent, Qt::WindowFlags());
        _placing = false;
    }
    set_font_size(10);
    _logical_font_size = 10.0;

    // A frame starts without a shape (NoFrame): setting it again would only
    // ask the style for frame widths that the first polish measures anew.
    setMinimumSize(10, 10);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(120, 80);
    setMouseTracking(true);  // hover cursor over the handles
}

HMIWidget::~HMIWidget() = default;

QString HMIWidget::typeName() const
{
    return QStringLiteral("HMIWidget");
}

double HMIWidget::number_or(const Value& v, double def) noexcept
{
    const std::optional<double> d = v.to_double();
    return d && std::isfinite(*d) ? *d : def;
}

// ------------------------------------------------------------------ record

Dict HMIWidget::to_dict() const
{
    Dict d;
    d.set(QStringLiteral("type"), typeName());
    d.set(QStringLiteral("widget_id"), widget_id);
    d.set(QStringLiteral("group_id"), group_id);
    d.set(QStringLiteral("x"), x());
    d.set(QStringLiteral("y"), y());
    d.set(QStringLiteral("w"), width());
    d.set(QStringLiteral("h"), height());
    d.set(QStringLiteral("tag_name"), tag_name);
    d.set(QStringLiteral("tag_min"), tag_min);
    d.set(QStringLiteral("tag_max"), tag_max);
    d.set(QStringLiteral("label"), widget_label);
    d.set(QStringLiteral("font_family"), font_family);
    d.set(QStringLiteral("font_size"), _font_size);
    d.set(QStringLiteral("font_bold"), font_bold);
    d.set(QStringLiteral("font_italic"), font_italic);
    d.set(QStringLiteral("text_color"), text_color);
    d.set(QStringLiteral("visibility_enabled"), visibility_enabled);
    d.set(QStringLiteral("visibility_tag"), visibility_tag);
    d.set(QStringLiteral("visibility_invert"), visibility_invert);
    d.set(QStringLiteral("rotation"), rotation);
    d.set(QStringLiteral("allowed_groups"), allowed_groups.deep_copy());
    d.set(QStringLiteral("auth_mode"), auth_mode);
    return d;
}

void HMIWidget::from_dict(const Dict& d)
{
    if (const Value* id = d.find(u"widget_id"); id && id->is_string() && !id->as_string().isEmpty())
        widget_id = id->as_string();
    group_id = record_text(d.find(u"group_id"), QString());

    move(record_int(d.find(u"x"), -kMaxCoordinate, kMaxCoordinate).value_or(0),
         record_int(d.find(u"y"), -kMaxCoordinate, kMaxCoordinate).value_or(0));
    resize(record_int(d.find(u"w"), 0, kMaxExtent).value_or(120),
           record_int(d.find(u"h"), 0, kMaxExtent).value_or(80));

    tag_name = record_text(d.find(u"tag_name"), QString());
    tag_min = record_number(d.find(u"tag_min"), 0.0);
    tag_max = record_number(d.find(u"tag_max"), 100.0);
    widget_label = record_text(d.find(u"label"), QStringLiteral("Widget"));
    visibility_enabled = record_flag(d.find(u"visibility_enabled"), true);
    visibility_tag = record_text(d.find(u"visibility_tag"), QString());
    visibility_invert = record_flag(d.find(u"visibility_invert"), false);
    rotation = record_number(d.find(u"rotation"), 0.0);
    const Value* groups = d.find(u"allowed_groups");
    allowed_groups = groups && groups->is_list() ? groups->as_list().deep_copy() : List();
    auth_mode = record_text(d.find(u"auth_mode"), AUTH_MODE_HIDDEN.toString());

    // The font keys change the widget only when present, so each type keeps
    // its own font defaults.
    font_family = record_text(d.find(u"font_family"), font_family);
    if (const std::optional<int> size = record_int(d.find(u"font_size"), 1, kMaxFontSize))
        set_font_size(*size);
    font_bold = record_flag(d.find(u"font_bold"), font_bold);
    font_italic = record_flag(d.find(u"font_italic"), font_italic);
    text_color = record_text(d.find(u"text_color"), text_color);

    _update_fonts();
    emit bindings_changed();
}

// -------------------------------------------------------------- properties

void HMIWidget::set_selected(bool on)
{
    _selected = on;
    _sync_selection_overlay();
    update();
}

void HMIWidget::set_font_size(int size)
{
    _font_size = size;
    if (at_rest() && !_gives(_logical_font_size, size, zoom(), MIN_SCALED_FONT_SIZE))
        _logical_font_size = double(size) / zoom();
}

void HMIWidget::set_logical_geometry(Value x, Value y, Value w, Value h)
{
    _logical_x = std::move(x);
    _logical_y = std::move(y);
    _logical_w = std::move(w);
    _logical_h = std::move(h);
}

void HMIWidget::set_logical_font_size(Value size)
{
    _logical_font_size = std::move(size);
}

CanvasInterface* HMIWidget::canvas() const
{
    return CanvasInterface::of(this);
}

Prompter& HMIWidget::prompter() const
{
    if (CanvasInterface* c = canvas())
        return c->prompter();
    return unset_prompter();
}

double HMIWidget::zoom() const
{
    const CanvasInterface* c = canvas();
    if (!c)
        return 1.0;
    const double z = c->zoom();
    return std::isfinite(z) && z > 0.0 ? z : 1.0;
}

bool HMIWidget::at_rest() const
{
    if (!parentWidget())
        return false;
    const CanvasInterface* c = canvas();
    return !(c && c->zooming());
}

// -------------------------------------------------------------------- tags

QSet<QString> HMIWidget::all_tags() const
{
    QSet<QString> tags;
    if (!tag_name.isEmpty())
        tags.insert(tag_name);
    if (const QString color = _color_tag(); !color.isEmpty())
        tags.insert(color);
    return tags;
}

void HMIWidget::receive_tag(const QString& name, const Value& value)
{
    Q_UNUSED(name);
    set_value(value);
}

void HMIWidget::set_value(const Value& value)
{
    Q_UNUSED(value);
}

void HMIWidget::paint_content(QPainter& painter)
{
    Q_UNUSED(painter);
}

void HMIWidget::_shown_value_changed() const
{
    ValueRepaints::report(*this);
}

}  // namespace hmi::widgets

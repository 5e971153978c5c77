/*
 * Carries out the tool calls of the model on a canvas: execute_tool picks a handler by name, and
 * each handler returns one text for the model and one line for the user. Existing widgets are
 * addressed by their label through find_widget, and a label that is not found is reported as an
 * ordinary outcome. A missing argument, a bad zone or a bad size is thrown instead and becomes a
 * failed outcome in AiChatPanel::on_finished. The two setters write through the widget's record
 * and then call record_change.
 */
#include "widgets/ai/canvas_assistant.h"

#include "ai/canvas_tools.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "project/widget_records.h"
#include "properties/widget_record_access.h"
#include "widgets/base/canvas.h"
#include "widgets/base/widget_registry.h"

#include <memory>

namespace hmi::widgets::ai {

using namespace Qt::Literals::StringLiterals;
using hmi::ai::done_line;
using hmi::ai::input_text;
using hmi::ai::text_of;
using hmi::ai::warning_line;
using hmi::ai::required_input;

namespace {

const QString kOk = u"OK"_s;


// A width or height: a real truncated toward zero, a text a whole decimal
// number; 0 for none.
int size_of(const Value& v, const char* what)
{
    // place_widget reads 0 as "keep the size the widget was created with", so an explicit 0 has
    // the same effect as no value.
    if (v.is_null())
        return 0;
    std::optional<std::int64_t> n;
    if (v.is_bool() || v.is_int())
        n = v.is_bool() ? std::int64_t(v.as_bool()) : v.as_int();
    else if (v.is_float())
        n = float_to_int(v.as_float());
    else if (v.is_string())
        n = parse_py_int(v.as_string());
    // An unreadable text leaves n empty and is refused like a value out of range: 250 passes, "-5"
    // and 100001 throw. The upper bound also keeps the cast to int below from overflowing.
    if (!n || *n < 0 || *n > 100000)
        throw std::invalid_argument(std::string(what) + " must be a whole number of pixels, not " +
                                    v.repr().toStdString());
    return int(*n);
}

// float(value) of the original language, with its message on failure.
double real_of(const Value& v)
{
    // A boolean counts as a number here: true becomes 1.0.
    if (v.is_number() || v.is_bool())
        return *v.to_double();
    if (v.is_string()) {
        if (const auto d = parse_py_float(v.as_string()))
            return *d;
        throw std::invalid_argument("could not convert string to float: " + py_repr_string(v.as_string()).toStdString());
    }
    // Reached by values that are neither number, boolean nor text, such as null or a list.
    throw std::invalid_argument("float() argument must be a string or a real number, not " + v.repr().toStdString());
}

// Whether the widget's record has the key: the common keys and its type's.
bool has_field(const HMIWidget& w, QStringView key)
{
    for (const KeyDefault& k : widget_common_keys())
        if (k.key == key)
            return true;
    for (const KeyDefault& k : widget_type_keys(w.typeName()))
        if (k.key == key)
            return true;
    return false;
}

// The properties set_widget_property changes, with the record key of each.
QString property_key(const QString& property)
{
    // Tool property names and record keys are the same words, so this is a list of what may be
    // changed. A name outside it gives an empty key, which set_property refuses; color_tag is not
    // in it and is set through set_tag.
    static const QStringList names{u"label"_s,  u"tag_name"_s,    u"tag_min"_s,     u"tag_max"_s,  u"units"_s,
                                   u"write_value"_s, u"button_mode"_s, u"color_on"_s, u"color_off"_s};
    return names.contains(property) ? property : QString();
}

}  // namespace

ToolOutcome CanvasAssistant::execute_tool(const QString& name, const Dict& input)
{
    if (name == u"place_widget"_s)
        return place_widget(input);
    if (name == u"set_widget_tag"_s)
        return set_tag(input);
    if (name == u"set_widget_property"_s)
        return set_property(input);
    if (name == u"list_widgets"_s)
        return list_widgets();
    if (name == u"delete_widget"_s)
        return delete_widget(input);
    // An invented tool name gets an outcome as well, since the model expects a result for every
    // call.
    return hmi::ai::unknown_tool(name);
}

// The arguments are all read and checked before the widget is created, so a call that throws over
// its zone or size leaves the canvas as it was.
ToolOutcome CanvasAssistant::place_widget(const Dict& input)
{
    const QString type = text_of(required_input(input, u"widget_type"_s));
    const QString zone = input_text(input, u"zone"_s, u"A1"_s);
    // Without a label the widget is named after its type, and later calls find it under that name.
    const QString label = input_text(input, u"label"_s, type);
    const QString tag = input_text(input, u"tag_name"_s);

    const QString cls = hmi::ai::canvas_widget_class(type);
    if (!find_widget_type(cls))
        return {u"Unknown widget type: "_s + type, warning_line(u"Unknown type: "_s + type)};
    const hmi::ai::ZoneIndex z = hmi::ai::parse_zone(zone);
    const auto point = hmi::ai::zone_place_point(z, canvas_.zone_w, canvas_.zone_h, ROW_HEADER_W, COL_HEADER_H);
    if (!point)
        throw hmi::ai::ZoneError((u"Invalid zone: "_s + py_repr_string(zone)).toStdString());
    const int width = size_of(input.get(u"width"), "width");
    const int height = size_of(input.get(u"height"), "height");

    // The unique_ptr owns the widget while it is being set up, so an exception on the way destroys
    // it; release() hands it over only in the call that adds it to the canvas.
    std::unique_ptr<HMIWidget> w = create_widget(cls, &canvas_);
    if (!w)
        return {u"Unknown widget type: "_s + type, warning_line(u"Unknown type: "_s + type)};
    w->widget_label = label;
    if (!tag.isEmpty())
        w->tag_name = tag;
    // Each dimension is applied alone and keeps the other: width 200 without a height asks a 120
    // by 40 widget to become 200 by 40.
    if (width)
        w->resize(width, w->height());
    if (height)
        w->resize(w->width(), height);
    // Runs after the label and tag are set, so the refresh works with the new values.
    call_hook(*w, "refresh_labels()");
    canvas_.add_widget(w.release(), QPoint(point->x, point->y));

    QString human = done_line(u"Placed "_s + type + u" '"_s + label + u"' at "_s + zone);
    if (!tag.isEmpty())
        human += u" (tag: "_s + tag + u")"_s;
    QString result = u"Placed "_s + type + u" '"_s + label + u"' at zone "_s + zone;
    // An unknown tag does not undo the placement: the widget keeps the name, and both the model
    // and the user are told.
    if (const QString note = unknown_tag_note(tag); !note.isEmpty()) {
        result += u". "_s + note;
        human += u'\n' + warning_line(note);
    }
    return {result, human};
}

ToolOutcome CanvasAssistant::set_tag(const Dict& input)
{
    const QString label = text_of(required_input(input, u"widget_label"_s));
    const QString tag = text_of(required_input(input, u"tag_name"_s));
    const QString tag_type = input_text(input, u"tag_type"_s, u"tag"_s);
    HMIWidget* w = find_widget(label);
    if (!w)
        return {u"Widget '"_s + label + u"' not found"_s, warning_line(u"Widget '"_s + label + u"' not found"_s)};
    QString human;
    // Any other tag_type, and color_tag on a widget whose record lacks that key, sets tag_name
    // instead; the user's line then says "tag" rather than "color_tag".
    if (tag_type == u"color_tag"_s && has_field(*w, u"color_tag")) {
        set_record_value(*w, u"color_tag"_s, Value(tag));
        human = done_line(u"Set color_tag='"_s + tag + u"' on '"_s + label + u"'"_s);
    } else {
        set_record_value(*w, u"tag_name"_s, Value(tag));
        human = done_line(u"Set tag='"_s + tag + u"' on '"_s + label + u"'"_s);
    }
    record_change();
    if (const QString note = unknown_tag_note(tag); !note.isEmpty())
        return {kOk + u". "_s + note, human + u'\n' + warning_line(note)};
    return {kOk, human};
}

// Empty when there is nothing to warn about: no tag was given, the tag is known, or no tag_known_
// check was supplied, in which case each name is accepted.
QString CanvasAssistant::unknown_tag_note(const QString& tag) const
{
    if (tag.isEmpty() || !tag_known_ || tag_known_(tag))
        return QString();
    // What the tag picker would show: the name is in no list of the project.
    return u"Tag '"_s + tag + u"' does not exist in this project: the widget shows no value until a tag of that "
                               u"name is added (Tags panel, + Add Tag) or another tag is chosen"_s;
}

ToolOutcome CanvasAssistant::set_property(const Dict& input)
{
    const QString label = text_of(required_input(input, u"widget_label"_s));
    const QString property = text_of(required_input(input, u"property"_s));
    const Value value = required_input(input, u"value"_s);
    HMIWidget* w = find_widget(label);
    if (!w)
        return {u"Widget '"_s + label + u"' not found"_s, warning_line(u"Widget '"_s + label + u"' not found"_s)};
    // A property the widget's type does not have changes nothing, and says so.
    const QString key = property_key(property);
    // Two separate refusals share this answer: a name outside the list of property_key, and a
    // listed one that this widget's type does not have, such as button_mode on a type without that
    // key.
    if (key.isEmpty() || !has_field(*w, key)) {
        const QString text = u"Widget '"_s + label + u"' ("_s + w->typeName() + u") has no property '"_s +
                             property + u"'; nothing changed"_s;
        return {text, warning_line(text)};
    }
    Value stored;
    // These three are stored as real numbers, so the text "10" becomes 10.0; the other properties
    // are stored as text even if the model sends a number.
    if (key == u"tag_min"_s || key == u"tag_max"_s || key == u"write_value"_s) {
        // Caught here rather than in the panel, so the conversion message itself is the result.
        // The return comes before the write, so the old value stays.
        try {
            stored = real_of(value);
        } catch (const std::invalid_argument& e) {
            const QString message = QString::fromUtf8(e.what());
            return {message, warning_line(message)};
        }
    } else {
        stored = text_of(value);
    }
    // The record is written first, then labels and painting are refreshed from it, and the change
    // is recorded last. After a new label is set, later calls must use that one to find the
    // widget.
    set_record_value(*w, key, stored);
    call_hook(*w, "refresh_labels()");
    w->update();
    record_change();
    return {kOk, done_line(u"Set "_s + property + u"='"_s + text_of(value) + u"' on '"_s + label + u"'"_s)};
}

ToolOutcome CanvasAssistant::list_widgets() const
{
    QStringList rows;
    for (const HMIWidget* w : canvas_.widgets()) {
        // A widget without a tag shows a dash, so the model does not face a blank after "tag=".
        rows << u"  "_s + w->widget_label + u" ("_s + w->typeName() + u") @ "_s + zone_of_widget(*w) + u", tag="_s +
                    (w->tag_name.isEmpty() ? QString::fromUtf8("\u2014") : w->tag_name);
    }
    if (rows.isEmpty())
        return {u"No widgets on canvas"_s, u"Canvas is empty."_s};
    const QString text = rows.join(u'\n');
    return {text, u"Widget list:\n"_s + text};
}

ToolOutcome CanvasAssistant::delete_widget(const Dict& input)
{
    const QString label = text_of(required_input(input, u"widget_label"_s));
    HMIWidget* w = find_widget(label);
    if (!w)
        return {u"Widget '"_s + label + u"' not found"_s, warning_line(u"'"_s + label + u"' not found"_s)};
    // From here on the answer is built from the label alone, as the widget may not outlive its
    // removal.
    canvas_.remove_widget(w);
    return {kOk, done_line(u"Deleted '"_s + label + u"'"_s)};
}

// Ignores case, so "pump 1" finds "Pump 1". Labels need not be unique: the first match in the
// canvas's order wins, so the others with that label are out of reach. Callers must test for null.
HMIWidget* CanvasAssistant::find_widget(const QString& label) const
{
    const QString wanted = label.toLower();
    for (HMIWidget* w : canvas_.widgets())
        if (w->widget_label.toLower() == wanted)
            return w;
    return nullptr;
}

// The widget's top left corner decides, so one that spans several zones is listed under the zone
// where it begins. It uses the same zone sizes and header offsets as place_widget.
QString CanvasAssistant::zone_of_widget(const HMIWidget& widget) const
{
    const hmi::ai::ZoneIndex z = hmi::ai::zone_of_point(widget.x(), widget.y(), canvas_.zone_w, canvas_.zone_h,
                                                        ROW_HEADER_W, COL_HEADER_H);
    return canvas_.zone_label(int(z.column), int(z.row));
}

// The setters call this after their write, so the snapshot is taken with the new value in place.
void CanvasAssistant::record_change()
{
    canvas_.save_snapshot();
    canvas_.mark_modified();
}

}  // namespace hmi::widgets::ai

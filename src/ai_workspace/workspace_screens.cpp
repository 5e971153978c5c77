// Screens and their widgets: checked placement of widget specs (with their
// repeated rows and attached images), new screens with their navigation tab,
// and tag-name patterns. Every check runs before the screen is touched.
#include "ai_workspace/workspace.h"

#include "brief_import/records.h"
#include "core/pycompat.h"
#include "core/record.h"
#include "project/screen_names.h"
#include "project/widget_records.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cmath>
#include <utility>

namespace hmi::ai_workspace {

namespace {

// The two limits act differently: a repeat count above 200 is cut to 200 without a message, while
// a total above 800 refuses the whole call. Four specs of 200 copies just fit.
constexpr qsizetype MAX_COPIES = 200;
constexpr qsizetype MAX_WIDGETS = 800;
// 3 * 1024 * 1024 bytes. A larger image only brings a warning; it is still embedded.
constexpr qint64 LARGE_IMAGE_BYTES = 3145728;

// Being noreturn, it lets to_float and to_int end in a call to it without a return value.
[[noreturn]] void bad_value(const QString& message)
{
    throw std::invalid_argument(message.toStdString());
}

// A number, or a text that spells one, as a double; a value of another kind
// is bad input.
double to_float(const Value& v, QStringView what)
{
    // A bool counts as a number here, so it is not refused.
    if (v.is_bool() || v.is_number())
        return *v.to_double();
    if (v.is_string())
        if (const auto d = parse_py_float(v.as_string()))
            return *d;
    bad_value(what.toString() + QStringLiteral(": could not convert ") + v.repr() + QStringLiteral(" to a number"));
}

std::int64_t to_int(const Value& v, QStringView what)
{
    if (const auto i = py_int(v))
        return *i;
    bad_value(what.toString() + QStringLiteral(": ") + v.repr() + QStringLiteral(" is not a whole number"));
}

// The map a spec holds under `key`: a missing or empty value is an empty map.
Dict map_value(const Dict& spec, QStringView key)
{
    const Value v = spec.get(key);
    // Tested before the kind, so that an absent or null key is not refused as a non-map.
    if (!v.truthy())
        return Dict();
    if (!v.is_dict())
        bad_value(key.toString() + QStringLiteral(" must be a map"));
    return v.as_dict();
}

Dict spec_map(const Value& spec)
{
    if (!spec.is_dict())
        bad_value(QStringLiteral("every widget spec must be a map"));
    return spec.as_dict();
}

// n in decimal, zero-padded to `digits` characters with the sign counted.
QString padded(std::int64_t n, std::int64_t digits)
{
    QString text = QString::number(n < 0 ? -n : n);
    // The minus sign takes one of the digits: -5 with 3 digits gives "-05", and 7 with 2 gives
    // "07". A longer number is never cut, so 123 with 2 digits stays "123".
    const qsizetype width = digits - (n < 0 ? 1 : 0);
    if (text.size() < width)
        text = QString(width - text.size(), u'0') + text;
    return n < 0 ? u'-' + text : text;
}

// A product of two grid numbers as the screen size is written: whole when both are.
Value grid_product(const Value& a, const Value& b)
{
    // Keeping whole factors whole matters for the warning text, which prints this product as the
    // screen size; the placement limits are derived from the same value.
    if (a.is_int() && b.is_int())
        return Value(static_cast<long long>(a.as_int() * b.as_int()));
    return Value(to_float(a, u"screen_grid") * to_float(b, u"screen_grid"));
}

}  // namespace

// Turns each spec with a repeat into numbered copies and passes the others through in order. With
// count 3, start 5, x 20 and dx 100, the copies stand at x 20, 120 and 220, {nn} becomes 05, 06,
// 07 and {n} becomes 5, 6, 7. Later messages number widgets by their place in this expanded list.
List Workspace::expand_repeats(const List& widgets)
{
    List out;
    for (const Value& item : widgets) {
        const Dict spec = spec_map(item);
        const Dict repeat = map_value(spec, u"repeat");
        if (repeat.empty()) {
            out.append(item);
            continue;
        }
        const std::int64_t count = to_int(repeat.get(u"count", 1), u"repeat count");
        const std::int64_t start = to_int(repeat.get(u"start", 1), u"repeat start");
        const std::int64_t digits = to_int(repeat.get(u"digits", 2), u"repeat digits");
        // Zero is allowed and means no padding, so {nn} and {n} then give the same text.
        if (digits < 0)
            bad_value(QStringLiteral("repeat digits must not be negative"));
        const double dx = to_float(repeat.get(u"dx", 0), u"repeat dx");
        const double dy = to_float(repeat.get(u"dy", 0), u"repeat dy");
        const double x = to_float(spec.get(u"x", 0), u"x");
        const double y = to_float(spec.get(u"y", 0), u"y");
        const Dict props = map_value(spec, u"props");
        // A count of zero or less runs the loop no times, and the spec yields no widget.
        const std::int64_t copies = std::min<std::int64_t>(count, MAX_COPIES);
        for (std::int64_t k = 0; k < copies; ++k) {
            const std::int64_t n = start + k;
            const QString nn = padded(n, digits);
            const QString plain = QString::number(n);
            Dict copy;
            // Leaving out repeat makes the copy an ordinary spec; x, y and props are overwritten
            // below.
            for (const auto& [key, value] : spec) {
                if (key != u"repeat")
                    copy.set(key, value);
            }
            // Worked out from k rather than added up from copy to copy, so rounding does not build
            // up along a row. The result is a double even when the spec gave a whole number.
            copy.set(QStringLiteral("x"), x + static_cast<double>(k) * dx);
            copy.set(QStringLiteral("y"), y + static_cast<double>(k) * dy);
            Dict numbered;
            for (const auto& [key, value] : props) {
                // Only texts directly in props are numbered; lists and maps inside it go through
                // unchanged. The QString copy is needed because replace works in place.
                if (value.is_string())
                    numbered.set(key, QString(value.as_string()).replace(QStringLiteral("{nn}"), nn).replace(QStringLiteral("{n}"), plain));
                else
                    numbered.set(key, value);
            }
            copy.set(QStringLiteral("props"), numbered);
            out.append(copy);
        }
    }
    // Counted over the finished list, so specs without a repeat count too.
    if (out.size() > MAX_WIDGETS)
        throw ToolError(QStringLiteral("More than 800 widgets in one call."));
    return out;
}

// Builds all the widget records first and stores them in one go at the end, so an error in the
// last spec leaves the screen as it was. A widget outside the screen or a large image only adds a
// warning; the other failed checks throw.
Dict Workspace::set_screen_widgets(const QString& screen_name, const List& widgets, const QString& mode)
{
    Dict target = screen(screen_name);
    const Dict grid = dict_of(p, u"screen_grid");
    const Value canvas_w = grid_product(grid.get(u"zone_cols", 0), grid.get(u"zone_w", 0));
    const Value canvas_h = grid_product(grid.get(u"zone_rows", 0), grid.get(u"zone_h", 0));
    // One unit of slack on the right and bottom edges: on a screen 1920 wide, x + w may reach 1921
    // before the warning. With no grid the size is 0 and the limit 1.
    const double max_x = *canvas_w.to_double() + 1;
    const double max_y = *canvas_h.to_double() + 1;
    const List specs = expand_repeats(widgets);

    QHash<QString, QSet<QString>> properties_of;  // per type, read once per call

    List built;
    built.reserve(specs.size());
    QStringList warnings;
    for (qsizetype i = 0; i < specs.size(); ++i) {
        const Dict spec = spec_map(specs[i]);
        // The texts that name the spec are made only for a message.
        const auto at = [i] { return QStringLiteral("widget ") + QString::number(i); };
        const Value type_value = spec.get(u"type");
        const QString type = py_str(type_value);
        // The kind is tested as well because py_str makes a text of a value that is not one.
        if (!type_value.is_string() || !is_widget_type(type))
            throw ToolError(at() + QStringLiteral(": unknown type ") + type + u'.');
        const auto of_type = [&] { return at() + QStringLiteral(" (") + type + QStringLiteral("): "); };
        // A deep copy, since the image step below takes out and adds keys; on a shared map that
        // would change the caller's spec.
        Dict props = map_value(spec, u"props").deep_copy();

        // Must run before the property check: image_attachment is not stored but swapped for
        // image_data and image_name, and take removes it so that it is not tested as a property.
        if (props.contains(u"image_attachment")) {
            if (type != u"ImageWidget")
                throw ToolError(of_type() + QStringLiteral("image_attachment is for ImageWidget only."));
            const Attachment file = attachment(py_str(props.take(u"image_attachment")));
            const QString label = str(file.entry, u"name");
            // Goes by the ending of the path, not by the content.
            if (!has_image_ending(file.path))
                throw ToolError(at() + QStringLiteral(": ") + label + QStringLiteral(" is not an image."));
            props.set(QStringLiteral("image_data"), brief::image_data(file.path));
            props.set(QStringLiteral("image_name"), label);
            // A scale_mode given in the spec is kept.
            props.setdefault(QStringLiteral("scale_mode"), QStringLiteral("Fit"));
            const qint64 size = QFileInfo(file.path).size();
            if (size > LARGE_IMAGE_BYTES)
                warnings.append(at() + QStringLiteral(": ") + label + QStringLiteral(" is ") + QString::number(size / 1024)
                                + QStringLiteral(" KB and is embedded in the project file -- a smaller image keeps "
                                                 "the project light."));
        }

        auto known = properties_of.find(type);
        // Fifty widgets of one type cause a single call of widget_properties.
        if (known == properties_of.end()) {
            QSet<QString> keys;
            for (const auto& [key, value] : widget_properties(type))
                keys.insert(key);
            known = properties_of.insert(type, keys);
        }
        // Collected before throwing, so that one message names all the unknown properties of the
        // widget.
        List unknown;
        for (const auto& [key, value] : props) {
            if (!known->contains(key))
                unknown.append(key);
        }
        if (!unknown.empty())
            throw ToolError(of_type() + QStringLiteral("unknown properties ") + py_repr(Value(unknown))
                            + QStringLiteral(". Use widget_properties('") + type + QStringLiteral("')."));

        for (QStringView prop : TAG_PROPS) {
            // Null when the property is absent. An absent or empty tag property means no binding
            // and passes the check.
            const Value* v = std::as_const(props).find(prop);
            // The rule of tag_exists, with the list read only when it changed.
            const QString name = v && v->truthy() ? py_str(*v) : QString();
            if (!name.isEmpty() && !is_unlisted_tag(name) && !tag_listed_again(name))
                throw ToolError(of_type() + prop.toString() + QStringLiteral(" '") + name
                                + QStringLiteral("' is not a tag. Add it first (add_tags)."));
        }

        // The defaults of 0 make x and y optional, but w and h in effect required, as a size of 0
        // is refused below.
        const double x = to_float(spec.get(u"x", 0), u"x");
        const double y = to_float(spec.get(u"y", 0), u"y");
        const double w = to_float(spec.get(u"w", 0), u"w");
        const double h = to_float(spec.get(u"h", 0), u"h");
        // A NaN passes every comparison below and breaks the next canvas load.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
            throw ToolError(at() + QStringLiteral(": x, y, w and h must be finite numbers."));
        if (w <= 0 || h <= 0)
            throw ToolError(at() + QStringLiteral(": w and h must be > 0."));
        // The left and top edges have no slack. On a screen 1920 wide, x 1900 with w 100 ends at
        // 2000, past 1921, and warns.
        if (x < 0 || y < 0 || x + w > max_x || y + h > max_y)
            warnings.append(at() + QStringLiteral(" (") + type + QStringLiteral(" '") + py_str(props.get(u"label", QString()))
                            + QStringLiteral("') is outside the ") + py_str(canvas_w) + u'x' + py_str(canvas_h)
                            + QStringLiteral(" screen."));
        built.append(brief::W(type, x, y, w, h, props));
    }

    // canvas shares its map with the project's screen, so setting a key here changes the project
    // itself.
    Dict canvas = required_key(target, u"canvas").as_dict();
    if (mode == u"replace") {
        canvas.set(QStringLiteral("widgets"), built);
    } else {
        // Appending goes through the list the canvas holds. When it holds none, the new list must
        // be stored first, or the appended widgets would not reach the project.
        List existing = list_of(canvas, u"widgets");
        if (!canvas.get(u"widgets").is_list())
            canvas.set(QStringLiteral("widgets"), existing);
        for (const Value& w : built)
            existing.append(w);
    }
    // The name as the record holds it, not as the caller wrote it.
    const QString stored = str(target, u"name");
    changes.append(QStringLiteral("screen ") + stored + QStringLiteral(": ") + mode + u' ' + QString::number(built.size())
                   + QStringLiteral(" widgets"));
    // widgets_now counts the whole screen: 3 widgets appended to 12 give 15, while the change
    // entry says 3.
    return Dict{{QStringLiteral("screen"), stored},
                {QStringLiteral("widgets_now"), Value(list_of(canvas, u"widgets").size())},
                {QStringLiteral("warnings"), texts(warnings)}};
}

// Settles the name, the groups, the canvas and the tab to copy before the first write, so a
// refusal leaves the project without a half-made screen.
QString Workspace::add_screen(const QString& name_in, const List& access)
{
    // A brief screen without a name is no screen either.
    const QString name = py_strip(name_in);
    if (name.isEmpty())
        throw ToolError(QStringLiteral("Screen name needed."));
    if (const QString problem = screen_name_problem(name); !problem.isEmpty())
        throw ToolError(problem);
    // Names are compared and stored in upper case, so "Pumps" is refused when "PUMPS" exists.
    const QString upper = name.toUpper();
    List screens = list_of(p, u"screens");
    for (const Value& s : screens) {
        if (str(s, u"name").toUpper() == upper)
            throw ToolError(QStringLiteral("Screen ") + name + QStringLiteral(" exists."));
    }
    for (const Value& g : access) {
        if (!g.is_string())
            bad_value(QStringLiteral("access must be a list of group names"));
    }
    const std::int64_t id = next_id(screens, u"screen_id");
    Dict canvas;
    if (!screens.empty()) {
        // The deep copy keeps the first screen's other canvas settings, and emptying its widgets
        // does not empty those of the first screen.
        canvas = required_key(screens[0], u"canvas").as_dict().deep_copy();
        canvas.set(QStringLiteral("widgets"), List());
    } else {
        // Nothing to copy the look from: the project's own grid, no widgets.
        const Dict grid = dict_of(p, u"screen_grid");
        for (QStringView key : {u"zone_cols", u"zone_rows", u"zone_w", u"zone_h"}) {
            if (!grid.contains(key))
                throw ToolError(QStringLiteral("The project has no screen and no screen grid to size a new screen by."));
        }
        canvas = brief::canvas(List(), grid);
    }

    // The tab goes into the header (the first master), a copy of its rightmost
    // screen tab; a header without one gets none.
    const List masters = list_of(p, u"masters");
    List tab_list;
    Dict rightmost;
    if (!masters.empty()) {
        // This is the header's own list, so the tab appended at the end lands in the project.
        tab_list = list_of(dict_of(masters[0], u"canvas"), u"widgets");
        double right = 0;
        for (const Value& w : tab_list) {
            if (str(w, u"type") != u"PushButton" || str(w, u"button_mode") != u"screen")
                continue;
            // The first tab found is taken whatever its x, since right starts at 0 and a tab at 0
            // or left of it would otherwise be missed. On equal x the earlier one stays.
            if (rightmost.empty() || num(w, u"x") > right) {
                rightmost = w.as_dict();
                right = num(w, u"x");
            }
        }
    }

    // Without the key, screens is a list the project does not hold yet; it has to be stored for
    // the append below to count.
    if (!p.contains(u"screens"))
        p.set(QStringLiteral("screens"), screens);
    // The groups are copied here and again for the tab, so that a later edit of one list does not
    // change the other.
    screens.append(Dict{{QStringLiteral("screen_id"), Value(static_cast<long long>(id))},
                        {QStringLiteral("name"), upper},
                        {QStringLiteral("allowed_groups"), access.deep_copy()},
                        {QStringLiteral("master_id"), 1},
                        {QStringLiteral("canvas"), canvas}});
    if (!rightmost.empty()) {
        Dict tab = rightmost.deep_copy();
        // The first 24 characters of the copied id plus the screen id in 8 digits: screen 7 ends
        // in 00000007. This sets the new tab's id apart from that of the tab it was copied from.
        tab.set(QStringLiteral("widget_id"), str(rightmost, u"widget_id").left(24) + padded(id, 8));
        const Value x = rightmost.get(u"x", 0);
        const Value w = rightmost.get(u"w", 0);
        // Placed 10 units right of the copied tab: x 250 and w 120 give 380. Whole numbers stay
        // whole.
        tab.set(QStringLiteral("x"), x.is_int() && w.is_int() ? Value(static_cast<long long>(x.as_int() + w.as_int() + 10))
                                                              : Value(num(rightmost, u"x") + num(rightmost, u"w") + 10));
        tab.set(QStringLiteral("label"), upper);
        tab.set(QStringLiteral("target_screen_id"), Value(static_cast<long long>(id)));
        tab.set(QStringLiteral("allowed_groups"), access.deep_copy());
        tab.set(QStringLiteral("auth_mode"), access.empty() ? QStringLiteral("Hidden") : QStringLiteral("Disabled"));
        tab_list.append(tab);
    }
    changes.append(QStringLiteral("added screen ") + upper);
    const QString added = QStringLiteral("Screen ") + upper + QStringLiteral(" added (id ") + QString::number(id);
    return rightmost.empty() ? added + QStringLiteral(") without a navigation tab (the header has no screen tab).")
                             : added + QStringLiteral(") with a navigation tab.");
}

// Plain names pass through unchecked, and patterns become the matching tags in tag-list order. A
// name met twice keeps its first place: with tags P1 and P2, the entries P2 and P? give P2, P1.
QStringList Workspace::expand(const QStringList& names) const
{
    QStringList candidates;
    for (const Value& t : list_of(p, u"tags")) {
        // Tags that belong to a device are left out, so a pattern does not reach them; they can
        // still be given by their full name.
        if (str(t, u"device_id").isEmpty() && t.is_dict() && t.as_dict().get(u"name").is_string())
            candidates.append(str(t, u"name"));
    }
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const QString& n) {
        if (!seen.contains(n)) {
            seen.insert(n);
            out.append(n);
        }
    };
    for (const QString& entry : names) {
        if (!entry.contains(u'*') && !entry.contains(u'?')) {
            add(entry);
            continue;
        }
        // Set on a match even when add drops the tag as a repeat, so a pattern whose tags are all
        // listed already is not refused.
        bool matched = false;
        for (const QString& c : candidates) {
            if (fnmatch(c, entry, true)) {
                matched = true;
                add(c);
            }
        }
        if (!matched)
            throw ToolError(QStringLiteral("Pattern ") + entry + QStringLiteral(" matches no tag."));
    }
    return out;
}

}  // namespace hmi::ai_workspace

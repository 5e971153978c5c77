// Canvas: loading a layout (CanvasDict) into the screen layer, the master
// layer with its record (MasterDict), undo, and the canvas file.
//
// A load reads and builds everything first and swaps the new layer in at the
// end, so a record that cannot be read leaves the canvas whole. Adopting the
// N widgets of a layout costs O(N): the ids on the canvas are gathered once,
// and no adoption takes an undo snapshot or emits `modified` (a screen switch
// is no edit of the project; the host records the loaded state).
//
// All stored geometry is logical (zoom 1): the live pixels are derived at the
// current zoom, and each widget's logical fields are set from the record's
// own numbers, so a layout loaded and saved again at any zoom is unchanged.
#include "widgets/base/canvas.h"

#include "core/error_log.h"
#include "core/json.h"
#include "core/pycompat.h"
#include "core/stop_request.h"
#include "widgets/base/widget_registry.h"

#include <QFile>
#include <QSaveFile>

#include <climits>
#include <stdexcept>

namespace hmi::widgets {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// A list member of a layout record: empty when absent, an error when it is
// something else.
List list_member(const Dict& data, QStringView key)
{
    const Value* v = data.find(key);
    if (!v || v->is_null())
        return List();
    if (!v->is_list())
        fail(QStringLiteral("The layout's \"%1\" is not a list.").arg(key));
    return v->as_list();
}

// A zone count: a whole number above 0, else the default (a count of 0 or
// less, or one that is no number, counts as absent).
int zone_count(const Dict& data, QStringView key, int def)
{
    const Value* v = data.find(key);
    const std::optional<std::int64_t> n = v && v->is_number() ? v->to_int_exact() : std::nullopt;
    if (!n || *n <= 0)
        return def;
    return int(std::min<std::int64_t>(*n, INT_MAX));
}

// A logical zone size: a finite number above 0, taken as it is, else the
// default (never a division by zero).
double zone_size(const Dict& data, QStringView key, double def)
{
    const Value* v = data.find(key);
    const std::optional<double> d = v && v->is_number() ? v->to_double() : std::nullopt;
    if (!d || !std::isfinite(*d) || *d <= 0.0)
        return def;
    return *d;
}

// round(v), halves to even, as a pixel count a widget can take.
int pixels(double v)
{
    const std::optional<std::int64_t> r = round_half_even_int(v);
    if (!r)
        return QWIDGETSIZE_MAX;
    return int(std::clamp<std::int64_t>(*r, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// One widget entry of a layout, built and waiting for the swap.
struct Built {
    Dict record;
    std::unique_ptr<HMIWidget> widget;  // from the record
    // The type keeps widgets alive across layouts: ask it at the swap for
    // the live widget of this id before taking the one built here.
    HMIWidget* (*reattach)(QWidget*, const QString&) = nullptr;
};

// Builds every widget entry of `entries`, as hidden children of `canvas`
// (adopting them then moves nothing). Throws on an entry that is no record;
// the widgets built so far are freed. A stop of the program gives the rest
// up: a screen of thousands of widgets would hold the close for as long as
// it takes to build, and a screen left part-built is never seen again.
// A stop cut the build short: the service log says how far it got.
void note_build_given_up(qsizetype done, qsizetype total)
{
    get_logger(u"canvas").info("Stop requested: the screen's build ended after %d of %d widgets", done, total);
}

std::vector<Built> build_all(const List& entries, double zoom, bool may_reattach, QWidget* canvas)
{
    std::vector<Built> built;
    built.reserve(std::size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size() && !stop_requested(); ++i) {
        const Value& entry = entries[i];
        if (!entry.is_dict())
            fail(QStringLiteral("Widget %1 of the layout is not a record.").arg(i + 1));
        Built b;
        b.record = entry.as_dict();
        // A record of a type this version does not know becomes a
        // placeholder that keeps it: the next save loses nothing.
        b.widget = build_widget(entry, zoom, canvas);
        if (may_reattach) {
            const Value* type = b.record.find(u"type");
            if (const WidgetType* t = type && type->is_string() ? find_widget_type(type->as_string()) : nullptr)
                b.reattach = t->reattach;
        }
        built.push_back(std::move(b));
    }
    if (built.size() < std::size_t(entries.size()))
        note_build_given_up(qsizetype(built.size()), entries.size());
    return built;
}

// Adopting built widgets in record order without raising each: they were
// built as the canvas's last children, in that order, so raising them in
// turn would leave them where they are. That holds while each adopted
// widget is the one built for its entry and the canvas has gained no child
// since; from the first that is not, every widget is raised as always.
class InPlace {
public:
    InPlace(const QWidget& canvas, const std::vector<Built>& built) : _canvas(canvas), _count(canvas.children().size())
    {
        const qsizetype first = _count - qsizetype(built.size());
        _on = first >= 0;
        for (std::size_t i = 0; _on && i < built.size(); ++i)
            _on = _canvas.children().at(first + qsizetype(i)) == built[i].widget.get();
    }
    // Whether the next widget adopted (`built_here`: the one built for its
    // entry) may stay where it lies.
    bool next(bool built_here)
    {
        _on = _on && built_here && _canvas.children().size() == _count;
        return _on;
    }

private:
    const QWidget& _canvas;
    qsizetype _count;
    bool _on;
};

// Holds a widget's updates for a scope; one repaint of it follows.
class UpdatesHeld {
public:
    explicit UpdatesHeld(QWidget& w) : _w(w), _was(w.updatesEnabled()) { _w.setUpdatesEnabled(false); }
    ~UpdatesHeld()
    {
        _w.setUpdatesEnabled(_was);
        _w.update();
    }
    UpdatesHeld(const UpdatesHeld&) = delete;
    UpdatesHeld& operator=(const UpdatesHeld&) = delete;

private:
    QWidget& _w;
    bool _was;
};

// Restores a flag when the scope ends, also on an error.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : _flag(flag), _old(std::exchange(flag, value)) {}
    ~FlagScope() { _flag = _old; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& _flag;
    bool _old;
};

}  // namespace

// ----------------------------------------------------------------- loading

struct PrebuiltLayout {
    List entries;   // the list built from
    List as_built;  // a copy of it as it stood once built
    double zoom = 1.0;
    std::vector<Built> built;
};

void Canvas::prebuild(const Dict& data)
{
    _prebuilt.reset();
    auto prebuilt = std::make_shared<PrebuiltLayout>();
    prebuilt->zoom = _zoom;
    try {
        prebuilt->entries = list_member(data, u"widgets");
        prebuilt->built = build_all(prebuilt->entries, _zoom, /*may_reattach=*/true, this);
        prebuilt->as_built = prebuilt->entries.deep_copy();
    } catch (...) {
        return;  // built again by the load, which reports what fails
    }
    // A stop cut the build short: the load gives up the same way.
    if (prebuilt->built.size() != std::size_t(prebuilt->entries.size()))
        return;
    // Styled now, as the load's show of each would style it.
    for (Built& b : prebuilt->built)
        b.widget->ensurePolished();
    _prebuilt = std::move(prebuilt);
}

LayoutLoadReport Canvas::load_dict(const Dict& data)
{
    // No snapshot is recorded while a layout loads (a widget's hooks may ask).
    const FlagScope undoing(_undoing, true);

    // 1. Read and check everything, build every widget: nothing on the
    //    canvas changes before this has succeeded.
    const List entries = list_member(data, u"widgets");
    const List connection_records = list_member(data, u"connections");
    LayoutLoadReport report;
    List connections;
    connections.reserve(connection_records.size());
    for (const Value& record : connection_records) {
        // A pipe names its two symbols; one that does not cannot be drawn.
        if (!record.is_dict() || !record.as_dict().contains(u"from_id") || !record.as_dict().contains(u"to_id")) {
            ++report.skipped_connections;
            continue;
        }
        connections.append(Value(record.as_dict().deep_copy()));
    }
    const int cols = zone_count(data, u"zone_cols", DEFAULT_COLS);
    const int rows = zone_count(data, u"zone_rows", DEFAULT_ROWS);
    const double logical_w = zone_size(data, u"zone_w", DEFAULT_ZONE_W);
    const double logical_h = zone_size(data, u"zone_h", DEFAULT_ZONE_H);
    const Value* sizing = data.find(u"auto_display_sizing");
    const Value* scale = data.find(u"manual_scale");
    const Value* background = data.find(u"background_color");
    // Built ahead for this very list, at this zoom, and no record of it
    // written since (a step of the read may have edited one in place).
    std::vector<Built> built;
    if (const std::shared_ptr<PrebuiltLayout> prebuilt = std::exchange(_prebuilt, nullptr);
        prebuilt && prebuilt->entries.same_object(entries) && prebuilt->zoom == _zoom &&
        Value(prebuilt->entries) == Value(prebuilt->as_built))
        built = std::move(prebuilt->built);
    else
        built = build_all(entries, _zoom, /*may_reattach=*/true, this);

    // 2. Swap: the old layer goes (a widget that keeps itself alive, such as
    //    a running camera, detaches itself), then the settings. Updates are
    //    held meanwhile: the whole canvas is repainted once, not a region per
    //    widget hidden and shown.
    const UpdatesHeld held(*this);
    _discard_layer(_widgets, /*teardown=*/true);
    _selected_widgets.clear();  // without a signal, as loading always did
    _connections = connections;
    _selected_connection.reset();
    _connect_from = nullptr;
    _connect_drag_active = false;
    _connect_cursor_pos.reset();
    zone_cols = cols;
    zone_rows = rows;
    _logical_zone_w = logical_w;
    _logical_zone_h = logical_h;
    zone_w = pixels(_logical_zone_w * _zoom);
    zone_h = pixels(_logical_zone_h * _zoom);
    auto_display_sizing = sizing ? sizing->truthy() : false;
    manual_scale = scale && scale->is_number() ? scale->to_double().value_or(1.0) : 1.0;
    background_color = background && background->is_string() ? background->as_string() : QStringLiteral("#ffffff");
    _apply_background_color();
    _update_canvas_size();

    // 3. The new layer, in record order (first lowest). A widget kept alive
    //    across layouts is handed back here, as it is, with the record's group.
    QSet<QString> taken = _ids_of(_master_widgets);
    taken.reserve(taken.size() + qsizetype(built.size()));
    _widgets.reserve(qsizetype(built.size()));
    InPlace in_place(*this, built);
    for (Built& b : built) {
        // The widgets not yet adopted are freed below, as the build would.
        if (stop_requested()) {
            note_build_given_up(_widgets.size(), entries.size());
            break;
        }
        HMIWidget* w = nullptr;
        if (b.reattach) {
            const Value* id = b.record.find(u"widget_id");
            w = b.reattach(this, id && id->is_string() ? id->as_string() : QString());
            if (w) {
                const Value* group = b.record.find(u"group_id");
                w->group_id = group && group->is_string() ? group->as_string() : QString();
            }
        }
        const bool built_here = !w;
        if (built_here)
            w = b.widget.release();
        _attach(w, Layer::Screen, IdRule::Check, &taken, in_place.next(built_here));
        // The record's own numbers, not the rounded live pixels.
        apply_logical_from_record(*w, b.record);
    }
    // Widgets built here and not used (a reattached one took their place).
    built.clear();
    invalidate_tag_index();
    update();
    return report;
}

void Canvas::load_master(const Dict& data)
{
    std::vector<Built> built = build_all(list_member(data, u"widgets"), _zoom, /*may_reattach=*/false, this);
    const UpdatesHeld held(*this);
    const bool selection_changed = _discard_layer(_master_widgets, /*teardown=*/false);
    _master_widgets.reserve(qsizetype(built.size()));
    InPlace in_place(*this, built);
    for (Built& b : built) {
        HMIWidget* w = b.widget.release();
        // Master widgets keep their recorded ids.
        _attach(w, Layer::Master, IdRule::Keep, nullptr, in_place.next(true));
        apply_logical_from_record(*w, b.record);
    }
    invalidate_tag_index();
    update();
    if (selection_changed)
        _emit_selected();
}

Dict Canvas::save_master() const
{
    Dict d;
    d.set(QStringLiteral("widgets"), layout_records(_master_widgets));
    return d;
}

void Canvas::clear_master()
{
    const bool selection_changed = _discard_layer(_master_widgets, /*teardown=*/false);
    invalidate_tag_index();
    update();
    if (selection_changed)
        _emit_selected();
}

bool Canvas::_discard_layer(QList<HMIWidget*>& layer, bool teardown)
{
    const QList<HMIWidget*> old = std::exchange(layer, {});
    invalidate_tag_index();
    bool selection_changed = false;
    for (HMIWidget* w : old) {
        // Its signals no longer reach the canvas, and nothing here points at
        // it any more.
        disconnect(w, nullptr, this, nullptr);
        if (_selected_widgets.removeAll(w) > 0)
            selection_changed = true;
        if (_connect_from == w) {
            _connect_from = nullptr;
            _connect_drag_active = false;
            _connect_cursor_pos.reset();
        }
        w->hide();
        // true: the widget has taken itself off the canvas and looks after
        // its own life until a later layout asks for it again.
        if (!(teardown && w->on_screen_teardown()))
            w->deleteLater();
    }
    return selection_changed;
}

// -------------------------------------------------------------------- undo

void Canvas::undo()
{
    // The states hold the screen layer only: while the master layer is
    // edited an undo would restore what is hidden.
    if (_master_edit_mode || _undo_stack.size() < 2)
        return;
    {
        const FlagScope undoing(_undoing, true);
        // The current state leaves the history only once the earlier one
        // is on the canvas.
        load_dict(_undo_stack[_undo_stack.size() - 2]);
        _undo_stack.removeLast();
    }
    // A restored state is an edit of the project like any other.
    emit modified();
    emit widget_selected(nullptr);
}

// -------------------------------------------------------------------- file

void Canvas::save_to_file(const QString& path) const
{
    const QByteArray text = json_dump(Value(to_dict()), 2);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text) != text.size() || !file.commit())
        fail(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

LayoutLoadReport Canvas::load_from_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    const Value data = json_parse(file.readAll());
    if (!data.is_dict())
        fail(QStringLiteral("%1 holds no screen layout.").arg(path));
    const LayoutLoadReport report = load_dict(data.as_dict());
    emit modified();
    return report;
}

}  // namespace hmi::widgets

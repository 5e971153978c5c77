// WIDGET_REGISTRY: the screen widget types that exist, by the `type` of
// their records, and the turning of records into widgets and back.
//
// Every widget type name of the system has an entry, in registry order. A
// type that is not built yet, and a record of a type this version does not
// know, becomes a PlaceholderWidget that keeps its record: loading and saving
// never drops what a user saved.
#pragma once

#include "core/value.h"
#include "widgets/base/hmi_widget.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <span>

namespace hmi::widgets {

// Makes a new widget of a type (the parent may be null).
using WidgetFactory = std::unique_ptr<HMIWidget> (*)(QStringView name, QWidget* parent);

struct WidgetType {
    QStringView name;  // the record's `type`; typeName() of its widgets
    // A new widget of the type: its own class once registered, until then a
    // placeholder.
    WidgetFactory create;
    // A live widget of the type to use instead of a new one for the record
    // with this widget_id; null for every type that keeps no widget alive
    // across layouts. The canvas that asks is given: the live widget is the
    // one its project holds.
    HMIWidget* (*reattach)(QWidget* canvas, const QString& widget_id);
};

// The entries, in registry order (35).
std::span<const WidgetType> widget_registry();
// Puts the class of a built type in place of its placeholder (or of an
// earlier registration); false for a name that is no widget type. Types are
// registered once at start-up, on the GUI thread, before widgets are built.
bool register_widget_type(QStringView name, WidgetFactory create,
                          HMIWidget* (*reattach)(QWidget* canvas, const QString& widget_id) = nullptr);
// The entry of an exact, case-sensitive type name; nullptr for any other text.
const WidgetType* find_widget_type(QStringView name);
// The type names in registry order.
QStringList widget_type_name_list();

// A new widget of a registered type; nullptr for a name that is not one
// (a palette drop of an unknown name creates nothing).
std::unique_ptr<HMIWidget> create_widget(QStringView type, QWidget* parent = nullptr);

// ----------------------------------------------------------- layouts
// What the canvas does with each record of a layout, at zoom `zoom`:
//   HMIWidget* w = build_widget(record, zoom).release();  // no parent yet
//   canvas->add_widget(w, ...);               // parents, shows, ...
//   apply_logical_from_record(*w, record);    // zoom-1 values from the record
// and when it saves: layout_record(*w).

// A copy of the record with x, y, w and h (defaults 0, 0, 120, 80)
// multiplied by the zoom and rounded, and font_size, when present,
// multiplied, rounded and raised to at least 1. Values that are no numbers
// are left for from_dict to replace by their defaults.
Dict zoom_scaled_record(const Dict& record, double zoom);

// A widget for one record of a layout or the clipboard: the record's type
// (a placeholder keeping the record for a type not built or unknown), given
// the zoom-scaled record. nullptr only for an item that is no record (a
// clipboard item from another program may be anything).
// A widget meant for a canvas is best built as its child (hidden until the
// canvas adopts it): a widget with style sheets that changes parent has them
// all applied again, with its children's.
std::unique_ptr<HMIWidget> build_widget(const Value& record, double zoom, QWidget* parent = nullptr);
// True while build_widget runs a type's constructor: the record is applied
// right after, so a constructor may leave to from_dict what the record redoes
// (fitting a text to the default size, for one). GUI thread only.
bool building_for_record();

// The logical (zoom-1) geometry and font size from the record's own values:
// x, y, w, h (defaults 0, 0, 120, 80) and font_size (default the widget's
// current one), each keeping the kind of number it was saved as.
void apply_logical_from_record(HMIWidget& widget, const Dict& record);

// The widget's record as a layout saves it: to_dict with x, y, w and h
// replaced by the logical values (unrounded), and font_size, when the
// record has it, by the logical font size rounded (halves to even).
Dict layout_record(const HMIWidget& widget);
// The layout records of a layer's widgets, in its order.
List layout_records(const QList<HMIWidget*>& widgets);

}  // namespace hmi::widgets

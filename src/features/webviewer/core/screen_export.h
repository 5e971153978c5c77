// The screens description the web viewer's page draws: each screen of the
// project, with its master template's widgets on top, reduced to the widget
// types a read-only browser can draw.
//
// Pure functions over the stored records (ScreenEntry, MasterEntry,
// CanvasDict, WidgetDict): no GUI, no log, inputs never changed. Nested
// values of the exported widget records are the project's own lists and
// maps (aliases): whoever receives the result reads or serialises it and
// never modifies it.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace hmi::webviewer {

// The row-header strip's width and the column-header strip's height of a
// screen canvas: the zone grid starts after them.
inline constexpr int ROW_HEADER_W = 40;
inline constexpr int COL_HEADER_H = 26;

// The widget types the page draws.
const QStringList& supported_widget_types();

// { screen_id as text: exported screen }, in the order of `screens`. A
// screen entry without "screen_id", or a record of the wrong kind, throws
// std::runtime_error; no partial result is returned.
Dict export_project(const List& screens, const List& masters = List());

// One screen's { canvas_width, canvas_height, background_color, widgets }:
// its own widgets, then the master's (`master_canvas`: the master's stored
// canvas, only its "widgets" is read; null or empty for none).
Dict export_screen(const Dict& canvas, const Value& master_canvas = Value());

// The exported record of one widget: every key but auth_mode and
// allowed_groups, in order; nullopt for an unsupported type and for a widget
// restricted to user groups (the viewer has no login to honour it).
std::optional<Dict> export_widget(const Dict& widget);

}  // namespace hmi::webviewer

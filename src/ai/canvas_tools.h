// What the canvas AI assistant's model is told (its five tool definitions and
// its system prompt) and the zone arithmetic its tools share: a
// spreadsheet-style zone label such as "B2" to a canvas position, and a
// position back to a zone. Pure: no widgets, any thread.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace hmi::ai {

// place_widget, set_widget_tag, set_widget_property, list_widgets,
// delete_widget: the tool records sent with every request, built once.
const List& canvas_tools();
// The system text of every canvas assistant request.
const QString& canvas_system_prompt();

// The registry class of a widget type the model names: the aliases Button,
// Label, Numeric and Trend mapped, any other name unchanged.
QString canvas_widget_class(const QString& widget_type);

// A zone label that is not letters followed by digits, or that lies beyond
// what a canvas position can hold. what() is "Invalid zone: 'B-2'".
struct ZoneError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ZoneIndex {
    std::int64_t column = 0;  // 0-based
    std::int64_t row = 0;     // 0-based; row number 0 gives -1
};

// Column letters (case-insensitive, bijective base 26) to a 0-based index:
// A 0, Z 25, AA 26, ZZ 701, AAA 702. -1 for an index too large to hold.
std::int64_t zone_to_col(QStringView letters);
// "B2", " b2 ", "B02": (1, 1). Throws ZoneError.
ZoneIndex parse_zone(const QString& zone);

// The point place_widget hands the canvas for a zone, with the zone size in
// displayed pixels and the headers' widths: the first multiple of 10 at or
// after the zone's top-left corner, so the canvas's own snap keeps it inside
// the zone (a zone is at least 10 pixels). nullopt when the point lies
// beyond what a canvas position can hold.
struct ZonePoint {
    int x = 0;
    int y = 0;
};
std::optional<ZonePoint> zone_place_point(ZoneIndex zone, int zone_w, int zone_h, int row_header_w, int col_header_h);

// The zone of a widget's top-left position (floor division, never below 0).
ZoneIndex zone_of_point(int x, int y, int zone_w, int zone_h, int row_header_w, int col_header_h);

}  // namespace hmi::ai

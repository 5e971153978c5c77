// Colours from stored texts as they may stand in a style sheet.
//
// Every style-sheet text built from a record value (a widget's colours, a
// screen's background, a colour button's swatch) takes the colour through
// these, so a stored text such as "red; background-image:url(...)" can never
// add declarations or rules of its own to a sheet.
#pragma once

#include "core/value.h"

#include <QColor>
#include <QString>
#include <QStringView>

namespace hmi::widgets {

// The colour a stored colour text names (every form QColor reads: #rgb,
// #rrggbb, #aarrggbb, names); an invalid colour for any other text or kind.
QColor color_of(const Value& text);

// A colour text as it may stand in a style sheet: the name of the colour it
// parses to (#rrggbb, or #aarrggbb when not opaque), or an empty text when it
// parses to none.
QString sheet_color(const Value& text);
// `property` followed by the sheet colour and ";", or nothing when the colour
// is invalid: sheet_decl("background:", v) is "background:#ff0000;".
QString sheet_decl(QStringView property, const Value& text);
// "background:" and the sheet colour of a widget box's background text; for
// a text that names no colour, the blue-grey around the canvas, which such a
// box has always shown (it once came through from the canvas's scroll area).
QString box_background_decl(const Value& text);

}  // namespace hmi::widgets

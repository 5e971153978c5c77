// The layouts of popup dialogs and report pages, without a display: the size
// a dialog's window takes, the printed size of a report page, and the canvas
// record a popup is designed on, with its zone grid derived from that size.
#pragma once

#include "core/value.h"

#include <QSize>
#include <QString>
#include <QStringView>

namespace hmi {

// The two kinds of popup a design canvas can hold.
inline constexpr QStringView POPUP_KIND_DIALOG = u"dialog";
inline constexpr QStringView POPUP_KIND_REPORT = u"report";

// Zone size of a popup's grid when its layout names none (not the screens').
inline constexpr int POPUP_DEFAULT_ZONE = 20;

// The smallest popup window, and the size of a dialog record without one.
inline constexpr int POPUP_MIN_W = 120;
inline constexpr int POPUP_MIN_H = 80;
inline constexpr int DIALOG_DEFAULT_W = 400;
inline constexpr int DIALOG_DEFAULT_H = 300;

// Report page sizes at 96 DPI (210 x 297 mm, 8.5 x 11 in), portrait.
inline constexpr QSize PAGE_A4_PORTRAIT{794, 1123};
inline constexpr QSize PAGE_LETTER_PORTRAIT{816, 1056};

// A report page in pixels: "Letter" or else A4, swapped for exactly
// "Landscape". Never fails.
QSize page_pixel_size(QStringView page_size, QStringView orientation);

// A dialog record's `width` and `height` (defaults 400 and 300) as whole
// pixels, cut toward zero; a value that is no finite number takes the
// default.
QSize dialog_pixel_size(const Value& entry);

// The popup window of a dialog record: its pixel size, at least 120 x 80.
QSize popup_window_size(const Value& entry);

// The canvas record a popup is designed on: a one-level copy of its stored
// `canvas` (the record is not changed) whose zone grid follows the popup's
// size: the page for a report, `width` x `height` for a dialog. The stored
// zone size stays (20 where none is stored, or where the stored one is not a
// number above 0); the columns and rows are the whole zones that fit beside
// the row headers and below the column headers, at least one each. A stored
// column or row count never counts.
Dict dialog_canvas_data(const Value& entry, QStringView kind);

}  // namespace hmi

// Fitting a text to a space: the largest point size at which it fits.
//
// Display widgets fit their text at every load, resize and value of another
// length; a screen holds many widgets of the same size showing texts of the
// same length. The search is made once per process for each distinct request
// and then answered from a table, which is dropped when the fonts the answer
// depends on change (the font database, the application's default font or the
// screen resolution).
#pragma once

#include <QString>

namespace hmi::widgets {

// How the text is laid out while it is fitted.
enum class FitLayout {
    // One line: its advance within avail_w, the font's line height within avail_h.
    SingleLine,
    // Wrapped at word bounds to avail_w: the wrapped block's height within avail_h.
    WordWrap,
};

struct FontFitRequest {
    QString text;
    // The font: as HMIWidget::_make_font builds it (the application's default
    // font with this family, point size, weight and slant).
    QString family;
    bool bold = false;
    bool italic = false;
    int min_size = 8;  // the answer when no size fits
    int max_size = 8;
    int avail_w = 0;
    int avail_h = 0;
    FitLayout layout = FitLayout::SingleLine;
};

// The sizes min_size, min_size + 1, ... up to max_size are tried in turn; the
// last one before the first that does not fit is the answer (min_size when
// none fits or the range is empty). GUI thread only.
int fitted_font_size(const FontFitRequest& request);

}  // namespace hmi::widgets

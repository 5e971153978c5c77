// The zone grid of a project's screens (`screen_grid`): exactly seven keys,
// in a fixed order. The canvas, the blank project and the project load all
// build it from this one table.
#pragma once

#include "core/record.h"
#include "core/value.h"

namespace hmi {

// Default zone grid of the canvas: columns, rows, and zone width and height in
// logical pixels at zoom 1.
inline constexpr int DEFAULT_COLS = 21;
inline constexpr int DEFAULT_ROWS = 17;
inline constexpr int DEFAULT_ZONE_W = 35;
inline constexpr int DEFAULT_ZONE_H = 25;
// The largest column and row counts the grid editors accept.
inline constexpr int GRID_MAX_COLS = 52;
inline constexpr int GRID_MAX_ROWS = 100;

// zone_cols, zone_rows, zone_w, zone_h, auto_display_sizing, manual_scale,
// hmi_model_name with their defaults, in the order they are stored.
const KeyTable& grid_settings_defaults();

// A new grid map of exactly the seven keys, in table order, each taken from
// `source` when it holds a value of the key's kind (a number for the sizes
// and the scale, a boolean or number for auto_display_sizing, a text for the
// model name) and the default otherwise. Other keys of `source` are dropped.
Dict grid_settings_from(const Dict& source);

// What the Run-mode window takes of a panel's display beside the zones, in
// pixels across and down: the canvas's header bands, the screen bar, the
// power button's corner.
struct DisplayChrome {
    int width = 0;
    int height = 0;
};

// Zones of `zone` pixels that fit whole into `display` pixels less `chrome`,
// within 1..max_count. A zone that would stick out is not counted: a grid
// rounded up is cut off on the panel.
int zones_fitting_display(int display, int chrome, int zone, int max_count);

// The default grid fitted to an operator-panel model (a record with `name`,
// `width` and `height` in pixels): as many default-sized zones as fit whole
// into the resolution less `chrome`, held within 1..GRID_MAX_COLS and
// 1..GRID_MAX_ROWS, and the model's name. The zone size stays the default: a
// model changes the number of zones, never their size.
Dict grid_settings_for_model(const Dict& model, DisplayChrome chrome = {});

}  // namespace hmi

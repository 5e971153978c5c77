// The custom colour swatches of the colour picker, kept per user.
//
// Qt keeps the 16 custom colours of QColorDialog in process-wide state, so a
// colour added in one picker shows in every other. These functions make that
// grid outlast the run: it is stored in the per-user settings as one JSON
// array of "#rrggbb" texts and put back when the designer starts. The main
// window is the grid's one owner: it restores it once and saves it when a
// picker closes with a grid that differs from the one it last saw.
#pragma once

#include "core/value.h"
#include "runtime/app_context.h"

#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace hmi::custom_colors {

inline constexpr int NUM_SLOTS = 16;
inline constexpr QLatin1StringView SETTINGS_KEY{"CustomColors/swatches"};

// The colour list a stored value holds: a JSON array, else an empty list
// (an empty, unreadable or wrongly shaped value included).
List parse_stored(const QString& stored);

// Seeds the 16 custom colours: slot i takes the list's entry i when that is a
// text, else white. Without a list, the list stored in the settings.
void load_into_dialog(const std::optional<List>& colours = std::nullopt);

// The 16 custom colours, slot 0 first, each "#rrggbb".
List read_from_dialog();

// Stores the list's JSON text (", " between the entries) in the settings.
void save_to_settings(const List& colours);

// The 16 slots the settings hold: each stored text in its slot, white where
// the stored list is short or holds no text there.
List stored_swatches();

// Replaces the colour dialog's custom colours by `colours` (as many as fit).
void load_list_into_dialog(const List& colours);

// The colour dialog as the application context's custom colours.
AppContext::CustomColorsIo dialog_io();

}  // namespace hmi::custom_colors

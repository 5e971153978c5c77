// The custom colour swatches of the colour picker, kept per user.
//
// This version does not keep swatches yet: load_into_dialog leaves the colour
// dialog's custom colours as they are.
#pragma once

#include "core/value.h"
#include "runtime/app_context.h"

#include <QColorDialog>

namespace hmi::custom_colors {

// Copies the saved swatches into the colour dialog's custom colours.
inline void load_into_dialog() {}

// A new list of the colour dialog's current custom colours, each "#rrggbb".
inline List read_from_dialog()
{
    List colours;
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        colours.append(QColorDialog::customColor(i).name());
    return colours;
}

// Replaces the colour dialog's custom colours by `colours` (as many as fit).
inline void load_list_into_dialog(const List& colours)
{
    for (int i = 0; i < QColorDialog::customCount() && i < colours.size(); ++i) {
        if (colours[i].is_string())
            QColorDialog::setCustomColor(i, QColor(colours[i].as_string()));
    }
}

// The colour dialog as the application context's custom colours.
inline AppContext::CustomColorsIo dialog_io()
{
    return {&read_from_dialog, &load_list_into_dialog};
}

}  // namespace hmi::custom_colors

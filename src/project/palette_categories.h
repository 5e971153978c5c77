// PALETTE_CATEGORIES: the widget palette's categories and entries, the one
// table of widget display names. The palette lists it; the properties panel
// reads a type's display name from it for its header.
#pragma once

#include <QStringView>

#include <array>
#include <span>

namespace hmi {

// Type names of the two palette rows that are tools, not widget types.
inline constexpr QStringView ACTION_OPEN_DIALOGS = u"__open_dialogs__";
inline constexpr QStringView ACTION_CONNECT_PIPE = u"__connect_pipe__";

struct PaletteEntry {
    QStringView display_name;
    QStringView type_name;  // a widget type name, or one of the two action names
    QStringView icon;       // the glyph shown before the name
};

struct PaletteCategory {
    QStringView name;
    std::span<const PaletteEntry> entries;
};

// The five categories in display order, each with its entries in order.
std::span<const PaletteCategory> palette_categories();

// The display name of the first entry of the type name; the name itself when
// no entry has it.
QStringView palette_display_name(QStringView type_name);

}  // namespace hmi

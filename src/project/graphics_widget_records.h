// The records of the static graphics widgets (shape, image, P&ID symbol),
// their choice lists, and the rules the image widget reads its pictures and
// states by, without a display.
//
// Each type's key table gives what a newly placed widget writes beyond the
// common keys: the common keys its constructor changes, then its own keys in
// their order. A key missing from a stored record takes the table's value.
#pragma once

#include "core/record.h"
#include "core/value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace hmi {

const KeyTable& shape_keys();
const KeyTable& image_keys();
const KeyTable& pid_symbol_keys();

// "Rectangle", "Ellipse", "Line", "Triangle".
const QStringList& shape_types_2d();
// "Cube", "Sphere", "Cylinder", "Cone", "Pyramid".
const QStringList& shape_types_3d();
// The flat names followed by the solids.
const QStringList& shape_types();
// "Horizontal", "Vertical", "Diagonal ↘", "Diagonal ↗".
const QStringList& line_dirs();

// "Fit", "Fill", "Stretch", "Center".
const QStringList& scale_modes();
// The name filter of the picture file dialog.
inline constexpr QStringView IMAGE_FILTER = u"Images (*.png *.jpg *.jpeg *.bmp *.gif *.ico)";

// The 19 symbol names, in the order the properties panel offers them.
const QStringList& pid_symbols();
// The six names drawn as an instrument bubble (exact text).
bool is_bubble_symbol(QStringView name);
// Bubble name to the instrument tag number suggested for it, in order.
const std::vector<std::pair<QString, QString>>& bubble_default_tags();
// The suggestion for a symbol name; nullopt for a name that is no bubble.
std::optional<QString> bubble_default_tag(QStringView name);

// The own keys of one image state record, in order: trigger, image_data,
// image_name (all empty texts by default).
const KeyTable& image_state_keys();

// A state's trigger is tested with value_matches (display_value_rules.h).

// Picture bytes as the records hold them: standard base64 with padding, one
// line.
QString encode_picture(const QByteArray& bytes);
// The bytes of a stored picture text. ASCII characters outside the base64
// alphabet (line breaks, blanks) are skipped; a character outside ASCII or
// wrong padding gives nullopt.
std::optional<QByteArray> decode_picture(QStringView text);

}  // namespace hmi

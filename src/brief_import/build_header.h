// The "Header_Tabs" master every built screen shows: the header band with
// logo, title, subtitle, mode, clock, user and a popup alarm banner, the
// accent strip, and one navigation tab per screen.
#pragma once

#include "brief_import/brief_builder.h"

namespace hmi::brief {

// The largest logo file embedded in the project (it is copied to every panel
// the project goes to).
inline constexpr qint64 LOGO_MAX_BYTES = 2 * 1024 * 1024;

// The logo attachment: the first file of the brief's attachments whose name
// contains "logo" (any case) and that has a saved path; an empty record when
// none does.
Dict logo_attachment(const Value& brief);

// The image keys of the logo widget: image_data and image_name when the logo
// file exists inside the brief folder (links and ".." resolved), is a PNG,
// JPEG, BMP, GIF or ICO image and at most LOGO_MAX_BYTES; none without a
// logo, a brief folder or the file. A file refused for its place, type or
// size gives a to-do naming the attachment. An unreadable file throws its
// file error.
Dict logo_keys(BuildState& s, const Value& brief, const QString& brief_dir);

// Fills s.master after the screen list and the access groups exist.
void build_header(BuildState& s, const Value& brief, const QString& brief_dir);

}  // namespace hmi::brief

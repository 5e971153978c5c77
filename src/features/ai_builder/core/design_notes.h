// The design decisions that are not in the brief (agreed with the customer)
// live in a plain text file the user writes; the builder window puts them
// into its extra instructions when it opens.
#pragma once

#include <QString>

namespace hmi {

// The file name of the design notes.
inline constexpr char16_t DESIGN_NOTES[] = u"AI_DESIGN_NOTES.md";

// The notes beside the project, else in `brief_dir`, trimmed; "" when neither
// file can be read. The first file that opens ends the search, even when it
// holds only white space. Bytes that are not UTF-8 read as replacement
// characters.
QString design_notes_for(const QString& project_path, const QString& brief_dir);

}  // namespace hmi

// Tag member names from a brief's free text, descriptions back from member
// names, and the key under which I/O rows and device rows are matched.
// Pure functions, no state.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi::brief {

// One tag member name from free text in the brief's Name style
// (`case_style`): the style word is the text before the first U+0020,
// upper-cased; "UPPER..." upper-cases the words joined by "_", "PASCAL..."
// capitalises the words (split at white space and "_") and joins them,
// "TITLE..." joins them by "_", anything else keeps the text with "_" for
// each run of white space. Every character outside ASCII letters, digits
// and "_" then becomes "_", one for one, and a name starting with a digit
// gets "_" in front. May be empty.
QString style_name(const QString& text, const QString& case_style);

// The member name as words: split at "_", each piece found (without regard
// to case) in the abbreviation rows replaced by its word, joined by blanks.
// Rows: `abbr` (or the older `use`) and `word`, of which the part before the
// first "/" counts; a later row replaces an earlier one. Throws
// BriefValueError for a row that is no object or a value that is no text.
QString describe(const QString& name, const List& abbrev_rows);

// A device name as I/O rows and device rows are matched: trimmed, case kept.
QString device_key(const QString& name);

// `text.toLower()`, made without the Unicode case tables for ASCII text
// (most names): the text itself when it has no upper-case letter, else one
// copy lowered in place.
QString lower_name(const QString& text);

}  // namespace hmi::brief

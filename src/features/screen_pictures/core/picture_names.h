// What a picture of a screen or sequence is named and what its widgets show,
// without a display.
//
// A document tool outside the system finds each picture by its file name, so
// the name rule is an interface: the name the user gave, made safe for
// Windows file names and unique (ignoring letter case) within one export.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringView>

namespace hmi {

// The folder the designer's export writes into, inside a folder the user chose.
inline constexpr QStringView MANUAL_PICTURES_FOLDER = u"Manual Pictures";
// The stem of a name that leaves nothing once made safe.
inline constexpr QStringView PICTURE_FALLBACK_STEM = u"Screen";
// Put before a sequence's name to name its diagram.
inline constexpr QStringView SEQUENCE_PICTURE_PREFIX = u"Sequence - ";

// The file name (stem and ".png") of a picture named `name` (its text form; a
// null name counts as empty): every run of \ / : * ? " < > | and of the
// characters a screen name may not hold (file_name_stem) becomes one "-",
// spaces and full stops are trimmed from both ends, nothing left gives
// "Screen", and a stem already in `taken` (lower case) gets "_2", "_3", ...
// The chosen stem is added to `taken` in lower case.
QString picture_file_name(const Value& name, QSet<QString>& taken);

// The value a picture shows for a tag record (`name`, `data_type`,
// `initial_value`): null when it has no initial value (null or empty text);
// STRING tags and values stored as numbers or booleans unchanged; "true" and
// "false" in any case as booleans; a text that reads as a number as that
// floating-point number (5 gives 5.0, for integer and BOOL tags too); any
// other text unchanged.
Value picture_initial_value(const Dict& tag);

}  // namespace hmi

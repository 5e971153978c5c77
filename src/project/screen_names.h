// What a screen's name may hold. The name shows in the screen bar, the
// project tree and the exports, and it is proposed as the name of the file
// a screen is exported to: a line break or a text-direction mark would
// garble those, a slash or backslash would be read as a folder. Every path
// that names a screen (the designer's rename and settings, the imports, the
// generators, the AI workspace, the brief build) keeps to this one rule.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace hmi {

// Whether a screen name may not hold the code point `c`: "/", "\", a control
// or format character, a line or paragraph separator, or half of a
// surrogate pair standing alone.
bool refused_in_screen_name(char32_t c);

// The refusal of `name` (its first refused character, read as code points,
// so a character beyond U+FFFF counts as one), or empty when the name is
// fit. Blank names are the callers' own check.
QString screen_name_problem(const QString& name);
// The same without its last words ("; choose another name.").
QString screen_name_fault(const QString& name);

// `name` with every run of refused characters made one "-" (the brief build
// builds such a screen under this name and says so).
QString fit_screen_name(const QString& name);

// The stem of a file named after a screen or master: every run of refused
// characters and of \ / : * ? " < > | (not in Windows file names) made one
// "-", spaces and full stops trimmed from both ends, `fallback` when nothing
// is left.
QString file_name_stem(const QString& name, QStringView fallback);

// The load's warning for each stored screen whose name the rule refuses;
// such a screen loads with its name as stored.
QStringList stored_screen_name_warnings(const List& screens);

}  // namespace hmi

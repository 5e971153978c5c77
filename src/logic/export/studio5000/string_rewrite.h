// STRING handling Studio 5000 accepts: literal texts only as tags' initial
// values, STRING copies and string functions as instructions.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

// STRING tag name to literal text (between the quotes, escapes as written),
// in the order the names were first entered.
using InitialValues = std::vector<std::pair<QString, QString>>;
// New tags: (name, data type), in creation order.
using NewTags = std::vector<std::pair<QString, QString>>;

struct StringLiteralResult {
    QString body;
    InitialValues initial_values;
    NewTags new_tags;
};

// "Dest := 'text';" (a line of its own, an optional "n: " CASE label
// before it) removed and returned as Dest's initial value; "Dest := Src;"
// between STRING names as "COP(Src,Dest,1);". A Dest the body writes in any
// other way (another assignment, a second literal, the destination of COP,
// CONCAT, DELETE or RTOS) keeps its assignment at run time instead: the text
// goes to a new STRING tag "Str_Lit_<n>" (added to `taken`) and the line
// becomes "COP(Str_Lit_<n>,Dest,1);". A starting value `declared` gives
// Dest counts as one more writer: a literal with another text must not
// replace it.
StringLiteralResult rockwellize_string_literals(const QString& body, const QSet<QString>& string_names,
                                                const QString& routine_name, QSet<QString>& taken,
                                                QStringList& warnings, const InitialValues* declared = nullptr);

// Lines calling CONCAT, DELETE or REAL_TO_STRING: each statement on its own
// line, "D := CONCAT(a, b);" as "CONCAT(a,b,D);", DELETE with length and
// start swapped, REAL_TO_STRING as RTOS.
QString rockwellize_string_funcs(const QString& body, const QString& routine_name, QStringList& warnings);
// One trimmed statement with its ";" as its replacement text.
QString rockwellize_one_string_statement(const QString& stmt, const QString& routine_name,
                                         QStringList& warnings);

struct HoistResult {
    QString body;
    NewTags new_tags;
    InitialValues initial_values;
};

// Quoted literals inside CONCAT and DELETE calls replaced by new STRING tags
// "Str_Lit_<n>" carrying the text as initial value; each name is added to
// `taken`.
HoistResult hoist_string_literal_args(const QString& body, const QString& routine_name, QSet<QString>& taken,
                                      QStringList& warnings);

}  // namespace hmi::logic::studio5000

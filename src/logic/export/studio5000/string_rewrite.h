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

// Where a routine stands in its project, for its STRING literals: whether
// the soft PLC runs it from its first statement on every scan (the main
// routine), and the names something besides the routine's own code writes
// (another routine, a binding to a tag). Every routine shares one variable
// scope, so a write anywhere in the project is a write of the same tag.
struct LiteralSurroundings {
    bool runs_every_scan = true;
    const QSet<QString>* written_outside = nullptr;  // null: none
};

// "Dest := 'text';" (wherever the statement stands on its line: alone,
// after THEN, ELSE, DO, a CASE label or another statement; never inside a
// string or a comment) removed and returned as Dest's initial value where
// that is what Dest holds whenever it is read: the routine runs every scan,
// the statement is Dest's one literal assignment and stands at the top
// level (in no IF, CASE or loop), with no RETURN, call or read of Dest
// before it, and nothing else writes Dest. A text the same as the starting value
// `declared` gives Dest may stand anywhere, as often as it likes: Dest never
// holds another. Every other literal assignment keeps its place: the text
// goes to a new STRING tag "Str_Lit_<n>" (added to `taken`) and the
// statement becomes "COP(Str_Lit_<n>,Dest,1);". "Dest := Src;" between
// STRING names becomes "COP(Src,Dest,1);". The rest of each line stays as
// it was.
StringLiteralResult rockwellize_string_literals(const QString& body, const QSet<QString>& string_names,
                                                const QString& routine_name, QSet<QString>& taken,
                                                QStringList& warnings, const InitialValues* declared = nullptr,
                                                const LiteralSurroundings& around = {});

// The names a routine body's code writes, case-folded: each plain name
// before ":=" (not a member or element of something else) and after "=>",
// strings and comments aside. A call's keyword argument counts too, which
// can only add writers.
QSet<QString> code_writes(const QString& body);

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

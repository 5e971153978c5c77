// Pieces the rewrite passes share: line splitting and joining, indentation,
// the split of one line into statements, and a record field as text.
#pragma once

#include "core/value.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace hmi::logic::studio5000::detail {

// The leading white space (as strip() sees it) of a line.
QString leading_space(QStringView line);
// The trailing white space of a line.
QString trailing_space(QStringView line);
// The lines joined by single LF characters, no final break.
QString join_lf(const QStringList& lines);
// A line's statements: trimmed, trailing ";" removed, split at every ";",
// each piece trimmed with one ";" appended, empty pieces dropped.
QStringList line_statements(QStringView line);
// The statements written back on lines of their own at `indent`, with
// `trailing` after the last.
QString statements_line(const QStringList& stmts, const QString& indent, const QString& trailing);
// Arguments split at every "," (parentheses not counted), each trimmed.
QStringList split_args(QStringView args);
// "Routine '<name>': ", the start of every warning of the passes.
QString routine_prefix(const QString& routine_name);
// A record field as text; missing or not a text reads as empty.
QString text_field(const Value& record, QStringView key);
// The run of letters, digits and "_" ending at the last non-blank character
// before `at`: empty when that character is none of them. A view into `text`.
QStringView word_before(QStringView text, qsizetype at);
// Whether the word of `text` ending at `end` is the type of a typed literal
// ("T" of T#2S, "INT" of INT#5): a "#" follows it at once. It names no
// variable, so no rename or prefix may touch it.
bool literal_type_at(QStringView text, qsizetype end);
// Whether the name at [from, to) of `text` is a keyword argument of a
// call ("(Name :=", ", Name =>"): it names the called block's parameter,
// never a variable of the calling code.
bool keyword_argument(QStringView text, qsizetype from, qsizetype to);
// Which characters of `body` stand inside a string literal ('...' or
// "...", ended by the next quote of its kind, as the soft PLC reads them:
// "$" escapes nothing) and, with `comments`, inside a
// comment ("//" to the line end, "(* *)", "/* */"); quotes inside comments
// open nothing.
std::vector<bool> text_mask(const QString& body, bool comments);
// A body whose string literals and comments stand aside while passes that
// rewrite code run over it: each one is a single placeholder character
// (from the private use area), which no pattern of a pass takes for a
// name, a call or a literal, and restore() puts the texts back. A body that
// already holds such a character, or has more texts than there are
// placeholders, is kept as it stands (then `pieces` is empty).
struct SetAsideTexts {
    QString body;
    QStringList pieces;
    QString restore(const QString& rewritten) const;
};
SetAsideTexts set_texts_aside(const QString& body);
// `name` with every pattern metacharacter escaped, for building a pattern.
inline QString escaped(const QString& name) { return QRegularExpression::escape(name); }

}  // namespace hmi::logic::studio5000::detail

// Boolean shapes Studio 5000 refuses: a bare TRUE or FALSE as an IF's
// condition or as an AND/OR operand, and a BOOL tag compared with 0 or 1.
#pragma once

#include "logic/export/studio5000/pass_support.h"
#include "logic/st/parser.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace hmi::logic::studio5000 {

// A bare TRUE or FALSE taken out of the code where that keeps what it does,
// the code read as the soft PLC's parser reads it: an IF or ELSIF whose
// condition is a literal (in any letter case, in parentheses or not, under
// NOT) keeps the branches that can run (a TRUE one as the ELSE, the IF
// replaced by its one branch where no other is left, one level less
// indented), wherever the IF stands on its line and however deep it is
// nested; an AND (TRUE) or OR (FALSE) operand, of that operator by the
// grammar's levels (a comparison binds tighter), is dropped, in an
// expression of any length. Every literal
// left where Studio 5000 refuses one (an operand of a comparison, NOT or
// XOR, an AND (FALSE) or OR (TRUE), a loop's condition), and a body that
// cannot be read, is warned of, naming the routine. `keywords` spells an
// ELSE the rewrite writes.
// A literal that is the whole enable of a call the timer rewrite converts,
// of a timer of `timers` (which takes it out), is not counted.
QString simplify_bool_literals(const QString& body, const QString& routine_name, QStringList& warnings,
                               const detail::KeywordSpelling& keywords = {}, const QSet<QString>* timers = nullptr);
// The same with the body's tokens as source_tokens gives them (a body the
// soft PLC reads), so that the body is not read again.
QString simplify_bool_literals(const QString& body, const std::vector<SourceToken>& tokens,
                               const QString& routine_name, QStringList& warnings,
                               const detail::KeywordSpelling& keywords = {}, const QSet<QString>* timers = nullptr);
// "(Tag = 1)", "(Tag <> 0)" as "Tag" and "(Tag = 0)", "(Tag <> 1)" as
// "NOT Tag" for the tags in `bool_names`.
QString simplify_bool_literal_comparisons(const QString& body, const QSet<QString>& bool_names,
                                          const QString& routine_name, QStringList& warnings);

}  // namespace hmi::logic::studio5000

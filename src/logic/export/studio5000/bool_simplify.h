// Boolean shapes Studio 5000 refuses: a bare TRUE or FALSE as an IF's
// condition or as an AND/OR operand, and a BOOL tag compared with 0 or 1.
#pragma once

#include "logic/export/studio5000/pass_support.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace hmi::logic::studio5000 {

// The literals' patterns read each keyword in upper case or in the letter
// case `keywords` gave it (a variable of the project spelt like it); the
// words that decide what a literal is an operand of (NOT, AND, XOR, ELSE, a
// nested IF and its END_IF) are read in any letter case, as the soft PLC
// reads them.
// "IF (TRUE) THEN" / "IF (FALSE) THEN" blocks (the IF alone on its line)
// replaced by the branch that always runs, dedented by one level. Every line
// that ends an "IF ... THEN" opens a nested level while the block is scanned.
QString simplify_literal_bool_ifs(const QString& body, const QString& routine_name, QStringList& warnings,
                                  const detail::KeywordSpelling& keywords = {});
// "AND (TRUE)" and "OR (FALSE)" operands removed; "AND (FALSE)" and
// "OR (TRUE)" left with a warning.
QString simplify_bool_identities(const QString& body, const QString& routine_name, QStringList& warnings,
                                 const detail::KeywordSpelling& keywords = {});
// "(Tag = 1)", "(Tag <> 0)" as "Tag" and "(Tag = 0)", "(Tag <> 1)" as
// "NOT Tag" for the tags in `bool_names`.
QString simplify_bool_literal_comparisons(const QString& body, const QSet<QString>& bool_names,
                                          const QString& routine_name, QStringList& warnings);

}  // namespace hmi::logic::studio5000

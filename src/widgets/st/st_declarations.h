// Declared-variable scans of Structured Text: the names a text declares and
// the member paths of its function block and user-defined type instances,
// offered by the completing editors while the user types.
//
// The scans look at line shapes with regular expressions, never through the
// parser, so that they keep working while the text is half typed and does
// not parse. A declaration is a name at the start of a line followed by one
// colon (assignments use ":=", which never counts).
#pragma once

#include "core/value.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace hmi::widgets {

// The word being typed: a run of ASCII letters, digits, underscores and dots
// that begins with a letter or underscore and reaches the end of the text.
const QRegularExpression& IDENT_RE();
// A declaration line; group 1 is the declared (possibly dotted) name.
const QRegularExpression& VAR_DECL_RE();
// A declaration line with its type; group 1 the name, group 2 the first
// identifier after the colon (ARRAY for an array, STRING for STRING[20]).
const QRegularExpression& VAR_DECL_TYPE_RE();
// Names that the declaration shape matches but that are CASE labels.
inline const QStringList DECL_RE_NOT_VARS{QStringLiteral("TRUE"), QStringLiteral("FALSE")};

// The public members of each built-in function block type, in the
// library's order of the types, each list sorted by code point.
const std::vector<std::pair<QString, QStringList>>& BUILTIN_FB_MEMBERS();

// The declared names of a text, each once, in order of first appearance.
QStringList _declared_var_names(const QString& source);
// The member names offered after the dot for a variable of the type: a
// built-in block's members, else a project function block's outputs, locals
// and inputs, else a user-defined type's members; empty otherwise.
QStringList _resolve_type_members(const QString& type_name, const List& udt_defs, const List& function_blocks);
// The completion candidates of a text: its declared names, then the member
// paths of its instances in the order of their declaration lines.
QStringList _declared_var_names_with_members(const QString& source, const List& udt_defs = List(),
                                             const List& function_blocks = List());

}  // namespace hmi::widgets

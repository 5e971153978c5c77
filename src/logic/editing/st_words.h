// The word lists every Structured Text editor colours and checks names
// against: keywords, type names, instruction names and the members of the
// built-in function blocks, plus the declaration scan that finds function
// block instances in a source text.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>
#include <vector>

namespace hmi::logic {

// The 40 keywords, in the order the highlighter's rules apply them.
const QStringList& st_keywords();
// The 10 type names.
const QStringList& st_type_names();
// Every name of the standard library's function tables and block types,
// without duplicates, sorted by character code (64 names).
const QStringList& st_instruction_names();
// The built-in function block types in the standard library's order, each
// with its member names (no leading "_"), sorted by character code.
const std::vector<std::pair<QString, QStringList>>& builtin_fb_members();
// Whether `name` is a built-in function block type (exact case).
bool is_builtin_fb_type(QStringView name);

// The declaration pattern: at a line start, a (possibly dotted) name, a
// colon that does not start ":=", and the first identifier after it. Group 1
// is the declared name, group 2 the type name. Unicode classes, multi-line.
const QRegularExpression& var_decl_type_re();

// The names declared in `text` whose type is a built-in function block type
// or one of `fb_names` (exact case); dotted declared names are skipped.
QSet<QString> fb_instance_names(const QString& text, const QSet<QString>& fb_names);

}  // namespace hmi::logic

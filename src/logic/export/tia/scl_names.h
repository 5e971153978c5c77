// SCL names and types: which identifiers TIA Portal accepts, legal
// replacements, block names, project and parsed types as SCL type text, and
// tag initial values as SCL literals.
#pragma once

#include "core/value.h"
#include "logic/st/ast_nodes.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace hmi::logic::tia {

inline constexpr int kMaxSclNameLen = 128;

// ASCII letter or "_", then ASCII letters, digits and "_"; no trailing "_",
// no "__", 1 to 128 characters.
bool is_valid_scl_identifier(QStringView name);
// An SCL keyword, elementary or standard block type or standard block
// member (any case), or an absolute block address such as FB1 or db7.
bool is_scl_reserved(QStringView name);
// A legal, unreserved name not in `taken`: every character that is no ASCII
// letter, digit or "_" as "_", runs of "_" collapsed and trimmed, "N" before
// a leading digit, at most 128 characters, "_1", "_2", ... while taken. With
// `fold_case`, `taken` holds case-folded names and the candidate is compared
// folded. `taken` is only read.
QString make_scl_safe_name(QStringView name, const QSet<QString>& taken, bool fold_case = false);
// The same with the taken names asked one by one.
QString make_scl_safe_name_if(QStringView name, const std::function<bool(const QString&)>& taken);
// "FB_" before the name unless it already starts with exactly "FB_".
QString block_name(const QString& name);

// The SCL name of an elementary or standard type (any case), or none.
std::optional<QString> known_scl_type(const QString& data_type);

// SCL type text for a project type name: a project function block (a key
// of `fb_blocks`, exact) as its final block name in double quotes, a known
// type by its SCL name, anything else passed through with a warning ("DInt"
// for an empty type). `context` opens the warning.
QString scl_type(const QString& data_type, QStringList& warnings, const QString& context,
                 const QHash<QString, QString>& fb_blocks = {});
// SCL type text for a parsed type: a scalar as scl_type gives it, a named
// type by its SCL name when it has one, else quoted (its final block name
// when `fb_blocks` holds it, else as written), an array as
// "Array[l..u] of <element>".
QString scl_type_spec(const TypeSpecPtr& type_spec, QStringList& warnings, const QString& context,
                      const QHash<QString, QString>& fb_blocks = {});

// The SCL literal of a tag's initial value text for a BOOL (the soft PLC's
// reading: "on", "yes", non-zero numbers are TRUE), REAL, LREAL or integer
// type; none for any other type. A value with no literal of its type (an
// integer that reads as infinite, a REAL or LREAL text that is no finite
// number) gives "0" or "0.0" and sets *replaced.
std::optional<QString> scl_value_literal(const QString& data_type, const Value& raw, bool* replaced = nullptr);

}  // namespace hmi::logic::tia

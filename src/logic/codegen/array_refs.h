// Array-tag groups and indirect element references. A project models an
// array as separate flat tags Base[0], Base[1], ...; an operand may select an
// element by the live value of another tag, "Base[IndexTag]", which the
// generators resolve with a CASE over the group's elements. The patterns of
// names inside generated and raw Structured Text live here too, compiled once.
//
// The patterns' \d and \s are ASCII, as the grammar's identifiers and numbers
// are: a digit of another script never makes an index.
#pragma once

#include "logic/codegen/known_tags.h"
#include "logic/codegen/name_map.h"

#include <QLatin1StringView>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::logic::codegen {

// The step number of a sequence once its last step has been left; 0 is Idle.
inline constexpr std::int64_t COMPLETE_STEP = 9999;
// The timeout a step timer's preset takes when the step has none: one day.
inline constexpr std::int64_t LARGE_PT_MS = 86'400'000;

// A tag name: an identifier, an optional ":" and a second identifier (a
// device prefix), then any number of "." and a member identifier.
inline constexpr QLatin1StringView TAG_NAME_ALT{
    "[A-Za-z_][A-Za-z0-9_]*(?::[A-Za-z_][A-Za-z0-9_]*)?(?:\\.[A-Za-z_][A-Za-z0-9_]*)*"};

// An identifier token of a text: a tag name with an optional literal index
// ("[" digits "]"). Lexical only: strings and comments are not skipped.
const QRegularExpression& ident_pattern();
// A whole element name with a literal index: base (group 1, everything before
// the last bracketed run of digits) and index digits (group 2).
const QRegularExpression& array_element_pattern();
// A whole indirect reference: base (group 1, the shortest leading text before
// optional blanks and "["), index tag name (group 2), blanks allowed inside
// the brackets.
const QRegularExpression& indirect_pattern();

struct IndirectRef {
    QString base;
    QString index_tag;
    friend bool operator==(const IndirectRef&, const IndirectRef&) = default;
};
// The base and index tag of an indirect reference, after trimming the name;
// nullopt for anything else. An index must begin with a letter or "_", so an
// element with a literal index ("Base[3]") is never indirect.
std::optional<IndirectRef> indirect_ref(QStringView name);

// Group base to the ascending indices of its existing element tags, bases in
// the order of their first element.
using ArrayGroups = NameMap<std::vector<std::int64_t>>;
// The groups of the tag names that are the keys of `known_tags` (not
// trimmed): each name base + "[" + digits + "]" adds its index, read as a
// number, to the base's list. An index too long for 64 bits cannot be a CASE
// label and makes no element.
ArrayGroups array_groups_from_tags(const KnownTags& known_tags);

// The value an indirect read yields when the index selects no element, by the
// group's element type; "FALSE" for a type without one.
QString type_default(QStringView data_type);

}  // namespace hmi::logic::codegen

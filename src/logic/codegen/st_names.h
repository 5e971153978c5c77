// The naming rules every generator of Structured Text shares: user-chosen
// names made into identifiers the grammar accepts, literal operands told from
// tag references, free text made safe inside string literals and comments,
// and durations turned into whole milliseconds.
//
// The grammar's identifiers are ASCII, so every character class here is ASCII
// too: a digit or letter of another script is never a digit or a letter of an
// identifier or a number. The sanitizers work per code point, so a character
// outside the Basic Multilingual Plane becomes one "_", not two.
//
// Everything here is a pure function of its arguments (the compiled patterns
// are built once and only read): callable from any thread.
#pragma once

#include "core/value.h"
#include "logic/codegen/name_map.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hmi::logic::codegen {

// The one error of the generators: its message is ready to show to the user.
struct CodegenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The 61 upper-case words that are never tag references: the statement
// keywords, the operators and boolean literals, the type names, the standard
// timer, counter and edge blocks and their pins.
const QSet<QString>& st_reserved();
// Whether the part of a name before its first "." (the whole name without
// one), upper-cased, is a reserved word: such a token is never a tag ("q",
// "Ton.Done", "ET").
bool is_reserved_reference(QStringView name);
// Whether that part is a reserved word the grammar reads as a keyword (a
// statement word, an operator, a boolean literal, a type name). The other
// reserved words, the standard blocks and their pins ("Q", "IN", "TON"),
// are plain names to the grammar: a tag may be called so.
bool is_keyword_reference(QStringView name);

// A sequence, routine or instance name as an identifier: "Seq" for an empty
// name, every character but ASCII letters, digits and "_" one "_", and "S_"
// in front of a result that begins with a digit.
QString sanitize_name(QStringView name);
// sanitize_name(name) appended to `out`, with no text of its own.
void append_sanitized_name(QString& out, QStringView name);
// The most units sanitize_name(name) can have, and sanitize_name(name)
// written at `dst` (with that much room); returns the end of what it wrote.
// For a writer that fills a buffer of its own.
inline qsizetype sanitized_name_room(QStringView name) { return name.size() + 3; }
char16_t* write_sanitized_name(char16_t* dst, QStringView name);
// The function-block instance and axis names of a ladder routine, made
// identifiers by the same rule in every declaration and use.
QString sanitize_instance_name(QStringView name);
// A project tag name made of identifier characters: "." becomes "__", a
// final "[digits]" becomes "_digits", every other character "_". The first
// character is not checked (build_local_name_map does that).
QString sanitize_tag_name(QStringView name);

// Referenced tag name to the identifier the routine declares it under, in
// the order the names were referenced. Identifiers are pairwise distinct.
using LocalNameMap = NameMap<QString>;

// The local-name map of the referenced tag names, in their order: the
// sanitized tag name, "T_" in front when that is empty or begins with a
// digit, and "_2", "_3", ... after an identifier an earlier name holds
// already. A repeated name keeps its first identifier. `taken` holds the
// identifiers the routine declares for itself (instances, axes, state
// variables): a tag never gets one of them, which would redeclare it. With
// `avoid_reserved`, an identifier that spells a reserved word in any letter
// case counts as taken too (for tags no collector has filtered: "Exit" is
// declared "Exit_2").
LocalNameMap build_local_name_map(const QStringList& referenced_tags, const QSet<QString>& taken = {},
                                  bool avoid_reserved = false);
// The text an operand is written as: a literal unchanged, a key of the map
// (blanks around it aside, as the collectors trim) as its identifier,
// anything else (a keyword, an internal variable) as given.
QString local_name(const QString& name, const LocalNameMap& map);
// The identifier of a key of the map (blanks around it aside), or nullptr.
const QString* find_local(const QString& name, const LocalNameMap& map);

// Whether an operand is a literal rather than a tag reference: after
// trimming, the empty text, TRUE or FALSE, an optionally negative integer or
// decimal, "T#" and word characters, or a text in single quotes (letter case
// ignored). "+5", "1e3", ".5", "T#1.5s" and "16#FF" are tag references.
bool is_literal(QStringView text);

// Free text fit to stand between single quotes: quotes deleted, each carriage
// return and line feed one blank (the literal knows no escapes).
QString esc_st_string(QStringView text);
// Free text written on one line of the source (a "//" comment, a name in a
// note): each carriage return and line feed becomes one blank, so text from a
// bundle or workbook never starts a line of live code.
QString single_line(QStringView text);
void append_single_line(QString& out, QStringView text);
// Free text written inside a "(* ... *)" note: on one line, and a "*)" in it
// is broken apart ("* )") so that it cannot close the note early.
QString note_text(QStringView text);
void append_note_text(QString& out, QStringView text);

// Whole milliseconds of a duration in seconds (a number, a numeric text or
// null): null, zero, false and "" give 0; otherwise seconds times 1000,
// rounded to the nearest integer with halves to the even neighbour, and
// negative results are 0. Throws CodegenError for a text that is no number,
// for NaN and infinities and for a result beyond 64 bits.
std::int64_t ms(const Value& secs);

// The description text of a sequence step, never empty: its description
// trimmed, else its name as stored, else "Step " and its number. Throws
// CodegenError when it comes to the number and the step has none.
QString step_desc_text(const Dict& step);

// The scratch variables of one generated routine's indirect array-tag reads:
// one counter for the whole routine, so names are unique within it and
// numbered in the order the reads were rendered.
class TempAllocator {
public:
    explicit TempAllocator(QString prefix) : prefix_(std::move(prefix)) {}

    // A new scratch variable for a read of the group `base`: the prefix,
    // "_Idx_", the sanitized base, "_" and the raised counter (Fill_Idx_Level_1).
    QString allocate(QStringView base, const QString& data_type);
    // (name, data type) of every allocated variable, in allocation order.
    const std::vector<std::pair<QString, QString>>& decls() const { return decls_; }

private:
    QString prefix_;
    std::int64_t counter_ = 0;
    std::vector<std::pair<QString, QString>> decls_;
};

}  // namespace hmi::logic::codegen

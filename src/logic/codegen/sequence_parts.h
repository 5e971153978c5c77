// The building blocks of a generated sequence routine that other code asks
// too: which step overrides are generated and the variable each one's trigger
// lives in, a step's timer preset and time texts, the CASE dispatches of
// indirect array-tag access, and the rendering of condition terms and action
// rows. The ladder generator uses the same raw-text substitution.
//
// Pure functions of their arguments apart from the scratch allocator they are
// handed: callable from any thread.
#pragma once

#include "core/value.h"
#include "logic/codegen/raw_text.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

namespace hmi::logic::codegen {

// --- Step overrides and step times ---------------------------------------

// The step overrides that are generated, in stored order: those with a
// destination step (0 counts) and at least one trigger term.
std::vector<Dict> valid_overrides(const Dict& sequence);
// The BOOL the generator declares for this override's trigger, P_Ovr<i>_Active
// (i its position among the valid overrides, records compared by content), or
// "" when it is not generated.
QString override_active_var(const Dict& sequence, const Dict& override_rule);

// The timer preset in ms of a step whose time and timeout are both fixed.
std::int64_t effective_pt_ms(const Dict& step);
// (true, "(<local> * 1000)") when the step's tag field names a tag (its
// surrounding blanks removed, as the routine declares it; a blank field names
// none), otherwise (false, "T#<ms>MS") from its seconds field.
std::pair<bool, QString> ms_literal_or_expr(const Dict& step, QStringView secs_field,
                                            QStringView tag_field, const LocalNameMap& local_map);

// The variable a sequence's routine writes a timed-out step's number into:
// the sanitised sequence name and "_Alarm_ID".
QString sequence_alarm_id_var(QStringView sequence_name);
// Whether a step leaves on its timeout: it names a timeout target, and a
// timeout tag (blanks aside) or more than 0 s. Throws CodegenError for a
// timeout that is no number of seconds.
bool step_times_out(const Dict& step);

// --- Indirect array-tag access -------------------------------------------

// The element type of a group: the known type of its lowest element, BOOL
// when it has none.
QString array_elem_type(const QString& base, const ArrayGroups& groups, const KnownTags& known_tags);
// "CASE <index> OF", one branch per element copying it into the scratch
// variable, "    ELSE" with the type default, "END_CASE;". Every element is
// written as its local name; one missing from the map throws CodegenError
// naming it (the generator declares every element of a referenced group).
QStringList array_read_case(const QString& base, const QString& index_local, GenContext& ctx,
                            const QString& scratch);
// "CASE <index> OF", one branch per element assigning the value, "END_CASE;"
// (no ELSE: an index that selects no element writes nothing).
QStringList array_write_case(const QString& base, const QString& index_local, GenContext& ctx,
                             const QString& value);
// An operand as the text to read it by: an indirect reference of a known
// group as a new scratch variable with its read dispatch as preamble,
// anything else as its local name (literals unchanged).
Rendered resolve_read(QStringView operand, GenContext& ctx);

// --- Condition terms and action rows --------------------------------------

// One term row in parentheses: its raw text substituted, or
// "(<tag1> <opr> <tag2>)". A raw text ending in a "//" comment gets its ")"
// on a line of its own.
Rendered term_expr(const Dict& term, GenContext& ctx);
// A term list as one boolean expression ("TRUE" for none), later terms after
// their join (AND by default), with the preambles of all its reads.
Rendered terms_to_expr(const Value& terms, GenContext& ctx);
// One action row's statements, unindented, preamble first. A raw text whose
// code does not end with ";" gets it before the substitution (so that a last
// indirect write is still a write) and ahead of a trailing comment.
QStringList action_stmt_lines(const Dict& row, GenContext& ctx);
// The statements of a list of action rows, each line after `indent`.
QStringList action_lines(const Value& rows, QStringView indent, GenContext& ctx);

}  // namespace hmi::logic::codegen

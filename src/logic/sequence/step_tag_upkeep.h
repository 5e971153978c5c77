// What the sequence editors do with a step's tags, without a widget: the
// tags its actions reference, its six automatic tags (creation entries, the
// missing ones, the rename that follows a new step name) and the write of a
// step's seconds into its time tags' Initial Values.
//
// The tag list is reached only through the callables the editors are given
// (the tag database's operations), so the rules run the same in a test on a
// real tag list. Pure functions otherwise; GUI thread in practice.
#pragma once

#include "core/value.h"
#include "project/tag_database.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace hmi::logic::sequence {

// Every distinct tag name one step's three action lists reference, in
// first-seen order (on_activate, while_active, on_deactivate, rows in
// order). A row with a non-empty `raw_st` offers each identifier token of
// that text (a tag name with an optional literal index, device prefix and
// members included); any other row offers `tag1`, then `tag2`. Literals,
// empty names and names whose part before the first "." is a reserved word
// are left out, as the code generator leaves them out.
QStringList step_referenced_tags(const Dict& step);

// Every distinct tag name of one transition's condition terms, in
// first-seen order, by the same filter: a term with a non-empty `raw_st`
// offers the tag references the raw-text scanner finds in it (an indirect
// "Base[Index]" as one name, as written), any other term `tag1`, then `tag2`.
QStringList transition_referenced_tags(const Dict& transition);

// A step's three action lists as the live view lists them: "ON ACTIVATE:",
// "WHILE ON:" and "ON DEACTIVATE:" (a heading only for a non-empty list),
// each statement line after two blanks, the tag names as stored; "(no
// actions programmed)" when there is none.
QString step_actions_text(const Dict& step);

// A transition's condition as one expression with the tag names as written
// ("TRUE" without terms).
QString transition_condition_text(const Dict& transition);

// The sequence segment of new step tags: the sequence's `name` in its
// routine's identifier form ("Fill Tank" gives "Fill_Tank"), "Seq" when
// empty. The step segment: the step's `name`, "Step" + its number when empty.
QString step_tag_sequence_name(const Value& sequence);
QString step_tag_step_name(const Value& step);
// The sequence segment the step's own tags carry: the one of its stored time
// tag while that has the automatic form (tags made under an earlier name or
// rule), else step_tag_sequence_name.
QString step_tag_segment_of(const Value& sequence, const Value& step);

// The text a step's seconds take as an Initial Value: digits for an
// integer, the shortest repr of a float (5.0, 2.5), "0" for a missing, null
// or zero value.
QString seconds_text(const Value& secs);

// The six creation entries of the step's automatic tags under the
// sequence's current name; the time and timeout tags carry the step's
// seconds as `initial_value`.
List auto_step_tag_entries(const Value& sequence, const Value& step);

// The automatic tag names of every step (in step order, six each, a name
// repeated for two steps of one name, under the segment the step's tags
// carry) that are not among `existing`.
QStringList missing_step_tags(const Value& sequence, const QSet<QString>& existing);

// A tag's Initial Value as seconds: a number, or a text that parses as one
// (surrounding blanks ignored). Not a finite number (NaN, infinities, not a
// number at all, empty): none, so such a value never reaches a step.
std::optional<double> initial_value_seconds(const Value& initial_value);

using RenameTagsFn = std::function<int(const RenameMap& mapping)>;
using TagNamesFn = std::function<QSet<QString>()>;

// Renames the step's six automatic tags from `old_name` to `new_name` (the
// step's step_tag_step_name, so never empty and no tag ends in a bare "."),
// when the step's `time_tag` still has the automatic form for
// `old_name`. `existing` gives the project's tag names before the rename:
// a pair whose new name is taken is refused by the tag list, and the step's
// `time_tag` / `timeout_tag` then stay on the step's own tag. Nothing
// happens without `rename_tags`, when the names agree, or when the time tag
// was pointed elsewhere. Returns whether the step's record changed.
bool rename_step_auto_tags(Dict step, const QString& old_name, const QString& new_name,
                           const RenameTagsFn& rename_tags, const TagNamesFn& existing);

using SetInitialValueFn = std::function<bool(const QString& name, const Value& value)>;

// Writes every step's `time_secs` and `timeout_secs` into the Initial Value
// of its `time_tag` and `timeout_tag` (where named); returns the number of
// writes the tag list accepted. 0 without the callable.
int sync_time_tags_from_steps(const List& steps, const SetInitialValueFn& set_initial_value);

}  // namespace hmi::logic::sequence

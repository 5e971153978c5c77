// The structural step commands as record operations: copying steps, pasting
// them back as new steps with their own numbers, names and internal links,
// and finding which automatic tags a deletion may remove. The canvas and the
// designer run these and bring their widgets in line. Pure functions of the
// records they are given.
#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace hmi::logic::sequence {

// How far right and down a pasted step lands from its copy, in zoom-1 pixels.
inline constexpr std::int64_t PASTE_OFFSET = 40;

// A pasted step's name: `base_name` ("Step" when empty) + "_Copy", else
// "_Copy2", "_Copy3" ... whichever is not in `existing_names` (exact
// comparison). A reused name would share the copied step's automatic tags.
QString unique_step_name(const QString& base_name, const QSet<QString>& existing_names);

// Deep copies of the steps whose numbers are in `numbers`, in the order of
// the sequence's `steps` (not the order of `numbers`). Empty when none match.
List copy_steps(const Value& sequence, const std::vector<std::int64_t>& numbers);

// Appends copies of the clipboard's steps to the sequence and returns them
// (the very records appended), in clipboard order. Numbers: the lowest free
// multiples of 10, given in ascending order of the old numbers; names:
// unique_step_name of each copied name; positions: the integer part of the
// copied position + PASTE_OFFSET. Targets inside the clipboard follow their
// step's new number; every other target (-1 included) is cleared; bend
// points are dropped. The clipboard is not changed.
List paste_steps(Dict& sequence, const List& clipboard);

// The six automatic tag names a step owns: found from its stored time tag
// (which keeps the sequence segment the tags were made with, also after a
// rename of the sequence), else from the current sequence and step names
// when the time tag does not have the automatic form.
QStringList step_own_tag_names(const Value& sequence, const Value& step);

// The tags of the deleted steps (step_own_tag_names, in order, without
// repeats) that no step of `remaining` still uses: as one of its own six, or
// in its time or timeout tag field. `remaining` is every sequence as it
// stands after the deletion. Two steps of one name share their tags, so the
// survivor keeps them.
QStringList tags_freed_by_deletion(const Value& sequence, const List& deleted_steps, const List& remaining);

}  // namespace hmi::logic::sequence

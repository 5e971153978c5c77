// The one device namespace (the text before a tag name's first ":") that an
// export treats as the controller's own, and its removal from tag names.
#pragma once

#include "core/value.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace hmi {
class ProjectDocument;
}

namespace hmi::logic::studio5000 {

// The namespace holding the most tags ("" for names without a colon); the
// first seen wins a tie, "sim" is never chosen; none when nothing counts.
// A sequence's step tags without a device prefix (the names with_export_tags
// moves) count only when no other tag does: they join the namespace the
// other tags choose.
std::optional<QString> select_export_prefix(const List& tags);
// The tag records of one namespace, in order ("" or none: names without any
// colon, a missing name included).
List real_tags(const List& tags, const std::optional<QString>& prefix);
// Whether a tag named `name` is one real_tags keeps for `prefix` (empty: the
// unprefixed names).
bool in_export_namespace(QStringView name, QStringView prefix);
// The name without a leading "<prefix>:"; unchanged for an empty prefix or
// another namespace.
QString strip_prefix(const QString& name, QStringView prefix);
// The project as an export of namespace `prefix` takes it: a sequence's
// step tags ("<segment>_Settings_Time.<step>" and the other five groups,
// which carry no device prefix or an older one) and every tag outside the
// namespace that a routine's binding names without a device prefix are
// moved into it, so that the routines that read and write them find them
// in the file. Their names take a form both files can hold: a step name's
// blanks as a routine name's ("Open Valve" as Open_Valve), and a step name
// or a sequence segment still refused as an identifier (ASCII letters,
// digits, single "_", "N" before a leading digit: "Fill-1" as Fill_1,
// "Mix__Batch" as Mix_Batch), a member cut to 40 characters and a segment
// so that its longest group is, a segment whose groups another tag holds
// taking "_1", "_2" ...; each changed group and step name is one warning
// in `warnings`. The bindings follow. The soft PLC holds such a tag apart
// from a tag of the namespace with its new name (the step tag
// "Fill_Tank_Settings_Time.Open" beside "PLC:Fill_Tank_Settings_Time.Open"),
// so it takes the first free name with "_1", "_2" ... after its last part
// (within a member's 40 characters), each with a warning in `warnings`.
// `moved`, when given, gets each moved tag's stored name to its new one.
Value with_export_tags(const Value& project, const QString& prefix, QStringList* warnings = nullptr,
                       QHash<QString, QString>* moved = nullptr);
// The screen-navigation tag's namespace, or `fallback` when it has none.
QString default_controller_name(const ProjectDocument& project, const QString& fallback);

}  // namespace hmi::logic::studio5000

// The one device namespace (the text before a tag name's first ":") that an
// export treats as the controller's own, and its removal from tag names.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace hmi {
class ProjectDocument;
}

namespace hmi::logic::studio5000 {

// The namespace holding the most tags ("" for names without a colon); the
// first seen wins a tie, "sim" is never chosen; none when nothing counts.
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
// The screen-navigation tag's namespace, or `fallback` when it has none.
QString default_controller_name(const ProjectDocument& project, const QString& fallback);

}  // namespace hmi::logic::studio5000

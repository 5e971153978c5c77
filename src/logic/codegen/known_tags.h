// The project tags' data types as generated Structured Text declares them.
#pragma once

#include "core/value.h"
#include "logic/codegen/name_map.h"

#include <QString>
#include <QStringView>

namespace hmi::logic::codegen {

// Project tag name to the data type a routine declares it with, in the
// order of the tag list.
using KnownTags = NameMap<QString>;

// The known tags of a tag list: every tag with a name, typed by its data type
// or BOOL when it has none; a later tag of the same name replaces the type of
// an earlier one. The dialect has no SINT: a SINT tag is declared INT, which
// holds every SINT value. A UDT instance is kept as "UDT", for
// declared_type to refuse when a routine uses it.
KnownTags known_tags_from(const List& tags);
// The same over a map of tag name to data type, in its order: the type of a
// name whose value is no text is BOOL.
KnownTags known_tags_from(const Dict& types);

// The type a routine declares a referenced tag with: its known type,
// `fallback` when it has none. Throws CodegenError naming the tag when it is
// a UDT instance, which no routine can declare as a whole.
QString declared_type(const KnownTags& known_tags, const QString& name, QStringView fallback = u"BOOL");

}  // namespace hmi::logic::codegen

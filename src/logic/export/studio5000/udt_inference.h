// The controller's data layout rebuilt from the tag names alone: each first
// dotted segment a data type with one member per second segment, each
// undotted name a flat controller tag, each family of element tags
// ("Name[0]" .. "Name[N-1]", array_dim N) one array. Both PLC exports start
// from it.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/xml_text.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace hmi::logic::studio5000 {

struct InferredTypes {
    UdtGroups udts;
    std::vector<FlatTag> flat_tags;
    // How many records of `tags` were in the namespace.
    qsizetype real_tag_count = 0;
    // The names (without the namespace) left out for a name Studio 5000
    // refuses: what still refers to one names nothing the export writes.
    QSet<QString> excluded;
    // The flat tags left out because a data type has their name: a bare
    // reference to one would read the type's tag instead.
    QSet<QString> dropped;
};

// The tags of the namespace `prefix` (as real_tags gives them), grouped.
// Names are compared exactly. A name Studio 5000 refuses, a size conflict, a
// flat tag named like a type or an array size that is no whole number is a
// warning appended to `warnings`, never a failure.
InferredTypes infer_udts(const List& tags, const QString& prefix, QStringList& warnings);

}  // namespace hmi::logic::studio5000

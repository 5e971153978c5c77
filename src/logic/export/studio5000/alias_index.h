// The alias-target test answered from an index of the inferred tags, built
// once per export: an export asks it for every binding of every routine.
#pragma once

#include "logic/export/studio5000/xml_text.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <vector>

namespace hmi::logic::studio5000 {

class AliasTargetIndex {
public:
    // The index keeps no reference to its arguments.
    AliasTargetIndex(const UdtGroups& udts, const std::vector<FlatTag>& flat_tags);
    // The same answer as alias_target_exists over the indexed tags.
    bool exists(QStringView target) const;

private:
    QSet<QString> flat_;                              // folded names
    QHash<QString, QHash<QString, int>> members_;     // folded type -> folded member -> dimension
};

}  // namespace hmi::logic::studio5000

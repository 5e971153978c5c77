// A CASE that writes one alias per array element, collapsed back into one
// statement indexed by the selector, which Studio 5000 takes directly.
#pragma once

#include "logic/export/studio5000/xml_text.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

// (local name, target), as the routine binds them; a later pair wins.
using AliasTags = std::vector<std::pair<QString, QString>>;

struct DispatchResult {
    QString body;
    QSet<QString> needed_aliases;  // every alias local the new body still needs
};

// Collapses "CASE Sel OF 0: E0 := X; ... n-1: En-1 := X; END_CASE;" (or COP
// branches) when every Ei is an alias of Base[i] and Base is declared with
// exactly n elements; any other block stays line for line.
DispatchResult collapse_indirect_array_dispatch(const QString& body, const AliasTags& alias_tags,
                                                const UdtGroups& udts, const std::vector<FlatTag>& flat_tags,
                                                const QString& routine_name, QStringList& warnings);

}  // namespace hmi::logic::studio5000

// The header detection that both readers of a TAGS_List sheet share: the
// columns are found by their header texts, not by position.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace hmi::logic {

// Fragments that mark the array length column, in the order they are tried.
inline constexpr const char16_t* ARRAY_DIM_ALIASES[] = {u"dim",      u"count",    u"length", u"qty",
                                                        u"quantity", u"elements", u"size"};

// Takes the header row as normalised texts (trimmed, lower-cased; an empty
// cell gives "") and returns the keys "udt", "elem", "dtype", "address" and
// "array_dim" that it recognises, each mapped to the leftmost column that
// reaches its rule. Never fails; nothing recognised gives an empty map.
QHash<QString, int> find_columns(const QStringList& header);

}  // namespace hmi::logic

/*
 * Tries each header text, left to right, against a chain of fragment rules, so a column lands
 * under at most one key and the first to reach a free key keeps it.
 */
#include "logic/spreadsheets/io_mapping_excel.h"

namespace hmi::logic {

QHash<QString, int> find_columns(const QStringList& header)
{
    QHash<QString, int> cols;
    const auto unset = [&](const char* key) { return !cols.contains(QLatin1String(key)); };
    for (int i = 0; i < header.size(); ++i) {
        const QString& h = header[i];
        if (h.contains(u"udt") && h.contains(u"name") && unset("udt")) {
            cols.insert(QStringLiteral("udt"), i);
        } else if (h.contains(u"element") && unset("elem")) {
            cols.insert(QStringLiteral("elem"), i);
        } else if (h.contains(u"data") && h.contains(u"type") && unset("dtype")) {
            cols.insert(QStringLiteral("dtype"), i);
        } else if (h.contains(u"address") && unset("address")) {
            cols.insert(QStringLiteral("address"), i);
        } else if (unset("array_dim")) {
            // A key already taken lets a header fall through to here: once "elem" is placed, a
            // further "elements" column matches that alias and becomes the array length.
            for (const char16_t* alias : ARRAY_DIM_ALIASES) {
                if (h.contains(QStringView(alias))) {
                    cols.insert(QStringLiteral("array_dim"), i);
                    break;
                }
            }
        }
    }
    return cols;
}

}  // namespace hmi::logic

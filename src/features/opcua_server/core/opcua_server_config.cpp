/*
 * Computes a set of tag names from the raw project records, skipping list entries that are not
 * dicts and folding repeated names into one.
 */
#include "features/opcua_server/core/opcua_server_config.h"

#include "core/record.h"

namespace hmi::opcua_server {

QSet<QString> soft_plc_tag_names(const Dict& plc_connection, const List& tags)
{
    QSet<QString> names;
    if (str(Value(plc_connection), u"driver_type") != QLatin1String("soft_plc"))
        return names;
    for (const Value& t : tags) {
        if (!t.is_dict())
            continue;
        if (str(t, u"device_id").isEmpty())
            names.insert(str(t, u"name"));
    }
    return names;
}

}  // namespace hmi::opcua_server

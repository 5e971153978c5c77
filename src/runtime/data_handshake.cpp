/*
 * Looks up the tag names an entry holds under its handshake keys and writes them through the
 * session. Both writers take the name from handshake_tag(), so an entry without a usable name is
 * passed over without an error. The connect-time push also asks handshake_pass_writes(), which
 * splits the tags between the main pass and the device pass.
 */
#include "runtime/data_handshake.h"

#include "core/pycompat.h"
#include "comms/device_io_manager.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"
#include "runtime/tag_routes.h"

namespace hmi {

QString handshake_tag(const Dict& entry, QStringView key)
{
    const Value v = entry.get(key);
    if (!v.is_string())
        return QString();
    return py_strip(v.as_string());
}

void write_handshake(ProjectSession& session, const Dict& entry, QStringView key, bool state)
{
    const QString tag = handshake_tag(entry, key);
    if (!tag.isEmpty())
        session.write_tag(tag, Value(state), WriteOrigin::Service);
}

bool handshake_pass_writes(ProjectSession& session, const QString& tag, bool main_driver)
{
    // A tag routed to INTERNAL_ROUTE is treated like one with no route: the main pass writes it
    // and the device pass does not.
    std::optional<QString> owner = session.router().routes().resolve_tag_driver(tag);
    if (owner && *owner == INTERNAL_ROUTE)
        owner.reset();
    if (main_driver)
        return !owner;
    return owner && session.devices().is_connected(*owner);
}

void push_handshake_tags(ProjectSession& session, const Dict& entry, std::initializer_list<QStringView> keys,
                         const QString& file_text, bool main_driver)
{
    for (const QStringView key : keys) {
        const QString tag = handshake_tag(entry, key);
        if (tag.isEmpty() || !handshake_pass_writes(session, tag, main_driver))
            continue;
        if (key == u"db_file_tag") {
            if (!file_text.isEmpty())
                session.write_tag(tag, Value(file_text), WriteOrigin::Service);
        } else {
            session.write_tag(tag, Value(false), WriteOrigin::Service);
        }
    }
}

}  // namespace hmi

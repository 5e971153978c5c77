/*
 * Splits a request head into its request line and header pairs, giving up at the first malformed
 * line.
 */
#include "core/http_head.h"

namespace hmi {

std::optional<HttpHead> parse_http_head(const QByteArray& head)
{
    // Splitting an empty head still yields one empty element, so lines[0] exists.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> parts = lines[0].trimmed().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1."))
        return std::nullopt;
    HttpHead out;
    out.method = parts[0];
    out.target = parts[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        // Cut at the first colon only: "Host: a:80" gives "host" and "a:80".
        out.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return out;
}

}  // namespace hmi

// The head of an HTTP/1.x request as the system's small servers read it:
// the request line and the header lines, each header's name in lower case,
// in the order sent. What a server does with repeated headers, the target's
// query or the header bytes is its own.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace hmi {

struct HttpHead {
    QByteArray method;
    QByteArray target;  // as sent
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The head up to (without) its blank line; nullopt for a request line that
// is not "METHOD TARGET HTTP/..." or a header line without a name.
std::optional<HttpHead> parse_http_head(const QByteArray& head);

}  // namespace hmi

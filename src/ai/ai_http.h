// One blocking HTTP exchange on the calling thread, for the AI service
// client: the request goes out through the caller's network access manager
// and a local event loop waits for the whole answer. Redirects are followed
// within the same origin only (a secret header never follows a redirect to
// another host). Any thread may call it; a thread without a Qt event loop
// gets one for the wait.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace hmi {

struct HttpResult {
    enum class Outcome {
        Answered,     // a complete answer, any status
        Unreachable,  // no connection (refused, no such host, TLS refused)
        TimedOut,     // nothing moved for the whole time-out
        Broken,       // the connection ended before the answer was complete
        Aborted,      // the caller's abort check asked to give the request up
    };
    Outcome outcome = Outcome::Unreachable;
    int status = 0;
    QByteArray body;
    // What went wrong, for a log or an error text: never holds the address
    // or a header.
    QString reason;
};

// `timeout` bounds the time in which no byte moves (it restarts on progress).
// `aborted`, when given, is asked every ABORT_POLL while the request waits
// (from this thread; it may read a flag that another thread sets); once it
// answers true the request is given up.
inline constexpr std::chrono::milliseconds ABORT_POLL{50};
HttpResult http_exchange(QNetworkAccessManager& nam, const QUrl& url, const QByteArray& method,
                         const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers,
                         const std::optional<QSslConfiguration>& tls, std::chrono::milliseconds timeout,
                         const std::function<bool()>& aborted = {});

}  // namespace hmi

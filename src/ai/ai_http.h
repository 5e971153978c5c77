// One blocking HTTP/1.1 exchange on the calling thread, for the AI service
// client: the request goes out on a socket of its own (TLS for https) and a
// local event loop waits for the whole answer. The answer is read off the
// socket only as fast as it is taken in and counted, so an answer past the
// size bound is given up before it fills memory (a network access manager
// reads ahead on a thread of its own, without bound). Redirects are followed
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

namespace hmi {

struct HttpResult {
    enum class Outcome {
        Answered,     // a complete answer, any status
        Unreachable,  // no connection (refused, no such host, TLS refused)
        TimedOut,     // nothing moved for the whole time-out
        Broken,       // the connection ended before the answer was complete
        Aborted,      // the caller's abort check asked to give the request up
        TooLarge,     // the answer's body would pass the size bound: not read on
    };
    Outcome outcome = Outcome::Unreachable;
    int status = 0;
    QByteArray body;
    // What went wrong, for a log or an error text: never holds the address
    // or a header.
    QString reason;
};

// What one exchange may cost. `idle` bounds the time in which no byte moves
// (it restarts on progress), `deadline` the whole exchange however steadily
// bytes trickle in, and `max_body` the bytes of the answer's body held in
// memory: a larger answer (announced or arriving) is given up at once.
struct HttpLimits {
    std::chrono::milliseconds idle;
    std::chrono::milliseconds deadline;
    qint64 max_body;
};

// `aborted`, when given, is asked every ABORT_POLL while the request waits
// (from this thread; it may read a flag that another thread sets); once it
// answers true the request is given up.
inline constexpr std::chrono::milliseconds ABORT_POLL{50};
HttpResult http_exchange(const QUrl& url, const QByteArray& method,
                         const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers,
                         const std::optional<QSslConfiguration>& tls, const HttpLimits& limits,
                         const std::function<bool()>& aborted = {});

}  // namespace hmi

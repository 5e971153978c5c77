#include "ai/ai_http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace hmi {

namespace {

QString reason_of(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("connection closed by the service");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("host not found");
    case QNetworkReply::TimeoutError: return QStringLiteral("timed out");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("secure connection refused");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("network down");
    default: return QStringLiteral("network error ") + QString::number(int(e));
    }
}

}  // namespace

HttpResult http_exchange(QNetworkAccessManager& nam, const QUrl& url, const QByteArray& method,
                         const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& headers,
                         const std::optional<QSslConfiguration>& tls, std::chrono::milliseconds timeout,
                         const std::function<bool()>& aborted)
{
    QEventLoop loop;  // first: it gives a foreign thread its event dispatcher
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : headers)
        req.setRawHeader(name, value);
    if (tls)
        req.setSslConfiguration(*tls);
    QNetworkReply* reply = body.isEmpty() && method == "GET" ? nam.get(req) : nam.sendCustomRequest(req, method, body);
    bool timed_out = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, [&] { timer.start(timeout); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, [&] { timer.start(timeout); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeout);
    bool gave_up = false;
    QTimer abort_poll;
    if (aborted) {
        // A reply that has come in is kept: it is paid for, and its usage
        // must reach the caller even when the stop comes a moment later.
        const auto give_up = [&] { return aborted() && !reply->isFinished(); };
        QObject::connect(&abort_poll, &QTimer::timeout, &loop, [&, give_up] {
            if (!gave_up && give_up()) {
                gave_up = true;
                reply->abort();
            }
        });
        abort_poll.start(ABORT_POLL);
        gave_up = give_up();
    }
    if (gave_up)
        reply->abort();
    else if (!reply->isFinished())
        loop.exec();
    timer.stop();
    abort_poll.stop();

    HttpResult r;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError e = reply->error();
    if (reply->isOpen())
        r.body = reply->readAll();
    r.status = status.isValid() ? status.toInt() : 0;
    const int code = int(e);
    if (gave_up) {
        r.outcome = HttpResult::Outcome::Aborted;
        r.reason = QStringLiteral("given up");
    } else if (timed_out) {
        r.outcome = HttpResult::Outcome::TimedOut;
        r.reason = QStringLiteral("timed out");
    } else if (e == QNetworkReply::NoError || (code >= 100 && r.status > 0)) {
        // A complete answer; an error status is the caller's to read.
        r.outcome = HttpResult::Outcome::Answered;
    } else if (e == QNetworkReply::TimeoutError) {
        r.outcome = HttpResult::Outcome::TimedOut;
        r.reason = reason_of(e);
    } else if (r.status > 0 || e == QNetworkReply::RemoteHostClosedError) {
        r.outcome = HttpResult::Outcome::Broken;
        r.reason = reason_of(e);
    } else {
        r.outcome = HttpResult::Outcome::Unreachable;
        r.reason = reason_of(e);
    }
    delete reply;
    return r;
}

}  // namespace hmi

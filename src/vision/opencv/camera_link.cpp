#include "vision/opencv/camera_link.h"

#include <QByteArray>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <climits>

namespace hmi::vision {

namespace {

void set_error(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

CameraLink::~CameraLink() { close(); }

void CameraLink::close() noexcept
{
    if (ssl_)
        SSL_free(ssl_);  // frees both buffers too
    if (ctx_)
        SSL_CTX_free(ctx_);
    ssl_ = nullptr;
    ctx_ = nullptr;
    in_ = out_ = nullptr;
    link_.close();
}

CameraLink::Status CameraLink::open(const QString& host, std::uint16_t port, bool tls,
                                    std::chrono::milliseconds timeout, QString* error)
{
    close();
    const Clock::time_point deadline = Clock::now() + timeout;
    const Status connected = link_.open(host, port, timeout, error);
    if (connected != Status::Ok || !tls)
        return connected;
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_)
        return tls_failed("TLS", error);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    ssl_ = SSL_new(ctx_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    if (!ssl_ || !in_ || !out_) {
        BIO_free(in_);
        BIO_free(out_);
        in_ = out_ = nullptr;
        return tls_failed("TLS", error);
    }
    SSL_set_bio(ssl_, in_, out_);
    // The name, for a server that picks its certificate by it; an address
    // is sent as none.
    const QByteArray name = host.toUtf8();
    unsigned char address[16];
    if (::inet_pton(AF_INET, name.constData(), address) != 1 && ::inet_pton(AF_INET6, name.constData(), address) != 1)
        SSL_set_tlsext_host_name(ssl_, name.constData());
    SSL_set_connect_state(ssl_);
    for (;;) {
        ERR_clear_error();
        const int r = SSL_do_handshake(ssl_);
        const int e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, r);
        if (const Status s = flush(deadline, error); s != Status::Ok)
            return s;
        if (r == 1)
            return Status::Ok;
        if (e != SSL_ERROR_WANT_READ)
            return tls_failed("the TLS handshake", error);
        if (const Status s = feed(deadline, error); s != Status::Ok)
            return s;
    }
}

bool CameraLink::has_pending() const noexcept
{
    return ssl_ && (SSL_pending(ssl_) > 0 || BIO_ctrl_pending(in_) > 0);
}

CameraLink::Status CameraLink::send_all(const void* data, std::size_t n, Clock::time_point deadline, QString* error)
{
    if (!ssl_)
        return link_.send_all(data, n, deadline, error);
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ERR_clear_error();
        const int k = SSL_write(ssl_, p, int(std::min<std::size_t>(n, INT_MAX)));
        // Writes go to memory: only a broken session fails one.
        if (k <= 0)
            return tls_failed("a TLS write", error);
        p += k;
        n -= std::size_t(k);
        if (const Status s = flush(deadline, error); s != Status::Ok)
            return s;
    }
    return Status::Ok;
}

CameraLink::Status CameraLink::recv_some(void* data, std::size_t max, std::size_t* got, Clock::time_point deadline,
                                         QString* error)
{
    if (!ssl_)
        return link_.recv_some(data, max, got, deadline, error);
    *got = 0;
    for (;;) {
        ERR_clear_error();
        const int k = SSL_read(ssl_, data, int(std::min<std::size_t>(max, INT_MAX)));
        const int e = k > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, k);
        // A read may have a record to answer (a key update).
        if (const Status s = flush(deadline, error); s != Status::Ok)
            return s;
        if (k > 0) {
            *got = std::size_t(k);
            return Status::Ok;
        }
        if (e == SSL_ERROR_ZERO_RETURN) {
            set_error(error, QStringLiteral("connection closed by the peer"));
            return Status::Closed;
        }
        if (e != SSL_ERROR_WANT_READ)
            return tls_failed("a TLS read", error);
        if (const Status s = feed(deadline, error); s != Status::Ok)
            return s;
    }
}

CameraLink::Status CameraLink::flush(Clock::time_point deadline, QString* error)
{
    char chunk[16384];
    for (;;) {
        const int n = BIO_read(out_, chunk, int(sizeof chunk));
        if (n <= 0)
            return Status::Ok;
        if (const Status s = link_.send_all(chunk, std::size_t(n), deadline, error); s != Status::Ok)
            return s;
    }
}

CameraLink::Status CameraLink::feed(Clock::time_point deadline, QString* error)
{
    char chunk[16384];
    std::size_t got = 0;
    if (const Status s = link_.recv_some(chunk, sizeof chunk, &got, deadline, error); s != Status::Ok)
        return s;
    if (BIO_write(in_, chunk, int(got)) != int(got)) {
        set_error(error, QStringLiteral("out of memory for TLS"));
        return Status::Failed;
    }
    return Status::Ok;
}

CameraLink::Status CameraLink::tls_failed(const char* what, QString* error)
{
    char text[256] = "no reason given";
    if (const unsigned long e = ERR_get_error(); e != 0)
        ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    set_error(error, QStringLiteral("%1 failed: %2").arg(QLatin1StringView(what), QString::fromLatin1(text)));
    return Status::Failed;
}

}  // namespace hmi::vision

/*
 * Sends messages and account requests to an AI service, either directly with a developer key or
 * through a gateway. AiService works out the route, caches the clients it builds and hands them
 * out; AiServiceClient then sends one message per call and turns each failure into an
 * AiRequestError. Account requests go from AiService itself to the gateway and fail with
 * AIUnavailable. Addresses are checked before a key is sent, and parsed answers are rid of the
 * request's secrets before they are returned or quoted. One mutex guards the caches and is not
 * held during network waits.
 */
#include "ai/ai_client.h"

#include "ai/ai_account_key.h"
#include "ai/ai_http.h"
#include "core/json.h"
#include "runtime/app_context.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

#include <vector>

namespace hmi {

namespace {

constexpr QByteArrayView CREDENTIAL_HEADER = "x-tornelo-account";

QString strip_trailing_slashes(QString s)
{
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

bool loopback_host(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Host names are not looked up: apart from "localhost", only a literal loopback address
    // counts. Any other name gives a null address and so false.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A secret goes over https, or over plain http to this PC only.
void require_safe_address(const QString& url)
{
    const QUrl u(url);
    // Lower case lets "HTTPS" match as well. An address without a host is refused whatever its
    // scheme.
    const QString scheme = u.scheme().toLower();
    if (u.isValid() && !u.host().isEmpty() &&
        (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopback_host(u.host()))))
        return;
    throw AIUnavailable(QStringLiteral("The AI service address ") + shown_address(url) +
                        QStringLiteral(" is not a secure address: use https (plain http only reaches a gateway on "
                                       "this PC)."));
}

// `text` with every occurrence of each secret replaced by "***".
QString without_secrets(QString text, const QStringList& secrets)
{
    // The list must hold no empty text, since replacing an empty string would put "***" between
    // all characters.
    for (const QString& secret : secrets)
        text.replace(secret, QStringLiteral("***"));
    return text;
}

// A copy of a parsed answer in which no text (value or record key) holds
// one of the secrets. A service, or a proxy before it, may quote the request
// back, headers and all; whatever of the answer is later shown, logged or
// saved then holds "***" in place of the key.
Value without_secrets(const Value& v, const QStringList& secrets)
{
    if (v.is_string())
        return without_secrets(v.as_string(), secrets);
    if (v.is_list()) {
        List out;
        out.reserve(v.as_list().size());
        for (const Value& item : v.as_list())
            out.append(without_secrets(item, secrets));
        return out;
    }
    if (v.is_dict()) {
        // Record keys can change as well as values, so the record is rebuilt from a list of
        // entries.
        std::vector<Dict::Entry> entries;
        entries.reserve(std::size_t(v.as_dict().size()));
        for (const Dict::Entry& e : v.as_dict())
            entries.emplace_back(without_secrets(e.first, secrets), without_secrets(e.second, secrets));
        return Dict::from_entries(entries.data(), entries.data() + entries.size());
    }
    return v;
}

// An answer's body parsed (an empty body as an empty record) and rid of the
// secrets; null when it is no JSON.
Value parsed_answer(const QByteArray& body, const QStringList& secrets)
{
    try {
        // The secrets are replaced after parsing, so a key the service wrote with JSON escapes is
        // still found in its plain form.
        return without_secrets(json_parse(body.isEmpty() ? QByteArray("{}") : body), secrets);
    } catch (const std::exception&) {
        // Callers need no separate test for bad JSON: null is not a record, so error_message()
        // gives an empty text and the checks for a record fail.
        return {};
    }
}

// The secrets of a request's headers and credential: what a service could
// quote back.
QStringList secrets_of(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& credential)
{
    QStringList out;
    for (const auto& h : headers) {
        // GATEWAY_API_KEY is left out, so that text stays readable in an answer. Any other
        // x-api-key value counts as a secret.
        if (h.first.compare(CREDENTIAL_HEADER, Qt::CaseInsensitive) == 0 ||
            (h.first.compare("x-api-key", Qt::CaseInsensitive) == 0 && h.second != GATEWAY_API_KEY.toUtf8()))
            out << QString::fromUtf8(h.second);
    }
    if (!credential.isEmpty())
        out << QString::fromUtf8(credential);
    // Empty texts must go because without_secrets() cannot take them. The credential is often
    // listed twice, from the headers and from the parameter.
    out.removeAll(QString());
    out.removeDuplicates();
    return out;
}

// The text of an error answer's message: `error` when it is a text, else
// the `message` of the `error` record.
QString error_message(const Value& doc)
{
    if (!doc.is_dict())
        return {};
    const Value err = doc.as_dict().get(u"error");
    if (err.is_string())
        return err.as_string();
    if (err.is_dict()) {
        const Value msg = err.as_dict().get(u"message");
        if (msg.is_string())
            return msg.as_string();
    }
    return {};
}

// "8 MB" for the bound of the answers read (in binary megabytes; a bound
// below one reads in bytes).
QString size_text(qint64 bytes)
{
    // The division rounds down: 1,572,864 bytes read as "1 MB", while 1,000,000 bytes stay
    // "1000000 bytes".
    if (bytes >= 1024 * 1024)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

}  // namespace

// The text is held as UTF-8 in what(), as toStdString() encodes it so.
AIUnavailable::AIUnavailable(const QString& message) : std::runtime_error(message.toStdString()) {}

AiRequestError::AiRequestError(Kind kind, QString kind_name, const QString& description, int status,
                               QString service_message)
    : std::runtime_error(description.toStdString()),
      kind_(kind),
      kind_name_(std::move(kind_name)),
      status_(status),
      service_message_(std::move(service_message))
{
}

QString shown_address(const QString& url)
{
    QUrl u(url);
    // Without a scheme the parts are cut by hand: query, then fragment, then all up to the last
    // "@". So "me@host/a?x=1" is shown as "host/a".
    if (!u.isValid() || u.scheme().isEmpty())
        return url.section(u'?', 0, 0).section(u'#', 0, 0).section(u'@', -1);
    u.setUserInfo({});
    u.setQuery(QString());
    u.setFragment(QString());
    return u.toString();
}

AiEnvironment process_environment()
{
    // A variable that is not set reads as an empty text, so callers treat unset and empty alike.
    // The environment is read at each call.
    return [](const QString& name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); };
}

// ---------------------------------------------------------------- client

AiServiceClient::AiServiceClient(QString base_url, QList<QPair<QByteArray, QByteArray>> headers, bool via_gateway,
                                 std::optional<QSslConfiguration> tls, HttpLimits limits,
                                 std::function<QByteArray()> credential)
    : base_url_(std::move(base_url)),
      headers_(std::move(headers)),
      via_gateway_(via_gateway),
      tls_(std::move(tls)),
      limits_(limits),
      credential_(std::move(credential))
{
}

QString AiServiceClient::shown_url() const
{
    return shown_address(base_url_);
}

bool AiServiceClient::sends_header(const QByteArray& name) const
{
    // The credential is not among headers_, so its source is asked at this moment. The answer can
    // change once a key is stored.
    if (name.compare(CREDENTIAL_HEADER, Qt::CaseInsensitive) == 0)
        return credential_ && !credential_().isEmpty();
    for (const auto& h : headers_) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

Value AiServiceClient::create_message(const Value& body, const std::function<bool()>& aborted) const
{
    QUrl url(base_url_ + QStringLiteral("/v1/messages"));
    url.setQuery(QStringLiteral("beta=true"));
    QList<QPair<QByteArray, QByteArray>> headers{{"content-type", "application/json"},
                                                 {"anthropic-version", "2023-06-01"}};
    headers += headers_;
    // Fetched once per request, so a newly stored key works with a client that is already cached.
    // The same bytes are used below to clean the answer; a second fetch might return another key.
    const QByteArray credential = credential_ ? credential_() : QByteArray();
    if (!credential.isEmpty())
        headers.append({CREDENTIAL_HEADER.toByteArray(), credential});
    const HttpResult r = http_exchange(url, "POST", json_dump_compact(body), headers, tls_, limits_, aborted);
    const QString where = shown_url();
    // Unreachable and TimedOut share a kind, for which request_failure_text() gives advice on
    // reaching the service. Broken and TooLarge are Other, because an answer had begun to arrive.
    switch (r.outcome) {
    case HttpResult::Outcome::Unreachable:
        throw AiRequestError(AiRequestError::Kind::Unreachable, QStringLiteral("ConnectionError"),
                             QStringLiteral("could not connect to ") + where + QStringLiteral(" (") + r.reason +
                                 u')');
    case HttpResult::Outcome::TimedOut:
        throw AiRequestError(AiRequestError::Kind::Unreachable, QStringLiteral("TimeoutError"),
                             QStringLiteral("no answer from ") + where + QStringLiteral(" in time"));
    case HttpResult::Outcome::Broken:
        throw AiRequestError(AiRequestError::Kind::Other, QStringLiteral("ConnectionError"),
                             QStringLiteral("the answer of ") + where + QStringLiteral(" broke off (") + r.reason +
                                 u')');
    case HttpResult::Outcome::TooLarge:
        throw AiRequestError(AiRequestError::Kind::Other, QStringLiteral("ResponseTooLargeError"),
                             QStringLiteral("the answer of ") + where + QStringLiteral(" is larger than ") +
                                 size_text(limits_.max_body) + QStringLiteral(" and was not read"));
    case HttpResult::Outcome::Aborted:
        throw AiRequestError(AiRequestError::Kind::Aborted, QStringLiteral("Cancelled"),
                             QStringLiteral("the request to ") + where + QStringLiteral(" was given up"));
    case HttpResult::Outcome::Answered:
        break;
    }
    // Taken from the full header list, so the developer key of a direct client is covered as well
    // as the account credential.
    const QStringList secrets = secrets_of(headers, credential);
    if (r.status < 200 || r.status >= 300) {
        // Empty when the body is no JSON or carries no error text. request_failure_text() then
        // falls back to, for instance, "APIStatusError: The AI service answered 500."
        const QString message = error_message(parsed_answer(r.body, secrets));
        throw AiRequestError(AiRequestError::Kind::Status, QStringLiteral("APIStatusError"),
                             QStringLiteral("The AI service answered ") + QString::number(r.status) + u'.',
                             r.status, message);
    }
    // An empty body would parse as an empty record, so it is made null here and refused below as
    // no JSON object.
    const Value doc = r.body.isEmpty() ? Value() : parsed_answer(r.body, secrets);
    if (!doc.is_dict())
        throw AiRequestError(AiRequestError::Kind::Other, QStringLiteral("APIResponseValidationError"),
                             QStringLiteral("the answer of ") + where + QStringLiteral(" is not a JSON object"));
    return doc;
}

// ---------------------------------------------------------------- service

AiService::AiService(AiServiceOptions options) : options_(std::move(options))
{
    // env() and fresh() use the environment and the clock without testing them, so both must be
    // filled in here.
    if (!options_.environment)
        options_.environment = process_environment();
    if (!options_.clock)
        options_.clock = Clock::steady();
    // gateway_url() strips its configured address the same way, so the two can be compared as
    // plain texts in status() and unreachable_message().
    default_gateway_ = strip_trailing_slashes(options_.addresses.default_gateway_url);
}

QString AiService::env(const char* name) const
{
    return options_.environment(QString::fromLatin1(name));
}

bool AiService::fresh(const Stamped& entry, double ttl) const
{
    // The limit is exclusive: an entry exactly `ttl` seconds old is stale.
    return options_.clock->seconds_since(entry.at) < ttl;
}

bool AiService::developer_key_set() const
{
    return !env("ANTHROPIC_API_KEY").isEmpty();
}

std::shared_ptr<const AiServiceClient> AiService::make_client(const QString& api_key)
{
    // A key passed in wins over the environment's. Only when both are empty does the request go
    // through the gateway.
    const QString key = api_key.isEmpty() ? env("ANTHROPIC_API_KEY") : api_key;
    // The gateway's address is worked out once: the client cached under it
    // is the client for it.
    const QString gateway = key.isEmpty() ? gateway_url() : QString();
    // The first part keeps the two routes apart, and the second gives each key or gateway address
    // a client of its own. When a local gateway comes up, the changed address leads to another
    // entry.
    const std::pair<QString, QString> cache_key =
        key.isEmpty() ? std::pair(QStringLiteral("gateway"), gateway) : std::pair(QStringLiteral("direct"), key);
    {
        // The gateway address is worked out before this lock, as the local probe takes the same
        // mutex.
        std::lock_guard lock(mutex_);
        const auto it = clients_.find(cache_key);
        if (it != clients_.end() && fresh(it->second, CACHE_TTL_S))
            return it->second.client;
    }
    // Built outside the lock, so two threads may each build one. The later store stays in the
    // cache, and the other client lives on through its shared pointer. If the address is refused,
    // the exception leaves the cache untouched.
    auto client = new_client(key, gateway);
    std::lock_guard lock(mutex_);
    Stamped& entry = clients_[cache_key];
    entry.client = client;
    entry.at = options_.clock->now();
    return client;
}

std::shared_ptr<const AiServiceClient> AiService::new_client(const QString& key, const QString& gateway)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!key.isEmpty()) {
        const QString base = strip_trailing_slashes(options_.addresses.vendor_url);
        require_safe_address(base);
        headers.append({"x-api-key", key.toUtf8()});
        // No credential source is passed here, so the user's account key does not go to the
        // vendor's address.
        return std::make_shared<const AiServiceClient>(base, headers, false, options_.tls, message_limits());
    }
    const QString base = gateway;
    require_safe_address(base);
    headers.append({"x-api-key", GATEWAY_API_KEY.toUtf8()});
    return std::make_shared<const AiServiceClient>(base, headers, true, options_.tls, message_limits(),
                                                   credential_source());
}

// May return an empty function, which callers must test before calling. A source given in the
// options comes before the key file.
std::function<QByteArray()> AiService::credential_source() const
{
    if (options_.credential)
        return options_.credential;
    if (options_.account_key_path.isEmpty())
        return {};
    // The path is captured by value, so a client can outlive the service. The file is read at each
    // call, not when the client is built.
    return [path = options_.account_key_path] { return read_account_key(path); };
}

bool AiService::account_key_stored() const
{
    const auto source = credential_source();
    // Asks for the key itself, not just for the file, so a file with an unusable key counts as
    // none.
    return source && !source().isEmpty();
}

std::optional<QString> AiService::store_account_key(QStringView key)
{
    if (options_.account_key_path.isEmpty())
        return QStringLiteral("This program keeps no account key.");
    return write_account_key(options_.account_key_path, key);
}

HttpLimits AiService::message_limits() const
{
    return {options_.transfer_timeout, options_.request_deadline, options_.max_reply_bytes};
}

std::pair<bool, QString> AiService::status(const QString& api_key)
{
    // The direct route is answered before the cache and needs no probe, so a status cached for the
    // gateway cannot hide a developer key.
    if (!api_key.isEmpty() || developer_key_set())
        return {true, QStringLiteral("AI: direct Anthropic API (developer key)")};
    {
        std::lock_guard lock(mutex_);
        if (status_ && fresh(*status_, CACHE_TTL_S))
            return status_->status;
    }
    // This can wait for the local probe, which takes the mutex itself, so it runs between the two
    // locked sections.
    const bool local = gateway_url() != default_gateway_;
    // The first value is true on this path too: the status names the route and does not show that
    // the service answered.
    std::pair<bool, QString> pair{
        true, QStringLiteral("AI: Tornelo AI service") + (local ? QStringLiteral(" via the local gateway") : QString())};
    std::lock_guard lock(mutex_);
    status_ = Stamped{{}, pair, false, options_.clock->now()};
    return pair;
}

QString AiService::gateway_url()
{
    // A value of blanks only counts as not set. A configured address is used as given, without
    // probing for a local gateway.
    const QString configured = env("TORNELO_AI_URL").trimmed();
    if (!configured.isEmpty())
        return strip_trailing_slashes(configured);
    if (local_gateway_up())
        return QStringLiteral("http://%1:%2").arg(options_.addresses.local_host).arg(options_.addresses.local_port);
    return default_gateway_;
}

bool AiService::local_gateway_up()
{
    {
        std::lock_guard lock(mutex_);
        if (local_up_ && fresh(*local_up_, LOCAL_TTL_S))
            return local_up_->up;
    }
    // Blocks the calling thread for up to probe_timeout. Failure is cached like success, so a PC
    // without a local gateway does not wait again until LOCAL_TTL_S has passed.
    QTcpSocket socket;
    socket.connectToHost(options_.addresses.local_host, options_.addresses.local_port);
    const bool up = socket.waitForConnected(int(options_.probe_timeout.count()));
    // An accepted connection is all the proof needed, so the socket is dropped at once with
    // nothing sent.
    socket.abort();
    std::lock_guard lock(mutex_);
    local_up_ = Stamped{{}, {}, up, options_.clock->now()};
    return up;
}

QString AiService::unreachable_message()
{
    // The address is worked out afresh, which can run the local probe again before the text is
    // ready.
    const QString url = gateway_url();
    const QString shown = shown_address(url);
    if (url == default_gateway_)
        return QStringLiteral("Could not reach the AI service (") + shown +
               QStringLiteral("). Check the internet connection. On a development PC, start the local gateway "
                              "first (Tornelo_AI_Gateway\\start_gateway.bat) -- the Dev Tool then finds it by "
                              "itself.");
    return QStringLiteral("Could not reach the AI service (") + shown + QStringLiteral("). Is the gateway running?");
}

QString request_failure_text(const AiRequestError& e, AiService* service)
{
    // The service's own words come first. Without a service object, an unreachable error falls
    // through to the general form below.
    if (e.kind() == AiRequestError::Kind::Status && !e.service_message().isEmpty())
        return e.service_message();
    if (e.kind() == AiRequestError::Kind::Unreachable && service)
        return service->unreachable_message();
    return e.kind_name() + QStringLiteral(": ") + e.description();
}

Dict AiService::gateway_json(const QByteArray& method, const QString& path)
{
    const QString base = gateway_url();
    require_safe_address(base);
    QList<QPair<QByteArray, QByteArray>> headers{{"content-type", "application/json"}};
    const auto source = credential_source();
    // Fetched once, for the header and for cleaning the answer. Without a key the request still
    // goes out, just without the credential header.
    const QByteArray credential = source ? source() : QByteArray();
    if (!credential.isEmpty())
        headers.append({CREDENTIAL_HEADER.toByteArray(), credential});
    // A POST carries an empty JSON record, other methods no body. account_timeout bounds both the
    // transfer and the whole request, in place of the message limits.
    const HttpResult r = http_exchange(QUrl(base + path), method, method == "POST" ? QByteArray("{}") : QByteArray(),
                                       headers, options_.tls,
                                       HttpLimits{options_.account_timeout, options_.account_timeout,
                                                  options_.max_reply_bytes});
    // Tested before the other failures because the service was reached here, and advice on the
    // connection would mislead.
    if (r.outcome == HttpResult::Outcome::TooLarge)
        throw AIUnavailable(QStringLiteral("The AI service gave an answer larger than ") +
                            size_text(options_.max_reply_bytes) + QStringLiteral("; it was not read."));
    if (r.outcome != HttpResult::Outcome::Answered)
        throw AIUnavailable(unreachable_message());
    // The developer key is not sent here, but the service holds it too: a
    // text that names it is no more fit to show.
    QStringList secrets = secrets_of(headers, credential);
    if (const QString key = env("ANTHROPIC_API_KEY"); !key.isEmpty())
        secrets << key;
    // Unlike in create_message(), an empty body counts as an empty record here. With a 2xx status
    // it passes as an answer, and purchase_url() then reports that no link was given.
    const Value doc = parsed_answer(r.body, secrets);
    if (r.status < 200 || r.status >= 300) {
        // An error page that is no JSON leaves this empty, so the user sees the bare status, such
        // as "The AI service answered 502."
        const QString message = error_message(doc);
        throw AIUnavailable(message.isEmpty() ? QStringLiteral("The AI service answered ") +
                                                    QString::number(r.status) + u'.'
                                              : message);
    }
    if (!doc.is_dict())
        throw AIUnavailable(QStringLiteral("The AI service gave an answer that could not be read."));
    return doc.as_dict();
}

Value AiService::account()
{
    return gateway_json("GET", QStringLiteral("/v1/tornelo/usage"));
}

QString AiService::purchase_url()
{
    const Dict answer = gateway_json("POST", QStringLiteral("/v1/tornelo/credits/link"));
    const Value url = answer.get(u"url");
    // A 2xx answer may still lack a link. An `error` text in it is then shown in place of the
    // general message.
    if (!url.is_string() || url.as_string().isEmpty()) {
        const Value err = answer.get(u"error");
        const QString text = err.is_string() ? err.as_string() : QString();
        throw AIUnavailable(text.isEmpty() ? QStringLiteral("The AI service gave no purchase link.") : text);
    }
    return url.as_string();
}

std::shared_ptr<AiService> ai_service_of(AppContext& context)
{
    // Made on first use and then kept in the context, so later callers share its cached clients,
    // probe result and status. The key's path is fixed at that first call.
    if (!context.ai_service()) {
        AiServiceOptions options;
        options.account_key_path = default_account_key_path();
        context.set_ai_service(std::make_shared<AiService>(std::move(options)));
    }
    return context.ai_service();
}

}  // namespace hmi

#include "comms/opcua/opcua_client.h"

#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace hmi::comms::ua {

namespace {

using Kind = Error::Kind;

// Statuses that say the session or channel behind a request is gone: the next
// request needs a new connection.
bool is_connection_status(StatusCode s)
{
    const std::uint32_t c = s.code & 0xFFFF0000u;
    return c == status::BadSessionIdInvalid.code || c == status::BadSessionClosed.code ||
           c == status::BadSessionNotActivated.code ||
           c == status::BadSecureChannelIdInvalid.code ||
           c == status::BadSecureChannelClosed.code || c == status::BadConnectionClosed.code ||
           c == status::BadServerNotConnected.code || c == status::BadShutdown.code;
}

// An answer that came whole but is more than this side decodes: the server
// took the request; only its answer is refused.
class AnswerTooLarge : public Error {
public:
    using Error::Error;
};

Error not_connected()
{
    return Error(Kind::Transport, status::BadServerNotConnected, QStringLiteral("not connected"));
}

}  // namespace

// The request lock, and on leaving it the close that a disconnect() left to
// the holder (it did not wait for the call under way).
class Client::Held {
public:
    explicit Held(const Client& client) : client_(const_cast<Client&>(client)) { client_.mutex_.lock(); }
    Held(Client& client, std::adopt_lock_t) : client_(client) {}
    ~Held()
    {
        std::lock_guard close_lock(client_.close_mutex_);
        if (std::exchange(client_.close_pending_, false)) {
            client_.session_ = false;
            client_.authentication_token_ = NodeId();
            client_.channel_.abandon();
        }
        client_.mutex_.unlock();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Client& client_;
};

std::optional<EndpointUrl> EndpointUrl::parse(const QString& text, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<EndpointUrl> {
        if (error)
            *error = QStringLiteral("invalid endpoint URL: ") + why;
        return std::nullopt;
    };
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("opc.tcp"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("expected opc.tcp://host:port/path"));
    if (url.host().isEmpty())
        return fail(QStringLiteral("no host"));
    const int port = url.port(4840);
    if (port <= 0 || port > 65535)
        return fail(QStringLiteral("port out of range"));
    EndpointUrl e;
    e.host = url.host();
    e.port = static_cast<std::uint16_t>(port);
    e.had_credentials = !url.userInfo().isEmpty();
    e.url = url.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
    return e;
}

Client::Client(ClientSettings settings)
    : settings_(std::move(settings)),
      channel_(link_, ChannelSettings{settings_.transport, settings_.requested_token_lifetime_ms,
                                      settings_.decode}),
      write_batch_(std::max<std::size_t>(1, settings_.max_nodes_per_request)),
      read_batch_(write_batch_)
{
    endpoint_ = EndpointUrl::parse(settings_.url, &url_error_);
}

Client::~Client()
{
    disconnect();
}

QString Client::safe_url() const
{
    return endpoint_ ? endpoint_->url : QString();
}

bool Client::is_connected() const
{
    const Held held(*this);
    return usable_locked();
}

std::uint32_t Client::token_id() const
{
    const Held held(*this);
    return channel_.token_id();
}

int Client::token_renewals() const
{
    const Held held(*this);
    return channel_.renewals();
}

std::uint32_t Client::token_lifetime_ms() const
{
    const Held held(*this);
    return channel_.revised_lifetime_ms();
}

void Client::interrupt() noexcept
{
    link_.interrupt();
}

std::size_t Client::read_batch() const
{
    const Held held(*this);
    return read_batch_;
}

template <class Response, class Request>
Response Client::call(Request& request)
{
    request.request_header.authentication_token = authentication_token_;
    request.request_header.timestamp = DateTime::now();
    request.request_header.request_handle = ++request_handle_;
    request.request_header.timeout_hint = static_cast<std::uint32_t>(settings_.request_timeout.count());
    const QByteArray reply = channel_.request(encode_message(request), settings_.request_timeout);
    last_request_ = Clock::now();
    Response resp{};
    try {
        Reader r(reply, settings_.decode);
        const std::uint32_t type = decode_message_type(r);
        if (type == ServiceFault::ENCODING_ID) {
            ServiceFault fault;
            decode(r, fault);
            resp.response_header = fault.response_header;
        } else if (type == Response::ENCODING_ID) {
            decode(r, resp);
            if (!r.at_end())
                r.fail("trailing bytes");
        } else {
            r.fail("answer of another type than the request");
        }
    } catch (const DecodeLimitError& e) {
        // The answer came whole and the channel is in step: only this answer
        // is refused, and nothing decoded of it is kept.
        resp = Response{};
        release_freed_memory();
        throw AnswerTooLarge(Kind::Service, status::BadEncodingLimitsExceeded, QString::fromStdString(e.what()));
    } catch (const DecodeError& e) {
        channel_.abandon();
        session_ = false;
        throw Error(Kind::Transport, status::BadDecodingError, QString::fromStdString(e.what()));
    }
    const StatusCode result = resp.response_header.service_result;
    if (result.is_bad()) {
        const bool lost = is_connection_status(result);
        if (lost) {
            channel_.abandon();
            session_ = false;
        }
        throw Error(lost ? Kind::Transport : Kind::Service, result, result.name());
    }
    if (resp.response_header.request_handle != request.request_header.request_handle) {
        channel_.abandon();
        session_ = false;
        throw Error(Kind::Transport, status::BadUnknownResponse,
                    QStringLiteral("server answered another request"));
    }
    return resp;
}

void Client::connect()
{
    const Held held(*this);
    closed_.store(false);
    reconnect_locked();
}

void Client::reconnect_locked()
{
    link_.clear_interrupt();
    // A disconnect() that came meanwhile is not undone by connecting again.
    if (closed_.load()) {
        close_locked();
        throw Error(Kind::Transport, status::BadServerNotConnected, QStringLiteral("disconnected"));
    }
    try {
        connect_locked();
    } catch (...) {
        close_locked();
        throw;
    }
}

bool Client::usable_locked() const
{
    if (!session_ || !channel_.is_open() || channel_.token_expired())
        return false;
    return session_timeout_.count() <= 0 || Clock::now() - last_request_ < session_timeout_;
}

void Client::ensure_connected()
{
    const Held held(*this);
    if (!usable_locked())
        reconnect_locked();
}

void Client::connect_locked()
{
    close_locked();
    if (!endpoint_)
        throw Error(Kind::Transport, status::BadTcpEndpointUrlInvalid, url_error_);

    // Each step of the handshake waits for its own answer the request
    // time-out long: a link whose round trip is well inside it connects,
    // however many round trips the handshake takes.
    link_.connect(endpoint_->host, endpoint_->port, deadline());
    channel_.open(endpoint_->url, settings_.request_timeout);

    // The anonymous token's policy id is the server's own, from its endpoint
    // without security.
    GetEndpointsRequest ge;
    ge.endpoint_url = endpoint_->url;
    ge.profile_uris = {TRANSPORT_PROFILE_BINARY};
    const auto endpoints = call<GetEndpointsResponse>(ge).endpoints;
    const EndpointDescription* chosen = nullptr;
    for (const EndpointDescription& e : endpoints) {
        if (e.security_mode == MessageSecurityMode::None &&
            e.security_policy_uri == SECURITY_POLICY_NONE &&
            (e.transport_profile_uri.isEmpty() || e.transport_profile_uri == TRANSPORT_PROFILE_BINARY)) {
            chosen = &e;
            break;
        }
    }
    if (!chosen)
        throw Error(Kind::Service, status::BadSecurityChecksFailed,
                    QStringLiteral("server offers no endpoint without security"));
    const UserTokenPolicy* anonymous = nullptr;
    for (const UserTokenPolicy& p : chosen->user_identity_tokens) {
        if (p.token_type == UserTokenType::Anonymous) {
            anonymous = &p;
            break;
        }
    }
    if (!anonymous)
        throw Error(Kind::Service, status::BadIdentityTokenRejected,
                    QStringLiteral("server does not allow anonymous login"));
    const QString policy_id = anonymous->policy_id;

    CreateSessionRequest cs;
    cs.client_description.application_uri = QStringLiteral("urn:tornelo:client");
    cs.client_description.product_uri = QStringLiteral("urn:tornelo");
    cs.client_description.application_name.text = QStringLiteral("Tornelo");
    cs.client_description.application_type = ApplicationType::Client;
    cs.endpoint_url = endpoint_->url;
    cs.session_name = QStringLiteral("Tornelo");
    QByteArray nonce(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 8);
    cs.client_nonce = nonce;
    cs.requested_session_timeout = settings_.requested_session_timeout_ms;
    cs.max_response_message_size = settings_.transport.max_message_size;
    const auto session = call<CreateSessionResponse>(cs);
    authentication_token_ = session.authentication_token;
    session_timeout_ = std::chrono::milliseconds(
        session.revised_session_timeout > 0 && session.revised_session_timeout < 1e12
            ? static_cast<std::int64_t>(session.revised_session_timeout)
            : 0);

    ActivateSessionRequest as;
    as.user_identity_token = make_extension_object(AnonymousIdentityToken{policy_id});
    call<ActivateSessionResponse>(as);
    session_ = true;
}

void Client::disconnect() noexcept
{
    closed_.store(true);
    {
        std::lock_guard close_lock(close_mutex_);
        if (!mutex_.try_lock()) {
            // A call is under way (a Read of a slow server, a connect): it
            // fails at once and its thread closes the connection as it
            // leaves. Nobody waits for it here, neither a reconnect nor the
            // shutdown.
            close_pending_ = true;
            link_.interrupt();
            return;
        }
    }
    // Idle: the session and channel are closed politely.
    const Held held(*this, std::adopt_lock);
    link_.clear_interrupt();
    close_locked();
}

void Client::close_locked() noexcept
{
    // A connection that lapsed while idle is gone at the server already.
    // The server ends the session when CloseSession comes, before it reads
    // the CloseSecureChannel behind it; its answer says nothing we need, so
    // nobody waits for it: a server that hangs in closing holds neither a
    // disconnect nor the shutdown.
    if (usable_locked()) {
        try {
            CloseSessionRequest req;
            req.delete_subscriptions = true;
            req.request_header.authentication_token = authentication_token_;
            req.request_header.timestamp = DateTime::now();
            req.request_header.request_handle = ++request_handle_;
            req.request_header.timeout_hint = static_cast<std::uint32_t>(settings_.request_timeout.count());
            channel_.post(encode_message(req), deadline());
        } catch (...) {
            // Closing goes on regardless.
        }
    }
    session_ = false;
    authentication_token_ = NodeId();
    channel_.close(deadline());
}

std::vector<DataValue> Client::read_request(std::span<const ReadValueId> part)
{
    ReadRequest req;
    req.max_age = 0;
    req.timestamps_to_return = TimestampsToReturn::Neither;
    req.nodes_to_read.assign(part.begin(), part.end());
    ReadResponse resp = call<ReadResponse>(req);
    if (resp.results.size() != part.size()) {
        channel_.abandon();
        session_ = false;
        throw Error(Kind::Transport, status::BadUnknownResponse,
                    QStringLiteral("server answered %1 values for %2 nodes").arg(resp.results.size()).arg(part.size()));
    }
    return std::move(resp.results);
}

namespace {

// What tells one node's Read from another's.
QString read_key(const ReadValueId& node)
{
    return node.node_id.to_string() + QLatin1Char('|') + QString::number(node.attribute_id) + QLatin1Char('|') +
           node.index_range;
}

}  // namespace

bool Client::read_alone(const ReadValueId& node) const
{
    return !alone_.isEmpty() && alone_.contains(read_key(node));
}

void Client::read_alone_from_now(const ReadValueId& node)
{
    alone_.insert(read_key(node), 0);
}

void Client::read_answered(std::size_t asked)
{
    read_answered_ = std::max(read_answered_, asked);
    read_fits_ = std::max(read_fits_, asked);
    if (asked >= 2)
        blamed_since_answer_ = false;
    // A size found too large is taken now: the limit rose, or the refusals
    // that found it were passing ones.
    if (read_too_many_ != 0 && read_fits_ >= read_too_many_)
        read_too_many_ = 0;
    if (read_try_ != ReadTry::None && asked > read_try_from_)
        read_try_ = ReadTry::None;  // the larger size is taken
    if (read_regrow_to_ != 0) {
        read_batch_ = std::max(read_batch_, read_regrow_to_);
        read_regrow_to_ = 0;
        read_streak_ = 0;
        return;
    }
    // After a run of answers a larger size is tried: between the largest
    // answered and the smallest found too large, so that a limit between
    // two halvings is found; else twice the size, up to one answered before
    // (a passing refusal may have shrunk the Reads) or, with no size known
    // too large, up to the most a request asks.
    if (++read_streak_ < READ_TRY_LARGER_AFTER)
        return;
    read_streak_ = 0;
    const std::size_t size = read_batch_;
    const std::size_t most = std::max<std::size_t>(1, settings_.max_nodes_per_request);
    ReadTry kind = ReadTry::None;
    std::size_t target = size;
    if (read_too_many_ > read_fits_ + 1) {
        kind = ReadTry::Between;
        target = (read_fits_ + read_too_many_) / 2;
    } else if (read_too_many_ == 0 && size < most) {
        kind = ReadTry::Grow;
        target = std::min(most, size * 2);
    } else if (size < read_answered_) {
        kind = ReadTry::Again;
        target = std::min(read_answered_, size * 2);
    }
    if (target <= size)
        return;
    read_try_ = kind;
    read_try_from_ = size;
    read_batch_ = target;
}

void Client::end_hunt(bool explained)
{
    const Hunt h = std::move(*hunt_);
    hunt_.reset();
    read_streak_ = 0;
    if (explained) {
        // A node's own fault, not the size's: the size that served before
        // comes back for the others. Found before anything was answered, the
        // next nodes are read alone until one is.
        if (h.answered == 0) {
            read_batch_ = 1;
            read_regrow_to_ = h.from;
        } else {
            read_batch_ = h.from;
        }
        return;
    }
    if (h.answered == 0 || h.refused <= h.answered) {
        // A size refused that was answered in the same search: not the size.
        // A node that spoils every Read it is in is answered only alone: the
        // last node answered alone (the end of the nodes cut its Read short)
        // is read alone from now. Else the refusal was a passing one. The
        // size stays.
        if (h.last_alone)
            read_alone_from_now(*h.last_alone);
        read_batch_ = h.from;
        return;
    }
    // Every node of the refused Read was answered in smaller ones: the size
    // was too large. The Reads keep to the largest size answered below it.
    read_fits_ = read_fits_ >= h.refused ? h.answered : std::max(read_fits_, h.answered);
    read_too_many_ = read_too_many_ > read_fits_ ? std::min(read_too_many_, h.refused) : h.refused;
    if (h.tried == ReadTry::Again)
        read_answered_ = read_fits_;  // refused again: not tried again
    read_batch_ = read_fits_;
}

ReadPart Client::read_part(std::span<const ReadValueId> nodes)
{
    ReadPart part;
    if (nodes.empty())
        return part;
    const Held held(*this);
    if (!session_ || !channel_.is_open())
        throw not_connected();
    // A search goes on while the caller reads on through its nodes; asked
    // for others, it ends with nothing found.
    if (hunt_ && (hunt_->read >= hunt_->nodes.size() || !(nodes.front() == hunt_->nodes[hunt_->read])) &&
        !(hunt_->pair_second && nodes.front() == *hunt_->pair_second))
        hunt_.reset();
    const auto fail = [&](StatusCode status, bool by_server) {
        DataValue failed;
        failed.status = status;
        part.values.push_back(std::move(failed));
        part.refused = by_server;
    };

    if (read_alone(nodes.front())) {
        // Its own Read, which says nothing of the size; after a run of
        // answers it is read in the batches again.
        const QString key = read_key(nodes.front());
        try {
            part.values = read_request(nodes.first(1));
            if (++alone_[key] >= READ_ALONE_RETRY_AFTER)
                alone_.remove(key);
        } catch (const AnswerTooLarge& e) {
            alone_[key] = 0;
            fail(e.status(), false);
        } catch (const Error& e) {
            if (e.is_transport())
                throw;
            alone_[key] = 0;
            fail(e.status(), true);
        }
        if (hunt_ && ++hunt_->read >= hunt_->nodes.size())
            end_hunt(false);
        return part;
    }

    // The pair test: the second node of a refused pair whose first was
    // answered alone, with the node after it.
    const bool pair_test = hunt_ && hunt_->pair_second && nodes.front() == *hunt_->pair_second;
    std::size_t n = 0;
    if (pair_test) {
        n = nodes.size() >= 2 && !read_alone(nodes[1]) ? 2 : 1;
    } else {
        // Up to the size, within the search, and never past a node read alone.
        const std::size_t most =
            std::min(hunt_ ? std::min(read_batch_, hunt_->nodes.size() - hunt_->read) : read_batch_, nodes.size());
        n = 1;
        while (n < most && !read_alone(nodes[n]))
            ++n;
    }
    const std::span<const ReadValueId> asked = nodes.first(n);
    std::optional<StatusCode> fault;
    bool by_server = true;
    try {
        part.values = read_request(asked);
    } catch (const AnswerTooLarge& e) {
        // The server took the request; a value is too large for this side.
        fault = e.status();
        by_server = false;
    } catch (const Error& e) {
        if (e.is_transport())
            throw;
        fault = e.status();
    }

    if (pair_test) {
        const ReadValueId first = *hunt_->pair_first;
        hunt_->pair_first.reset();
        hunt_->pair_second.reset();
        if (!fault) {
            // The second node reads with another: the first spoils the pair.
            // With nothing to read it with, both are read alone.
            read_alone_from_now(first);
            if (n == 1)
                read_alone_from_now(asked[0]);
            end_hunt(true);
            read_fits_ = std::max(read_fits_, n);
            if (n >= 2)
                blamed_since_answer_ = false;
        } else if (n == 1) {
            fail(*fault, by_server);
            read_alone_from_now(asked[0]);
            end_hunt(true);
        } else {
            // Refused with another as well: the second is read alone next,
            // which tells whether it fails alone, spoils the Reads it is in,
            // or two nodes are more than the server takes.
            hunt_->pair_test_refused = true;
            read_batch_ = 1;
        }
        return part;
    }

    if (!fault) {
        if (!hunt_) {
            read_answered(n);
            return part;
        }
        Hunt& h = *hunt_;
        if (h.pair_test_refused) {
            // The second node of the pair is answered alone, refused with
            // the node after it as well: it spoils the Reads it is in, unless
            // no Read of two nodes was answered (or one was blamed already
            // with none answered since): then two nodes are too many.
            h.pair_test_refused = false;
            if (read_fits_ >= 2 && !blamed_since_answer_) {
                read_alone_from_now(asked[0]);
                blamed_since_answer_ = true;
                end_hunt(true);
            } else {
                hunt_.reset();
                blamed_since_answer_ = false;
                read_streak_ = 0;
                read_fits_ = 1;
                read_too_many_ = 2;
                read_batch_ = 1;
            }
            return part;
        }
        h.read += n;
        h.answered = std::max(h.answered, n);
        read_answered_ = std::max(read_answered_, n);
        read_fits_ = std::max(read_fits_, n);
        if (n >= 2)
            blamed_since_answer_ = false;
        if (n == 1)
            h.last_alone = asked[0];
        else
            h.last_alone.reset();
        // A pair was refused and its first node is answered alone: one of
        // the two may spoil every Read it is in (or two nodes may be too
        // many), which the second read with the next node tells.
        if (n == 1 && h.pair_refused && h.read < h.nodes.size()) {
            h.pair_first = asked[0];
            h.pair_second = h.nodes[h.read];
        }
        h.pair_refused = false;
        if (h.read >= h.nodes.size() && !h.pair_second)
            end_hunt(false);
        return part;
    }

    if (n == 1) {
        // Refused alone: the node's own fault, and it is read alone from now.
        fail(*fault, by_server);
        read_alone_from_now(asked[0]);
        if (hunt_) {
            ++hunt_->read;
            end_hunt(true);
        } else if (read_regrow_to_ == 0 && read_batch_ > 1) {
            read_regrow_to_ = read_batch_;
            read_batch_ = 1;
        }
        return part;
    }
    // A refused Read of several nodes: read again in halves, to find whether
    // a node or the size is at fault.
    if (!hunt_) {
        Hunt h;
        h.nodes.assign(asked.begin(), asked.end());
        h.from = read_batch_;
        h.tried = read_try_;
        read_try_ = ReadTry::None;
        read_streak_ = 0;
        hunt_ = std::move(h);
    }
    hunt_->refused = hunt_->refused != 0 ? std::min(hunt_->refused, n) : n;
    hunt_->pair_refused = n == 2;
    read_batch_ = n / 2;
    return part;
}

std::vector<DataValue> Client::read(std::span<const ReadValueId> nodes)
{
    if (nodes.size() == 1) {
        // One node: its refusal is the call's, thrown with its reason.
        const Held held(*this);
        if (!session_ || !channel_.is_open())
            throw not_connected();
        return read_request(nodes);
    }
    std::vector<DataValue> out;
    out.reserve(nodes.size());
    while (out.size() < nodes.size()) {
        ReadPart part = read_part(nodes.subspan(out.size()));
        for (DataValue& v : part.values)
            out.push_back(std::move(v));
    }
    return out;
}

std::vector<StatusCode> Client::write(std::span<const WriteValue> writes)
{
    const Held held(*this);
    if (!session_ || !channel_.is_open())
        throw not_connected();
    std::vector<StatusCode> out;
    out.reserve(writes.size());
    std::size_t done = 0;
    while (done < writes.size()) {
        const std::size_t n = std::min(write_batch_, writes.size() - done);
        WriteRequest req;
        req.nodes_to_write.assign(writes.begin() + done, writes.begin() + done + n);
        WriteResponse resp;
        try {
            resp = call<WriteResponse>(req);
        } catch (const Error& e) {
            if (e.status().code == status::BadTooManyOperations.code && write_batch_ > 1) {
                write_batch_ = std::max<std::size_t>(1, n / 2);
                continue;
            }
            throw;
        }
        if (resp.results.size() != n) {
            channel_.abandon();
            session_ = false;
            throw Error(Kind::Transport, status::BadUnknownResponse,
                        QStringLiteral("server answered %1 results for %2 writes")
                            .arg(resp.results.size())
                            .arg(n));
        }
        out.insert(out.end(), resp.results.begin(), resp.results.end());
        done += n;
    }
    return out;
}

}  // namespace hmi::comms::ua

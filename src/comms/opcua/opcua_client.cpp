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
      write_batch_(std::max<std::size_t>(1, settings_.max_nodes_per_request))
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

std::size_t Client::read_batch(ReadLoop loop) const
{
    const Held held(*this);
    const Loop* last = nullptr;
    for (const auto& l : loops_) {
        if (l->kind == loop && (!last || l->used > last->used))
            last = l.get();
    }
    return last ? last->state.batch : std::max<std::size_t>(1, settings_.max_nodes_per_request);
}

Client::ReadState& Client::loop_state(ReadLoop loop)
{
    const std::thread::id thread = std::this_thread::get_id();
    for (const auto& l : loops_) {
        if (l->kind == loop && l->thread == thread) {
            l->used = ++loop_uses_;
            return l->state;
        }
    }
    auto fresh = std::make_unique<Loop>();
    fresh->kind = loop;
    fresh->thread = thread;
    fresh->used = ++loop_uses_;
    ReadState& r = fresh->state;
    r.batch = std::max<std::size_t>(1, settings_.max_nodes_per_request);
    // What another loop has settled on (outside a search) is the best guess:
    // the one that has answered the largest Reads, the latest of those.
    const Loop* best = nullptr;
    for (const auto& l : loops_) {
        if (!l->state.hunt && (!best || l->state.proven > best->state.proven ||
                               (l->state.proven == best->state.proven && l->used > best->used)))
            best = l.get();
    }
    if (best) {
        // All of it, back-off and counts alike, so that the new loop tries
        // nothing sooner than the settled one would; a larger size it is
        // trying is left to it, the new loop starting from the size before.
        r = best->state;
        if (r.try_from != 0) {
            r.batch = std::exchange(r.try_from, 0);
            r.retest = false;
            r.streak = 0;
        }
    }
    if (loops_.size() >= READ_LOOPS_KEPT) {
        // The one unused longest goes, one that is not searching first: a
        // poll of a long interval keeps its search between its Reads.
        const auto oldest = std::min_element(loops_.begin(), loops_.end(), [](const auto& a, const auto& b) {
            const bool a_searching = a->state.hunt.has_value();
            const bool b_searching = b->state.hunt.has_value();
            return a_searching != b_searching ? !a_searching : a->used < b->used;
        });
        loops_.erase(oldest);
    }
    loops_.push_back(std::move(fresh));
    return r;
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

std::size_t Client::read_count(const ReadState& r, std::span<const ReadValueId> nodes, std::size_t most)
{
    most = std::max<std::size_t>(1, std::min(most, nodes.size()));
    if (r.apart.isEmpty())
        return most;
    const auto first = r.apart.constFind(read_key(nodes.front()));
    if (first != r.apart.constEnd() && first->alone)
        return 1;
    std::size_t n = 1;
    while (n < most && !r.apart.contains(read_key(nodes[n])))
        ++n;
    return n;
}

void Client::read_answered(ReadState& r, std::size_t n)
{
    r.proven = std::max(r.proven, n);
    // A size known too large is answered: the limit rose, or what found it
    // was passing.
    if (r.too_large != 0 && n >= r.too_large)
        r.too_large = 0;
    if (r.regrow_to != 0) {
        r.batch = std::max(r.batch, std::exchange(r.regrow_to, 0));
        r.streak = 0;
        return;
    }
    if (r.try_from != 0) {
        // A larger size is tried: taken once a Read larger than the size
        // before it is answered (a short list may never ask one).
        if (n > r.try_from) {
            r.try_from = 0;
            if (std::exchange(r.retest, false))
                r.retest_after = READ_RETEST_FIRST;
            r.streak = 0;
        }
        return;
    }
    const std::size_t size = r.batch;
    const std::size_t most = std::max<std::size_t>(1, settings_.max_nodes_per_request);
    if (r.too_large != 0 && r.too_large <= size)
        r.too_large = 0;
    std::size_t target = std::min(most, size * 2);
    bool retest = false;
    if (r.too_large != 0) {
        target = (size + r.too_large + 1) / 2;
        if (target >= r.too_large) {
            target = r.too_large;
            retest = true;
        }
    }
    if (target <= size)
        return;
    if (++r.streak < (retest ? r.retest_after : READ_TRY_LARGER_AFTER))
        return;
    r.streak = 0;
    r.try_from = size;
    r.retest = retest;
    r.batch = target;
}

void Client::too_large(ReadState& r, std::size_t size)
{
    if (r.too_large == 0 || size < r.too_large) {
        r.too_large = size;
        r.retest_after = READ_RETEST_FIRST;
    }
}

void Client::set_apart(ReadState& r, const QString& key, bool alone)
{
    // Set apart again soon after it went back among the others, it waits
    // twice as long as the time before; after as many Reads among them as
    // it waited, it starts afresh (a refusal by chance does not add up).
    const auto back = r.returned.constFind(key);
    const int after = back != r.returned.constEnd() && r.answers - back->at <= std::uint64_t(back->after)
                          ? std::min(READ_RETEST_MOST, back->after * 2)
                          : READ_APART_RETRY_AFTER;
    r.apart.insert(key, ReadState::Apart{alone, 0, after});
}

void Client::try_failed(ReadState& r, std::size_t tried, bool retest)
{
    // The larger size tried is refused: the size before it comes back (the
    // caller's), and the size tried is known too large; refused again, it
    // waits twice as long.
    if (retest)
        r.retest_after = std::min(READ_RETEST_MOST, r.retest_after * 2);
    else
        too_large(r, tried);
}

bool Client::read_timed_out(ReadState& r, std::size_t n)
{
    r.streak = 0;
    if (r.hunt) {
        // A search whose connection is gone ends; what it set apart stays,
        // and a larger size it began with has failed.
        const ReadState::Hunt h = std::move(*r.hunt);
        r.hunt.reset();
        r.batch = h.from;
        if (h.tried != 0)
            try_failed(r, h.tried, h.retest);
    } else if (r.try_from != 0 && n > r.try_from) {
        // A larger size tried: the size before it comes back.
        r.batch = std::exchange(r.try_from, 0);
        try_failed(r, n, std::exchange(r.retest, false));
        r.timed_out = true;
        return true;
    }
    // Once at a size answered before says nothing: asked again as it was.
    if (!std::exchange(r.timed_out, true) && n <= r.proven)
        return false;
    too_large(r, n);
    r.batch = std::min(r.batch, std::max<std::size_t>(1, (n + 1) / 2));
    r.strike.reset();
    return true;
}

void Client::end_hunt(ReadState& r)
{
    const ReadState::Hunt h = std::move(*r.hunt);
    r.hunt.reset();
    r.streak = 0;
    std::size_t size = h.from;
    if (!h.closed.empty()) {
        // The smallest refused part read through tells the most (rule 4).
        const ReadState::Part m =
            *std::min_element(h.closed.begin(), h.closed.end(),
                              [](const ReadState::Part& a, const ReadState::Part& b) { return a.count < b.count; });
        bool blame = h.too_large != 0 || m.count > r.proven;
        if (!blame) {
            if (r.strike && r.strike->count == m.count && r.strike->first == h.nodes[m.at]) {
                // The same Read refused again: its nodes spoil it together.
                set_apart(r, read_key(h.nodes[m.at + (m.count + 1) / 2]), false);
                r.strike.reset();
            } else if (r.strike && !r.strike->size_answered) {
                blame = true;
            } else {
                r.strike = ReadState::Strike{h.nodes[m.at], m.count, false};
            }
        }
        if (blame) {
            size = std::max<std::size_t>(1, h.answered);
            too_large(r, h.too_large != 0 ? std::min(h.too_large, m.count) : m.count);
            r.strike.reset();
        }
    }
    if (h.tried != 0 && !h.found)
        try_failed(r, h.tried, h.retest);
    r.batch = size;
    if (h.found && h.answered == 0 && size > 1) {
        r.batch = 1;
        r.regrow_to = size;
    }
}

ReadPart Client::read_part(std::span<const ReadValueId> nodes, ReadLoop loop)
{
    ReadPart part;
    if (nodes.empty())
        return part;
    const Held held(*this);
    if (!session_ || !channel_.is_open())
        throw not_connected();
    ReadState& r = loop_state(loop);
    // A search goes on while the caller reads on through its nodes; asked
    // for others, it is dropped and the size before it stays.
    if (r.hunt && !(r.hunt->read < r.hunt->nodes.size() && nodes.front() == r.hunt->nodes[r.hunt->read])) {
        r.batch = r.hunt->from;
        r.hunt.reset();
    }
    const auto fail = [&](StatusCode status, bool by_server) {
        DataValue failed;
        failed.status = status;
        part.values.push_back(std::move(failed));
        part.refused = by_server;
    };

    std::size_t most = r.batch;
    if (r.hunt) {
        // Within the innermost refused part not yet read through; a part's
        // size asked again, within the search's nodes.
        const ReadState::Hunt& h = *r.hunt;
        const ReadState::Part& inner = h.open.back();
        most = h.again ? std::min(h.again->count, h.nodes.size() - h.read)
                       : std::min(h.size, inner.at + inner.count - h.read);
    }
    const std::size_t n = read_count(r, nodes, most);
    const std::span<const ReadValueId> asked = nodes.first(n);
    QString first_key;
    bool alone = false;
    if (!r.apart.isEmpty()) {
        first_key = read_key(asked[0]);
        const auto it = r.apart.constFind(first_key);
        alone = it != r.apart.constEnd() && it->alone;
    }
    const bool trying = !r.hunt && r.try_from != 0 && n > r.try_from;

    std::optional<StatusCode> fault;
    bool by_server = true;
    bool smaller = false;  // timed out, and the Reads ask fewer nodes now
    const auto ask = [&] {
        fault.reset();
        try {
            part.values = read_request(asked);
        } catch (const AnswerTooLarge& e) {
            // The server took the request; a value is too large for this side.
            fault = e.status();
            by_server = false;
        } catch (const Error& e) {
            if (e.is_transport()) {
                // Rule 7: no answer in time may say the Read is too large.
                // The connection went with it; a new one takes the Reads
                // that ask fewer nodes.
                if (e.status().code != status::BadTimeout.code || n < 2 || !read_timed_out(r, n))
                    throw;
                reconnect_locked();
                smaller = true;
                return;
            }
            fault = e.status();
            by_server = true;
        }
    };
    ask();
    if (smaller)
        return part;
    // Rule 1: refused at a size answered before, asked again as it was; in
    // a search only a node alone and a part's size asked again, whose
    // refusals blame the node or the size.
    if (fault && by_server && (!r.hunt || n == 1 || r.hunt->again) && !trying && !alone && n <= r.proven) {
        ask();
        if (smaller)
            return part;
    }

    if (!r.apart.isEmpty()) {
        const auto it = r.apart.find(first_key);
        if (it != r.apart.end()) {
            if (!fault) {
                if (++it->answers >= it->after) {
                    // Rule 6: back among the others, and should it spoil
                    // them again, set apart twice as long.
                    r.returned.insert(it.key(), ReadState::Returned{it->after, r.answers});
                    r.apart.erase(it);
                }
            } else if (it->alone) {
                it->answers = 0;
            }
        }
    }

    if (!fault) {
        r.timed_out = false;
        ++r.answers;
        if (!r.hunt) {
            // A node read alone: its own Read, which says nothing of the size.
            if (!alone) {
                if (r.strike && n >= r.strike->count) {
                    if (n == r.strike->count && asked[0] == r.strike->first)
                        r.strike.reset();  // the same Read answered: its refusal was passing
                    else
                        r.strike->size_answered = true;
                }
                read_answered(r, n);
            }
            return part;
        }
        ReadState::Hunt& h = *r.hunt;
        h.read += n;
        h.answered = std::max(h.answered, n);
        r.proven = std::max(r.proven, n);
        if (h.again) {
            const ReadState::Part tested = *std::exchange(h.again, std::nullopt);
            if (n >= tested.count) {
                // Its size is answered on other nodes: the part's nodes
                // spoil a Read together (rule 2).
                h.closed.pop_back();
                set_apart(r, read_key(h.nodes[tested.at + (tested.count + 1) / 2]), false);
                h.found = true;
                end_hunt(r);
                return part;
            }
        }
        // The parts now read through, innermost first.
        bool judged = false;
        while (!h.open.empty() && h.read >= h.open.back().at + h.open.back().count) {
            const ReadState::Part p = h.open.back();
            h.open.pop_back();
            if (h.tried != 0 && h.open.empty())
                break;  // the size tried: judged as the search ends
            if (h.answered >= p.count) {
                // A Read as large is answered in the search: its nodes spoil
                // a Read together.
                set_apart(r, read_key(h.nodes[p.at + (p.count + 1) / 2]), false);
                h.found = true;
                end_hunt(r);
                return part;
            }
            h.closed.push_back(p);
            if (!judged && (h.too_large == 0 || p.count < h.too_large))
                h.again = p;  // its size again, on the nodes after it
            judged = true;
        }
        if (h.open.empty())
            end_hunt(r);
        return part;
    }

    if (n == 1) {
        // Refused alone: the node's own fault, and it is read alone from now.
        fail(*fault, by_server);
        if (!alone)
            set_apart(r, read_key(asked[0]), true);
        if (r.hunt) {
            ++r.hunt->read;
            r.hunt->found = true;
            end_hunt(r);
        }
        return part;
    }
    // A refused Read of several nodes: read again in halves, to find whether
    // a node or the size is at fault.
    if (!r.hunt) {
        ReadState::Hunt h;
        h.nodes.assign(asked.begin(), asked.end());
        h.from = r.batch;
        if (trying) {
            h.tried = n;
            h.from = std::exchange(r.try_from, 0);
            h.retest = std::exchange(r.retest, false);
        }
        r.streak = 0;
        r.hunt = std::move(h);
    } else if (r.hunt->again) {
        // Its size refused on other nodes as well: too large (rule 2).
        r.hunt->again.reset();
        r.hunt->too_large = r.hunt->too_large != 0 ? std::min(r.hunt->too_large, n) : n;
    }
    ReadState::Hunt& h = *r.hunt;
    h.open.push_back({h.read, n});
    h.size = h.tried != 0 && h.open.size() == 1 ? h.from : (n + 1) / 2;
    return part;
}

std::vector<DataValue> Client::read(std::span<const ReadValueId> nodes, ReadLoop loop)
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
        ReadPart part = read_part(nodes.subspan(out.size()), loop);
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

// The OPC UA server's limits against hostile clients on plain loopback
// sockets, spoken with our own codec: sessions and channels that would lock
// other clients out, clients that leave and come back at once, and clients
// that send requests but never read the answers.
#include "comms/opcua/opcua_messages.h"
#include "comms/opcua/opcua_server_stack.h"
#include "comms/opcua/opcua_transport.h"
#include "core/error_log.h"

#include "support/heap_peak.h"
#include "support/opcua_raw_client.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

using namespace hmi::comms::ua;
using hmi::comms::ua::testing::activated_sessions;
using hmi::comms::ua::testing::answered;
using hmi::comms::ua::testing::CROWD_ADDRESSES;
using hmi::comms::ua::testing::Hoarders;
using hmi::comms::ua::testing::hoarder_crowd;
using hmi::comms::ua::testing::Hold;
using hmi::comms::ua::testing::large_read;
using hmi::comms::ua::testing::RawClient;
using hmi::comms::ua::testing::split_chunks;
using hmi::comms::ua::testing::Squatters;
using hmi::comms::ua::testing::Unfinished;
using hmi::comms::ua::testing::write_answered;
using hmi::test::heap_in_use;
using hmi::test::wait_until;
using std::chrono::milliseconds;

namespace {

ServerSettings loopback()
{
    ServerSettings s;
    s.port = 0;
    s.bind_address = QStringLiteral("127.0.0.1");
    return s;
}

// A budget of `bytes` for all and for each address, that only the shares
// (and each message's pace) judge: messages count as stopped after
// `stopped_after`, and none is dropped for want of chunks.
ServerSettings shares_only(milliseconds stopped_after, std::size_t bytes = 8 * 1024 * 1024)
{
    ServerSettings settings = loopback();
    settings.max_unfinished_bytes = bytes;
    settings.max_unfinished_bytes_per_peer = bytes;
    settings.unfinished_stopped_after = stopped_after;
    settings.unfinished_timeout = std::chrono::seconds(120);
    return settings;
}

// The server's own deadlines far off: only the rule of who gives way lets
// a newcomer in.
ServerSettings far_deadlines()
{
    ServerSettings s = loopback();
    s.handshake_timeout = std::chrono::seconds(120);
    s.session_wait = std::chrono::seconds(120);
    s.activation_timeout = std::chrono::seconds(120);
    return s;
}

// Makes the server's loop run many passes: 300 small Reads from `from`,
// each answered (each is a pass at least).
void keep_the_loop_busy(const Server& server, const char* from)
{
    RawClient busy(server.port(), 0, from);
    busy.open_channel();
    const auto small = large_read(busy.new_session(), 100);
    std::string failure;
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(answered(busy, small, &failure)) << failure;
}

// Waits for the server's load to satisfy `pred`.
template <class Pred>
bool load_reaches(const Server& server, Pred pred)
{
    return wait_until([&] { return pred(server.load()); }, hmi::test::HANG_GUARD);
}

// A writable ByteString variable "W" under Objects, for the Writes of a test.
NodeId add_writable_node(Server& server)
{
    const std::uint16_t ns = server.add_namespace(QStringLiteral("urn:test"));
    const NodeId node = NodeId::make_string(QStringLiteral("W"), ns);
    server.add_variable(NodeId::make_numeric(85), node, QStringLiteral("W"), Variant::of(QByteArray()), true);
    return node;
}

// Sends what `client` has queued of a Write and waits for its answer: Good,
// and not a refusal or a closed connection.
void expect_write_answered_good(RawClient& client)
{
    QByteArray reply;
    std::optional<ErrorMessage> refusal;
    std::string failure;
    ASSERT_TRUE(wait_until([&] {
        try {
            client.push();
            if ((refusal = client.poll_error()))
                return true;
            reply = client.poll_body();
        } catch (const std::exception& e) {
            failure = e.what();
            return true;
        }
        return !reply.isEmpty();
    }));
    ASSERT_FALSE(refusal.has_value()) << refusal->reason.toStdString();
    ASSERT_FALSE(reply.isEmpty()) << failure;
    const auto results = decode_message<WriteResponse>(reply).results;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].is_good()) << results[0].name().toStdString();
}

}  // namespace

// --- sessions ----------------------------------------------------------------

TEST(OpcUaServerSessions, OneConnectionHoldsFewSessionsAndTheUnactivatedEndWithIt)
{
    QTemporaryDir logs;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    Server server(loopback());
    server.start();

    // A flood of session requests on one connection: only the first few are
    // given, and the refusal is logged once.
    auto hog = std::make_unique<RawClient>(server.port());
    hog->open_channel();
    std::vector<NodeId> given;
    int refused = 0;
    for (int i = 0; i < 32; ++i) {
        auto r = hog->create_session();
        if (auto* token = std::get_if<NodeId>(&r))
            given.push_back(*token);
        else if (std::get<StatusCode>(r) == status::BadTooManySessions)
            ++refused;
    }
    EXPECT_EQ(given.size(), ServerSettings{}.max_sessions_per_connection);
    EXPECT_EQ(refused, 32 - int(given.size()));
    ASSERT_FALSE(given.empty());
    EXPECT_TRUE(hog->activate(given.front()).is_good());

    // Its connection ends: the unactivated sessions go with it, the activated
    // one waits to be taken up on another channel.
    hog->close();
    EXPECT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.connections == 0 && l.sessions == 1; }));
    RawClient next(server.port());
    next.open_channel();
    EXPECT_NO_THROW(next.new_session());
    EXPECT_TRUE(next.activate(given.front()).is_good());
    EXPECT_EQ(next.activate(given.back()), status::BadSessionIdInvalid);

    server.stop();
    hmi::detail::reset_logging_for_tests();
    const QString log = QString::fromUtf8(hmi::test::read_file(logs.filePath(QStringLiteral("error.log"))));
    EXPECT_EQ(log.count(QStringLiteral("its connection holds as many as one may")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("at most 32 connections and 32 sessions (4 per connection)")), 1)
        << log.toStdString();
}

TEST(OpcUaServerSessions, OneClientAddressTakesAQuarterOfTheTableAndTheOthersStillGetIn)
{
    Server server(loopback());
    server.start();
    const ServerSettings limits;
    ASSERT_EQ(limits.max_sessions_per_peer, limits.max_sessions / 4);

    // One host, on as many connections as it likes, each filled with
    // activated sessions.
    std::vector<std::unique_ptr<RawClient>> hog;
    std::size_t given = 0;
    int refused = 0;
    for (std::size_t n = 0; n < limits.max_sessions / limits.max_sessions_per_connection; ++n) {
        hog.push_back(std::make_unique<RawClient>(server.port(), 0, "127.0.0.2"));
        hog.back()->open_channel();
        for (std::size_t i = 0; i < limits.max_sessions_per_connection; ++i) {
            const auto r = hog.back()->create_session();
            if (const auto* token = std::get_if<NodeId>(&r)) {
                ASSERT_TRUE(hog.back()->activate(*token).is_good());
                ++given;
            } else if (std::get<StatusCode>(r) == status::BadTooManySessions) {
                ++refused;
            }
        }
    }
    EXPECT_EQ(given, limits.max_sessions_per_peer);
    EXPECT_EQ(std::size_t(refused), limits.max_sessions - given);

    // Other hosts get theirs while the first keeps every connection open;
    // they leave them waiting to be taken up again.
    std::vector<NodeId> others;
    for (const char* other : {"127.0.0.3", "127.0.0.4"}) {
        RawClient c(server.port(), 0, other);
        c.open_channel();
        ASSERT_NO_THROW(others.push_back(c.new_session())) << other;
    }
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.connections == hog.size(); }));

    // The first host's own sessions left without a connection make room
    // for its next ones; the other hosts' are not touched for it.
    hog.front()->close();
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.connections == hog.size() - 1; }));
    RawClient again(server.port(), 0, "127.0.0.2");
    again.open_channel();
    EXPECT_NO_THROW(again.new_session());
    EXPECT_NO_THROW(again.new_session());
    EXPECT_TRUE(load_reaches(server, [&](const ServerLoad& l) {
        return l.sessions == limits.max_sessions_per_peer + others.size();
    }));
    RawClient back(server.port(), 0, "127.0.0.3");
    back.open_channel();
    EXPECT_TRUE(back.activate(others[0]).is_good());
    server.stop();
}

// --- connections -------------------------------------------------------------

// One host opens channel after channel with no session on any: each new one
// takes the place of its own oldest, so it never holds more than a quarter
// of the connection table, and other hosts still connect and get a session.
// Once its channels hold activated sessions, its next connection is refused.
TEST(OpcUaServerConnections, OneClientAddressTakesAQuarterOfTheConnectionsAndTheOthersStillGetIn)
{
    // The held channels must outlast the test on a loaded machine too.
    ServerSettings settings = loopback();
    settings.session_wait = std::chrono::seconds(120);
    Server server(settings);
    server.start();
    const ServerSettings limits;
    ASSERT_EQ(limits.max_connections_per_peer, limits.max_connections / 4);

    std::vector<std::unique_ptr<RawClient>> hog;
    for (std::size_t n = 0; n < limits.max_connections; ++n) {
        hog.push_back(std::make_unique<RawClient>(server.port(), 0, "127.0.0.2"));
        const auto refusal = hog.back()->try_open_channel();
        ASSERT_FALSE(refusal.has_value()) << n << ": " << refusal->reason.toStdString();
    }
    const std::size_t kept = limits.max_connections - limits.max_connections_per_peer;
    for (std::size_t n = 0; n < kept; ++n)
        EXPECT_TRUE(wait_until([&] { return hog[n].get()->closed_by_peer(); })) << n;
    hog.erase(hog.begin(), hog.begin() + std::ptrdiff_t(kept));

    for (const char* other : {"127.0.0.3", "127.0.0.4"}) {
        RawClient c(server.port(), 0, other);
        ASSERT_FALSE(c.try_open_channel().has_value()) << other;
        EXPECT_NO_THROW(c.new_session()) << other;
    }
    EXPECT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.connections == hog.size(); }));

    for (auto& c : hog)
        ASSERT_NO_THROW(c->new_session());
    RawClient more(server.port(), 0, "127.0.0.2");
    const auto refusal = more.try_open_channel();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->error, status::BadTcpNotEnoughResources);
    EXPECT_EQ(refusal->reason, u"too many connections from this address");
    server.stop();
}

// A channel must activate a session within a set time of its opening; a
// renewed token does not extend it. A channel that did is kept.
TEST(OpcUaServerConnections, AChannelThatActivatesNoSessionInTimeIsClosed)
{
    QTemporaryDir logs;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    ServerSettings settings = loopback();
    // Long enough that the working client opens and activates its session in
    // time on a loaded machine; the idle ones are closed a few seconds on.
    settings.session_wait = milliseconds(3000);
    Server server(settings);
    server.start();

    RawClient idle(server.port(), 0, "127.0.0.2");
    idle.open_channel();
    idle.renew_channel();
    RawClient unactivated(server.port(), 0, "127.0.0.2");
    unactivated.open_channel();
    ASSERT_TRUE(std::holds_alternative<NodeId>(unactivated.create_session()));
    RawClient working(server.port(), 0, "127.0.0.2");
    working.open_channel();
    const NodeId token = working.new_session();

    EXPECT_TRUE(wait_until([&] { return idle.closed_by_peer(); }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(wait_until([&] { return unactivated.closed_by_peer(); }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.connections == 1 && l.sessions == 1; }));
    // The one with a session is served as before.
    EXPECT_TRUE(working.activate(token).is_good());
    EXPECT_EQ(server.load().connections, 1u);

    server.stop();
    hmi::detail::reset_logging_for_tests();
    const QString log = QString::fromUtf8(hmi::test::read_file(logs.filePath(QStringLiteral("error.log"))));
    EXPECT_EQ(log.count(QStringLiteral("its channel activated no session in time")), 1) << log.toStdString();
}

// A channel whose sessions have ended (closed by its client here) gets the
// same short wait for a new one as a channel that never had one, renewals
// included: four addresses that fill the connection table that way do not
// keep a fifth out. A channel that takes a new session in time is kept.
TEST(OpcUaServerConnections, ChannelsWhoseSessionsWereClosedDoNotKeepOtherClientsOut)
{
    ServerSettings settings = loopback();
    // Long enough that every channel opens and activates its session in time
    // on a loaded machine.
    settings.session_wait = milliseconds(3000);
    Server server(settings);
    server.start();
    const ServerSettings limits;

    struct Held {
        std::unique_ptr<RawClient> client;
        NodeId session;
    };
    std::vector<Held> held;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        for (std::size_t i = 0; i < limits.max_connections_per_peer; ++i) {
            auto c = std::make_unique<RawClient>(server.port(), 0, from);
            c->open_channel();
            const NodeId session = c->new_session();
            held.push_back({std::move(c), session});
        }
    }
    ASSERT_EQ(held.size(), limits.max_connections);
    {
        RawClient fifth(server.port(), 0, "127.0.0.6");
        const auto refusal = fifth.try_open_channel();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->reason, u"too many connections");
    }

    // Every session is closed and the channels only renew their tokens; the
    // first one takes a new session at once.
    for (Held& h : held) {
        ASSERT_TRUE(h.client->close_session(h.session).is_good());
        h.client->renew_channel();
    }
    const NodeId kept = held.front().client->new_session();

    std::unique_ptr<RawClient> fifth;
    EXPECT_TRUE(wait_until(
        [&] {
            fifth = std::make_unique<RawClient>(server.port(), 0, "127.0.0.6");
            return !fifth->try_open_channel().has_value();
        },
        hmi::test::HANG_GUARD));
    ASSERT_NO_THROW(fifth->new_session());
    for (std::size_t i = 1; i < held.size(); ++i)
        EXPECT_TRUE(wait_until([&] { return held[i].client->closed_by_peer(); }, hmi::test::HANG_GUARD)) << i;
    EXPECT_TRUE(held.front().client->activate(kept).is_good());
    EXPECT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.connections == 2; }));
    server.stop();
}

// The other ways a channel loses its last session: the session lapses, or
// its client takes it up on another channel. The channel that holds it is
// kept.
TEST(OpcUaServerConnections, AChannelWhoseSessionLapsedOrMovedAwayIsClosed)
{
    ServerSettings settings = loopback();
    settings.session_wait = milliseconds(3000);
    settings.min_session_timeout_ms = 200;
    Server server(settings);
    server.start();

    RawClient lapsing(server.port());
    lapsing.open_channel();
    const auto brief = lapsing.create_session(200);
    ASSERT_TRUE(std::holds_alternative<NodeId>(brief));
    ASSERT_TRUE(lapsing.activate(std::get<NodeId>(brief)).is_good());

    RawClient left(server.port());
    left.open_channel();
    const NodeId moved = left.new_session();
    RawClient taker(server.port());
    taker.open_channel();
    ASSERT_TRUE(taker.activate(moved).is_good());
    lapsing.renew_channel();
    left.renew_channel();

    EXPECT_TRUE(wait_until([&] { return lapsing.closed_by_peer(); }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(wait_until([&] { return left.closed_by_peer(); }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(taker.activate(moved).is_good());
    EXPECT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.connections == 1 && l.sessions == 1; }));
    server.stop();
}

// A client that leaves and dials again at once while its address holds as
// many connections as it may gets its place back, whether it closed its
// channel first or only its socket: the connection it left stops counting
// as soon as it is closed, even when the server learns of the close and of
// the new connection in one pass (held busy here while the client does both).
TEST(OpcUaServerConnections, AClientThatReconnectsAtItsAddressLimitGetsItsPlace)
{
    Server server(loopback());
    server.start();
    const ServerSettings limits;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (std::size_t i = 0; i < limits.max_connections_per_peer; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port(), 0, "127.0.0.2"));
        clients.back()->open_channel();
        clients.back()->new_session();
    }
    for (int round = 0; round < 6; ++round) {
        auto& c = clients[std::size_t(round) % clients.size()];
        auto busy = std::make_shared<std::promise<void>>();
        std::future<void> started = busy->get_future();
        server.post([busy] {
            busy->set_value();
            std::this_thread::sleep_for(milliseconds(200));
        });
        started.wait();
        if (round % 2 == 0)
            c->close_channel();
        else
            c->close();
        c = std::make_unique<RawClient>(server.port(), 0, "127.0.0.2");
        const auto refusal = c->try_open_channel();
        ASSERT_FALSE(refusal.has_value()) << "round " << round << ": " << refusal->reason.toStdString();
        EXPECT_NO_THROW(c->new_session()) << "round " << round;
    }
    EXPECT_TRUE(load_reaches(server, [&](const ServerLoad& l) {
        return l.connections == clients.size() && l.sessions == clients.size();
    }));
    server.stop();
}

namespace {

// While four addresses hold every place `how`, a client from a fifth gets a
// channel, keeps it while they go on dialling, and gets a session on it.
void a_fifth_address_gets_in(Hold how)
{
    SCOPED_TRACE(name_of(how));
    Server server(far_deadlines());
    server.start();
    const ServerSettings limits;
    Squatters squatters(server.port(), how, limits.max_connections_per_peer);
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.connections == limits.max_connections; }));

    std::unique_ptr<RawClient> fifth;
    QString refusal;
    const bool in = wait_until(
        [&] {
            try {
                fifth = std::make_unique<RawClient>(server.port(), 0, "127.0.0.6");
                if (const auto refused = fifth->try_open_channel()) {
                    refusal = refused->reason;
                    return false;
                }
                return true;
            } catch (const std::exception& e) {
                refusal = QString::fromUtf8(e.what());
                return false;
            }
        },
        hmi::test::HANG_GUARD);
    ASSERT_TRUE(in) << "the last refusal: " << refusal.toStdString();

    // The squatters go on dialling, each new one of theirs in the place of
    // one of their own: the fifth's channel, which holds no session either,
    // outlasts a round of them for every place and then takes its session.
    const long before = squatters.redials();
    EXPECT_TRUE(wait_until([&] { return squatters.redials() >= before + long(2 * limits.max_connections); },
                           hmi::test::HANG_GUARD));
    NodeId session;
    ASSERT_NO_THROW(session = fifth->new_session());
    EXPECT_TRUE(fifth->activate(session).is_good());
    server.stop();
}

}  // namespace

// Four addresses fill the connection table with places that hold no
// activated session, and dial again whenever one is closed: a client from a
// fifth address still gets a session. The server's own deadlines are far
// off here; only the rule that a place without an activated session gives
// way lets the fifth in.
TEST(OpcUaServerConnections, PlacesWithoutASessionGiveWayToAClientFromAnotherAddress)
{
    for (const Hold how : {Hold::Nothing, Hold::HelloOnly, Hold::ChannelOnly})
        a_fifth_address_gets_in(how);
}

TEST(OpcUaServerSessions, ASessionNotActivatedInTimeIsClosed)
{
    ServerSettings settings = loopback();
    settings.activation_timeout = milliseconds(100);
    Server server(settings);
    server.start();
    RawClient c(server.port());
    c.open_channel();
    const auto created = c.create_session();
    ASSERT_TRUE(std::holds_alternative<NodeId>(created));
    // The connection stays open; the session's own time-out is ten minutes.
    EXPECT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.sessions == 0; }));
    EXPECT_EQ(c.activate(std::get<NodeId>(created)), status::BadSessionIdInvalid);
    EXPECT_EQ(server.load().connections, 1u);
}

TEST(OpcUaServerSessions, WhenFullTheSessionLongestWithoutAConnectionMakesRoom)
{
    ServerSettings settings = loopback();
    settings.max_sessions = 2;
    Server server(settings);
    server.start();
    std::vector<NodeId> left;
    for (int i = 0; i < 2; ++i) {
        RawClient gone(server.port());
        gone.open_channel();
        left.push_back(gone.new_session());
        gone.close();
        ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.connections == 0; }));
    }
    ASSERT_EQ(server.load().sessions, 2u);

    RawClient a(server.port());
    a.open_channel();
    EXPECT_NO_THROW(a.new_session());
    EXPECT_EQ(a.activate(left[0]), status::BadSessionIdInvalid);  // the first to leave made room
    EXPECT_TRUE(a.activate(left[1]).is_good());                    // taken up on this channel
    // Every session has its connection now: the next client is refused.
    RawClient b(server.port());
    b.open_channel();
    const auto refused = b.create_session();
    ASSERT_TRUE(std::holds_alternative<StatusCode>(refused));
    EXPECT_EQ(std::get<StatusCode>(refused), status::BadTooManySessions);
}

namespace {

// Keeps the server's thread busy until release(): what clients send
// meanwhile is all read in its next pass.
class HeldServer {
public:
    explicit HeldServer(Server& server)
    {
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> running = started->get_future();
        std::shared_future<void> go = release_.get_future().share();
        server.post([started, go] {
            started->set_value();
            go.wait_for(std::chrono::seconds(20));
        });
        running.wait();
    }
    ~HeldServer() { release(); }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;

    void release()
    {
        if (!released_)
            release_.set_value();
        released_ = true;
    }

private:
    std::promise<void> release_;
    bool released_ = false;
};

// `gone` holds two of its address's sessions and leaves without closing
// them; `next`, of the same address, asks for a session in the server's
// same pass. `gone_first`: the gone connection was accepted before next's
// (connections are read in that order). `honest`: besides, a client of
// that address has just created its session and not yet activated it; it
// keeps it.
void the_new_session_takes_the_gone_ones_place(bool gone_first, bool honest)
{
    SCOPED_TRACE(gone_first ? "the gone connection is the older" : "the gone connection is the newer");
    SCOPED_TRACE(honest ? "beside a session not yet activated" : "beside activated sessions only");
    const ServerSettings limits;
    Server server(loopback());
    server.start();
    std::vector<std::unique_ptr<RawClient>> others;
    for (std::size_t i = 0; i + 2 + (honest ? 1 : 0) < limits.max_sessions_per_peer; ++i) {
        others.push_back(std::make_unique<RawClient>(server.port(), 0, "127.0.0.2"));
        others.back()->open_channel();
        others.back()->new_session();
    }
    std::optional<RawClient> waiting;
    std::optional<NodeId> waiting_session;
    if (honest) {
        waiting.emplace(server.port(), 0, "127.0.0.2");
        waiting->open_channel();
        const auto created = waiting->create_session();
        ASSERT_TRUE(std::holds_alternative<NodeId>(created));
        waiting_session = std::get<NodeId>(created);
    }
    std::unique_ptr<RawClient> gone, next;
    const auto open_gone = [&] {
        gone = std::make_unique<RawClient>(server.port(), 0, "127.0.0.2");
        gone->open_channel();
        gone->new_session();
        gone->new_session();
    };
    const auto open_next = [&] {
        next = std::make_unique<RawClient>(server.port(), 0, "127.0.0.2");
        next->open_channel();
    };
    if (gone_first) {
        open_gone();
        open_next();
    } else {
        open_next();
        open_gone();
    }
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.sessions == limits.max_sessions_per_peer; }));

    HeldServer held(server);
    gone->close();
    CreateSessionRequest create;
    create.requested_session_timeout = 600'000;
    next->queue(next->frame(encode_message(create)));
    ASSERT_TRUE(next->push());
    held.release();
    QByteArray reply;
    ASSERT_TRUE(wait_until([&] { return !(reply = next->poll_body()).isEmpty(); }));
    ASSERT_TRUE(RawClient::result_of(reply).is_good()) << std::hex << RawClient::result_of(reply).code;
    if (waiting) {
        EXPECT_TRUE(waiting->activate(*waiting_session).is_good());
    }
    EXPECT_TRUE(next->activate(decode_message<CreateSessionResponse>(reply).authentication_token).is_good());
    // One of the gone client's sessions made room; the other waits for it.
    EXPECT_TRUE(load_reaches(server, [&](const ServerLoad& l) {
        return l.sessions == limits.max_sessions_per_peer &&
               l.connections == others.size() + 1 + (waiting ? 1 : 0);
    }));
    server.stop();
}

}  // namespace

// A client that leaves without closing its sessions while its address holds
// as many as one may, and whose next connection asks for a session at once:
// the new session takes the place of one whose connection has gone, whether
// the server reads the old connection's end before the request or after it
// in the same pass.
TEST(OpcUaServerSessions, ASessionWhoseConnectionHasGoneGivesWayToItsAddress)
{
    for (const bool gone_first : {true, false})
        the_new_session_takes_the_gone_ones_place(gone_first, false);
}

// Under reconnect churn at an address's limit: a client that has just
// created its session and not yet activated it keeps it when another
// client's new one comes in the same pass as the end of a third client's
// connection, whose sessions give way instead; whichever of the two the
// server reads first.
TEST(OpcUaServerSessions, AGoneSessionGivesWayBeforeAConnectedClientsNewOne)
{
    for (const bool gone_first : {true, false})
        the_new_session_takes_the_gone_ones_place(gone_first, true);
}

// Sessions created and never activated give way to a new session at a cap,
// of one address and of the table: the one longest waiting first, of the
// address that holds the most of them.
TEST(OpcUaServerSessions, SessionsNotActivatedGiveWayToANewOne)
{
    ServerSettings settings = loopback();
    settings.activation_timeout = std::chrono::seconds(120);
    settings.max_sessions = 4;
    settings.max_sessions_per_peer = 2;
    Server server(settings);
    server.start();
    const auto created = [](RawClient& c) {
        const auto r = c.create_session();
        if (!std::holds_alternative<NodeId>(r))
            throw std::runtime_error("session refused: " + std::get<StatusCode>(r).name().toStdString());
        return std::get<NodeId>(r);
    };
    RawClient two(server.port(), 0, "127.0.0.2"), three(server.port(), 0, "127.0.0.3"),
        four(server.port(), 0, "127.0.0.4");
    for (RawClient* c : {&two, &three, &four})
        c->open_channel();

    // At its address's cap of two, its first gives way.
    const NodeId first = created(two);
    const NodeId second = created(two);
    NodeId third;
    ASSERT_NO_THROW(third = created(two));
    EXPECT_EQ(two.activate(first), status::BadSessionIdInvalid);

    // At the table's cap of four, the oldest of the two addresses that hold
    // two each gives way to a third address.
    const NodeId fourth = created(three);
    const NodeId fifth = created(three);
    NodeId sixth;
    ASSERT_NO_THROW(sixth = created(four));
    EXPECT_EQ(two.activate(second), status::BadSessionIdInvalid);
    EXPECT_TRUE(two.activate(third).is_good());
    EXPECT_TRUE(three.activate(fourth).is_good());
    EXPECT_TRUE(three.activate(fifth).is_good());
    EXPECT_TRUE(four.activate(sixth).is_good());

    // Every session is activated now: the next is refused.
    const auto refused = four.create_session();
    ASSERT_TRUE(std::holds_alternative<StatusCode>(refused));
    EXPECT_EQ(std::get<StatusCode>(refused), status::BadTooManySessions);
    server.stop();
}

// A session taken up on another channel arrives there as a new one would:
// past the cap of that connection it is refused, and at the cap of the new
// channel's address a session not activated gives way to it or it is
// refused. Refused, it stays on its own channel.
TEST(OpcUaServerSessions, ASessionTakenUpOnAnotherChannelCountsThereAsANewOne)
{
    ServerSettings settings = loopback();
    settings.activation_timeout = std::chrono::seconds(120);
    settings.session_wait = std::chrono::seconds(120);
    settings.max_sessions_per_connection = 2;
    settings.max_sessions_per_peer = 3;
    Server server(settings);
    server.start();
    RawClient two_a(server.port(), 0, "127.0.0.2"), two_b(server.port(), 0, "127.0.0.2"),
        three_a(server.port(), 0, "127.0.0.3"), three_b(server.port(), 0, "127.0.0.3");
    for (RawClient* c : {&two_a, &two_b, &three_a, &three_b})
        c->open_channel();

    // A connection that holds its two takes no third from elsewhere.
    two_a.new_session();
    two_a.new_session();
    const NodeId b1 = two_b.new_session();
    EXPECT_EQ(two_a.activate(b1), status::BadTooManySessions);
    EXPECT_TRUE(two_b.activate(b1).is_good());

    // 127.0.0.3 holds its three, one of them not activated: that one gives
    // way to a session that comes from 127.0.0.2.
    three_a.new_session();
    const auto created = three_a.create_session();
    ASSERT_TRUE(std::holds_alternative<NodeId>(created));
    const NodeId unactivated = std::get<NodeId>(created);
    three_b.new_session();
    EXPECT_TRUE(three_b.activate(b1).is_good());
    EXPECT_EQ(three_a.activate(unactivated), status::BadSessionIdInvalid);

    // Its three are activated now: the next from 127.0.0.2 is refused.
    const NodeId b2 = two_b.new_session();
    EXPECT_EQ(three_a.activate(b2), status::BadTooManySessions);
    EXPECT_TRUE(two_b.activate(b2).is_good());
    EXPECT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.sessions == 6; }));
    server.stop();
}

TEST(OpcUaServerSessions, TheRequestedTimeOutIsRevisedIntoTheServersRange)
{
    Server server(loopback());
    server.start();
    RawClient c(server.port());
    c.open_channel();
    const ServerSettings limits;
    const struct {
        double requested;
        double revised;
    } cases[] = {
        {std::nan(""), limits.min_session_timeout_ms},
        {0, limits.min_session_timeout_ms},
        {-5, limits.min_session_timeout_ms},
        {30'000, 30'000},
        {1e300, limits.max_session_timeout_ms},
        {std::numeric_limits<double>::infinity(), limits.max_session_timeout_ms},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.requested);
        CreateSessionRequest r;
        r.requested_session_timeout = k.requested;
        const QByteArray reply = c.call(encode_message(r));
        ASSERT_TRUE(RawClient::result_of(reply).is_good());
        EXPECT_EQ(decode_message<CreateSessionResponse>(reply).revised_session_timeout, k.revised);
        // Room for the next one on this connection.
        CloseSessionRequest close;
        close.request_header.authentication_token = decode_message<CreateSessionResponse>(reply).authentication_token;
        EXPECT_TRUE(RawClient::result_of(c.call(encode_message(close))).is_good());
    }
}

// --- clients that do not read ----------------------------------------------------

namespace {

// A server with one variable whose reads make large answers.
struct ReadFlood {
    explicit ReadFlood(ServerSettings settings) : server(std::move(settings))
    {
        const std::uint16_t ns = server.add_namespace(QStringLiteral("urn:test"));
        const NodeId folder = server.add_folder(NodeId::make_numeric(85), ns, QStringLiteral("Tags"));
        big = NodeId::make_string(QStringLiteral("Big"), ns);
        server.add_variable(folder, big, QStringLiteral("Big"), Variant::of(QString(1000, QLatin1Char('x'))), false);
        server.start();
    }

    // A Read of 250 copies of the big value: an answer of about 256 KiB.
    QByteArray request() const
    {
        ReadRequest r;
        r.request_header.authentication_token = token;
        for (int i = 0; i < 250; ++i)
            r.nodes_to_read.push_back(ReadValueId{big, ATTRIBUTE_VALUE, {}, {}});
        return encode_message(r);
    }

    Server server;
    NodeId big;
    NodeId token;
};

constexpr int ANSWER_BYTES = 256 * 1024 + 16 * 1024;  // a little over each answer

}  // namespace

TEST(OpcUaServerFlowControl, AClientThatDoesNotReadIsNotReadEitherAndGetsEveryAnswerLater)
{
    ReadFlood flood(loopback());
    constexpr int CLIENTS = 4;
    constexpr int REQUESTS = 120;  // 30 MB of answers per client
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        clients.push_back(std::make_unique<RawClient>(flood.server.port(), 4096));
        clients.back()->open_channel();
        flood.token = clients.back()->new_session();
        for (int r = 0; r < REQUESTS; ++r)
            clients.back()->queue(clients.back()->frame(flood.request()));
    }
    const std::size_t heap_before = heap_in_use();

    // Nobody reads: the server stops reading each of them once its answers
    // pile up, holding a bounded amount.
    const bool all_paused = load_reaches(flood.server, [&](const ServerLoad& l) {
        for (auto& c : clients)
            c->push();
        return l.paused_connections == CLIENTS;
    });
    const ServerLoad held = flood.server.load();
    const std::size_t heap_held = heap_in_use();
    ASSERT_TRUE(all_paused) << held.paused_connections << " paused, " << held.unsent_bytes << " bytes unsent";
    const std::size_t bound = ServerSettings{}.max_unsent_output + ANSWER_BYTES;
    EXPECT_LE(held.unsent_bytes, CLIENTS * bound);
    // Generous: a fraction of the 120 MB the answers would take.
    EXPECT_LT(heap_held, heap_before + 32 * 1024 * 1024)
        << "heap grew by " << (heap_held - heap_before) / 1024 << " KiB";

    // Once they read, every request is answered in full.
    std::vector<int> answered(CLIENTS, 0);
    const bool all_answered = wait_until(
        [&] {
            for (int i = 0; i < CLIENTS; ++i) {
                clients[i]->push();
                for (QByteArray body; !(body = clients[i]->poll_body()).isEmpty();) {
                    const auto resp = decode_message<ReadResponse>(body);
                    EXPECT_EQ(resp.results.size(), 250u);
                    ++answered[i];
                }
            }
            return std::all_of(answered.begin(), answered.end(), [](int n) { return n == REQUESTS; });
        },
        hmi::test::HANG_GUARD);
    EXPECT_TRUE(all_answered) << answered[0] << " " << answered[1] << " " << answered[2] << " " << answered[3];
    EXPECT_TRUE(load_reaches(flood.server, [](const ServerLoad& l) { return l.unsent_bytes == 0; }));
}

TEST(OpcUaServerFlowControl, AConnectionWhoseAnswersMakeNoProgressIsClosed)
{
    ServerSettings settings = loopback();
    settings.send_timeout = milliseconds(200);
    ReadFlood flood(settings);
    RawClient c(flood.server.port(), 4096);
    c.open_channel();
    flood.token = c.new_session();
    for (int r = 0; r < 120; ++r)
        c.queue(c.frame(flood.request()));
    EXPECT_TRUE(load_reaches(flood.server, [&](const ServerLoad& l) {
        c.push();
        return l.connections == 0;
    }));
    EXPECT_EQ(flood.server.load().unsent_bytes, 0u);
    EXPECT_TRUE(wait_until([&] { return c.closed_by_peer(); }));
    // Its activated session stays for another channel to take up.
    EXPECT_EQ(flood.server.load().sessions, 1u);
}

// --- unfinished messages ------------------------------------------------------

namespace {

// Steps every sender until each has sent all it is to send or was closed,
// and the server holds just what the open ones sent.
bool settle(const Server& server, std::vector<Unfinished*> senders)
{
    return wait_until(
        [&] {
            bool done = true;
            std::size_t held = 0;
            for (Unfinished* u : senders) {
                done = u->step() && done;
                held += u->gone ? 0 : std::size_t(u->sent);
            }
            return done && server.load().unfinished_bytes == held;
        },
        std::chrono::seconds(120));
}

}  // namespace

// 32 connections from four addresses each send a message in chunks and
// never its final one. Without an activated session a connection's message
// may grow only a little; with one, as far as the agreed size, but all of
// them together stay within one bound: the connection whose chunk would
// pass it is closed, and so is one that goes past its own. The server holds
// no more than the bound, and a client from a fifth address still gets a
// session.
TEST(OpcUaServerMemory, UnfinishedMessagesStayWithinTheirBoundsInAll)
{
    constexpr qsizetype PIECE = 60'000;
    Server server(loopback());
    server.start();
    const ServerSettings limits;
    const qsizetype small = qsizetype(limits.max_message_without_session) / PIECE * PIECE;
    constexpr qsizetype LARGE = 8 * 1024 * 1024;
    ASSERT_GT(8 * LARGE, qsizetype(limits.max_unfinished_bytes));
    ASSERT_LE(LARGE, qsizetype(limits.transport.max_message_size));

    std::vector<Unfinished> without, with;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        for (int i = 0; i < 6; ++i) {
            without.emplace_back(std::make_unique<RawClient>(server.port(), 0, from), small, PIECE);
            without.back().client->open_channel();
        }
        for (int i = 0; i < 2; ++i) {
            with.emplace_back(std::make_unique<RawClient>(server.port(), 0, from), 0, PIECE);
            with.back().client->open_channel();
            with.back().client->new_session();
        }
    }
    ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.connections == 32; }));
    std::vector<Unfinished*> everyone;
    for (std::vector<Unfinished>* v : {&without, &with})
        for (Unfinished& u : *v)
            everyone.push_back(&u);

    hmi::test::HeapPeak peak;
    // Within their own bound, the channels without a session are all held.
    ASSERT_TRUE(settle(server, everyone));
    for (const Unfinished& u : without)
        EXPECT_FALSE(u.gone);
    // Those with a session would hold twice the bound in all.
    for (Unfinished& u : with)
        u.to_send = LARGE;
    ASSERT_TRUE(settle(server, everyone));
    std::size_t refused = 0;
    for (const Unfinished& u : with) {
        if (!u.gone)
            continue;
        ++refused;
        ASSERT_TRUE(u.refusal.has_value());
        EXPECT_EQ(u.refusal->error, status::BadTcpNotEnoughResources);
        // Refused, or the largest gave way to a smaller one, in all or at
        // its address's share.
        EXPECT_TRUE(u.refusal->reason == u"the server holds as many unfinished messages as it takes" ||
                    u.refusal->reason == u"this address holds as many unfinished messages as one may" ||
                    u.refusal->reason == u"closed to make room for a message that grows")
            << u.refusal->reason.toStdString();
    }
    EXPECT_GE(refused, 4u);
    EXPECT_LE(server.load().unfinished_bytes, limits.max_unfinished_bytes);
    // Besides: what the server has read and not yet taken apart, and a
    // buffer's old copy while it grows; a generous 32 MB.
    EXPECT_LT(peak.above_start(), 2 * limits.max_unfinished_bytes)
        << "heap grew by " << peak.above_start() / 1024 << " KiB";

    // One more chunk takes a message without a session past its bound.
    // (Those held before have stopped growing, and may have given way to
    // the messages that grew: a new one is sent.)
    Unfinished over(std::make_unique<RawClient>(server.port(), 0, "127.0.0.7"), small + PIECE, PIECE);
    over.client->open_channel();
    ASSERT_TRUE(wait_until([&] { return over.step() && over.gone; }));
    ASSERT_TRUE(over.refusal.has_value());
    EXPECT_EQ(over.refusal->error, status::BadTcpMessageTooLarge);
    over.client->close();

    RawClient fifth(server.port(), 0, "127.0.0.6");
    ASSERT_FALSE(fifth.try_open_channel().has_value());
    EXPECT_NO_THROW(fifth.new_session());
    server.stop();
}


// Hostile clients with activated sessions each send most of a large
// message and never its final chunk, until the server holds as much of
// them as it takes. A client from another address with a session of its
// own still has its request of several chunks answered: the largest
// unfinished messages give way to it, and no address holds more than its
// share.
TEST(OpcUaServerMemory, HeldUnfinishedMessagesGiveWayToAnotherClientsRequest)
{
    struct Case {
        const char* name;
        std::vector<const char*> addresses;
        int per_address;
        qsizetype each;           // what each hostile client sends of its message
        qsizetype piece;          // ... in chunks of this many bytes
        qsizetype request_bytes;  // the honest request
        int chunks;               // ... in this many chunks
    };
    const std::vector<Case> cases{
        {"two sessions of one address, 16 MB each", {"127.0.0.2"}, 2, 279 * 60'000, 60'000, 200'000, 4},
        // Together just the server's bound, so that first come, first
        // served would leave no room at all.
        {"sixteen sessions of four addresses, 2 MiB each", {CROWD_ADDRESSES, CROWD_ADDRESSES + 4}, 4,
         2 * 1024 * 1024, 32 * 1024, 100'000, 2},
    };
    const ServerSettings limits;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Server server(loopback());
        server.start();
        std::vector<Unfinished> hostile;
        std::vector<const char*> origin;
        hostile.reserve(k.addresses.size() * k.per_address);
        for (const char* from : k.addresses)
            for (int i = 0; i < k.per_address; ++i) {
                hostile.emplace_back(std::make_unique<RawClient>(server.port(), 0, from), k.each, k.piece);
                hostile.back().client->open_channel();
                hostile.back().client->new_session();
                origin.push_back(from);
            }
        // With them, the honest request would not fit in the server's bound.
        ASSERT_GT(k.each * qsizetype(hostile.size()) + k.request_bytes, qsizetype(limits.max_unfinished_bytes));
        // Until each has sent all or was closed, the server holds what the
        // open ones sent, and none of their addresses more than its share.
        std::map<const char*, qsizetype> of_address;
        const bool settled = wait_until(
            [&] {
                bool done = true;
                qsizetype held = 0;
                of_address.clear();
                for (std::size_t i = 0; i < hostile.size(); ++i) {
                    done = hostile[i].step() && done;
                    const qsizetype h = hostile[i].gone ? 0 : hostile[i].sent;
                    held += h;
                    of_address[origin[i]] += h;
                }
                return done && qsizetype(server.load().unfinished_bytes) == held &&
                       std::all_of(of_address.begin(), of_address.end(), [&](const auto& e) {
                           return e.second <= qsizetype(limits.max_unfinished_bytes_per_peer);
                       });
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(settled) << [&] {
            std::string held;
            for (const auto& [from, h] : of_address)
                held += std::string(from) + " holds " + std::to_string(h) + "; ";
            return held;
        }();
        for (const Unfinished& u : hostile)
            if (u.gone) {
                ASSERT_TRUE(u.refusal.has_value());
                EXPECT_EQ(u.refusal->error, status::BadTcpNotEnoughResources);
            }

        RawClient honest(server.port(), 0, "127.0.0.9");
        honest.open_channel();
        const NodeId token = honest.new_session();
        const auto request = large_read(token, k.request_bytes);
        std::uint32_t sequence = 1;
        ASSERT_EQ(int(encode_secure_chunks(SecureChunk{}, request.first, &sequence, 65536, 0, 0).size()), k.chunks);
        std::string failure;
        EXPECT_TRUE(answered(honest, request, &failure)) << failure;
        EXPECT_LE(server.load().unfinished_bytes, limits.max_unfinished_bytes);
        server.stop();
    }
}

// Hostile clients with activated sessions, from a few addresses or from
// many, each hold a message they never finish and dial again whenever the
// server closes them: together they hold the whole budget, in messages
// smaller than an honest client's. An honest Write in many chunks, from an
// address of its own, is answered at nearly every try, and so is a small
// one: messages that wait beyond their address's share give way to one
// that grows, a client that dials again at once gets only free room, and
// who gives way among those that grow is judged by what each address holds
// against its share, not by the size of one message. The budget is a
// quarter of the server's own, and so is every size here.
TEST(OpcUaServerMemory, AGrowingWriteIsAnsweredBesideSmallerHeldMessages)
{
    constexpr qsizetype SCALE = 4;
    constexpr int TRIES = 20;
    struct Case {
        const char* name;
        int addresses;
        int per_address;
        qsizetype each;   // what each hostile client sends of its message
        qsizetype write;  // the honest Write
    };
    const std::vector<Case> cases{
        {"24 sessions of 1.39 MB from 3 addresses, a 2 MB Write", 3, 8, 1'390'000, 2'000'000},
        {"16 sessions of 2.1 MB from 2 addresses, a 3 MB Write", 2, 8, 2'100'000, 3'000'000},
        {"4 messages of 4 MiB from each of 2 addresses, an 8 MB Write", 2, 4, 4 << 20, 8'000'000},
        {"4 messages of 4 MiB from each of 4 addresses, an 8 MB Write", 4, 4, 4 << 20, 8'000'000},
        {"a 2 MiB message from each of 16 addresses, an 8 MB Write", 16, 1, 2 << 20, 8'000'000},
        {"a 2 MiB message from each of 16 addresses, a 15 MB Write", 16, 1, 2 << 20, 15'000'000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ServerSettings settings = loopback();
        settings.max_unfinished_bytes /= SCALE;
        settings.max_unfinished_bytes_per_peer /= SCALE;
        Server server(settings);
        const NodeId node = add_writable_node(server);
        server.start();
        const std::vector<Hoarders::Slot> crowd = hoarder_crowd(k.addresses, k.per_address, k.each / SCALE);
        const qsizetype wanted = qsizetype(crowd.size()) * (k.each / SCALE);
        // They would hold the whole budget, the honest Write aside.
        ASSERT_GE(wanted, qsizetype(settings.max_unfinished_bytes) * 99 / 100);
        // Half the budget held counts as full: those of one address churn
        // at its bound.
        const std::size_t full = std::min(std::size_t(wanted), settings.max_unfinished_bytes) / 2;
        Hoarders hostile(server.port(), crowd);
        ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes >= full; }));
        int large = 0, small = 0;
        std::string large_failure, small_failure;
        for (int t = 0; t < TRIES; ++t) {
            // Each try begins with the budget held again, as far as they
            // refill it in a while.
            wait_until([&] { return server.load().unfinished_bytes >= full; }, std::chrono::seconds(2));
            large += write_answered(server.port(), "127.0.0.100", node, k.write / SCALE, &large_failure) ? 1 : 0;
            wait_until([&] { return server.load().unfinished_bytes >= full; }, std::chrono::seconds(2));
            small += write_answered(server.port(), "127.0.0.101", node, 1'000'000 / SCALE, &small_failure) ? 1 : 0;
        }
        EXPECT_GE(large, TRIES * 9 / 10) << large << " of " << TRIES << "; last failure: " << large_failure;
        EXPECT_GE(small, TRIES * 9 / 10) << small << " of " << TRIES << "; last failure: " << small_failure;
        EXPECT_GT(hostile.closed(), 0);
        EXPECT_LE(server.load().unfinished_bytes, settings.max_unfinished_bytes);
        server.stop();
    }
}

// Sixteen hostile clients from four addresses (or one from each of
// sixteen) hold messages they never finish and dial again whenever the
// server closes them, as in the test above. An honest client from another
// address sends its requests over a link that pauses between chunks, a few
// milliseconds or 20 ms: its Reads, well within its address's share, and its
// Writes, beyond it, are answered at nearly every try. A pause between
// chunks is not a stop, and a client that dials again at once cannot take
// back the room a request under way took from it. The budget is a quarter
// of the server's own, and so are the hostile messages and the Writes.
TEST(OpcUaServerMemory, AnHonestRequestWhoseChunksPauseIsAnsweredBesideHoldersThatRedial)
{
    constexpr qsizetype SCALE = 4;
    constexpr int TRIES = 20;
    struct Crowd {
        const char* name;
        int addresses;
        int per_address;
        qsizetype each;   // what each hostile client sends of its message
        qsizetype write;  // the honest Write
    };
    const std::vector<Crowd> crowds{
        {"4 messages of 4 MiB from each of 4 addresses", 4, 4, 4 << 20, 8'000'000},
        {"4 messages of 16.77 MB from each of 4 addresses, each address past its bound", 4, 4, 16'770'000,
         8'000'000},
        // A Write that takes seconds at 20 ms a chunk, far beyond its share.
        {"a 2 MiB message from each of 16 addresses, a 15 MB Write", 16, 1, 2 << 20, 15'000'000},
    };
    for (const Crowd& k : crowds) {
        SCOPED_TRACE(k.name);
        ServerSettings settings = loopback();
        settings.max_unfinished_bytes /= SCALE;
        settings.max_unfinished_bytes_per_peer /= SCALE;
        Server server(settings);
        const NodeId node = add_writable_node(server);
        server.start();
        Hoarders hostile(server.port(), hoarder_crowd(k.addresses, k.per_address, k.each / SCALE));
        const std::size_t full = settings.max_unfinished_bytes / 2;
        ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes >= full; }));
        int reads = 0, writes = 0;
        std::string read_failure, write_failure;
        for (int t = 0; t < TRIES; ++t) {
            const auto pause = t % 2 == 0 ? milliseconds(3) : milliseconds(20);
            wait_until([&] { return server.load().unfinished_bytes >= full; }, std::chrono::seconds(2));
            try {
                RawClient honest(server.port(), 0, "127.0.0.100");
                honest.open_channel();
                const NodeId token = honest.new_session();
                const auto request = large_read(token, 200'000);
                if (answered(honest, request, &read_failure, pause))
                    ++reads;
            } catch (const std::exception& e) {
                read_failure = e.what();
            }
            wait_until([&] { return server.load().unfinished_bytes >= full; }, std::chrono::seconds(2));
            if (write_answered(server.port(), "127.0.0.100", node, k.write / SCALE, &write_failure, pause))
                ++writes;
        }
        EXPECT_GE(reads, TRIES - 1) << reads << " of " << TRIES << "; last failure: " << read_failure;
        EXPECT_GE(writes, TRIES - 1) << writes << " of " << TRIES << "; last failure: " << write_failure;
        EXPECT_GT(hostile.closed(), 0);
        EXPECT_LE(server.load().unfinished_bytes, settings.max_unfinished_bytes);
        server.stop();
    }
}

// Holders of sixteen addresses fill most of the budget, each within its
// share, and an honest Write that needs more than is free comes in right
// behind their last bytes, before any of them could be seen to wait. It is
// answered, as it is when it comes half a second later: a message that has
// just had its last bytes cannot be told from one that grows for a while,
// so a chunk that does not fit meanwhile waits for that, rather than being
// refused.
TEST(OpcUaServerMemory, AWriteRightBehindHoldersThatFillTheBudgetIsAnsweredAsOneThatComesLater)
{
    constexpr int HOLDERS = 16;
    constexpr qsizetype EACH = 8 * 60'000;
    for (const milliseconds after : {milliseconds(0), milliseconds(500)}) {
        SCOPED_TRACE("the Write " + std::to_string(after.count()) + " ms after the holders");
        ServerSettings settings = loopback();
        settings.max_unfinished_bytes = 8 * 1024 * 1024;
        settings.max_unfinished_bytes_per_peer = settings.max_unfinished_bytes;
        Server server(settings);
        const NodeId node = add_writable_node(server);
        server.start();
        RawClient honest(server.port(), 0, "127.0.0.100");
        honest.open_channel();
        const std::vector<QByteArray> chunks =
            split_chunks(honest.frame(hmi::comms::ua::testing::large_write(honest.new_session(), node, 1'500'000)));
        std::vector<std::unique_ptr<Unfinished>> held;
        for (int i = 0; i < HOLDERS; ++i) {
            const std::string from = "127.0.0." + std::to_string(2 + i);
            held.push_back(
                std::make_unique<Unfinished>(std::make_unique<RawClient>(server.port(), 0, from.c_str()), EACH));
            held.back()->client->open_channel();
            held.back()->client->new_session();
        }
        // Within its share however many addresses hold messages, and
        // together leaving less room than the Write needs.
        ASSERT_LT(EACH, qsizetype(settings.max_unfinished_bytes) / (HOLDERS + 1));
        ASSERT_GT(HOLDERS * EACH + 1'500'000, qsizetype(settings.max_unfinished_bytes));
        ASSERT_TRUE(wait_until([&] {
            bool done = true;
            for (auto& u : held)
                done = u->step() && done;
            return done;
        }));
        ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.unfinished_bytes == HOLDERS * EACH; }));
        std::this_thread::sleep_for(after);
        for (const QByteArray& chunk : chunks)
            honest.queue(chunk);
        ASSERT_NO_FATAL_FAILURE(expect_write_answered_good(honest));
        server.stop();
    }
}

// An honest Write over a slow link, chunks seconds apart, while a hostile
// client makes the server's loop spin with many small requests and then
// fills the budget: the Write, well within its address's share and still
// growing at its own pace, is not taken for stopped, and is answered. The
// pace is judged in time as well as in passes, so passes the hostile makes
// the server run cannot make a pause look long.
TEST(OpcUaServerMemory, AWriteOnASlowLinkIsNotTakenForStoppedWhileAnotherMakesTheServerBusy)
{
    // Only the pace rule judges here.
    const ServerSettings settings = shares_only(std::chrono::seconds(120), 2 * 1024 * 1024);
    Server server(settings);
    const NodeId node = add_writable_node(server);
    server.start();

    RawClient honest(server.port(), 0, "127.0.0.100");
    honest.open_channel();
    const NodeId token = honest.new_session();
    // The Write's chunks, one by one.
    const QByteArray framed = honest.frame(hmi::comms::ua::testing::large_write(token, node, 400'000));
    const std::vector<QByteArray> chunks = split_chunks(framed);
    ASSERT_GE(chunks.size(), 5u);
    // Its first two chunks ten seconds apart (a lower bound: the link's
    // pace, long beside what the rest takes, also on a loaded machine).
    for (std::size_t i = 0; i < 2; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::seconds(10));
        honest.queue(chunks[i]);
        ASSERT_TRUE(wait_until([&] { return honest.push(); }));
        ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes >= (i + 1) * 60'000; }));
    }

    ASSERT_NO_FATAL_FAILURE(keep_the_loop_busy(server, "127.0.0.2"));
    // And the budget filled from that address.
    Unfinished filler(std::make_unique<RawClient>(server.port(), 0, "127.0.0.2"), 3 * 1024 * 1024);
    filler.client->open_channel();
    filler.client->new_session();
    // It goes past the budget, and is closed.
    ASSERT_TRUE(wait_until([&] { return filler.step() && filler.gone; }));

    // The rest of the Write, and its answer.
    for (std::size_t i = 2; i < chunks.size(); ++i)
        honest.queue(chunks[i]);
    ASSERT_NO_FATAL_FAILURE(expect_write_answered_good(honest));
    EXPECT_LE(server.load().unfinished_bytes, settings.max_unfinished_bytes);
    server.stop();
}

// A holder within its share and beyond half of it sends part of its
// message, pauses while another client keeps the server's loop busy, sends
// the rest, and waits. Long after that, with the server quiet, an honest
// Write needs its room: the holder has fallen far behind its own pace and
// gives way, however many passes the busy client made the server run
// between the holder's chunks. Judging that pause by the passes that happen
// to come meanwhile would keep the holder "under way" for thousands of
// quiet passes, and the Write would be refused.
TEST(OpcUaServerMemory, AMessageThatWaitsGivesWayHoweverBusyTheServerWasBetweenItsChunks)
{
    // Only the pace rule judges here.
    const ServerSettings settings = shares_only(std::chrono::seconds(120), 2 * 1024 * 1024);
    Server server(settings);
    const NodeId node = add_writable_node(server);
    server.start();

    // 780,000 bytes: beyond half the share of two addresses, within it.
    Unfinished holder(std::make_unique<RawClient>(server.port(), 0, "127.0.0.2"), 6 * 60'000);
    holder.client->open_channel();
    holder.client->new_session();
    ASSERT_TRUE(wait_until([&] { return holder.step(); }));
    ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.unfinished_bytes == 6 * 60'000; }));
    const auto paused_at = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(keep_the_loop_busy(server, "127.0.0.3"));
    holder.to_send = 13 * 60'000;
    ASSERT_TRUE(wait_until([&] { return holder.step(); }));
    ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.unfinished_bytes == 13 * 60'000; }));
    // Well past four times its longest pause, the time that pause counts.
    std::this_thread::sleep_for(4 * (std::chrono::steady_clock::now() - paused_at) + std::chrono::seconds(1));

    std::string failure;
    EXPECT_TRUE(write_answered(server.port(), "127.0.0.100", node, 1'500'000, &failure)) << failure;
    EXPECT_TRUE(holder.step() && holder.gone);
    EXPECT_LE(server.load().unfinished_bytes, settings.max_unfinished_bytes);
    server.stop();
}

// Of messages that all still grow, the address furthest beyond its share
// gives way first: a hostile that fills what is left of the budget with one
// message, far beyond its share, is refused, and an honest Write that is a
// little beyond its own (the share shrinks with every address that holds a
// message) is not closed for it. Nor is it when another hostile fills the
// budget just short of full and one of the small messages grows: the
// hostile, far beyond its share, gives way, though the Write has gone
// longer without bytes. Every sender keeps a pace of seconds, so none of
// them counts as stopped.
TEST(OpcUaServerMemory, OfGrowingMessagesTheAddressFurthestBeyondItsShareGivesWay)
{
    const ServerSettings settings = shares_only(std::chrono::seconds(120));
    Server server(settings);
    const NodeId node = add_writable_node(server);
    server.start();

    RawClient honest(server.port(), 0, "127.0.0.100");
    honest.open_channel();
    const NodeId token = honest.new_session();
    const QByteArray framed = honest.frame(hmi::comms::ua::testing::large_write(token, node, 2'000'000));
    const std::vector<QByteArray> chunks = split_chunks(framed);
    ASSERT_GE(chunks.size(), 30u);
    // Three other addresses each hold a small message, within their share.
    std::vector<Unfinished> small;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        small.emplace_back(std::make_unique<RawClient>(server.port(), 0, from), 60'000);
        small.back().client->open_channel();
        small.back().client->new_session();
    }
    // Everyone's first chunk, then a pause of seconds, then the rest but
    // the Write's final chunk.
    honest.queue(chunks[0]);
    ASSERT_TRUE(wait_until([&] {
        bool done = honest.push();
        for (Unfinished& u : small)
            done = u.step() && done;
        return done;
    }));
    ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.unfinished_bytes >= 4 * 60'000; }));
    // A pace long beside what the rest takes, also on a loaded machine.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i)
        honest.queue(chunks[i]);
    for (Unfinished& u : small)
        u.to_send = 480'000;
    ASSERT_TRUE(wait_until([&] {
        bool done = honest.push();
        for (Unfinished& u : small)
            done = u.step() && done;
        return done;
    }));
    // Every byte sent is in, so that nothing comes in behind the hostiles.
    std::size_t held = 3 * 480'000;
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
        held += std::size_t(decode_secure_chunk(chunks[i]).body.size());
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes == held; }));

    // The hostile fills the rest, and more.
    Unfinished hostile(std::make_unique<RawClient>(server.port(), 0, "127.0.0.5"), 8 * 1024 * 1024);
    hostile.client->open_channel();
    hostile.client->new_session();
    ASSERT_TRUE(wait_until([&] { return hostile.step() && hostile.gone; }));
    ASSERT_TRUE(hostile.refusal.has_value());
    EXPECT_EQ(hostile.refusal->reason, u"the server holds as many unfinished messages as it takes");

    // Another fills it but for less than a chunk; a small message grows.
    const std::size_t rest = (settings.max_unfinished_bytes - held) / 60'000 * 60'000;
    Unfinished filler(std::make_unique<RawClient>(server.port(), 0, "127.0.0.6"), qsizetype(rest));
    filler.client->open_channel();
    filler.client->new_session();
    ASSERT_TRUE(wait_until([&] { return filler.step(); }));
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes == held + rest; }));
    small.back().to_send += 60'000;
    ASSERT_TRUE(wait_until([&] { return small.back().step(); }));
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes != held + rest; }));
    ASSERT_TRUE(wait_until([&] { return filler.step() && filler.gone; }, std::chrono::seconds(5)));
    ASSERT_TRUE(filler.refusal.has_value());
    EXPECT_EQ(filler.refusal->reason, u"closed to make room for a message that grows");

    honest.queue(chunks.back());
    ASSERT_NO_FATAL_FAILURE(expect_write_answered_good(honest));
    for (const Unfinished& u : small)
        EXPECT_FALSE(u.refusal.has_value()) << u.refusal->reason.toStdString();
    server.stop();
}

// A client behind the same address as a holder (one NAT, say): when the
// holder's message gives way, the request the client already had under way,
// within its address's share, is not closed for another's. Only a message
// begun after its address gave way, as a client that dials again sends,
// gives way to any other.
TEST(OpcUaServerMemory, ARequestUnderWayIsNotClosedBecauseItsAddressGaveWay)
{
    const ServerSettings settings = shares_only(std::chrono::seconds(120));
    Server server(settings);
    const NodeId node = add_writable_node(server);
    server.start();

    // The holder, then the honest client, from one address: 5 MB together,
    // beyond its share once another address grows.
    Unfinished holder(std::make_unique<RawClient>(server.port(), 0, "127.0.0.2"), 3 * 1024 * 1024);
    holder.client->open_channel();
    holder.client->new_session();
    ASSERT_TRUE(wait_until([&] { return holder.step(); }));
    ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.unfinished_bytes >= 3 * 1024 * 1024; }));
    RawClient honest(server.port(), 0, "127.0.0.2");
    honest.open_channel();
    const NodeId token = honest.new_session();
    const std::vector<QByteArray> chunks =
        split_chunks(honest.frame(hmi::comms::ua::testing::large_write(token, node, 2'000'000)));
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
        honest.queue(chunks[i]);
    ASSERT_TRUE(wait_until([&] { return honest.push(); }));
    ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.unfinished_bytes >= 3 * 1024 * 1024 + 1'900'000; }));

    // Another address grows to 7 MB: the holder, idle longest, gives way;
    // then the honest request is within its address's share, and the one
    // that grows past the bound is the one closed.
    Unfinished grower(std::make_unique<RawClient>(server.port(), 0, "127.0.0.3"), 7 * 1024 * 1024);
    grower.client->open_channel();
    grower.client->new_session();
    std::optional<ErrorMessage> refusal;
    std::string failure;
    ASSERT_TRUE(wait_until([&] {
        grower.step();
        holder.step();
        try {
            if (!refusal)
                refusal = honest.poll_error();
        } catch (const std::exception& e) {
            failure = e.what();
            return true;
        }
        return holder.gone && (grower.gone || refusal);
    }));
    ASSERT_FALSE(refusal.has_value()) << refusal->reason.toStdString();
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(grower.gone);

    honest.queue(chunks.back());
    ASSERT_NO_FATAL_FAILURE(expect_write_answered_good(honest));
    server.stop();
}

// A holder's message gives way to another address's request, and the holder
// dials again at once: that connection, in the closed one's place, cannot
// take the room back from the request that closed it (here that leaves it
// only the room that is free), also when it hangs up and dials once more,
// and however long that request has waited. Another
// client behind the same address (one NAT, say), whose Write begins after
// that, makes room as a client of an address of its own would: a message
// far beyond its address's share gives way to it. The budget counts the
// bytes each message has received; what the grower holds is read from the
// server.
TEST(OpcUaServerMemory, AClientDiallingAgainIsJudgedApartFromAnotherBehindItsAddress)
{
    constexpr const char* SHARED = "127.0.0.100";
    enum class Then { AnotherClientWrites, TheRedialHangsUpAndDialsAgain };
    for (const Then then : {Then::AnotherClientWrites, Then::TheRedialHangsUpAndDialsAgain}) {
        SCOPED_TRACE(then == Then::AnotherClientWrites ? "another client writes" : "the redial dials again");
        // Only the shares judge here.
        const ServerSettings settings = shares_only(std::chrono::seconds(120));
        Server server(settings);
        const NodeId node = add_writable_node(server);
        server.start();
        const auto dial = [&](const char* from, qsizetype bytes) {
            auto u = std::make_unique<Unfinished>(std::make_unique<RawClient>(server.port(), 0, from), bytes);
            u->client->open_channel();
            u->client->new_session();
            return u;
        };

        // The holder, far beyond its share once another address holds a
        // message; a client of another address grows past what is left and
        // the holder gives way.
        auto holder = dial(SHARED, 7'680'000);
        ASSERT_TRUE(wait_until([&] { return holder->step(); }));
        ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.unfinished_bytes >= 7'680'000; }));
        auto grower = dial("127.0.0.3", 5'400'000);
        ASSERT_TRUE(wait_until([&] { return grower->step() && holder->step() && holder->gone; }));
        ASSERT_TRUE(holder->refusal.has_value());
        EXPECT_EQ(holder->refusal->reason, u"closed to make room for a message that grows");
        ASSERT_TRUE(wait_until([&] { return grower->step(); }));
        ASSERT_FALSE(grower->gone);
        // What it holds, once the holder's is let go.
        ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) {
            return l.unfinished_bytes >= 5'400'000 && l.unfinished_bytes < 7'680'000;
        }));
        const std::size_t free = settings.max_unfinished_bytes - server.load().unfinished_bytes;

        // The holder dials again and holds what is free of it.
        auto redial = dial(SHARED, 120'000);
        ASSERT_TRUE(wait_until([&] { return redial->step(); }));
        const std::size_t held = settings.max_unfinished_bytes - free + 120'000;
        ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes >= held; }))
            << server.load().unfinished_bytes << " held, " << held << " waited for";
        ASSERT_FALSE(redial->gone);
        // What the other client, or the redial once more, sends: more than
        // is free, and within its address's share.
        const qsizetype more = qsizetype(free) + 500'000;

        if (then == Then::AnotherClientWrites) {
            std::string failure;
            EXPECT_TRUE(write_answered(server.port(), SHARED, node, more, &failure)) << failure;
            EXPECT_TRUE(wait_until([&] { return grower->step() && grower->gone; }));
            redial->step();
            EXPECT_FALSE(redial->gone);
        } else {
            const std::size_t before = server.load().connections;
            redial.reset();
            ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.connections < before; }));
            // By now the grower has sent all it will and waits, far behind
            // its pace: that does not let the client it closed take its
            // room back.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            auto again = dial(SHARED, more);
            ASSERT_TRUE(wait_until([&] {
                const bool grower_gone = grower->step() && grower->gone;
                return (again->step() && again->gone) || grower_gone;
            }));
            EXPECT_FALSE(grower->gone);
            ASSERT_TRUE(again->refusal.has_value());
            EXPECT_EQ(again->refusal->reason, u"the server holds as many unfinished messages as it takes");
        }
        server.stop();
    }
}

namespace {

constexpr const char* HONEST = "127.0.0.100";


// Holds an unfinished message of `chunks` chunks of 60,000 bytes from
// `from`, on a session of its own, once the server holds `then` bytes.
void hold(const Server& server, std::vector<std::unique_ptr<Unfinished>>& held, const char* from, int chunks,
          std::size_t then)
{
    held.push_back(std::make_unique<Unfinished>(std::make_unique<RawClient>(server.port(), 0, from), chunks * 60'000));
    held.back()->client->open_channel();
    held.back()->client->new_session();
    ASSERT_TRUE(wait_until([&] { return held.back()->step(); }));
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes == then; }));
}

// The honest client's request (64 chunks), then two messages of another
// address (32 each); after `wait`, a third address grows past what is free
// (16) and the honest request, idle longest, gives way; a fourth address
// then holds 48 chunks, so that 128 are held and less than 1 MB is free.
// The budget counts what each message sent. The honest request is held[0],
// the grower held[3].
void close_the_honest_request_once(const Server& server, milliseconds wait,
                                   std::vector<std::unique_ptr<Unfinished>>& held)
{
    constexpr std::size_t CHUNK = 60'000;
    ASSERT_NO_FATAL_FAILURE(hold(server, held, HONEST, 64, 64 * CHUNK));
    ASSERT_NO_FATAL_FAILURE(hold(server, held, "127.0.0.4", 32, 96 * CHUNK));
    ASSERT_NO_FATAL_FAILURE(hold(server, held, "127.0.0.4", 32, 128 * CHUNK));
    std::this_thread::sleep_for(wait);
    Unfinished& first = *held[0];
    ASSERT_NO_FATAL_FAILURE(hold(server, held, "127.0.0.3", 16, 80 * CHUNK));
    ASSERT_TRUE(wait_until([&] { return first.step() && first.gone; }));
    ASSERT_TRUE(first.refusal.has_value());
    EXPECT_EQ(first.refusal->reason, u"closed to make room for a message that grows");
    ASSERT_NO_FATAL_FAILURE(hold(server, held, "127.0.0.5", 32, 112 * CHUNK));
    ASSERT_NO_FATAL_FAILURE(hold(server, held, "127.0.0.5", 16, 128 * CHUNK));
}

// Adds `piece` bytes to each message every `every` from a thread of its
// own while it lives, so that their pace is that: joined when it goes out
// of scope, however the test ends. The messages are not stepped meanwhile.
class Feeder {
public:
    Feeder(std::vector<Unfinished*> to, qsizetype piece, milliseconds every)
        : thread_([this, to = std::move(to), piece, every] {
              while (!stop_) {
                  for (Unfinished* u : to) {
                      u->client->queue(u->client->unfinished_chunk(piece));
                      u->client->push();
                  }
                  std::this_thread::sleep_for(every);
              }
          })
    {
    }
    ~Feeder()
    {
        stop_ = true;
        thread_.join();
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A Write from 127.0.0.3 and what of it the server holds.
struct ClosingWrite {
    std::unique_ptr<RawClient> writer;
    std::vector<QByteArray> chunks;
    std::size_t next = 0;   // the first chunk not yet sent
    std::size_t holds = 0;  // the bodies of those sent, 0 once answered
};

// The honest client holds `held_chunks` chunks and waits; then a Write of
// `bytes` to `node` from another address, all but its last chunk or its
// first `up_to` bytes, grows past what is free, and the honest message gives
// way to it. When `answered`, the Write then takes its last chunk and is
// answered. The honest message is held[0].
void a_write_closes_the_honest_message(const Server& server, const NodeId& node,
                                       std::vector<std::unique_ptr<Unfinished>>& held, int held_chunks,
                                       qsizetype bytes, std::size_t up_to, bool answered, ClosingWrite& w)
{
    ASSERT_NO_FATAL_FAILURE(hold(server, held, HONEST, held_chunks, std::size_t(held_chunks) * 60'000));
    // So that it waits when the Write comes.
    std::this_thread::sleep_for(milliseconds(200));
    w.writer = std::make_unique<RawClient>(server.port(), 0, "127.0.0.3");
    w.writer->open_channel();
    w.chunks = split_chunks(w.writer->frame(hmi::comms::ua::testing::large_write(w.writer->new_session(), node, bytes)));
    for (; w.next + 1 < w.chunks.size() && w.holds < up_to; ++w.next) {
        w.writer->queue(w.chunks[w.next]);
        w.holds += std::size_t(decode_secure_chunk(w.chunks[w.next]).body.size());
    }
    Unfinished& closed = *held[0];
    ASSERT_TRUE(wait_until([&] {
        w.writer->push();
        return closed.step() && closed.gone;
    }));
    ASSERT_TRUE(closed.refusal.has_value());
    EXPECT_EQ(closed.refusal->reason, u"closed to make room for a message that grows");
    ASSERT_TRUE(wait_until([&] { return w.writer->push(); }));
    if (answered) {
        for (; w.next < w.chunks.size(); ++w.next)
            w.writer->queue(w.chunks[w.next]);
        ASSERT_NO_FATAL_FAILURE(expect_write_answered_good(*w.writer));
        w.holds = 0;
    }
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes == w.holds; }));
}

// Whether a Read from the honest address, within its share and larger than
// the room left free above, is answered; why not in `failure`.
bool a_read_beyond_the_free_room_is_answered(const Server& server, std::string* failure)
{
    RawClient client(server.port(), 0, HONEST);
    client.open_channel();
    const auto request = large_read(client.new_session(), 1'000'000);
    EXPECT_GT(request.first.size(), qsizetype(8 * 1024 * 1024 - 128 * 60'000));
    return answered(client, request, failure);
}

}  // namespace

// An honest client's request gives way, once, to another address's that
// grows. Its client dials again, and its next request, small enough for
// the room that is free, is answered, and it hangs up. A request it sends
// after that, within its address's share and larger than the room that is
// free, makes room as any other's: the first request took nothing back
// from the one that closed the client's, and leaves nothing behind it.
TEST(OpcUaServerMemory, AClientClosedOnceIsAnsweredWithinItsShareOnceItGotThrough)
{
    Server server(shares_only(std::chrono::seconds(120)));
    server.start();
    std::vector<std::unique_ptr<Unfinished>> held;
    ASSERT_NO_FATAL_FAILURE(close_the_honest_request_once(server, milliseconds(200), held));

    // Its client dials again; a Read within what is free gets through.
    std::string failure;
    {
        RawClient again(server.port(), 0, HONEST);
        again.open_channel();
        const NodeId token = again.new_session();
        const auto small = large_read(token, 200'000);
        ASSERT_LT(small.first.size(), qsizetype(8 * 1024 * 1024 - 128 * 60'000) / 2);
        ASSERT_TRUE(answered(again, small, &failure)) << failure;
        again.close_session(token);
        again.close_channel();
    }
    ASSERT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.connections == 5; }));
    EXPECT_TRUE(a_read_beyond_the_free_room_is_answered(server, &failure)) << failure;
    server.stop();
}

// An honest client's request gives way to another address's that grows,
// and that one then stops (no chunk for the server's while). The client
// dials again, and its request, within its share and larger than the room
// that is free, makes room as any other's: the one that closed its first
// request is no longer under way, so there is nothing to take back.
TEST(OpcUaServerMemory, AClientClosedForARequestThatStoppedIsAnsweredWithinItsShare)
{
    const ServerSettings settings = shares_only(milliseconds(1'000));
    Server server(settings);
    server.start();
    std::vector<std::unique_ptr<Unfinished>> held;
    ASSERT_NO_FATAL_FAILURE(close_the_honest_request_once(server, milliseconds(200), held));
    std::this_thread::sleep_for(settings.unfinished_stopped_after + milliseconds(500));
    std::string failure;
    EXPECT_TRUE(a_read_beyond_the_free_room_is_answered(server, &failure)) << failure;
    server.stop();
}

// An honest client's message gives way to another address's Write of 7 MB,
// which is then answered, or stays under way at 5 MB. The honest client
// dials again, in the place of the one closed, and holds a message within
// its share. It takes nothing back from the Write: when the Write grows on
// past the budget, the message gives way to it again. Against a third
// address that grows past the budget it keeps its room as anyone's would,
// and the third is refused.
TEST(OpcUaServerMemory, AClientInThePlaceOfOneClosedGivesWayWithinItsShareOnlyToTheRequestThatClosedIt)
{
    enum class Then { AnsweredAndAnotherGrows, UnderWayAndAnotherGrows, UnderWayAndItGrowsOn };
    for (const Then then : {Then::AnsweredAndAnotherGrows, Then::UnderWayAndAnotherGrows, Then::UnderWayAndItGrowsOn}) {
        SCOPED_TRACE(then == Then::AnsweredAndAnotherGrows   ? "the Write is answered, another address grows"
                     : then == Then::UnderWayAndAnotherGrows ? "the Write is under way, another address grows"
                                                             : "the Write is under way and grows on");
        Server server(shares_only(std::chrono::seconds(120)));
        const NodeId node = add_writable_node(server);
        server.start();
        std::vector<std::unique_ptr<Unfinished>> held;
        // The Write grows past what is free; the honest message, which
        // waits, gives way. Its first 5 MB, or all of it.
        ClosingWrite w;
        ASSERT_NO_FATAL_FAILURE(a_write_closes_the_honest_message(
            server, node, held, 64, 7'000'000, then == Then::AnsweredAndAnotherGrows ? SIZE_MAX : 5'000'000,
            then == Then::AnsweredAndAnotherGrows, w));
        const std::size_t sent = w.holds;

        ASSERT_NO_FATAL_FAILURE(hold(server, held, HONEST, 32, sent + 32 * 60'000));
        Unfinished& again = *held.back();
        if (then == Then::UnderWayAndItGrowsOn) {
            for (std::size_t i = w.next; i < w.chunks.size(); ++i)
                w.writer->queue(w.chunks[i]);
            ASSERT_NO_FATAL_FAILURE(expect_write_answered_good(*w.writer));
            ASSERT_TRUE(wait_until([&] { return again.step() && again.gone; }));
            ASSERT_TRUE(again.refusal.has_value());
            EXPECT_EQ(again.refusal->reason, u"closed to make room for a message that grows");
        } else {
            Unfinished grower(std::make_unique<RawClient>(server.port(), 0, "127.0.0.5"), 7 * 1024 * 1024);
            grower.client->open_channel();
            grower.client->new_session();
            ASSERT_TRUE(wait_until([&] { return again.step() && (again.gone || (grower.step() && grower.gone)); }));
            EXPECT_FALSE(again.gone) << (again.refusal ? again.refusal->reason.toStdString() : std::string());
            ASSERT_TRUE(grower.refusal.has_value());
            EXPECT_EQ(grower.refusal->reason, u"the server holds as many unfinished messages as it takes");
        }
        server.stop();
    }
}

// An honest client's request stops (no chunk for the server's while), and
// gives way to another address's that grows. A client that had stopped
// takes nothing back from a request under way by dialling again: its next
// request, within its address's share and larger than the room that is
// free, makes room as any other's.
TEST(OpcUaServerMemory, AClientWhoseRequestStoppedIsAnsweredWithinItsShareWhenItDialsAgain)
{
    const ServerSettings settings = shares_only(milliseconds(1'000));
    Server server(settings);
    server.start();
    std::vector<std::unique_ptr<Unfinished>> held;
    ASSERT_NO_FATAL_FAILURE(
        close_the_honest_request_once(server, settings.unfinished_stopped_after + milliseconds(500), held));
    std::string failure;
    EXPECT_TRUE(a_read_beyond_the_free_room_is_answered(server, &failure)) << failure;
    server.stop();
}

// An honest client's request gives way, once, to another address's that
// grows, and its client dials again: its next request, larger than the room
// that is free, takes room from messages that wait (those of the address
// holding two, beyond its share) though not from any that grows, so that a
// holder's message closed beside it, or its own, does not keep it to the
// free room. Holders that add a byte to their messages now and then wait
// all the same: a byte is no growth.
TEST(OpcUaServerMemory, AClientInThePlaceOfOneClosedTakesRoomFromMessagesThatWait)
{
    for (const bool trickle : {false, true}) {
        SCOPED_TRACE(trickle ? "the holders add a byte every 300 ms" : "the holders wait");
        Server server(shares_only(std::chrono::seconds(120)));
        server.start();
        std::vector<std::unique_ptr<Unfinished>> held;
        ASSERT_NO_FATAL_FAILURE(close_the_honest_request_once(server, milliseconds(0), held));
        // Every holder trickles but the grower (held[3]) and the honest
        // request that was closed (held[0]).
        std::string failure;
        {
            std::optional<Feeder> trickler;
            if (trickle) {
                trickler.emplace(std::vector<Unfinished*>{held[1].get(), held[2].get(), held[4].get(), held[5].get()},
                                 1, milliseconds(300));
                // A few bytes each, so that their pace is the trickle's.
                std::this_thread::sleep_for(milliseconds(1'000));
            }
            EXPECT_TRUE(a_read_beyond_the_free_room_is_answered(server, &failure)) << failure;
        }
        for (const auto& u : held)
            u->step();
        EXPECT_TRUE(held[1]->gone || held[2]->gone || (trickle && (held[4]->gone || held[5]->gone)));
        EXPECT_FALSE(held[3]->gone);  // the request that closed it
        server.stop();
    }
}

// An honest client's message gives way to another address's Write, and its
// client dials again. Its next request, within its share and larger than
// the room that is free, makes room as any other's: two addresses whose
// messages keep growing beyond their shares give way to it, whether the
// Write that closed it was answered (the place it left is gone with it) or
// is still under way (the place bars only that Write, which the client
// leaves alone).
TEST(OpcUaServerMemory, AClientClosedOnceTakesRoomFromGrowingMessagesBeyondTheirShares)
{
    for (const bool answered_first : {true, false}) {
        SCOPED_TRACE(answered_first ? "the Write that closed it was answered" : "the Write that closed it is under way");
        const ServerSettings settings = shares_only(std::chrono::seconds(120));
        Server server(settings);
        const NodeId node = add_writable_node(server);
        server.start();
        std::vector<std::unique_ptr<Unfinished>> held;
        ClosingWrite w;
        ASSERT_NO_FATAL_FAILURE(
            a_write_closes_the_honest_message(server, node, held, 120, 1'500'000, SIZE_MAX, answered_first, w));
        const std::size_t writer_holds = w.holds;

        // Two addresses grow, in small chunks, until 500 KB is free, and
        // go on growing slowly.
        constexpr qsizetype PIECE = 2'000;
        const qsizetype each = (qsizetype(settings.max_unfinished_bytes - writer_holds) - 500'000) / 2 / PIECE * PIECE;
        std::vector<std::unique_ptr<Unfinished>> growers;
        for (const char* from : {"127.0.0.4", "127.0.0.5"}) {
            growers.push_back(
                std::make_unique<Unfinished>(std::make_unique<RawClient>(server.port(), 0, from), each, PIECE));
            growers.back()->client->open_channel();
            growers.back()->client->new_session();
        }
        ASSERT_TRUE(wait_until([&] { return growers[0]->step() && growers[1]->step(); }));
        ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) {
            return l.unfinished_bytes == writer_holds + 2 * std::size_t(each);
        }));
        std::string failure;
        bool got_in = false;
        {
            Feeder feed({growers[0].get(), growers[1].get()}, PIECE, milliseconds(50));
            std::this_thread::sleep_for(milliseconds(300));
            got_in = a_read_beyond_the_free_room_is_answered(server, &failure);
        }
        EXPECT_TRUE(got_in) << failure;
        for (const auto& g : growers)
            g->step();
        EXPECT_TRUE(growers[0]->gone || growers[1]->gone);
        if (!answered_first) {
            // The Write it leaves alone; it still takes its last chunk.
            w.writer->queue(w.chunks.back());
            ASSERT_NO_FATAL_FAILURE(expect_write_answered_good(*w.writer));
        }
        server.stop();
    }
}

// A holder's message gives way to another address's, which then waits and
// gives way in turn to a third address's message that keeps growing beyond
// its share. The first holder dials again: what it lost went, with the
// second's room, to the third, so its next message, within its share, does
// not close the third's to take it back, and is refused once nothing else
// may give way. The third's keeps growing.
TEST(OpcUaServerMemory, AClientDiallingAgainTakesNothingBackFromTheMessageItsRoomWentToInTheEnd)
{
    constexpr std::size_t CHUNK = 60'000;
    constexpr qsizetype PIECE = 2'000;
    constexpr qsizetype THIRD = 5'500'000;
    const ServerSettings settings = shares_only(std::chrono::seconds(120));
    Server server(settings);
    server.start();
    std::vector<std::unique_ptr<Unfinished>> held;
    const auto dial = [&](const char* from, qsizetype bytes, qsizetype piece) {
        auto u = std::make_unique<Unfinished>(std::make_unique<RawClient>(server.port(), 0, from), bytes, piece);
        u->client->open_channel();
        u->client->new_session();
        return u;
    };
    // The first holder's message waits, and gives way to the second's.
    ASSERT_NO_FATAL_FAILURE(hold(server, held, "127.0.0.2", 50, 50 * CHUNK));
    std::this_thread::sleep_for(milliseconds(200));
    held.push_back(dial("127.0.0.3", 100 * CHUNK, CHUNK));
    ASSERT_TRUE(wait_until([&] { return held[1]->step() && held[0]->step() && held[0]->gone; }));
    ASSERT_TRUE(held[0]->refusal.has_value());
    EXPECT_EQ(held[0]->refusal->reason, u"closed to make room for a message that grows");
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes == 100 * CHUNK; }));
    // The first dials again and holds a little; the second waits, and
    // gives way to the third, which grows in small chunks.
    ASSERT_NO_FATAL_FAILURE(hold(server, held, "127.0.0.2", 10, 110 * CHUNK));
    Unfinished& again = *held[2];
    std::this_thread::sleep_for(milliseconds(200));
    const std::unique_ptr<Unfinished> third = dial("127.0.0.4", THIRD, PIECE);
    ASSERT_TRUE(wait_until([&] { return third->step() && held[1]->step() && held[1]->gone; }));
    ASSERT_TRUE(held[1]->refusal.has_value());
    EXPECT_EQ(held[1]->refusal->reason, u"closed to make room for a message that grows");
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes == 10 * CHUNK + THIRD; }));

    bool refused = false;
    {
        Feeder feed({third.get()}, PIECE, milliseconds(50));
        std::this_thread::sleep_for(milliseconds(300));
        // The first's message grows past the free room, within its share.
        again.to_send += 40 * CHUNK;
        ASSERT_LT(std::size_t(again.to_send), settings.max_unfinished_bytes / 2);
        ASSERT_GT(std::size_t(again.to_send + THIRD), settings.max_unfinished_bytes);
        refused = wait_until([&] { return again.step() && again.gone; });
    }
    ASSERT_TRUE(refused);
    ASSERT_TRUE(again.refusal.has_value());
    EXPECT_EQ(again.refusal->reason, u"the server holds as many unfinished messages as it takes");
    third->step();
    EXPECT_FALSE(third->gone) << (third->refusal ? third->refusal->reason.toStdString() : std::string());
    server.stop();
}

// An honest Write that keeps its pace (a pause of seconds once, then
// chunks at once), within its share in the bytes it has received, beside
// four addresses that hold messages within their shares. A sixth address's
// message grows into what is left: it fits in the bytes received, and
// nobody gives way. The Write arrives in chunks of 65,512 bytes, so a
// buffer that grew by doubling would take 2,096,384 bytes for its
// 1,310,240, beyond the share of 1,398,101; the budget counts what each
// message received, and the Write is answered.
TEST(OpcUaServerMemory, AWriteWithinItsShareInTheBytesItReceivedIsNotClosedForTheRoomItsBufferMightTake)
{
    constexpr qsizetype HELD = 43'500;  // each holder's chunk; 32 of them, 1,392,000 bytes
    const ServerSettings settings = shares_only(std::chrono::seconds(120));
    Server server(settings);
    const NodeId node = add_writable_node(server);
    server.start();
    const auto dial = [&](const char* from) {
        auto u = std::make_unique<Unfinished>(std::make_unique<RawClient>(server.port(), 0, from), 32 * HELD, HELD);
        u->client->open_channel();
        u->client->new_session();
        return u;
    };
    std::vector<std::unique_ptr<Unfinished>> held;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        held.push_back(dial(from));
        ASSERT_TRUE(wait_until([&] { return held.back()->step(); }));
    }
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes == 4 * 32 * HELD; }));

    RawClient honest(server.port(), 0, HONEST);
    honest.open_channel();
    const NodeId token = honest.new_session();
    const std::vector<QByteArray> chunks =
        split_chunks(honest.frame(hmi::comms::ua::testing::large_write(token, node, 1'500'000)));
    ASSERT_GT(chunks.size(), 21u);
    honest.queue(chunks[0]);
    ASSERT_TRUE(wait_until([&] { return honest.push(); }));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (std::size_t i = 1; i < 20; ++i)
        honest.queue(chunks[i]);
    ASSERT_TRUE(wait_until([&] { return honest.push(); }));
    constexpr std::size_t WRITE_HELD = 20 * 65'512;
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) {
        return l.unfinished_bytes == 4 * 32 * HELD + WRITE_HELD;
    })) << server.load().unfinished_bytes;

    held.push_back(dial("127.0.0.6"));
    std::optional<ErrorMessage> refusal;
    std::string failure;
    ASSERT_TRUE(wait_until([&] {
        try {
            if ((refusal = honest.poll_error()))
                return true;
        } catch (const std::exception& e) {
            failure = e.what();
            return true;
        }
        return held.back()->step() && server.load().unfinished_bytes == 5 * 32 * HELD + WRITE_HELD;
    })) << server.load().unfinished_bytes;
    ASSERT_FALSE(refusal.has_value()) << refusal->reason.toStdString();
    ASSERT_TRUE(failure.empty()) << failure;
    for (const auto& u : held) {
        u->step();
        EXPECT_FALSE(u->gone);
    }

    for (std::size_t i = 20; i < chunks.size(); ++i)
        honest.queue(chunks[i]);
    ASSERT_NO_FATAL_FAILURE(expect_write_answered_good(honest));
    server.stop();
}

// A client behind an address that a holder shares (one NAT, say), whose
// messages are closed again and again and dial again, beside holders of
// other addresses, each far beyond its share, that dial again whenever the
// server closes them: small holders that stop, holders that stop and never
// dial again or only after a while, and holders of sixteen addresses that
// add a byte to their messages every 1.9 s, so that none counts as
// stopped. The client's Writes, large and small, are answered as
// those of a client of an address of its own: the holder's connections
// that gave way leave the address's other clients making room as any
// other's. The budget is a quarter of the server's own, and so are the
// held messages and the large Write. The sixteen addresses hold twice the
// budget between them, so some of their holders are always filling their
// messages again, each within its share: a Write far beyond its own share
// may give way to them when none of the others is yet seen waiting, for
// the client's address and the clean one alike: there the large Writes are
// held to two tries in three, and only the small ones, within their share,
// to nearly every try.
TEST(OpcUaServerMemory, AClientBesideAHolderOfItsAddressIsAnsweredAsOneOfAnAddressOfItsOwn)
{
    constexpr qsizetype SCALE = 4;
    constexpr int TRIES = 20;
    constexpr const char* SHARED = "127.0.0.100";
    struct Case {
        const char* name;
        std::vector<Hoarders::Slot> crowd;   // the holders of other addresses
        std::vector<Hoarders::Slot> beside;  // the holders of the shared address
        qsizetype piece;                     // ... in chunks of this many bytes
        std::chrono::milliseconds trickle{};
        bool always_refilling = false;       // whether the holders hold more than the budget
    };
    const std::vector<Case> cases{
        {"two messages of 512 KiB held at the client's address",
         hoarder_crowd(4, 4, (2 << 20) / SCALE),
         {{SHARED, (512 << 10) / SCALE}, {SHARED, (512 << 10) / SCALE}},
         32 << 10},
        {"one message of 100 KB held at the client's address", hoarder_crowd(4, 4, (2 << 20) / SCALE),
         {{SHARED, 100'000 / SCALE}}, 100'000 / SCALE},
        {"eight messages of 256 KB at the client's address that stop and never dial again",
         hoarder_crowd(4, 4, (2 << 20) / SCALE),
         std::vector<Hoarders::Slot>(8, {SHARED, 256'000, Hoarders::NEVER}),
         32 << 10},
        {"holders at the client's address that dial again after 1, 3 and 11 s", hoarder_crowd(4, 4, (2 << 20) / SCALE),
         {{SHARED, (512 << 10) / SCALE, milliseconds(1'000)},
          {SHARED, (512 << 10) / SCALE, milliseconds(3'000)},
          {SHARED, (512 << 10) / SCALE, milliseconds(11'000)}},
         32 << 10},
        {"holders of sixteen addresses, the client's among them, that never stop",
         hoarder_crowd(15, 1, (4 << 20) / SCALE),
         {{SHARED, (4 << 20) / SCALE}},
         60'000,
         milliseconds(1'900),
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ServerSettings settings = loopback();
        settings.max_unfinished_bytes /= SCALE;
        settings.max_unfinished_bytes_per_peer /= SCALE;
        Server server(settings);
        const NodeId node = add_writable_node(server);
        server.start();
        Hoarders hostile(server.port(), k.crowd, 60'000, k.trickle);
        Hoarders beside(server.port(), k.beside, k.piece, k.trickle);
        const std::size_t full = settings.max_unfinished_bytes / 2;
        ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.unfinished_bytes >= full; }));
        struct Tally {
            explicit Tally(const char* from) : from(from) {}
            const char* from;
            int large = 0, small = 0;
            std::string large_failure, small_failure;
        };
        Tally client(SHARED), control("127.0.0.101");
        for (int t = 0; t < TRIES; ++t) {
            for (Tally* w : {&client, &control}) {
                wait_until([&] { return server.load().unfinished_bytes >= full; }, std::chrono::seconds(2));
                w->large += write_answered(server.port(), w->from, node, 8'000'000 / SCALE, &w->large_failure);
                wait_until([&] { return server.load().unfinished_bytes >= full; }, std::chrono::seconds(2));
                w->small += write_answered(server.port(), w->from, node, 200'000, &w->small_failure);
            }
        }
        for (const Tally* w : {&control, &client}) {
            SCOPED_TRACE(w->from);
            EXPECT_GE(w->large, k.always_refilling ? TRIES * 2 / 3 : TRIES * 9 / 10)
                << w->large << " of " << TRIES << "; last failure: " << w->large_failure;
            EXPECT_GE(w->small, TRIES * 9 / 10) << w->small << " of " << TRIES << "; last failure: " << w->small_failure;
        }
        EXPECT_GT(hostile.closed(), 0);
        EXPECT_GT(beside.closed(), 0);
        EXPECT_LE(server.load().unfinished_bytes, settings.max_unfinished_bytes);
        server.stop();
    }
}

// A message that stops growing is dropped once it has had no chunk for the
// server's while, and its connection closed; the server holds nothing of it.
TEST(OpcUaServerMemory, AnUnfinishedMessageThatStopsGrowingIsDropped)
{
    ServerSettings settings = loopback();
    settings.unfinished_timeout = milliseconds(300);
    Server server(settings);
    server.start();
    Unfinished stalled(std::make_unique<RawClient>(server.port(), 0, "127.0.0.2"), 5 * 60'000);
    stalled.client->open_channel();
    stalled.client->new_session();
    ASSERT_TRUE(wait_until([&] { return stalled.step(); }));
    EXPECT_TRUE(wait_until([&] { return stalled.step() && stalled.gone; }, std::chrono::seconds(60)));
    ASSERT_TRUE(stalled.refusal.has_value());
    EXPECT_EQ(stalled.refusal->error, status::BadTimeout);
    EXPECT_TRUE(load_reaches(server, [](const ServerLoad& l) { return l.unfinished_bytes == 0 && l.connections == 0; }));
    server.stop();
}

// Four addresses each hold seven activated sessions and one place that
// dials again whenever it is closed: a client from a fifth address, which
// holds one place where they hold eight, is never the one that gives way,
// and gets its session at every try.
TEST(OpcUaServerConnections, AFifthAddressGetsInAtEveryTryBesideMixedPlaces)
{
    for (const Hold how : {Hold::Nothing, Hold::HelloOnly, Hold::ChannelOnly}) {
        SCOPED_TRACE(name_of(how));
        Server server(far_deadlines());
        server.start();
        const ServerSettings limits;
        const auto holders = activated_sessions(server.port(), limits.max_connections_per_peer - 1);
        Squatters squatters(server.port(), how, 1);
        constexpr int TRIES = 20;
        int in = 0;
        std::string last_failure;
        for (int t = 0; t < TRIES; ++t) {
            ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) { return l.connections == limits.max_connections; }))
                << "try " << t;
            try {
                RawClient fifth(server.port(), 0, "127.0.0.6");
                if (const auto refusal = fifth.try_open_channel()) {
                    last_failure = refusal->reason.toStdString();
                    continue;
                }
                const NodeId session = fifth.new_session();
                if (fifth.close_session(session).is_bad())
                    throw std::runtime_error("the session would not close");
                fifth.close_channel();
                ++in;
            } catch (const std::exception& e) {
                last_failure = e.what();
            }
        }
        EXPECT_EQ(in, TRIES) << "the last failure: " << last_failure;
        server.stop();
    }
}

// Four addresses fill the connection table, 8 connections each, every one
// with an activated session and a message it never finishes, and dial
// again whenever the server closes one: a client from a fifth address, which
// holds less than its share of the table, gets a connection from the
// address that holds the most beyond its share at nearly every try, and its
// handshake is never closed for one of theirs. Their messages leave room for
// its Writes, large and small: the table alone keeps it out or lets it in.
// The server's own limits and sizes.
TEST(OpcUaServerConnections, AnAddressWithinItsShareGetsInBesideACrowdThatFillsTheTable)
{
    constexpr int TRIES = 20;
    const ServerSettings settings = loopback();
    Server server(settings);
    const NodeId node = add_writable_node(server);
    server.start();
    const int per_address = int(settings.max_connections_per_peer);
    ASSERT_EQ(4 * std::size_t(per_address), settings.max_connections);
    const qsizetype each = 480'000;
    ASSERT_LE(qsizetype(settings.max_connections) * each + 8'000'000, qsizetype(settings.max_unfinished_bytes));
    Hoarders crowd(server.port(), hoarder_crowd(4, per_address, each));
    ASSERT_TRUE(load_reaches(server, [&](const ServerLoad& l) {
        return l.connections == settings.max_connections &&
               l.unfinished_bytes >= settings.max_connections * std::size_t(each);
    }));
    int large = 0, small = 0;
    std::string large_failure, small_failure;
    for (int t = 0; t < TRIES; ++t) {
        // Each try begins with the table full again, as far as they refill
        // it in a while.
        wait_until([&] { return server.load().connections == settings.max_connections; }, milliseconds(300));
        large += write_answered(server.port(), "127.0.0.101", node, 8'000'000, &large_failure) ? 1 : 0;
        wait_until([&] { return server.load().connections == settings.max_connections; }, milliseconds(300));
        small += write_answered(server.port(), "127.0.0.101", node, 200'000, &small_failure) ? 1 : 0;
    }
    EXPECT_GE(large, TRIES * 9 / 10) << large << " of " << TRIES << "; last failure: " << large_failure;
    EXPECT_GE(small, TRIES * 9 / 10) << small << " of " << TRIES << "; last failure: " << small_failure;
    EXPECT_GT(crowd.closed(), 0);
    EXPECT_LE(server.load().connections, settings.max_connections);
    EXPECT_LE(server.load().unfinished_bytes, settings.max_unfinished_bytes);
    server.stop();
}

// A refusal the server says once is said once it is written: one that
// error.log held back (every kind it keeps apart in use here) is said at a
// later refusal of its kind.
TEST(OpcUaServerConnections, ARefusalHeldBackByTheLogIsSaidAtTheNextOne)
{
    QTemporaryDir logs;
    hmi::detail::reset_logging_for_tests();
    hmi::setup_logging(logs.path(), QStringLiteral("test"));
    ServerSettings settings = far_deadlines();
    settings.max_connections_per_peer = 2;
    Server server(settings);
    server.start();
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<RawClient>(server.port(), 0, "127.0.0.2"));
        held.back()->open_channel();
        held.back()->new_session();
    }
    // Other lines of the program fill what the log keeps apart.
    for (std::size_t site = 0; site <= hmi::LOG_MAX_KEYS / hmi::LOG_NEW_LINES_BURST + 1; ++site)
        for (int i = 0; i < hmi::LOG_NEW_LINES_BURST; ++i)
            hmi::get_logger(QStringLiteral("filler.%1").arg(site)).warning("line %d", i);
    for (int i = 0; i < 2 * hmi::LOG_BURST_RECORDS; ++i)
        hmi::get_logger(QStringLiteral("filler.extra.%1").arg(i)).warning("extra");
    const QString path = logs.filePath(QStringLiteral("error.log"));
    // The line itself, not a count of held-back lines that quotes it.
    const QString said = QStringLiteral("] a connection was refused: its client address holds as many as one may");
    auto refused_once_more = [&] {
        RawClient more(server.port(), 0, "127.0.0.2");
        const auto refusal = more.try_open_channel();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->reason, u"too many connections from this address");
    };
    refused_once_more();
    EXPECT_FALSE(QString::fromUtf8(hmi::test::read_file(path)).contains(said));
    std::this_thread::sleep_for(std::chrono::seconds(hmi::LOG_REFILL_SECONDS) + milliseconds(200));
    refused_once_more();
    refused_once_more();
    server.stop();
    hmi::detail::reset_logging_for_tests();
    EXPECT_EQ(QString::fromUtf8(hmi::test::read_file(path)).count(said), 1);
}

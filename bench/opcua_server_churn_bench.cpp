// Places in the OPC UA server's connection table under clients that come and
// go, on loopback, with the server's own limits:
//   held    - four client addresses (127.0.0.2-5) fill the table with
//             channels that activate a session, close it and then only renew
//             their tokens; a client from a fifth address (127.0.0.6) dials
//             every 250 ms. Prints the time until it gets a session.
//   nothing, hello, channel
//           - four client addresses fill the table with connections that
//             send nothing, that send only a Hello, or channels left without
//             a session, and dial again the same way whenever the server
//             closes one; a client from a fifth address dials once a second.
//             Prints the time until it gets a session and its refusals.
//   mixed   - four client addresses each hold seven activated sessions
//             and one connection that dials again whenever it is closed
//             (one run each: sending nothing, only a Hello, a channel
//             without a session); a client from a fifth address tries 20
//             times to get a session and leaves. Prints its successes.
//   churn   - eight clients from one address (the most it may hold), each
//             opening a channel and a session, then leaving without
//             CloseSession (alternately by CloseSecureChannel and by closing
//             the socket) and dialling again at once. Prints the reconnects,
//             the refusals of connections and of sessions, and the sessions
//             closed before their client could activate them.
//
//   opcua_server_churn_bench [mode, default all] [seconds of churn, default 60]
#include "comms/opcua/opcua_server_stack.h"

#include "support/opcua_raw_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

using namespace hmi::comms::ua;
using hmi::comms::ua::testing::Hold;
using hmi::comms::ua::testing::RawClient;
using hmi::comms::ua::testing::Squatters;
using Steady = std::chrono::steady_clock;

namespace {

ServerSettings loopback()
{
    ServerSettings s;
    s.port = 0;
    s.bind_address = QStringLiteral("127.0.0.1");
    return s;
}

void held(double give_up_s)
{
    Server server(loopback());
    server.start();
    const ServerSettings limits;
    std::vector<std::unique_ptr<RawClient>> hold;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        for (std::size_t i = 0; i < limits.max_connections_per_peer; ++i) {
            auto c = std::make_unique<RawClient>(server.port(), 0, from);
            c->open_channel();
            const NodeId session = c->new_session();
            if (c->close_session(session).is_bad())
                std::printf("held: a session would not close\n");
            hold.push_back(std::move(c));
        }
    }
    const auto start = Steady::now();
    int tries = 0;
    bool in = false;
    auto next_renewal = start;
    while (!in && Steady::now() - start < std::chrono::duration<double>(give_up_s)) {
        if (Steady::now() >= next_renewal) {
            for (auto& c : hold) {
                try {
                    c->renew_channel();
                } catch (const std::exception&) {
                    // closed by the server: its place is free
                }
            }
            next_renewal += std::chrono::seconds(1);
        }
        ++tries;
        try {
            RawClient fifth(server.port(), 0, "127.0.0.6");
            if (!fifth.try_open_channel()) {
                fifth.new_session();
                in = true;
                break;
            }
        } catch (const std::exception& e) {
            std::printf("held: the fifth client failed: %s\n", e.what());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const double waited = std::chrono::duration<double>(Steady::now() - start).count();
    std::printf("held: %zu channels whose sessions were closed; the fifth address %s after %.1f s "
                "(%d tries, session wait %lld ms)\n",
                hold.size(), in ? "got a session" : "got NO session", waited, tries,
                static_cast<long long>(limits.session_wait.count()));
    server.stop();
}

void squatted(Hold how, double give_up_s)
{
    Server server(loopback());
    server.start();
    const ServerSettings limits;
    Squatters squatters(server.port(), how, limits.max_connections_per_peer);
    const auto start = Steady::now();
    int tries = 0, refusals = 0;
    bool in = false;
    while (!in && Steady::now() - start < std::chrono::duration<double>(give_up_s)) {
        ++tries;
        try {
            RawClient fifth(server.port(), 0, "127.0.0.6");
            if (fifth.try_open_channel()) {
                ++refusals;
            } else {
                fifth.new_session();
                in = true;
                break;
            }
        } catch (const std::exception& e) {
            std::printf("%s: the fifth client failed: %s\n", name_of(how), e.what());
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const double waited = std::chrono::duration<double>(Steady::now() - start).count();
    std::printf("%s: the fifth address %s after %.3f s (%d tries, %d refused; %ld redials)\n", name_of(how),
                in ? "got a session" : "got NO session", waited, tries, refusals, squatters.redials());
    server.stop();
}

void mixed(Hold how)
{
    Server server(loopback());
    server.start();
    const ServerSettings limits;
    const auto holders = testing::activated_sessions(server.port(), limits.max_connections_per_peer - 1);
    Squatters squatters(server.port(), how, 1);
    constexpr int TRIES = 20;
    int in = 0;
    double slowest_ms = 0;
    for (int t = 0; t < TRIES; ++t) {
        testing::raw_wait([&] { return server.load().connections == limits.max_connections; });
        const auto start = Steady::now();
        try {
            RawClient fifth(server.port(), 0, "127.0.0.6");
            if (fifth.try_open_channel())
                continue;
            const NodeId session = fifth.new_session();
            fifth.close_session(session);
            fifth.close_channel();
            ++in;
            slowest_ms = std::max(slowest_ms, std::chrono::duration<double, std::milli>(Steady::now() - start).count());
        } catch (const std::exception&) {
            // closed before it had its session
        }
    }
    std::printf("mixed, %s: the fifth address got its session at %d of %d tries (slowest %.1f ms; %ld redials)\n",
                name_of(how), in, TRIES, slowest_ms, squatters.redials());
    server.stop();
}

void churn(double seconds)
{
    Server server(loopback());
    server.start();
    const ServerSettings limits;
    std::atomic<long> reconnects{0}, refusals{0}, session_refusals{0}, activation_failures{0}, failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    const auto end = Steady::now() + std::chrono::duration<double>(seconds);
    for (std::size_t i = 0; i < limits.max_connections_per_peer; ++i) {
        clients.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            bool by_channel = i % 2 == 0;
            while (Steady::now() < end) {
                try {
                    RawClient c(server.port(), 0, "127.0.0.2");
                    if (const auto refusal = c.try_open_channel()) {
                        ++refusals;
                        continue;
                    }
                    const auto created = c.create_session();
                    if (!std::holds_alternative<NodeId>(created)) {
                        ++session_refusals;
                        continue;
                    }
                    if (const StatusCode s = c.activate(std::get<NodeId>(created)); s.is_bad()) {
                        if (++activation_failures <= 5)
                            std::printf("churn: an activation failed: %s\n", s.name().toUtf8().constData());
                        continue;
                    }
                    ++reconnects;
                    if (by_channel)
                        c.close_channel();
                    else
                        c.close();
                } catch (const std::exception& e) {
                    if (++failures <= 5)
                        std::printf("churn: a client failed: %s\n", e.what());
                }
                by_channel = !by_channel;
            }
        });
    }
    go = true;
    for (auto& t : clients)
        t.join();
    std::printf("churn: %zu clients from one address for %.0f s: %ld reconnects with a session, "
                "%ld connections refused, %ld sessions refused, %ld sessions closed before their "
                "activation, %ld other failures\n",
                clients.size(), seconds, reconnects.load(), refusals.load(), session_refusals.load(),
                activation_failures.load(), failures.load());
    server.stop();
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "all";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60;
    const auto wanted = [mode](const char* m) { return !std::strcmp(mode, "all") || !std::strcmp(mode, m); };
    if (wanted("held"))
        held(65);
    if (wanted("nothing"))
        squatted(Hold::Nothing, 60);
    if (wanted("hello"))
        squatted(Hold::HelloOnly, 60);
    if (wanted("channel"))
        squatted(Hold::ChannelOnly, 60);
    if (wanted("mixed"))
        for (const Hold how : {Hold::Nothing, Hold::HelloOnly, Hold::ChannelOnly})
            mixed(how);
    if (wanted("churn"))
        churn(seconds);
    return 0;
}

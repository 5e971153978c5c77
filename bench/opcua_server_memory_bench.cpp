// The peak memory of the process while clients of the OPC UA server, on
// loopback with the server's own limits, send messages in chunks and never
// their final one: 8 connections from each of 127.0.0.2-5 send a Hello, open
// a channel and send 240 chunks of 65,000 bytes of one message.
//   channel - without a session; each dials again whenever the server
//             closes it, for the given seconds.
//   session - each with an activated session first.
// Run one kind per process: the figure is the process's high-water mark
// (VmHWM) before and after, with what the server held of unfinished
// messages at the end.
//
//   opcua_server_memory_bench [channel|session, default channel] [seconds, default 10]
#include "comms/opcua/opcua_server_stack.h"

#include "support/opcua_raw_client.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace hmi::comms::ua;
using hmi::comms::ua::testing::RawClient;
using hmi::comms::ua::testing::Unfinished;
using Steady = std::chrono::steady_clock;

namespace {

// The process's high-water mark of resident memory (VmHWM).
long high_water_kb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

constexpr qsizetype PIECE = 65'000;
constexpr qsizetype MESSAGE = 240 * PIECE;

Unfinished dial(std::uint16_t port, const char* from, bool with_session)
{
    auto c = std::make_unique<RawClient>(port, 0, from);
    c->open_channel();
    if (with_session)
        c->new_session();
    return Unfinished(std::move(c), MESSAGE, PIECE);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool with_session = argc > 1 && !std::strcmp(argv[1], "session");
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    ServerSettings settings;
    settings.port = 0;
    settings.bind_address = QStringLiteral("127.0.0.1");
    Server server(settings);
    server.start();
    const long before = high_water_kb();

    struct Sender {
        const char* from;
        std::optional<Unfinished> u;
    };
    std::vector<Sender> senders;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < 8; ++i)
            senders.push_back({from, dial(server.port(), from, with_session)});
    long closed = 0, refused_too_large = 0, refused_no_room = 0;
    const auto end = Steady::now() + std::chrono::duration<double>(seconds);
    while (Steady::now() < end) {
        bool all_sent = true;
        for (Sender& s : senders) {
            if (!s.u)
                continue;
            const bool done = s.u->step();
            if (!s.u->gone) {
                all_sent = all_sent && done;
                continue;
            }
            ++closed;
            if (s.u->refusal && s.u->refusal->error == status::BadTcpMessageTooLarge)
                ++refused_too_large;
            if (s.u->refusal && s.u->refusal->error == status::BadTcpNotEnoughResources)
                ++refused_no_room;
            s.u.reset();
            // Dials again the same way, as a hostile client would.
            try {
                s.u = dial(server.port(), s.from, with_session);
            } catch (const std::exception&) {
                // refused: tried again next round
            }
            if (!s.u)
                all_sent = false;
        }
        if (all_sent && with_session)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (Sender& s : senders)
            if (!s.u) {
                try {
                    s.u = dial(server.port(), s.from, with_session);
                } catch (const std::exception&) {
                }
            }
    }
    // Let the server read what is on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ServerLoad load = server.load();
    std::printf("%s: 32 connections, messages of %lld bytes in chunks of %lld never finished: "
                "peak %ld MB before, %ld MB after; %ld closed by the server (%ld as too large, %ld for want of room); "
                "the server holds %zu bytes of unfinished messages on %zu connections\n",
                with_session ? "with sessions" : "without sessions", static_cast<long long>(MESSAGE),
                static_cast<long long>(PIECE), before / 1024, high_water_kb() / 1024, closed, refused_too_large,
                refused_no_room, load.unfinished_bytes, load.connections);
    server.stop();
    return 0;
}

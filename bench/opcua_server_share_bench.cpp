// Whether an honest Write in many chunks is answered while hostile clients
// of the OPC UA server, on loopback with the server's own limits, hold
// messages smaller than it that they never finish, together the whole
// budget of unfinished messages: each hostile client opens a channel,
// activates a session and sends its message in chunks of 60,000 bytes,
// never the final one, and dials again the same way whenever the server
// closes it. The honest client, from 127.0.0.100, writes one ByteString on
// a connection and session of its own at each try, once the hostile
// clients hold 95% of what they can (or after 2 s); a 1 MB Write from
// 127.0.0.101 is tried as often beside them. The process's peak resident
// size over the case is printed too (the clients run in it, holding little).
//   a - 24 sessions of 1,390,000 bytes from 127.0.0.2-4, a 2 MB Write;
//   b - 16 sessions of 2,100,000 bytes from 127.0.0.2-3, a 3 MB Write;
//   c - 4 messages of 4 MiB from each of 127.0.0.2-3, an 8 MB Write;
//   d - 4 messages of 4 MiB from each of 127.0.0.2-5, an 8 MB Write;
//   e - one 2 MiB message from each of 127.0.0.2-17, an 8 MB Write;
//   f - the same, a 15 MB Write;
//   g - 4 messages of 16,770,000 bytes from each of 127.0.0.2-5, each
//       address past its own bound, an 8 MB Write;
//   h - 4 messages of 2 MiB from each of 127.0.0.2-5, an 8 MB Write, and
//       two messages of 512 KiB held from 127.0.0.100 itself, the honest
//       client's own address (one NAT, say), in chunks of 32 KiB, that dial
//       again when closed; the second Write, from 127.0.0.101, is an 8 MB
//       one too (the control);
//   i - the same with one message of 100 KB held from 127.0.0.100;
//   j - a 4 MiB message from each of 127.0.0.2-16 and one from 127.0.0.100,
//       each adding a byte every 1.9 s once sent, so none counts as
//       stopped, an 8 MB Write from 127.0.0.100 and one from 127.0.0.101;
//   k - the same with Writes of 200 KB;
//   l - 8 messages of 480,000 bytes from each of 127.0.0.2-5, every place of the
//       connection table, leaving room in the budget for an 8 MB Write from
//       127.0.0.100 and a 200 KB one from 127.0.0.101;
//   m - as h, with five messages of 256 KB held from 127.0.0.100 that stop
//       and never dial again once closed;
//   n - as h, with three messages of 512 KiB held from 127.0.0.100 that dial
//       again 1, 3 and 11 s after they are closed.
// `pause`: milliseconds between two chunks of the honest Writes (default
// 0: back to back, at loopback speed), as over a link that pauses.
//
//   opcua_server_share_bench [cases, default abcdefghijklmn] [tries, default 20] [pause, default 0]
#include "comms/opcua/opcua_server_stack.h"

#include "bench_memory.h"
#include "support/opcua_raw_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace hmi::comms::ua;
using hmi::comms::ua::testing::Hoarders;
using hmi::comms::ua::testing::hoarder_crowd;
using hmi::comms::ua::testing::write_answered;
using Steady = std::chrono::steady_clock;

namespace {

struct Case {
    char key;
    const char* name;
    int addresses;
    int per_address;
    qsizetype each;
    qsizetype write;
    int beside = 0;             // messages held from the honest client's own address
    qsizetype beside_each = 0;  // ... of this many bytes each
    int trickle_ms = 0;         // every holder adds a byte this often once all is sent
    qsizetype second = 0;       // the Write from 127.0.0.101, when not the usual one
    // How long each of the honest address's holders waits to dial again
    // once closed, in turn; -1: it never does.
    std::array<int, 3> redial_ms{};
};

const Case CASES[] = {
    {'a', "24 sessions of 1.39 MB from 3 addresses", 3, 8, 1'390'000, 2'000'000},
    {'b', "16 sessions of 2.1 MB from 2 addresses", 2, 8, 2'100'000, 3'000'000},
    {'c', "4 messages of 4 MiB from each of 2 addresses", 2, 4, 4 << 20, 8'000'000},
    {'d', "4 messages of 4 MiB from each of 4 addresses", 4, 4, 4 << 20, 8'000'000},
    {'e', "a 2 MiB message from each of 16 addresses", 16, 1, 2 << 20, 8'000'000},
    {'f', "a 2 MiB message from each of 16 addresses", 16, 1, 2 << 20, 15'000'000},
    {'g', "4 messages of 16.77 MB from each of 4 addresses", 4, 4, 16'770'000, 8'000'000},
    {'h', "4 messages of 2 MiB from each of 4 addresses, 2 of 512 KiB from the Write's own", 4, 4, 2 << 20,
     8'000'000, 2, 512 << 10},
    {'i', "4 messages of 2 MiB from each of 4 addresses, 1 of 100 KB from the Write's own", 4, 4, 2 << 20,
     8'000'000, 1, 100'000},
    {'j', "a 4 MiB message from each of 15 addresses and from the Write's own, a byte every 1.9 s", 15, 1, 4 << 20,
     8'000'000, 1, 4 << 20, 1'900},
    {'k', "a 4 MiB message from each of 15 addresses and from the Write's own, a byte every 1.9 s", 15, 1, 4 << 20,
     200'000, 1, 4 << 20, 1'900},
    {'l', "8 messages of 480,000 bytes from each of 4 addresses, the whole connection table", 4, 8, 480'000, 8'000'000,
     0, 0, 0, 200'000},
    {'m', "4 messages of 2 MiB from each of 4 addresses, 5 of 256 KB from the Write's own that never dial again", 4,
     4, 2 << 20, 8'000'000, 5, 256'000, 0, 0, {-1, -1, -1}},
    {'n', "4 messages of 2 MiB from each of 4 addresses, 3 of 512 KiB from the Write's own that dial again after 1-11 s",
     4, 4, 2 << 20, 8'000'000, 3, 512 << 10, 0, 0, {1'000, 3'000, 11'000}},
};

void wait_for(const Server& server, std::size_t full)
{
    const auto until = Steady::now() + std::chrono::seconds(2);
    while (Steady::now() < until && server.load().unfinished_bytes < full)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string keys = argc > 1 ? argv[1] : "abcdefghijklmn";
    const int tries = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::chrono::milliseconds pause(argc > 3 ? std::atoi(argv[3]) : 0);
    for (const Case& k : CASES) {
        if (keys.find(k.key) == std::string::npos)
            continue;
        ServerSettings settings;
        settings.port = 0;
        settings.bind_address = QStringLiteral("127.0.0.1");
        Server server(settings);
        const std::uint16_t ns = server.add_namespace(QStringLiteral("urn:bench"));
        const NodeId node = NodeId::make_string(QStringLiteral("W"), ns);
        server.add_variable(NodeId::make_numeric(85), node, QStringLiteral("W"), Variant::of(QByteArray()), true);
        server.start();
        const std::vector<Hoarders::Slot> crowd = hoarder_crowd(k.addresses, k.per_address, k.each);
        const std::size_t full =
            std::min(std::size_t(k.each) * crowd.size(), settings.max_unfinished_bytes) * 95 / 100;
        hmi::bench::reset_peak();
        const long rss_before = hmi::bench::status_kb("VmRSS:");
        int large = 0, small = 0;
        std::string large_failure, small_failure;
        long closed = 0;
        // Beside holders of its own address, the second Write is the control
        // of the first: as large, from an address of its own.
        const qsizetype second = k.second > 0 ? k.second : k.beside > 0 ? k.write : 1'000'000;
        const auto start = Steady::now();
        {
            const std::chrono::milliseconds trickle(k.trickle_ms);
            Hoarders hostile(server.port(), crowd, 60'000, trickle);
            std::vector<Hoarders::Slot> own;
            for (int i = 0; i < k.beside; ++i) {
                const int after = k.redial_ms[std::size_t(i) % k.redial_ms.size()];
                own.push_back({"127.0.0.100", k.beside_each,
                               after < 0 ? Hoarders::NEVER : std::chrono::milliseconds(after)});
            }
            Hoarders beside(server.port(), own, std::min<qsizetype>(k.beside_each, 32 << 10), trickle);
            for (int t = 0; t < tries; ++t) {
                wait_for(server, full);
                if (write_answered(server.port(), "127.0.0.100", node, k.write, &large_failure, pause))
                    ++large;
                wait_for(server, full);
                if (write_answered(server.port(), "127.0.0.101", node, second, &small_failure, pause))
                    ++small;
            }
            closed = hostile.closed() + beside.closed();
        }
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        std::printf("%c: %s, chunks %lld ms apart: a %lld-byte Write %d of %d answered%s%s; a %lld-byte Write from "
                    "127.0.0.101 %d of %d%s%s; "
                    "%ld hostile connections closed by the server in %.1f s; peak RSS %ld MB (%ld MB before)\n",
                    k.key, k.name, static_cast<long long>(pause.count()), static_cast<long long>(k.write), large, tries,
                    large_failure.empty() ? "" : " (last failure: ", large_failure.empty() ? "" : (large_failure + ")").c_str(),
                    static_cast<long long>(second), small, tries, small_failure.empty() ? "" : " (last failure: ",
                    small_failure.empty() ? "" : (small_failure + ")").c_str(), closed, seconds,
                    hmi::bench::status_kb("VmHWM:") / 1024, rss_before / 1024);
        std::fflush(stdout);
        server.stop();
    }
    return 0;
}

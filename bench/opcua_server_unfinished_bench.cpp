// Whether a client's request in several chunks is answered while hostile
// clients of the OPC UA server, on loopback with the server's own limits,
// hold large messages that they never finish: each hostile client opens a
// channel, activates a session and sends 16,770,000 bytes of one message in
// chunks of 60,000, never the final one, and dials again the same way
// whenever the server closes it. A client from 127.0.0.9 then tries, with a
// new connection and an activated session each time, a Read in several
// chunks, once the server holds what they can make it hold (or after 2
// s). The baseline: the same tries with no hostile client.
//   2  - two hostile sessions from 127.0.0.2, against a Read of 200 KB;
//   16 - sixteen from 127.0.0.2-5, four each, against a Read in two chunks.
//
// `fill`: per mille of what they can hold that a try waits for (default
// 995: they hold all but a chunk or two). `pause`: milliseconds between two
// chunks of the Read (default 0: back to back). `bytes`: the Read's size
// (default 200,000 beside two, 100,000 beside sixteen).
//
//   opcua_server_unfinished_bench [2|16, default 2] [tries, default 20] [fill, default 995] [pause, default 0]
//                                 [bytes]
#include "comms/opcua/opcua_server_stack.h"

#include "support/opcua_raw_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace hmi::comms::ua;
using hmi::comms::ua::testing::answered;
using hmi::comms::ua::testing::large_read;
using hmi::comms::ua::testing::RawClient;
using hmi::comms::ua::testing::Unfinished;
using Steady = std::chrono::steady_clock;

namespace {

constexpr qsizetype PIECE = 60'000;
constexpr qsizetype MESSAGE = 16'770'000;

// Hostile clients driven from a thread of their own.
class Hostiles {
public:
    Hostiles(std::uint16_t port, std::vector<const char*> from) : port_(port)
    {
        for (const char* f : from)
            slots_.push_back({f, dial(f)});
        thread_ = std::thread([this] { run(); });
    }
    ~Hostiles()
    {
        stop_ = true;
        thread_.join();
    }
    Hostiles(const Hostiles&) = delete;
    Hostiles& operator=(const Hostiles&) = delete;

    long closed() const { return closed_.load(); }

private:
    struct Slot {
        const char* from;
        std::unique_ptr<Unfinished> u;
    };

    std::unique_ptr<Unfinished> dial(const char* from)
    {
        try {
            auto c = std::make_unique<RawClient>(port_, 0, from);
            c->open_channel();
            c->new_session();
            return std::make_unique<Unfinished>(std::move(c), MESSAGE, PIECE);
        } catch (const std::exception&) {
            return nullptr;  // refused: tried again
        }
    }

    void run()
    {
        while (!stop_.load()) {
            for (Slot& s : slots_) {
                if (s.u) {
                    s.u->step();
                    if (!s.u->gone)
                        continue;
                    ++closed_;
                    s.u.reset();
                }
                s.u = dial(s.from);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    std::uint16_t port_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::atomic<long> closed_{0};
    std::thread thread_;
};

struct Tries {
    int answered = 0;
    double slowest_ms = 0;
    std::string last_failure;
    // What the server held of unfinished messages as each try began.
    std::size_t least_held = SIZE_MAX, most_held = 0;
};

// Each try waits first until the server holds `fill` bytes of unfinished
// messages, or 2 s.
Tries try_requests(const Server& server, int tries, qsizetype bytes, std::size_t fill,
                   std::chrono::milliseconds pause)
{
    Tries t;
    for (int i = 0; i < tries; ++i) {
        const auto until = Steady::now() + std::chrono::seconds(2);
        while (fill > 0 && Steady::now() < until && server.load().unfinished_bytes < fill)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t.least_held = std::min(t.least_held, server.load().unfinished_bytes);
        t.most_held = std::max(t.most_held, server.load().unfinished_bytes);
        const auto start = Steady::now();
        try {
            RawClient honest(server.port(), 0, "127.0.0.9");
            honest.open_channel();
            const NodeId token = honest.new_session();
            if (answered(honest, large_read(token, bytes), &t.last_failure, pause)) {
                ++t.answered;
                honest.close_session(token);
                honest.close_channel();
            }
        } catch (const std::exception& e) {
            t.last_failure = e.what();
        }
        t.slowest_ms = std::max(
            t.slowest_ms, std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    const int hostile = argc > 1 ? std::atoi(argv[1]) : 2;
    const int tries = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::size_t per_mille = argc > 3 ? std::size_t(std::atoi(argv[3])) : 995;
    const std::chrono::milliseconds pause(argc > 4 ? std::atoi(argv[4]) : 0);
    const qsizetype bytes = argc > 5 ? std::atoll(argv[5]) : hostile <= 2 ? 200'000 : 100'000;
    ServerSettings settings;
    settings.port = 0;
    settings.bind_address = QStringLiteral("127.0.0.1");
    Server server(settings);
    server.start();

    const Tries alone = try_requests(server, tries, bytes, 0, pause);
    std::vector<const char*> from;
    const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int i = 0; i < hostile; ++i)
        from.push_back(hostile <= 2 ? addresses[0] : addresses[i % 4]);
    // What they can hold: their messages, within the bound in all.
    const std::size_t fill = std::min(std::size_t(MESSAGE) * from.size(), settings.max_unfinished_bytes) * per_mille / 1000;
    long closed = 0;
    Tries beside;
    const auto start = Steady::now();
    {
        Hostiles h(server.port(), from);
        beside = try_requests(server, tries, bytes, fill, pause);
        closed = h.closed();
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    std::printf("a Read of %lld bytes, chunks %lld ms apart: alone %d of %d answered (slowest %.1f ms); beside %d hostile sessions, "
                "%d of %d answered over %.1f s (slowest %.1f ms), the server holding %zu to %zu bytes of "
                "unfinished messages as the tries began, %ld hostile connections closed by the server%s%s\n",
                static_cast<long long>(bytes), static_cast<long long>(pause.count()), alone.answered, tries, alone.slowest_ms, hostile, beside.answered,
                tries, seconds, beside.slowest_ms, beside.least_held, beside.most_held, closed,
                beside.last_failure.empty() ? "" : "; last failure: ", beside.last_failure.c_str());
    server.stop();
    return 0;
}

// MELSEC polling: poll cycles per second that MitsubishiDriver completes over
// 500 scattered D and M addresses against the tests' 3E server on loopback,
// beside a bare loop that sends the same block requests over a plain socket
// and reads their replies, in the same run. Also printed: the requests one
// cycle costs, and the time to build the read plan for 10,000 addresses.
//
// The driver polls on the real clock with no pause between cycles (its
// interval sleeps return at once), so a figure is the whole cycle: requests,
// decoding, change detection and the poll loop. Cycles are counted at the
// server: its requests divided by the requests per cycle.
//
// On a loaded machine, threads moving between CPUs dominate the figures;
// pinning the run (taskset -c 2,3 melsec_poll_bench 3) compares the loops
// on equal terms.
//
//   melsec_poll_bench [seconds per measurement, default 1]
#include "bench_timing.h"
#include "comms/kit/tcp_link.h"
#include "comms/melsec/mc_codec.h"
#include "comms/melsec/mitsubishi_driver.h"
#include "support/melsec_peer.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

using namespace hmi::comms;
using Steady = std::chrono::steady_clock;

class BackToBackClock final : public hmi::Clock {
public:
    time_point now() const override { return Steady::now(); }
    bool sleep_until(hmi::StopSignal& signal, time_point) const override { return !signal.stopped(); }
};

QStringList scattered(int count, int spread, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> number(0, spread);
    QStringList tags;
    for (int i = 0; i < count; ++i)
        tags << QStringLiteral("%1%2").arg(i % 2 == 0 ? QStringLiteral("D") : QStringLiteral("M")).arg(number(rng));
    return tags;
}

std::shared_ptr<MitsubishiDriver> connect_to(const hmi::test::MelsecPeer& peer, std::shared_ptr<const hmi::Clock> clock)
{
    auto d = std::make_shared<MitsubishiDriver>(std::move(clock));
    if (!d->connect(hmi::Dict{{"host", hmi::Value("127.0.0.1")},
                              {"port", hmi::Value(int(peer.port()))},
                              {"series", hmi::Value("iQ-R (3E)")}})) {
        std::fprintf(stderr, "connect failed: %s\n", qPrintable(d->last_error()));
        std::exit(1);
    }
    return d;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    hmi::test::MelsecPeer peer;
    const QStringList tags = scattered(500, 8000, 1);

    auto driver = connect_to(peer, std::make_shared<BackToBackClock>());
    const MitsubishiDriver::ReadPlan plan = driver->build_read_plan(tags);
    const std::size_t per_cycle = plan.blocks.size() + std::size_t(plan.singles.size());
    std::printf("500 scattered D/M addresses: %zu requests per cycle\n", per_cycle);

    // The same requests, bare.
    std::vector<QByteArray> frames;
    for (const auto& b : plan.blocks) {
        melsec::McRequest r;
        r.subcommand = b.is_bit ? melsec::MC_BIT_UNITS : melsec::MC_WORD_UNITS;
        r.head = quint32(b.start);
        r.device_code = *melsec::mc_device_code(b.device);
        r.points = quint16(b.size);
        frames.push_back(melsec::encode_request(r));
    }
    TcpLink link;
    QString error;
    if (link.open(QStringLiteral("127.0.0.1"), peer.port(), std::chrono::milliseconds(2000), &error) != TcpLink::Status::Ok) {
        std::fprintf(stderr, "bare connect failed: %s\n", qPrintable(error));
        return 1;
    }
    QByteArray reply(4096, '\0');

    // On a shared machine the load changes from second to second: the two
    // loops take turns in short slices, and the figures are the medians.
    constexpr int kRounds = 7;
    const double slice = seconds / kRounds;
    std::vector<double> driver_rates, bare_rates, ratios;
    for (int round = 0; round < kRounds; ++round) {
        driver->start_polling(tags, 0);
        peer.wait_for_requests(peer.request_count() + int(per_cycle) * 2, 10000);  // warmed up
        const int before = peer.request_count();
        auto t0 = hmi::bench::Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(slice));
        const double driver_cycles =
            double(peer.request_count() - before) / double(per_cycle) / hmi::bench::seconds_since(t0);
        driver->stop_polling();

        long long bare_count = 0;
        t0 = hmi::bench::Clock::now();
        while (hmi::bench::seconds_since(t0) < slice) {
            for (const QByteArray& f : frames) {
                const auto deadline = TcpLink::Clock::now() + std::chrono::seconds(2);
                link.send_all(f.constData(), std::size_t(f.size()), deadline, &error);
                link.recv_exact(reply.data(), melsec::MC_REPLY_HEADER, deadline, &error);
                const int length = quint8(reply[7]) | (quint8(reply[8]) << 8);
                link.recv_exact(reply.data() + melsec::MC_REPLY_HEADER, std::size_t(length), deadline, &error);
            }
            ++bare_count;
        }
        const double bare_cycles = double(bare_count) / hmi::bench::seconds_since(t0);
        driver_rates.push_back(driver_cycles);
        bare_rates.push_back(bare_cycles);
        ratios.push_back(bare_cycles / driver_cycles);
    }
    driver->disconnect();
    std::printf("driver poll loop: %.0f cycles/s\nbare requests:    %.0f cycles/s\n"
                "bare / driver:    %.2fx (median of %d slices; goal <= 1.2x)\n",
                hmi::bench::median(driver_rates), hmi::bench::median(bare_rates), hmi::bench::median(ratios), kRounds);

    // Building the plan for 10,000 addresses.
    auto planner = connect_to(peer, std::make_shared<BackToBackClock>());
    const QStringList many = scattered(10000, 60000, 2);
    std::vector<double> ms;
    for (int round = 0; round < 5; ++round) {
        auto p0 = hmi::bench::Clock::now();
        auto p = planner->build_read_plan(many);
        hmi::bench::clobber(&p);
        ms.push_back(hmi::bench::ms_since(p0));
    }
    std::printf("read plan for 10,000 addresses: %.1f ms (median of 5)\n", hmi::bench::median(ms));
    return 0;
}

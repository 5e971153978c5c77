// Batched Modbus polling: registers per second that ModbusDriver delivers to
// its subscribers from a libmodbus server on loopback, beside bare libmodbus
// reading the same registers in the fewest requests the protocol allows (125
// registers each) in the same run.
//
// Layouts of holding registers:
//   one     1 device, 125 contiguous registers   (1 request per cycle)
//   126     1 device, 126 contiguous registers   (2 requests: one past the limit)
//   2000    1 device, 2,000 contiguous registers (16 requests)
//   spans   16 devices of 125 registers each, unit ids 1 to 16 on one endpoint
//           (16 requests; the drivers share one connection and poll thread)
//
// The drivers poll on the real clock with no pause between cycles (their
// interval sleeps return at once), so a figure is the whole cycle: requests,
// the endpoint lock, notification and the poll loop, with no test-clock
// hand-over. Each delivered value and each value bare libmodbus read costs
// the same counter increment.
//
//   modbus_poll_bench [seconds per measurement, default 1]
#include "comms/modbus/modbus_driver.h"
#include "support/modbus_peer.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace hmi::comms;
using Steady = std::chrono::steady_clock;

// Real time, and sleeps that return at once unless the run was stopped:
// cycles follow each other back to back.
class BackToBackClock final : public hmi::Clock {
public:
    time_point now() const override { return Steady::now(); }
    bool sleep_until(hmi::StopSignal& signal, time_point) const override { return !signal.stopped(); }
};

struct Layout {
    const char* name;
    int devices;
    int per_device;
};

double seconds_per_measurement = 1.0;

// Registers per second through ModbusDriver.
double driver_rate(const Layout& layout, int port)
{
    auto clock = std::make_shared<BackToBackClock>();
    auto registry = std::make_shared<ModbusRegistry>();
    std::atomic<long long> values{0};
    std::vector<std::shared_ptr<ModbusDriver>> drivers;
    for (int dev = 0; dev < layout.devices; ++dev) {
        auto d = std::make_shared<ModbusDriver>(clock, registry);
        if (!d->connect(hmi::Dict{{"host", hmi::Value("127.0.0.1")},
                                  {"port", hmi::Value(port)},
                                  {"unit_id", hmi::Value(dev + 1)}})) {
            std::fprintf(stderr, "connect failed: %s\n", qPrintable(d->last_error()));
            return 0;
        }
        QStringList tags;
        for (int i = 0; i < layout.per_device; ++i)
            tags << QStringLiteral("HR:%1").arg(40001 + dev * layout.per_device + i);
        for (const QString& t : tags)
            d->subscribe(t, [&values](const hmi::Value&) { values.fetch_add(1, std::memory_order_relaxed); });
        drivers.push_back(d);
    }
    for (int dev = 0; dev < layout.devices; ++dev) {
        QStringList tags;
        for (int i = 0; i < layout.per_device; ++i)
            tags << QStringLiteral("HR:%1").arg(40001 + dev * layout.per_device + i);
        drivers[std::size_t(dev)]->start_polling(tags, 100);
    }
    // Warm up: every device has delivered a few cycles.
    const long long total = static_cast<long long>(layout.devices) * layout.per_device;
    const auto warm_deadline = Steady::now() + std::chrono::seconds(30);
    while (values.load() < 3 * total && Steady::now() < warm_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long long v0 = values.load();
    const auto start = Steady::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds_per_measurement));
    const long long v1 = values.load();
    const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
    for (auto& d : drivers)
        d->disconnect();
    return double(v1 - v0) / elapsed;
}

// Registers per second through bare libmodbus: the same registers in the
// fewest requests of at most 125.
double bare_rate(const Layout& layout, int port)
{
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) == -1) {
        std::fprintf(stderr, "bare connect failed\n");
        return 0;
    }
    std::vector<std::uint16_t> regs(ModbusClient::MAX_READ_REGISTERS);
    std::atomic<long long> values{0};
    const auto start = Steady::now();
    const auto end = start + std::chrono::duration<double>(seconds_per_measurement);
    while (Steady::now() < end) {
        for (int dev = 0; dev < layout.devices; ++dev) {
            const int base = dev * layout.per_device;
            for (int done = 0; done < layout.per_device;) {
                const int n = std::min(layout.per_device - done, ModbusClient::MAX_READ_REGISTERS);
                const int got = modbus_read_registers(ctx, base + done, n, regs.data());
                for (int i = 0; i < got; ++i)
                    values.fetch_add(1, std::memory_order_relaxed);
                done += n;
            }
        }
    }
    const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
    modbus_close(ctx);
    modbus_free(ctx);
    return double(values.load()) / elapsed;
}

// Registers per second through bare libmodbus the way the drivers share an
// endpoint: one thread and connection per device, each request under one
// shared lock. Beside bare_rate it shows what the threading costs on its own,
// so the driver's figure can be read as threading plus driver.
double bare_threaded_rate(const Layout& layout, int port)
{
    std::mutex endpoint;
    std::atomic<long long> values{0};
    std::atomic<bool> stop{false};
    std::vector<modbus_t*> ctxs;
    for (int dev = 0; dev < layout.devices; ++dev) {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        if (!ctx || modbus_connect(ctx) == -1) {
            std::fprintf(stderr, "bare connect failed\n");
            for (modbus_t* c : ctxs)
                modbus_free(c);
            return 0;
        }
        ctxs.push_back(ctx);
    }
    std::vector<std::thread> threads;
    for (int dev = 0; dev < layout.devices; ++dev) {
        threads.emplace_back([&, dev] {
            std::vector<std::uint16_t> regs(ModbusClient::MAX_READ_REGISTERS);
            const int base = dev * layout.per_device;
            while (!stop.load(std::memory_order_relaxed)) {
                for (int done = 0; done < layout.per_device;) {
                    const int n = std::min(layout.per_device - done, ModbusClient::MAX_READ_REGISTERS);
                    int got;
                    {
                        std::lock_guard lk(endpoint);
                        got = modbus_read_registers(ctxs[std::size_t(dev)], base + done, n, regs.data());
                    }
                    for (int i = 0; i < got; ++i)
                        values.fetch_add(1, std::memory_order_relaxed);
                    done += n;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // every thread is in its loop
    const long long v0 = values.load();
    const auto start = Steady::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds_per_measurement));
    const long long v1 = values.load();
    const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
    stop.store(true);
    for (auto& t : threads)
        t.join();
    for (modbus_t* c : ctxs) {
        modbus_close(c);
        modbus_free(c);
    }
    return double(v1 - v0) / elapsed;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        seconds_per_measurement = std::max(0.1, std::atof(argv[1]));
    hmi::test::ModbusTcpTestServer server(2100, 16);
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the loopback Modbus server\n");
        return 1;
    }
    const Layout layouts[] = {
        {"one    1 device x 125 registers   (bare: 1 request) ", 1, 125},
        {"126    1 device x 126 registers   (bare: 2 requests)", 1, 126},
        {"2000   1 device x 2000 registers  (bare: 16 requests)", 1, 2000},
        {"spans  16 devices x 125 registers (bare: 16 requests)", 16, 125},
    };
    std::printf("Polling holding registers from 127.0.0.1:%d on the real clock, back to back;\n"
                "median of 3 interleaved rounds of %.1f s\n",
                server.port(), seconds_per_measurement);
    std::printf("%-56s %14s %14s %7s\n", "layout", "driver reg/s", "bare reg/s", "ratio");
    for (const Layout& layout : layouts) {
        std::vector<double> driver, bare;
        for (int round = 0; round < 3; ++round) {  // interleaved, so drift hits both alike
            driver.push_back(driver_rate(layout, server.port()));
            bare.push_back(bare_rate(layout, server.port()));
        }
        const double d = median(driver), b = median(bare);
        std::printf("%-56s %14.0f %14.0f %7.2f\n", layout.name, d, b, b > 0 ? d / b : 0.0);
        if (layout.devices > 1) {
            std::vector<double> threaded;
            for (int round = 0; round < 3; ++round)
                threaded.push_back(bare_threaded_rate(layout, server.port()));
            const double t = median(threaded);
            std::printf("%-56s %14s %14.0f %7.2f\n", "       bare, one thread per device, one shared lock", "", t,
                        t > 0 ? d / t : 0.0);
        }
    }
    server.stop();
    return 0;
}

// Honest Modbus TCP devices whose poll cycle takes longer than the stall time,
// through the device manager on the real clock, with its reconnect watchdog
// run every 3 s as the session runs it (a device it brings back is
// subscribed and polled again):
//
//   slow     one device, 15 spans of 125 holding registers, each request
//            answered correctly after 1.5 s (inside the 2 s time-out): a
//            cycle of about 22.5 s;
//   spaced   one device, 150 holding registers 200 apart (a request each),
//            each answered after 0.225 s: a cycle of about 34 s;
//   gateway  8 unit ids on one host and port, 2,000 holding registers each
//            (16 spans), each request answered after 0.25 s: a round over the
//            units of about 32 s.
//
// Per device it prints the requests the server answered, the registers whose
// value reached the tags at least once, the values delivered, and how often
// the watchdog replaced its driver; and how many of the half-second samples
// found the device shown down.
//
//   slow_device_bench [seconds per scenario, default 90]
#include "comms/builtin_drivers.h"
#include "comms/device_io_manager.h"
#include "core/record.h"
#include "support/modbus_peer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace hmi::comms;
using hmi::Dict;
using hmi::List;
using hmi::Value;
using Steady = std::chrono::steady_clock;

struct Scenario {
    const char* name;
    int devices;
    int registers;  // per device, from HR:40001
    int answer_ms;  // the server's delay before each answer
    int stride = 1; // between two registers polled
};

struct Tally {
    std::mutex mutex;
    std::map<QString, std::set<QString>> heard;  // device -> tags heard
    std::map<QString, long long> values;
};

int run(const Scenario& sc, double seconds)
{
    hmi::test::ModbusTcpTestServer server(sc.registers * sc.stride + 1);
    if (!server.start())
        return 1;
    for (int i = 0; i < sc.registers; ++i)
        server.set(hmi::test::MbTable::Holding, i * sc.stride, i + 1);
    std::mutex req_mutex;
    std::map<int, long long> requests;  // unit -> requests answered
    server.set_before_answer([&](const hmi::test::MbRequest& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(sc.answer_ms));
        std::lock_guard lk(req_mutex);
        ++requests[r.unit];
    });

    DeviceIOManager mgr(builtin_driver_registry());
    List modules;
    std::vector<QString> ids;
    for (int u = 1; u <= sc.devices; ++u) {
        const QString id = QStringLiteral("dev%1").arg(u);
        ids.push_back(id);
        modules.append(Value(Dict{{"device_id", Value(id)},
                                  {"name", Value(id)},
                                  {"protocol", Value("modbus_tcp")},
                                  {"poll_interval_ms", Value(500)},
                                  {"connection", Value(Dict{{"host", Value("127.0.0.1")},
                                                            {"port", Value(server.port())},
                                                            {"unit_id", Value(u)}})}}));
    }
    mgr.configure(modules);
    if (!mgr.connect_all().empty()) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    TagAddresses addresses;
    for (int i = 0; i < sc.registers; ++i) {
        const QString a = QStringLiteral("HR:%1").arg(40001 + i * sc.stride);
        addresses.emplace_back(a, a);
    }
    auto tally = std::make_shared<Tally>();
    const auto poll = [&](const QString& id) {
        mgr.subscribe_and_poll(
            id, addresses,
            [tally, id](const QString& tag, const Value&) {
                std::lock_guard lk(tally->mutex);
                tally->heard[id].insert(tag);
                ++tally->values[id];
            },
            500);
    };
    for (const QString& id : ids)
        poll(id);

    std::map<QString, int> replaced;
    int samples = 0;
    std::map<QString, int> down;
    const auto start = Steady::now();
    auto next_pass = start + std::chrono::seconds(3);
    while (Steady::now() - start < std::chrono::duration<double>(seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ++samples;
        for (const QString& id : ids)
            if (!mgr.is_actually_connected(id))
                ++down[id];
        if (Steady::now() >= next_pass) {
            next_pass += std::chrono::seconds(3);
            std::map<QString, const BaseDriver*> before;
            for (const QString& id : ids)
                before[id] = mgr.driver(id).get();
            const Dict back = mgr.retry_disconnected();
            for (const QString& id : ids) {
                if (mgr.driver(id).get() != before[id])
                    ++replaced[id];
                if (back.contains(id))
                    poll(id);
            }
        }
    }
    server.set_before_answer({});
    mgr.close();

    std::printf("%s: %d device(s) x %d registers, each request answered after %d ms, %.0f s\n", sc.name, sc.devices,
                sc.registers, sc.answer_ms, seconds);
    std::printf("  %-6s %9s %15s %10s %10s %14s\n", "device", "requests", "registers read", "values", "reconnects",
                "samples down");
    int rc = 0;
    for (int u = 1; u <= sc.devices; ++u) {
        const QString id = ids[std::size_t(u - 1)];
        long long reqs = 0;
        {
            std::lock_guard lk(req_mutex);
            reqs = requests[u];
        }
        std::size_t read = 0;
        long long values = 0;
        {
            std::lock_guard lk(tally->mutex);
            read = tally->heard[id].size();
            values = tally->values[id];
        }
        std::printf("  %-6s %9lld %8zu / %-4d %10lld %10d %8d / %-4d\n", qPrintable(id), reqs, read, sc.registers, values,
                    replaced[id], down[id], samples);
        if (read < std::size_t(sc.registers))
            rc = 1;
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 90.0;
    int rc = 0;
    rc |= run(Scenario{"slow", 1, 15 * 125, 1500}, seconds);
    rc |= run(Scenario{"spaced", 1, 150, 225, 200}, seconds);
    rc |= run(Scenario{"gateway", 8, 2000, 250}, seconds);
    return rc;
}

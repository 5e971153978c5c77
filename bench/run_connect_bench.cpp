// From the start of Run mode's auto-connect to the first value of every tag
// on screen: 16 Modbus TCP devices of 125 holding registers each (2,000 tags)
// on a libmodbus server on loopback, through the session's whole path
// (main connect, Data Exchange connect-all, subscriptions, the first poll of
// each device, the receive path, a screen sink). Printed beside one bare
// libmodbus pass over the same registers: 16 connections opened and one
// 125-register read on each, in the same run.
#include "core/record.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/tag_router.h"
#include "support/modbus_peer.h"

#include <QCoreApplication>
#include <QSet>

#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 16;
// 125 registers is the most one Modbus read request may ask for, so a device's whole block fits in
// a single request; a larger count would make the one read per device in bare_run fail.
constexpr int kPerDevice = 125;
constexpr int kRuns = 7;

// Keeps tag names in a set, so a tag that a later poll delivers again is counted once and the size
// of the set is the number of distinct tags that have arrived. The values themselves are not
// checked.
struct Screen : hmi::TagSink {
    QSet<QString> seen;
    void update_tag(const QString& tag, const Value&) override { seen.insert(tag); }
};

// Returns seconds from the auto-connect to the last tag's first value. Building the document and
// the session comes before the clock starts, and their teardown comes after it is read.
double session_run(int port)
{
    hmi::ProjectDocument doc = hmi::blank_project(List());
    List tags, devices;
    QStringList shown;
    for (int d = 0; d < kDevices; ++d) {
        const QString id = QStringLiteral("dev_%1").arg(d);
        // Every device points at the same loopback server and differs only in its id, its name and
        // the register range of its tags.
        devices.append(Value(Dict{{"device_id", Value(id)},
                                  {"name", Value(QStringLiteral("Line %1").arg(d))},
                                  {"protocol", Value("modbus_tcp")},
                                  {"poll_interval_ms", Value(100)},
                                  {"connection", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(port)}})}}));
        for (int r = 0; r < kPerDevice; ++r) {
            const QString name = QStringLiteral("L%1.R%2").arg(d).arg(r);
            // Each device gets its own block of addresses: device 1 starts at 40001 + 1 * 125 + 0
            // = HR:40126, the block bare_run reads from zero-based offset 125.
            tags.append(Value(Dict{{"name", Value(name)},
                                   {"data_type", Value("INT")},
                                   {"device_id", Value(id)},
                                   {"plc_address", Value(QStringLiteral("HR:%1").arg(40001 + d * kPerDevice + r))}}));
            shown << name;
        }
    }
    doc.set(u"tags", Value(tags));
    doc.set(u"device_io_modules", Value(devices));
    hmi::ProjectSession session(std::move(doc));
    Screen screen;
    session.router().set_sink(hmi::SinkRole::Screens, &screen);
    // The lambda holds a reference to the list, which is declared before the session and so
    // outlives it.
    session.connections().set_canvas_tags_source([&] { return shown; });

    const auto t0 = Clock::now();
    session.connections().begin_run_hold();
    session.connections().auto_connect_on_startup();
    // A run that stalls gives up after 30 seconds; its time still enters the median, with the
    // message below on stderr.
    const auto deadline = t0 + std::chrono::seconds(30);
    // The values arrive through this thread's event loop, so it has to be pumped here; the 5 ms
    // cap keeps one call from running long past the last value or the deadline.
    while (screen.seen.size() < kDevices * kPerDevice && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (screen.seen.size() < kDevices * kPerDevice)
        std::fprintf(stderr, "only %lld of %d values arrived\n", static_cast<long long>(screen.seen.size()),
                     kDevices * kPerDevice);
    return s;
}

// Takes the devices one after another on blocking calls, and its time includes closing each
// connection.
double bare_run(int port)
{
    const auto t0 = Clock::now();
    std::vector<std::uint16_t> regs(kPerDevice);
    long values = 0;
    for (int d = 0; d < kDevices; ++d) {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        if (!ctx || modbus_connect(ctx) == -1) {
            std::fprintf(stderr, "bare connect failed\n");
            return 0;
        }
        // The call returns the number of registers read, or -1 on failure, so a complete pass adds
        // up to 16 * 125 = 2000.
        values += modbus_read_registers(ctx, d * kPerDevice, kPerDevice, regs.data());
        modbus_close(ctx);
        modbus_free(ctx);
    }
    if (values != kDevices * kPerDevice)
        std::fprintf(stderr, "bare read %ld values\n", values);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Sorts its own copy, leaving the caller's list in run order. The list must not be empty; with 7
// runs it picks index 3, the fourth smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    hmi::test::ModbusTcpTestServer server(kDevices * kPerDevice + 10, 16);
    if (!server.start()) {
        std::fprintf(stderr, "the loopback Modbus server did not start\n");
        return 1;
    }
    // Filled before the first run; the modulo keeps each value within 0 to 999, which fits a
    // signed 16-bit INT.
    for (int i = 0; i < kDevices * kPerDevice; ++i)
        server.set(hmi::test::MbTable::Holding, i, i % 1000);

    std::vector<double> session_s, bare_s;
    for (int run = 0; run < kRuns; ++run) {
        // The two passes alternate, so a slow spell of the machine tends to touch both, and each
        // run starts with a new session.
        session_s.push_back(session_run(server.port()));
        bare_s.push_back(bare_run(server.port()));
    }
    const double s = median(session_s), b = median(bare_s);
    std::printf("Run entry to first values: %d Modbus devices x %d registers, median of %d runs\n", kDevices,
                kPerDevice, kRuns);
    std::printf("  auto-connect to every value on screen  %8.1f ms\n", s * 1e3);
    std::printf("  bare libmodbus: connect + one read each %8.1f ms\n", b * 1e3);
    std::printf("  ratio                                  %8.1f x the bare pass\n", s / b);
    return 0;
}

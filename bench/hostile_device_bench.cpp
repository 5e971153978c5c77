// An honest Modbus TCP device beside a hostile one whose every reply (its
// RegisterSession included) declares 65,535 bytes and trickles them one
// byte each 50 ms, through the session's whole path (Run-mode auto-connect,
// the Data Exchange connect-all, subscriptions, the reconnect watchdog, a
// screen sink). For the generic EtherNet/IP and the Logix drivers in turn,
// each listed before the honest device, it prints:
//   - the time from auto-connect to the honest device's first value;
//   - the honest device's poll period over 5 s (interval 100 ms; the server
//     changes the register every 5 ms);
//   - its reconnect: the server stopped until the device is shown down,
//     started again, the time from the restart to the next value;
//   - the session's close with the hostile connect under way (what a stop
//     signal waits for before the process ends).
#include "comms/device_io_manager.h"
#include "core/error_log.h"
#include "core/record.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/tag_router.h"
#include "support/logix_peer.h"
#include "support/modbus_peer.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;
using Clock = std::chrono::steady_clock;

struct Screen : hmi::TagSink {
    std::atomic<int> updates{0};
    void update_tag(const QString&, const Value&) override { ++updates; }
};

double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Serves events until `done` or the limit; false at the limit.
template <class Done>
bool serve_until(Done done, std::chrono::seconds limit = std::chrono::seconds(120))
{
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int run(const char* protocol)
{
    hmi::test::LogixPeer hostile;
    QString why;
    if (!hostile.start(&why)) {
        std::fprintf(stderr, "hostile peer: %s\n", qPrintable(why));
        return 1;
    }
    hostile.trickle_huge_replies_after(0, 50);
    hmi::test::ModbusTcpTestServer server;
    if (!server.start())
        return 1;
    const int port = server.port();
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int v = 0; !stop; ++v) {
            server.set(hmi::test::MbTable::Holding, 0, v % 30000);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    hmi::ProjectDocument doc = hmi::blank_project(List());
    List devices{
        Value(Dict{{"device_id", Value("bad")},
                   {"name", Value("Hostile")},
                   {"protocol", Value(protocol)},
                   {"connection", Value(Dict{{"host", Value(QStringLiteral("127.0.0.1:%1").arg(hostile.port()))}})}}),
        Value(Dict{{"device_id", Value("good")},
                   {"name", Value("Honest")},
                   {"protocol", Value("modbus_tcp")},
                   {"poll_interval_ms", Value(100)},
                   {"connection", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(port)}})}})};
    doc.set(u"tags", Value(List{Value(Dict{{"name", Value("G")},
                                           {"data_type", Value("INT")},
                                           {"device_id", Value("good")},
                                           {"plc_address", Value("HR:40001")}})}));
    doc.set(u"device_io_modules", Value(devices));
    auto session = std::make_unique<hmi::ProjectSession>(std::move(doc));
    Screen screen;
    session->router().set_sink(hmi::SinkRole::Screens, &screen);
    session->connections().set_canvas_tags_source([] { return QStringList{QStringLiteral("G")}; });

    const auto t0 = Clock::now();
    session->begin_run_mode();  // the reconnect watchdog runs from here
    session->connections().auto_connect_on_startup();
    const bool first = serve_until([&] { return screen.updates > 0; });
    const double first_ms = ms_since(t0);

    const int before = screen.updates;
    const auto p0 = Clock::now();
    serve_until([&] { return ms_since(p0) >= 5000; });
    const int polled = screen.updates - before;

    server.stop();
    const bool down = serve_until([&] { return !session->devices().is_actually_connected("good"); });
    const auto r0 = Clock::now();
    server.start(port);
    const int at_restart = screen.updates;
    const bool back = serve_until([&] { return screen.updates > at_restart; });
    const double back_ms = ms_since(r0);

    // Closed while a reconnect of the hostile device is under way.
    const bool trickling = serve_until([&] { return hostile.trickling() > 0; });
    const auto c0 = Clock::now();
    session.reset();
    const double close_ms = ms_since(c0);
    stop = true;
    changer.join();

    std::printf("hostile %s before an honest Modbus TCP device:\n", protocol);
    std::printf("  first value of the honest device     %8.0f ms%s\n", first_ms, first ? "" : " (none in 120 s)");
    std::printf("  its poll period (interval 100 ms)    %8.1f ms (%d values in 5 s)\n",
                polled > 0 ? 5000.0 / polled : 0.0, polled);
    std::printf("  reconnect: restart to next value     %8.0f ms%s\n", back_ms,
                down && back ? "" : " (not seen down or not back in 120 s)");
    std::printf("  session closed, hostile connect under way %5.0f ms%s\n", close_ms,
                trickling ? "" : " (no hostile connect seen under way)");
    return first && down && back ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const char* dir = std::getenv("HOSTILE_BENCH_LOG_DIR"))
        hmi::setup_logging(QString::fromLocal8Bit(dir), QStringLiteral("bench"));
    int rc = 0;
    for (const char* protocol : {"ethernet_ip", "ab_plc"})
        rc |= run(protocol);
    return rc;
}

// The shipped runtime against a slow OPC UA server, for the SIGTERM test: run
// it in a network namespace of its own (unshare -rn), where it brings up the
// loopback.
//
//   opcua_slow_read_host <tornelo-runtime> <folder> [nodes, default 200]
//
// The server holds that many Double nodes, refuses every Read of more than
// one node (BadEncodingLimitsExceeded) and answers each single node 0.3 s
// after it came. The runtime, a copy in <folder>, runs a project of one OPC UA device
// with a REAL tag for each node. Once the device's initial read has ended
// (its line in error.log) and a Read of the polling is under way, SIGTERM
// goes to the runtime. Prints
//
//   first line <ms>    (the initial read's line, from the start)
//   exit <code> <normal|crashed> <ms>   (from the SIGTERM; "hung" if none in 20 s)
//
// and exits 0, or prints "FAIL: ..." and exits 3.
#include "project/project_document.h"
#include "support/ascii_flood_project.h"
#include "support/opcua_scripted_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::Value;
namespace ua = hmi::comms::ua;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stdout, "FAIL: %s\n", what);
    std::fflush(stdout);
    std::_Exit(3);
}

QString read_text(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Polls `done` every 50 ms until it holds or `limit` has passed.
template <class Pred>
bool wait_for(Pred done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        fail("usage: opcua_slow_read_host <tornelo-runtime> <folder> [nodes]");
    const int nodes = argc == 4 ? std::atoi(argv[3]) : 200;
    if (nodes <= 0)
        fail("no nodes");
    if (!hmi::test::bring_up_loopback())
        fail("no loopback in this network namespace");
    const QString folder = QString::fromLocal8Bit(argv[2]);

    ua::testing::ScriptedServer::Values values;
    for (int i = 0; i < nodes; ++i)
        values.emplace(QStringLiteral("N%1").arg(i), ua::testing::holding(ua::Variant::of(i + 0.5)));
    ua::testing::ScriptedServer server(values);
    server.refuse_reads_over(1, ua::status::BadEncodingLimitsExceeded);
    server.answer_reads_after(std::chrono::milliseconds(300));

    List tags;
    for (int i = 0; i < nodes; ++i)
        tags.append(Value(Dict{{"name", Value(QStringLiteral("T%1").arg(i))},
                               {"data_type", Value("REAL")},
                               {"device_id", Value("ua")},
                               {"plc_address", Value(QStringLiteral("ns=1;s=N%1").arg(i))}}));
    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"tags", Value(tags));
    doc.set(u"device_io_modules", List{Value(Dict{{"device_id", Value("ua")},
                                                  {"name", Value("Slow OPC UA")},
                                                  {"protocol", Value("opcua")},
                                                  {"enabled", Value(true)},
                                                  {"poll_interval_ms", Value(500)},
                                                  {"connection", Value(Dict{{"url", Value(server.url())}})}})});
    const QString exe = folder + QStringLiteral("/tornelo-runtime");
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), exe))
        fail("cannot copy the runtime");
    const QString project = folder + QStringLiteral("/Line1.hmi");
    hmi::save_project_file(project, doc);
    const QString log = folder + QStringLiteral("/error.log");

    QProcess runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    runtime.setProcessEnvironment(env);
    runtime.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer since_start;
    since_start.start();
    runtime.start(exe, {project});
    if (!runtime.waitForStarted())
        fail("the runtime did not start");
    // The initial read ends by its budget or by the session's deadline,
    // whichever the build keeps.
    if (!wait_for([&] { return read_text(log).contains(QLatin1String("initial read of Data Exchange device")); },
                  std::chrono::minutes(2)))
        fail("no line of the initial read in error.log");
    std::printf("first line %lld\n", static_cast<long long>(since_start.elapsed()));
    // Polled since: a Read of the polling is under way.
    const int after_initial = server.reads();
    if (!wait_for([&] { return server.reads() >= after_initial + 2 && server.reads_under_way() == 1; },
                  std::chrono::minutes(1)))
        fail("the device was not polled after its initial read");
    QElapsedTimer stopping;
    stopping.start();
    runtime.terminate();
    if (!runtime.waitForFinished(20000)) {
        std::printf("exit - hung %lld\n", static_cast<long long>(stopping.elapsed()));
        runtime.kill();
        runtime.waitForFinished();
    } else {
        std::printf("exit %d %s %lld\n", runtime.exitCode(),
                    runtime.exitStatus() == QProcess::NormalExit ? "normal" : "crashed",
                    static_cast<long long>(stopping.elapsed()));
    }
    std::fflush(stdout);
    return 0;
}

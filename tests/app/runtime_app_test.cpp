#include "core/version.h"
#include "project/project_document.h"

#include "support/camera_peers.h"
#include "support/logix_peer.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <thread>

namespace {

// Starts the shipped runtime, offscreen, on `doc` saved in `tmp`; a copy of
// the executable of its own, so that parallel tests never share error.log.
bool start_runtime_on(const QTemporaryDir& tmp, const hmi::ProjectDocument& doc, QProcess& runtime)
{
    const QString exe = tmp.filePath("tornelo-runtime");
    if (!tmp.isValid() || !QFile::copy(QStringLiteral(TORNELO_BIN_DIR "/tornelo-runtime"), exe))
        return false;
    const QString project = tmp.filePath("Line1.hmi");
    hmi::save_project_file(project, doc);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    runtime.setProcessEnvironment(env);
    runtime.start(exe, {project});
    return runtime.waitForStarted();
}

bool start_runtime_on_blank_project(const QTemporaryDir& tmp, QProcess& runtime)
{
    return start_runtime_on(tmp, hmi::blank_project(hmi::List()), runtime);
}

// Ends the runtime as a service manager would; true when it exited by itself.
bool terminate_runtime(QProcess& runtime)
{
    runtime.terminate();
    if (runtime.waitForFinished(30000))
        return true;
    runtime.kill();
    runtime.waitForFinished();
    return false;
}

// The shipped runtime, started as an operator would start it with a project.
TEST(RuntimeApp, StartsAndWritesTheStartRecord)
{
    QTemporaryDir tmp;
    QProcess runtime;
    ASSERT_TRUE(start_runtime_on_blank_project(tmp, runtime));

    const QRegularExpression first(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO     \[tornelo\] === RUNTIME_VERSION 1\.11\.243 starting ===\n)"));
    const QString log = tmp.filePath("error.log");
    // The watchdog starts (and writes its file) just after the start record:
    // wait for both, or a quick terminate races it.
    const bool started = hmi::test::wait_until(
        [&] {
            return first.match(QString::fromUtf8(hmi::test::read_file(log))).hasMatch() &&
                   QFile::exists(tmp.filePath("freeze_dump.log"));
        },
        hmi::test::HANG_GUARD);
    runtime.terminate();
    if (!runtime.waitForFinished(hmi::test::HANG_GUARD_MS)) {
        runtime.kill();
        runtime.waitForFinished();
    }
    EXPECT_TRUE(started) << hmi::test::read_file(log).toStdString() << runtime.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(tmp.filePath("freeze_dump.log")));
}

// A service manager may stop the panel at any moment of its start: while the
// log is being set up, the project read, the window built or Run mode
// entered. The runtime ends as a stop in Run mode ends it, with exit code 0,
// never killed by the signal. The moments are counted from the start record
// in error.log, which the runtime writes once its own code runs, whatever
// the load (the system loading a sanitized build takes most of a second
// before that). A signal that lands while the system still loads the program
// reaches no handler of anyone's: right after the spawn, the runtime starts
// with the signals held back (as a parent may hand them on), and its first
// step lets them through.
TEST(RuntimeApp, SigtermAtAnyMomentOfTheStartEndsTheRuntimeTheNormalWay)
{
    struct Case {
        int after_ms;     // after the start record; -1: right after the spawn
    };
    for (const Case c : {Case{-1}, Case{0}, Case{100}, Case{300}, Case{600}}) {
        SCOPED_TRACE(testing::Message() << c.after_ms << " ms");
        QTemporaryDir tmp;
        QProcess runtime;
        if (c.after_ms < 0)
            runtime.setChildProcessModifier([] {
                sigset_t stops;
                sigemptyset(&stops);
                sigaddset(&stops, SIGTERM);
                sigaddset(&stops, SIGINT);
                ::sigprocmask(SIG_BLOCK, &stops, nullptr);
            });
        ASSERT_TRUE(start_runtime_on_blank_project(tmp, runtime));
        const QString log = tmp.filePath("error.log");
        if (c.after_ms >= 0) {
            // Looked at every millisecond: the signal follows the record
            // closely, before the rest of the start.
            QElapsedTimer waited;
            waited.start();
            while (!hmi::test::read_file(log).contains("starting ===") && waited.elapsed() < hmi::test::HANG_GUARD_MS)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_LT(waited.elapsed(), hmi::test::HANG_GUARD_MS);
            std::this_thread::sleep_for(std::chrono::milliseconds(c.after_ms));
        }
        const bool ended = terminate_runtime(runtime);
        const std::string text = hmi::test::read_file(log).toStdString();
        EXPECT_TRUE(ended) << text;
        EXPECT_EQ(runtime.exitStatus(), QProcess::NormalExit) << text;
        EXPECT_EQ(runtime.exitCode(), 0) << text << runtime.readAllStandardError().toStdString();
    }
}

// A service manager stops the panel with SIGTERM: the runtime, in Run mode,
// closes its window the normal way (SHUTDOWN runs) and exits with 0.
TEST(RuntimeApp, SigtermEndsRunModeThroughTheNormalClose)
{
    QTemporaryDir tmp;
    QProcess runtime;
    ASSERT_TRUE(start_runtime_on_blank_project(tmp, runtime));
    const QString log = tmp.filePath("error.log");
    const auto log_text = [&] { return QString::fromUtf8(hmi::test::read_file(log)); };
    const bool running = hmi::test::wait_until([&] { return log_text().contains("Run mode entered"); },
                                               hmi::test::HANG_GUARD);
    const bool ended = terminate_runtime(runtime);
    ASSERT_TRUE(running) << log_text().toStdString() << runtime.readAllStandardError().toStdString();
    ASSERT_TRUE(ended);
    EXPECT_EQ(runtime.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runtime.exitCode(), 0);
    const QString text = log_text();
    EXPECT_TRUE(text.contains("Signal 15 received: closing the runtime")) << text.toStdString();
    EXPECT_TRUE(text.contains("SHUTDOWN routine ran")) << text.toStdString();
}

// A service manager stops a panel whose network camera streams, or has
// stalled in the middle of a picture: the capture thread is stopped, its
// blocked read ended and the thread joined before the runtime's objects go
// (one left running decodes into libraries the exit tears down), and
// entering Run started that one thread, not a second one.
TEST(RuntimeApp, SigtermWhileACameraStreamsEndsTheRuntimeAfterItsCaptureThread)
{
    using hmi::Value;
    hmi::test::MjpegServer streaming;
    ASSERT_TRUE(streaming.start(0, 320, 240));
    // Frame #60 is the last whole one; the next part never ends.
    hmi::test::HostileMjpegServer::Script script{61, "Content-Type: image/jpeg\r\nContent-Length: 5000\r\n\r\n",
                                                 QByteArray(10, '\xff'), false};
    script.hold = true;
    hmi::test::HostileMjpegServer stalled;
    ASSERT_TRUE(stalled.start(script));
    for (const auto& [what, url] : {std::pair{"streaming", streaming.url()}, std::pair{"stalled", stalled.url()}}) {
        const hmi::Dict widget{{"type", Value("CameraWidget")},
                               {"x", Value(10)},
                               {"y", Value(10)},
                               {"w", Value(320)},
                               {"h", Value(240)},
                               {"widget_id", Value("c0ffee00c0ffee00c0ffee00c0ffee00")},
                               {"source_type", Value("Network Camera")},
                               {"network_url", Value(url)}};
        hmi::ProjectDocument doc = hmi::blank_project(hmi::List());
        doc.screens()[0].as_dict().set(QStringLiteral("canvas"),
                                       Value(hmi::Dict{{"widgets", Value(hmi::List{Value(widget)})}}));
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(std::string(what) + " " + std::to_string(run));
            QTemporaryDir tmp;
            QProcess runtime;
            ASSERT_TRUE(start_runtime_on(tmp, doc, runtime));
            const QString log = tmp.filePath("error.log");
            const auto log_text = [&] { return QString::fromUtf8(hmi::test::read_file(log)); };
            const bool streamed = hmi::test::wait_until(
                [&] { return log_text().contains("CameraWidget: frame #60 ok"); }, hmi::test::HANG_GUARD);
            // The stalled camera's next read is under way by then.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const bool ended = terminate_runtime(runtime);
            const QString text = log_text();
            ASSERT_TRUE(streamed) << text.toStdString() << runtime.readAllStandardError().toStdString();
            ASSERT_TRUE(ended) << text.toStdString();
            EXPECT_EQ(runtime.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(runtime.exitCode(), 0) << runtime.readAllStandardError().toStdString();
            EXPECT_EQ(text.count("CameraWidget: capture thread starting"), 1) << text.toStdString();
            EXPECT_EQ(text.count("CameraWidget: capture thread exiting"), 1) << text.toStdString();
            EXPECT_TRUE(text.contains("SHUTDOWN routine ran")) << text.toStdString();
        }
    }
}

// A camera address on one of the video library's own protocols, against a
// peer that accepts and never answers: the runtime refuses it with a line in
// error.log, connects to nothing, and a SIGTERM ends it the normal way.
TEST(RuntimeApp, ACameraOnARefusedSchemeConnectsToNothingAndHoldsNoStop)
{
    using hmi::Value;
    hmi::test::SilentTcpPeer peer;
    ASSERT_TRUE(peer.start());
    const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(peer.port());
    const hmi::Dict widget{{"type", Value("CameraWidget")},
                           {"x", Value(10)},
                           {"y", Value(10)},
                           {"w", Value(320)},
                           {"h", Value(240)},
                           {"widget_id", Value("c0ffee00c0ffee00c0ffee00c0ffee01")},
                           {"source_type", Value("Network Camera")},
                           {"network_url", Value(url)}};
    hmi::ProjectDocument doc = hmi::blank_project(hmi::List());
    doc.screens()[0].as_dict().set(QStringLiteral("canvas"),
                                   Value(hmi::Dict{{"widgets", Value(hmi::List{Value(widget)})}}));
    QTemporaryDir tmp;
    QProcess runtime;
    ASSERT_TRUE(start_runtime_on(tmp, doc, runtime));
    const QString log = tmp.filePath("error.log");
    const auto log_text = [&] { return QString::fromUtf8(hmi::test::read_file(log)); };
    const bool running = hmi::test::wait_until([&] { return log_text().contains("Run mode entered"); },
                                               hmi::test::HANG_GUARD);
    // Time for a first open and its retry.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const bool ended = terminate_runtime(runtime);
    const QString text = log_text();
    ASSERT_TRUE(running) << text.toStdString() << runtime.readAllStandardError().toStdString();
    ASSERT_TRUE(ended) << text.toStdString();
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_TRUE(text.contains(QStringLiteral("CameraWidget: source '%1' refused: \"tcp:\" is not an address a "
                                             "Network Camera opens")
                                  .arg(url)))
        << text.toStdString();
    EXPECT_EQ(text.count("CameraWidget: capture thread starting"), 0) << text.toStdString();
    EXPECT_EQ(runtime.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runtime.exitCode(), 0) << runtime.readAllStandardError().toStdString();
    // A stop held by the capture would end at the shutdown limit, with 1.
    EXPECT_TRUE(text.contains("SHUTDOWN routine ran")) << text.toStdString();
}

// One screen of `count` labels, many enough that building it takes seconds.
hmi::ProjectDocument project_of_one_large_screen(int count)
{
    using hmi::Value;
    hmi::List widgets;
    widgets.reserve(count);
    for (int i = 0; i < count; ++i)
        widgets.append(Value(hmi::Dict{{"type", Value("Label")},
                                       {"x", Value(10 + (i % 100) * 12)},
                                       {"y", Value(10 + (i / 100) * 4)},
                                       {"text", Value(QStringLiteral("L%1").arg(i))}}));
    hmi::ProjectDocument doc = hmi::blank_project(hmi::List());
    doc.screens()[0].as_dict().set(QStringLiteral("canvas"), Value(hmi::Dict{{"widgets", Value(widgets)}}));
    return doc;
}

// The probe (the runtime's entry, reporting its start phases) on `project`,
// beside its own copy; its log is error.log in `tmp`.
bool start_probe_on(const QTemporaryDir& tmp, const QString& project, QProcess& runtime)
{
    const QString exe = tmp.filePath("tornelo-runtime-probe");
    if (!tmp.isValid() || !QFile::copy(QStringLiteral(TORNELO_BIN_DIR "/tornelo-runtime-probe"), exe))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    runtime.setProcessEnvironment(env);
    runtime.start(exe, {project});
    return runtime.waitForStarted();
}

// A service manager stops the panel while the screen of 20,000 widgets it
// opens with is still being built: the build gives the rest up and the
// runtime closes the normal way, instead of dying at once (no SHUTDOWN, no
// retained values written) or finishing the build first.
TEST(RuntimeApp, SigtermDuringALargeScreenBuildEndsTheRuntimeThroughTheNormalClose)
{
    QTemporaryDir projects;
    const QString project = projects.filePath("Line1.hmi");
    hmi::save_project_file(project, project_of_one_large_screen(20000));
    QString errors;
    const auto errors_contain = [&](QProcess& runtime, const char* line) {
        return hmi::test::wait_until(
            [&] {
                errors += QString::fromUtf8(runtime.readAllStandardError());
                return errors.contains(QLatin1StringView(line));
            },
            std::chrono::seconds(300));
    };
    // "PHASE 1": the file is read and the screen's build starts.
    QTemporaryDir tmp;
    QProcess runtime;
    ASSERT_TRUE(start_probe_on(tmp, project, runtime));
    ASSERT_TRUE(errors_contain(runtime, "PHASE 1\n")) << errors.toStdString();
    const bool ended = terminate_runtime(runtime);
    const QString text = QString::fromUtf8(hmi::test::read_file(tmp.filePath("error.log")));
    ASSERT_TRUE(ended) << text.toStdString();
    EXPECT_EQ(runtime.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runtime.exitCode(), 0) << errors.toStdString() << runtime.readAllStandardError().toStdString();
    EXPECT_TRUE(text.contains("Signal 15 received: closing the runtime")) << text.toStdString();
    EXPECT_TRUE(text.contains("SHUTDOWN routine ran")) << text.toStdString();
    // The stop did not wait for the build: the build gave the rest up.
    EXPECT_TRUE(text.contains("Stop requested: the screen's build ended after")) << text.toStdString();
}

// A service manager stops the panel while a box of the start waits for an
// answer (a project of a newer format warns, an unreadable one fails): the
// box is rejected and the runtime ends, instead of waiting for the box.
TEST(RuntimeApp, SigtermDuringAStartBoxEndsTheRuntimeWithoutWaitingForTheBox)
{
    struct Case {
        const char* box;
        QByteArray file;  // the project file's text
        int exit_code;
    };
    QTemporaryDir projects;
    const QString blank = projects.filePath("blank.hmi");
    hmi::save_project_file(blank, hmi::blank_project(hmi::List()));
    QJsonObject newer = QJsonDocument::fromJson(hmi::test::read_file(blank)).object();
    newer.insert("version", 99);
    const Case cases[] = {
        {"Project Format Warning", QJsonDocument(newer).toJson(), 0},
        {"Error", "{ not a project", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        QTemporaryDir tmp;
        const QString project = tmp.filePath("Line1.hmi");
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.file) == c.file.size());
        file.close();
        qputenv("TORNELO_PROBE_OPEN_BOXES", "1");
        QProcess runtime;
        const bool started = start_probe_on(tmp, project, runtime);
        qunsetenv("TORNELO_PROBE_OPEN_BOXES");
        ASSERT_TRUE(started);
        QString errors;
        const QString open = QStringLiteral("BOX %1\n").arg(QLatin1StringView(c.box));
        ASSERT_TRUE(hmi::test::wait_until(
            [&] {
                errors += QString::fromUtf8(runtime.readAllStandardError());
                return errors.contains(open);
            },
            hmi::test::HANG_GUARD))
            << errors.toStdString();
        const bool ended = terminate_runtime(runtime);
        const QString log = QString::fromUtf8(hmi::test::read_file(tmp.filePath("error.log")));
        ASSERT_TRUE(ended) << log.toStdString();
        EXPECT_EQ(runtime.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(runtime.exitCode(), c.exit_code) << log.toStdString();
        // No box after the stop.
        errors += QString::fromUtf8(runtime.readAllStandardError());
        EXPECT_EQ(errors.count(QStringLiteral("BOX ")), 1) << errors.toStdString();
        if (c.exit_code == 0) {
            EXPECT_TRUE(log.contains("Signal 15 received: closing the runtime")) << log.toStdString();
        }
    }
}

// The shipped runtime as a panel runs it: a Modbus TCP device on loopback
// and a Main routine in Structured Text reading two inputs from it and
// writing two outputs, an internal scan counter and a heartbeat back.
TEST(RuntimeApp, RunsTheSoftPlcAgainstAModbusDevice)
{
    using hmi::Dict;
    using hmi::List;
    using hmi::Value;
    using hmi::test::MbTable;
    hmi::test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 5);
    server.set(MbTable::Holding, 1, 7);

    const auto tag = [](const char* name, const char* address) {
        Dict d{{"name", Value(name)}, {"data_type", Value("INT")}};
        if (address) {
            d.set(QStringLiteral("device_id"), Value("dev1"));
            d.set(QStringLiteral("plc_address"), Value(address));
        } else {
            d.set(QStringLiteral("internal"), Value(true));
        }
        return Value(d);
    };
    const auto routine = [](const char* name, const char* source, Dict bindings, bool is_main, const char* role) {
        Dict r{{"routine_id", Value(name)}, {"name", Value(name)},        {"source", Value(source)},
               {"is_main", Value(is_main)}, {"var_bindings", Value(bindings)}, {"enabled", Value(true)}};
        if (role)
            r.set(QStringLiteral("system_role"), Value(role));
        return Value(r);
    };
    hmi::ProjectDocument doc = hmi::blank_project(List());
    doc.set(u"tags", List{tag("In1", "HR:40001"), tag("In2", "HR:40002"), tag("Sum", "HR:40011"),
                          tag("Twice", "HR:40012"), tag("Beat", "HR:40021"), tag("Scans", nullptr),
                          tag("Spare", "HR:40031")});
    doc.set(u"device_io_modules",
            List{Value(Dict{{"device_id", Value("dev1")},
                            {"name", Value("Press")},
                            {"protocol", Value("modbus_tcp")},
                            {"enabled", Value(true)},
                            {"poll_interval_ms", Value(50)},
                            {"connection", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(server.port())}})}})});
    doc.set(u"logic_routines",
            List{routine("Main",
                         "VAR_INPUT A : INT; B : INT; END_VAR\n"
                         "VAR_OUTPUT S : INT; T : INT; END_VAR\n"
                         "VAR_IN_OUT N : INT; H : INT; END_VAR\n"
                         "S := A + B; T := A * 2; N := N + 1;\n"
                         "IF H = 0 THEN H := 1; ELSE H := 0; END_IF;",
                         Dict{{"A", Value("In1")}, {"B", Value("In2")}, {"S", Value("Sum")}, {"T", Value("Twice")},
                              {"N", Value("Scans")}, {"H", Value("Beat")}},
                         true, nullptr),
                 routine("Halt", "VAR x : INT; END_VAR x := 1;", Dict(), false, "shutdown")});
    doc.set(u"logic_scan_ms", Value(50));

    QTemporaryDir tmp;
    QProcess runtime;
    ASSERT_TRUE(start_runtime_on(tmp, doc, runtime));
    const QString log = tmp.filePath("error.log");
    const auto log_text = [&] { return QString::fromUtf8(hmi::test::read_file(log)); };
    const auto holding = [&](int address) { return server.get(MbTable::Holding, address); };

    const bool outputs = hmi::test::wait_until([&] { return holding(10) == 12 && holding(11) == 10; },
                                               hmi::test::HANG_GUARD);
    // An input changed on the device reaches the outputs.
    server.set(MbTable::Holding, 0, 20);
    const bool followed = outputs && hmi::test::wait_until([&] { return holding(10) == 27 && holding(11) == 40; },
                                                           hmi::test::HANG_GUARD);
    // The heartbeat goes both ways on the device.
    bool beat_on = false;
    bool beat_off = false;
    hmi::test::wait_until(
        [&] {
            (holding(20) == 1 ? beat_on : beat_off) = true;
            return beat_on && beat_off;
        },
        hmi::test::HANG_GUARD);
    const bool ended = terminate_runtime(runtime);
    ASSERT_TRUE(outputs) << log_text().toStdString() << runtime.readAllStandardError().toStdString();
    EXPECT_TRUE(followed);
    EXPECT_TRUE(beat_on && beat_off);
    ASSERT_TRUE(ended);
    EXPECT_EQ(runtime.exitCode(), 0);
    EXPECT_TRUE(log_text().contains("SHUTDOWN routine ran")) << log_text().toStdString();

    // Only the registers bound to outputs and in-outs were written, one
    // register at a time.
    std::set<int> written;
    for (const hmi::test::MbRequest& r : server.requests()) {
        if (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16) {
            EXPECT_EQ(r.function, 6);
            written.insert(r.address);
        }
    }
    EXPECT_EQ(written, (std::set<int>{10, 11, 20}));
}

// A device whose every reply, RegisterSession's included, declares 65,535
// bytes and trickles them, listed before an honest Modbus device: the
// honest device is polled while the other's connect hangs, and SIGTERM
// ends the runtime the normal way (exit 0), the connect under way stopped,
// for the generic EtherNet/IP and the Logix drivers.
TEST(RuntimeApp, SigtermWhileADevicesConnectTricklesEndsTheRuntimeTheNormalWay)
{
    using hmi::Dict;
    using hmi::List;
    using hmi::Value;
    for (const char* protocol : {"ethernet_ip", "ab_plc"}) {
        SCOPED_TRACE(protocol);
        hmi::test::LogixPeer hostile;
        QString why;
        ASSERT_TRUE(hostile.start(&why)) << why.toStdString();
        hostile.trickle_huge_replies_after(0, 50);
        hmi::test::ModbusTcpTestServer honest;
        ASSERT_TRUE(honest.start());
        hmi::ProjectDocument doc = hmi::blank_project(List());
        doc.set(u"tags", Value(List{Value(Dict{{"name", Value("G")},
                                               {"data_type", Value("INT")},
                                               {"device_id", Value("good")},
                                               {"plc_address", Value("HR:40001")}})}));
        doc.set(u"device_io_modules",
                List{Value(Dict{{"device_id", Value("bad")},
                                {"name", Value("Hostile")},
                                {"protocol", Value(protocol)},
                                {"enabled", Value(true)},
                                {"connection",
                                 Value(Dict{{"host", Value(QStringLiteral("127.0.0.1:%1").arg(hostile.port()))}})}}),
                     Value(Dict{{"device_id", Value("good")},
                                {"name", Value("Honest")},
                                {"protocol", Value("modbus_tcp")},
                                {"enabled", Value(true)},
                                {"poll_interval_ms", Value(50)},
                                {"connection",
                                 Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(honest.port())}})}})});
        QTemporaryDir tmp;
        QProcess runtime;
        ASSERT_TRUE(start_runtime_on(tmp, doc, runtime));
        const QString log = tmp.filePath("error.log");
        const auto log_text = [&] { return QString::fromUtf8(hmi::test::read_file(log)); };
        const auto reads = [&] {
            int n = 0;
            for (const hmi::test::MbRequest& r : honest.requests())
                n += r.function == 3;
            return n;
        };
        // Polled again and again while the hostile connect trickles.
        const bool polled = hmi::test::wait_until([&] { return hostile.trickling() > 0 && reads() >= 5; },
                                                  hmi::test::HANG_GUARD);
        QElapsedTimer stopping;
        stopping.start();
        runtime.terminate();
        const bool ended = runtime.waitForFinished(hmi::test::HANG_GUARD_MS);
        if (!ended) {
            runtime.kill();
            runtime.waitForFinished();
        }
        std::printf("%s: SIGTERM to exit %lld ms\n", protocol, static_cast<long long>(stopping.elapsed()));
        const QString text = log_text();
        ASSERT_TRUE(polled) << reads() << " reads, trickling " << hostile.trickling() << "\n" << text.toStdString();
        ASSERT_TRUE(ended) << text.toStdString();
        EXPECT_EQ(runtime.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(runtime.exitCode(), 0) << text.toStdString() << runtime.readAllStandardError().toStdString();
        EXPECT_TRUE(text.contains("Signal 15 received: closing the runtime")) << text.toStdString();
    }
}

// The runtime's entry run as a child process, with its prompts unanswered.
struct ProbeRun {
    int exit_code = -1;
    QString errors;  // standard error: the prompts, among other lines
};

ProbeRun run_probe(const QTemporaryDir& dir, const QStringList& args)
{
    // A copy of its own: the runtime looks for projects beside itself.
    const QString exe = dir.filePath("tornelo-runtime-probe");
    if (!QFile::exists(exe))
        QFile::copy(QStringLiteral(TORNELO_BIN_DIR "/tornelo-runtime-probe"), exe);
    QProcess runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    runtime.setProcessEnvironment(env);
    runtime.start(exe, args);
    ProbeRun run;
    if (!runtime.waitForFinished(hmi::test::HANG_GUARD_MS)) {
        runtime.kill();
        runtime.waitForFinished();
        return run;
    }
    run.exit_code = runtime.exitStatus() == QProcess::NormalExit ? runtime.exitCode() : -1;
    run.errors = QString::fromUtf8(runtime.readAllStandardError());
    return run;
}

TEST(RuntimeApp, ExitCodes)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());

    // No project beside it and the file dialog cancelled: nothing to run.
    const ProbeRun none = run_probe(tmp, {});
    EXPECT_EQ(none.exit_code, 0) << none.errors.toStdString();
    EXPECT_TRUE(none.errors.contains("PROMPT Open Project: " + tmp.filePath("Projects"))) << none.errors.toStdString();

    // A project that does not load.
    const QString broken = tmp.filePath("Broken.hmi");
    ASSERT_TRUE(hmi::test::write_file(broken, "{\"version\": 3, \"screens\": ["));
    for (const QString& path : {broken, tmp.filePath("missing.hmi")}) {
        const ProbeRun failed = run_probe(tmp, {"--kiosk", path});
        EXPECT_EQ(failed.exit_code, 1) << failed.errors.toStdString();
        EXPECT_TRUE(failed.errors.contains("PROMPT Error: Failed to load project:\n")) << failed.errors.toStdString();
    }
    EXPECT_TRUE(hmi::test::read_file(tmp.filePath("error.log")).contains("[tornelo.crash] Failed to load project "));
}

// Both programs answer --help and --version on the terminal and exit, with no
// display to start on and wherever the flag stands.
TEST(RuntimeApp, HelpAndVersionPrintAndExitWithoutStarting)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    struct Case {
        QString program;
        QStringList args;
        QString starts_with;
    };
    const QString runtime_usage = "Usage: tornelo-runtime [PROJECT.hmi]\n";
    const QString designer_usage = "Usage: tornelo-designer [PROJECT.hmi] [--run]\n";
    const std::vector<Case> cases{
        {"tornelo-runtime", {"--help"}, runtime_usage},
        {"tornelo-runtime", {"Line1.hmi", "-h"}, runtime_usage},
        {"tornelo-runtime", {"--version"}, QStringLiteral("tornelo-runtime %1\n").arg(hmi::RUNTIME_VERSION)},
        {"tornelo-designer", {"--help"}, designer_usage},
        {"tornelo-designer", {"Line1.hmi", "--run", "--help"}, designer_usage},
        {"tornelo-designer", {"--version"}, QStringLiteral("tornelo-designer %1\n").arg(hmi::DEVTOOL_VERSION)},
    };
    for (const Case& c : cases) {
        const std::string what = (c.program + " " + c.args.join(' ')).toStdString();
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TORNELO_BIN_DIR "/") + c.program, c.args);
        ASSERT_TRUE(program.waitForStarted()) << what;
        const bool ended = program.waitForFinished(30000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        EXPECT_TRUE(ended) << what;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(program.exitCode(), 0) << what << program.readAllStandardError().toStdString();
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(c.starts_with)) << what << ": " << out.toStdString();
    }
}

}  // namespace

// Device discovery on loopback listeners, and the serial-port check on
// project files.
#include "features/builds/core/device_deploy.h"

#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace hmi::device_deploy {
namespace {

using namespace std::chrono_literals;

// A TCP listener on one loopback address; it never accepts, the kernel
// completes the connects.
struct Listener {
    // -1 stands for no open socket: the destructor skips closing it, and the fixture's set-up
    // reads it as a listener that failed to start.
    int fd = -1;
    // A failed bind or listen doesn't throw; it closes the socket and leaves fd at -1, so whoever
    // creates a listener has to check fd.
    Listener(const char* ip, int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // With address reuse on, connections of an earlier listener still lingering on this port
        // don't make the bind fail.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, ip, &a.sin_addr);
        // As nothing is ever accepted, finished connects stay in the backlog. 64 leaves ample room
        // for the few probes a test sends to one address.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Binding with port 0, left by the zeroed address, makes the kernel pick a port, which getsockname
// then reads back. The socket is closed before returning so that the listeners can bind the same
// number; the port is not reserved in between.
int free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port_ = free_port();
        a_ = std::make_unique<Listener>("127.0.0.7", port_);
        b_ = std::make_unique<Listener>("127.0.0.200", port_);
        // Stops the test here when the port was taken after free_port released it, instead of
        // failing later with a missing device.
        ASSERT_GE(a_->fd, 0);
        ASSERT_GE(b_->fd, 0);
        options_.prefixes = [] { return QStringList{"127.0.0"}; };
        // Only .7 has a name. The device at .200 must still be reported, with an empty name.
        options_.lookup = [](const QString& ip) { return ip.endsWith(".7") ? QString("panel-7") : QString(); };
        options_.port = port_;
    }
    int port_ = 0;
    std::unique_ptr<Listener> a_, b_;
    DiscoveryOptions options_;
};

TEST_F(DiscoveryTest, DevicesComeBackInAddressOrderWhateverOrderTheyAnswerIn)
{
    // .7 answers only after .200 was reported.
    std::mutex m;
    std::condition_variable cv;
    QStringList found_order;
    // Copied before the option is replaced; the new probe would otherwise end up calling itself.
    const auto real_probe = options_.probe;
    options_.probe = [&](const QString& ip, int port, std::chrono::milliseconds t) {
        if (ip == "127.0.0.7") {
            std::unique_lock lock(m);
            // Waiting releases the mutex, so on_found can record .200 meanwhile. The ten-second
            // limit turns a scan that never reports .200 into a failed expectation instead of a
            // hang.
            cv.wait_for(lock, 10s, [&] { return found_order.contains("127.0.0.200"); });
        }
        return real_probe(ip, port, t);
    };
    const auto on_found = [&](const DiscoveredDevice& d) {
        std::lock_guard lock(m);
        found_order << d.ip;
        cv.notify_all();
    };
    const std::vector<DiscoveredDevice> expected{{"127.0.0.7", "panel-7"}, {"127.0.0.200", ""}};
    EXPECT_EQ(discover_devices(on_found, options_), expected);
    // The callback sees devices as they answer, so its order differs from that of the returned
    // list.
    EXPECT_EQ(found_order, QStringList({"127.0.0.200", "127.0.0.7"}));

    found_order.clear();
    // With a single worker the waiting probe would sit out its full ten seconds, because .200
    // can't be probed until .7 is done.
    options_.probe = real_probe;
    options_.max_workers = 1;
    EXPECT_EQ(discover_devices(on_found, options_), expected);
    EXPECT_EQ(found_order, QStringList({"127.0.0.7", "127.0.0.200"}));
}

TEST_F(DiscoveryTest, NoPrefixesReturnsAtOnceAndAThrowingCallbackSurfacesAfterTheProbes)
{
    std::atomic<int> probes{0};
    options_.prefixes = [] { return QStringList(); };
    // Claims that every address answers, so a scan that probed anything would show up both in the
    // counter and through the callback.
    options_.probe = [&](const QString&, int, std::chrono::milliseconds) { return ++probes > 0; };
    EXPECT_TRUE(discover_devices([](const DiscoveredDevice&) { ADD_FAILURE(); }, options_).empty());
    EXPECT_EQ(probes, 0);

    options_.prefixes = [] { return QStringList{"127.0.0"}; };
    // Counts the probes in progress. Zero after the catch shows that the error surfaced only once
    // no probe was still running, which matters because the probe uses this test's local variables
    // by reference.
    std::atomic<int> running{0};
    const auto real_probe = probe_tcp;
    options_.probe = [&](const QString& ip, int port, std::chrono::milliseconds t) {
        ++running;
        const bool ok = real_probe(ip, port, t);
        --running;
        return ok;
    };
    try {
        discover_devices([](const DiscoveredDevice& d) {
            if (d.ip == "127.0.0.7")
                throw std::runtime_error("display gone");
        }, options_);
        ADD_FAILURE() << "the callback's error was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "display gone");
    }
    EXPECT_EQ(running, 0);
    // A worker count of zero is refused with an exception rather than treated as a scan that finds
    // nothing.
    options_.max_workers = 0;
    EXPECT_THROW(discover_devices({}, options_), std::invalid_argument);
}

// ---------------------------------------------------------------- serial ports

std::vector<SerialPortWarning> check(const QByteArray& json)
{
    // Each call gets its own project file, removed with the folder on return, so cases can't
    // affect one another.
    QTemporaryDir dir;
    const QString file = dir.filePath("p.hmi");
    test::write_file(file, json);
    auto warnings = find_windows_serial_ports(file);
    EXPECT_EQ(test::read_file(file), json);  // never written
    return warnings;
}

// The connection goes in as raw JSON, while the protocol gets its quotes here. Extra fields follow
// the connection directly, so they must begin with a comma, as in ", \"name\": \"Scale\"".
QByteArray device(const QByteArray& protocol, const QByteArray& connection, const QByteArray& more = "")
{
    return "{\"protocol\": \"" + protocol + "\", \"device_id\": \"d1\", \"connection\": " + connection + more + "}";
}

TEST(SerialPortCheck, WindowsPortsAreFoundWithTheLinuxNameToUse)
{
    const struct {
        // Raw JSON including the quotes, so that numbers, null and NaN can be tried as well as
        // strings.
        QByteArray port;
        QString suggested;  // empty: no warning
    } ports[] = {
        {"\"COM1\"", "/dev/com1"}, {"\"com4\"", "/dev/com4"}, {"\" COM2 \"", "/dev/com2"},
        {"\"COM01\"", "/dev/com1"}, {"\"COM0\"", "/dev/com1../dev/com4"}, {"\"COM5\"", "/dev/com1../dev/com4"},
        {"\"COM10\"", "/dev/com1../dev/com4"}, {"\"COM\"", ""}, {"\"COM1:\"", ""}, {"\"COM 1\"", ""},
        {"\"/dev/ttyUSB0\"", ""}, {"1", ""}, {"\"\"", ""}, {"null", ""}, {"NaN", ""},
    };
    for (const auto& p : ports) {
        const auto w = check("{\"device_io_modules\": [" + device("modbus_rtu", "{\"serial_port\": " + p.port + "}") + "]}");
        if (p.suggested.isEmpty()) {
            EXPECT_TRUE(w.empty()) << p.port.constData();
        } else {
            // Fatal, since the next lines read w[0].
            ASSERT_EQ(w.size(), 1u) << p.port.constData();
            EXPECT_EQ(w[0].suggested, p.suggested) << p.port.constData();
            // The warning keeps the port's own letter case but drops outer blanks: " COM2 " is
            // reported as COM2, and com4 stays com4.
            EXPECT_EQ(w[0].port, QString::fromUtf8(p.port).remove(u'"').trimmed());
        }
    }
    // serial_port present (null) hides port; TCP protocols are skipped.
    EXPECT_TRUE(check("{\"device_io_modules\": [" + device("modbus_rtu", "{\"serial_port\": null, \"port\": \"COM3\"}") +
                      ", " + device("modbus_tcp", "{\"port\": \"COM3\"}") + ", " +
                      device("raw_tcp", "{\"serial_port\": \"COM3\"}") + "]}")
                    .empty());
    // The NaN timeout must not stop the file from being read. The modules cover the ways a label
    // is chosen: a name, an empty name with a device_id, and neither of them.
    const auto w = check("{\"plc_connection\": {\"driver_type\": \"modbus_rtu\", \"kwargs\": {\"serial_port\": \"COM1\", "
                         "\"timeout\": NaN}}, \"device_io_modules\": [" +
                         device("raw_serial", "{\"port\": \"COM1\"}", ", \"name\": \"Scale\"") + ", " +
                         device("modbus_rtu", "{\"serial_port\": \"COM7\"}", ", \"name\": \"\"") + ", " +
                         "{\"protocol\": \"modbus_rtu\", \"connection\": {\"serial_port\": \"COM2\"}}]}");
    // The main connection comes first, then the modules in file order. The empty name falls back
    // to d1 and the last module to "?". COM7 lies outside 1 to 4, so the whole range is suggested.
    const std::vector<SerialPortWarning> expected{
        {"Main PLC connection", "modbus_rtu", "COM1", "/dev/com1"},
        {"Scale", "raw_serial", "COM1", "/dev/com1"},
        {"d1", "modbus_rtu", "COM7", "/dev/com1../dev/com4"},
        {"?", "modbus_rtu", "COM2", "/dev/com2"},
    };
    EXPECT_EQ(w, expected);
    EXPECT_TRUE(check("{\"plc_connection\": {\"driver_type\": \"modbus_tcp\", \"kwargs\": {\"serial_port\": \"COM1\"}}}")
                    .empty());
}

TEST(SerialPortCheck, UnreadableFilesAndWrongKindsGiveNothing)
{
    // In turn: a cut-off object, two top-level values, bytes that are not UTF-8, a list at the
    // top, modules given as an object, and entries of the wrong kind. None may throw or warn.
    for (const QByteArray& text : {QByteArray("{"), QByteArray("{} {}"), QByteArray("\xff\xfe"), QByteArray("[1]"),
                                   QByteArray("{\"device_io_modules\": {\"a\": 1}}"),
                                   QByteArray("{\"plc_connection\": [1], \"device_io_modules\": [\"x\"]}")})
        EXPECT_TRUE(check(text).empty()) << text.constData();
    EXPECT_TRUE(find_windows_serial_ports("/nonexistent/p.hmi").empty());
    // A folder in place of a file is treated like a missing file.
    EXPECT_TRUE(find_windows_serial_ports(QDir::tempPath()).empty());
}

}  // namespace
}  // namespace hmi::device_deploy

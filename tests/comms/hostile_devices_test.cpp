// Devices whose peers trickle their answers or stall, beside honest ones on
// loopback: each device connects, polls and reconnects on its own, a connect
// under way can be stopped, and a device that stops answering is shown down,
// named in error.log and brought back.
#include "comms/builtin_drivers.h"
#include "comms/device_io_manager.h"
#include "comms/enip/ethernet_ip_driver.h"
#include "comms/logix/ab_driver.h"
#include "core/error_log.h"
#include "support/logix_peer.h"
#include "support/melsec_peer.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace hmi::comms;
using hmi::Dict;
using hmi::List;
using hmi::Value;
using hmi::test::LogixPeer;
using hmi::test::MbTable;
using hmi::test::MelsecPeer;
using hmi::test::ModbusTcpTestServer;
using hmi::test::wait_until;

using hmi::test::HANG_GUARD;
// A trickling peer's pause between two bytes.
constexpr int TRICKLE_MS = 50;

std::string s(const QString& q)
{
    return q.toStdString();
}

Dict device(const QString& id, const QString& protocol, Dict connection)
{
    return Dict{{"device_id", Value(id)},
                {"name", Value("Dev " + id)},
                {"protocol", Value(protocol)},
                {"connection", Value(connection)}};
}

QString at(const LogixPeer& peer)
{
    return QStringLiteral("127.0.0.1:%1").arg(peer.port());
}

// Runs the watchdog's passes until one hands the device back.
bool brought_back(DeviceIOManager& mgr, QStringView id)
{
    bool back = false;
    return wait_until(
        [&] {
            back = back || mgr.retry_disconnected().contains(id);
            return back;
        },
        HANG_GUARD);
}

// Values heard, per tag.
class Heard {
public:
    TagValueCallback sink()
    {
        return [this](const QString& tag, const Value& v) {
            std::lock_guard lk(m_);
            ++counts_[s(tag)];
            last_[s(tag)] = v;
        };
    }
    int count(const std::string& tag) const
    {
        std::lock_guard lk(m_);
        auto it = counts_.find(tag);
        return it == counts_.end() ? 0 : it->second;
    }
    Value last(const std::string& tag) const
    {
        std::lock_guard lk(m_);
        auto it = last_.find(tag);
        return it == last_.end() ? Value() : it->second;
    }

private:
    mutable std::mutex m_;
    std::map<std::string, int> counts_;
    std::map<std::string, Value> last_;
};

class ErrorLog {
public:
    ErrorLog()
    {
        hmi::detail::reset_logging_for_tests();
        hmi::setup_logging(dir_.path(), QStringLiteral("test"));
    }
    ~ErrorLog() { hmi::detail::reset_logging_for_tests(); }
    QByteArray text() const { return hmi::test::read_file(dir_.filePath("error.log")); }

private:
    QTemporaryDir dir_;
};

class HostileDevices : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(hostile.start(&why)) << s(why);
        ASSERT_TRUE(modbus.start());
        modbus.set(MbTable::Holding, 0, 7);
        // A test held by the hostile device fails: the guard then stops the
        // peer, which ends whatever waits on it.
        guard = std::thread([this] {
            std::unique_lock lk(guard_mutex);
            if (!guard_cv.wait_for(lk, HANG_GUARD, [this] { return test_done; })) {
                guard_fired = true;
                hostile.stop();
            }
        });
    }
    void TearDown() override
    {
        {
            std::lock_guard lk(guard_mutex);
            test_done = true;
        }
        guard_cv.notify_all();
        guard.join();
        EXPECT_FALSE(guard_fired.load()) << "held by the hostile device";
        mgr.close();
        hostile.stop();
    }
    Dict hostile_device() const { return device("bad", QString::fromLatin1(GetParam()), Dict{{"host", Value(at(hostile))}}); }
    Dict modbus_device() const
    {
        return device("mb", "modbus_tcp", Dict{{"host", Value("127.0.0.1")}, {"port", Value(modbus.port())}});
    }

    LogixPeer hostile;
    ModbusTcpTestServer modbus;
    // Where the manager's polls hand their values: it outlives the manager,
    // which polls into it until TearDown closes it.
    Heard heard;
    DeviceIOManager mgr{builtin_driver_registry()};
    std::thread guard;
    std::mutex guard_mutex;
    std::condition_variable guard_cv;
    bool test_done = false;
    std::atomic<bool> guard_fired{false};
};

// The hostile device is listed first and its RegisterSession reply declares
// 65,535 bytes that come one at a time: the honest device after it connects
// and polls while that connect runs, and closing stops it.
TEST_P(HostileDevices, AConnectThatTricklesHoldsNoOtherDevice)
{
    hostile.trickle_huge_replies_after(0, TRICKLE_MS);
    mgr.configure(List{Value(hostile_device()), Value(modbus_device())});
    mgr.set_pass_wait(std::chrono::milliseconds(0));  // hand on what is done, wait for nothing
    mgr.connect_all();
    ASSERT_TRUE(wait_until([&] { return mgr.is_connected("mb"); }, HANG_GUARD));
    mgr.subscribe_and_poll("mb", {{"Level", "HR:40001"}}, heard.sink(), 50);
    ASSERT_TRUE(wait_until([&] { return heard.count("Level") >= 3; }, HANG_GUARD));
    EXPECT_EQ(heard.last("Level"), Value(7));
    EXPECT_FALSE(mgr.is_connected("bad"));
    // The trickled connect ends at its own deadline, however slow the
    // machine: its reply would take the peer 55 minutes. No pass has
    // started another connect, so the error is that connect's.
    ASSERT_TRUE(wait_until([&] { return mgr.last_error_kind("bad") != DriverErrorKind::None; }, HANG_GUARD));
    EXPECT_EQ(mgr.last_error_kind("bad"), DriverErrorKind::Timeout) << s(mgr.last_error("bad"));
    // The next pass hands on why, and brings nothing up.
    EXPECT_FALSE(mgr.retry_disconnected().contains(u"bad"));
    EXPECT_EQ(mgr.last_error_kind("bad"), DriverErrorKind::Timeout) << s(mgr.last_error("bad"));
}

// A connect that cannot end (its device's lock is held elsewhere, as a
// connect that hangs holds it) keeps neither Run mode's connect nor a
// watchdog pass from the honest device.
TEST_P(HostileDevices, AConnectThatHangsHoldsNoOtherDevice)
{
    mgr.configure(List{Value(hostile_device()), Value(modbus_device())});
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false, held_too_long = false;
    std::thread holder([&] {
        std::lock_guard device(*mgr._lock_for("bad"));
        std::unique_lock lk(m);
        held = true;
        cv.notify_all();
        held_too_long = !cv.wait_for(lk, HANG_GUARD, [&] { return release; });
    });
    {
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return held; });
    }
    mgr.set_pass_wait(std::chrono::milliseconds(0));
    mgr.connect_all();
    const bool connected = wait_until([&] { return mgr.is_connected("mb"); }, HANG_GUARD);
    mgr.subscribe_and_poll("mb", {{"Level", "HR:40001"}}, heard.sink(), 50);
    const bool polled = wait_until([&] { return heard.count("Level") >= 2; }, HANG_GUARD);
    // A dropped honest device comes back through the watchdog meanwhile.
    ASSERT_TRUE(mgr.request_reconnect("mb", QStringLiteral("test")));
    const bool back = brought_back(mgr, u"mb");
    {
        std::lock_guard lk(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_FALSE(held_too_long) << "the honest device waited for the hung connect";
    EXPECT_TRUE(connected);
    EXPECT_TRUE(polled);
    EXPECT_TRUE(back);
}

// A pass of the watchdog while the hostile device trickles its connect: a
// MELSEC PLC that dropped its connection comes back in it.
TEST_P(HostileDevices, ADroppedPlcReconnectsWhileAnotherDevicesConnectTrickles)
{
    MelsecPeer melsec;
    melsec.set_word(QStringLiteral("D"), 0, 11);
    mgr.configure(List{Value(hostile_device()),
                       Value(device("plc", "mitsubishi",
                                    Dict{{"host", Value("127.0.0.1")}, {"port", Value(melsec.port())}}))});
    ASSERT_TRUE(mgr.connect_all().empty());
    mgr.subscribe_and_poll("plc", {{"Count", "D0"}}, heard.sink(), 50);
    ASSERT_TRUE(wait_until([&] { return heard.count("Count") >= 1; }, HANG_GUARD));

    // From now on the hostile device trickles every reply, its reconnects
    // included; the PLC drops its connection and is taken down.
    hostile.trickle_huge_replies_after(0, TRICKLE_MS);
    ASSERT_TRUE(mgr.request_reconnect("bad", QStringLiteral("test")));
    melsec.close_after_requests(1);
    ASSERT_TRUE(melsec.wait_for_requests(1, int(HANG_GUARD.count())));
    ASSERT_TRUE(mgr.request_reconnect("plc", QStringLiteral("test")));
    melsec.set_word(QStringLiteral("D"), 0, 12);

    mgr.set_pass_wait(std::chrono::milliseconds(0));
    ASSERT_TRUE(brought_back(mgr, u"plc"));
    mgr.subscribe_and_poll("plc", {{"Count", "D0"}}, heard.sink(), 50);
    ASSERT_TRUE(wait_until([&] { return heard.last("Count") == Value(12); }, HANG_GUARD));
    EXPECT_FALSE(mgr.is_actually_connected("bad"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, HostileDevices, ::testing::Values("ethernet_ip", "ab_plc"));

// disconnect() from another thread ends a connect whose reply trickles: it
// fails as stopped, not at its time-out.
TEST(HostileDevice, DisconnectStopsAConnectUnderWay)
{
    LogixPeer peer;
    QString why;
    ASSERT_TRUE(peer.start(&why)) << s(why);
    peer.trickle_huge_replies_after(0, TRICKLE_MS);
    const std::vector<std::pair<std::string, std::shared_ptr<BaseDriver>>> drivers{
        {"ethernet_ip", std::make_shared<EtherNetIPDriver>()}, {"ab_plc", std::make_shared<ABDriver>()}};
    for (const auto& [name, d] : drivers) {
        SCOPED_TRACE(name);
        Settings settings;
        settings.set(QStringLiteral("host"), at(peer));
        std::atomic<bool> ended{false}, ok{true};
        std::thread connecting([&, d = d] {
            ok = d->connect(settings);
            ended = true;
        });
        ASSERT_TRUE(wait_until([&] { return peer.trickling() == 1; }, HANG_GUARD));
        d->disconnect();
        const bool stopped = wait_until([&] { return ended.load(); }, HANG_GUARD);
        if (!stopped)
            peer.stop();  // lets the hung connect end, so the test can
        connecting.join();
        ASSERT_TRUE(stopped);
        EXPECT_FALSE(ok.load());
        EXPECT_NE(d->last_error_kind(), DriverErrorKind::Timeout) << s(d->last_error());
        ASSERT_TRUE(wait_until([&] { return peer.trickling() == 0; }, HANG_GUARD));
    }
}

// A Logix controller answers, then trickles every reply: the device is
// shown down, named in error.log, and back once the controller answers again.
TEST(HostileDevice, ALogixDeviceThatStallsIsShownDownAndReconnects)
{
    ErrorLog log;
    LogixPeer plc;
    QString why;
    ASSERT_TRUE(plc.start(&why)) << s(why);
    plc.set_dint(QStringLiteral("Count"), 5);
    Heard heard;  // outlives the manager that polls into it
    DeviceIOManager mgr(builtin_driver_registry());
    mgr.configure(List{Value(device("ab", "ab_plc", Dict{{"host", Value(at(plc))}}))});
    ASSERT_TRUE(mgr.connect_all().empty());
    mgr.subscribe_and_poll("ab", {{"Count", "Count"}}, heard.sink(), 50);
    ASSERT_TRUE(wait_until([&] { return heard.count("Count") >= 1; }, HANG_GUARD));
    EXPECT_TRUE(mgr.is_actually_connected("ab"));

    plc.trickle_huge_replies_after(3, TRICKLE_MS);
    ASSERT_TRUE(wait_until([&] { return !mgr.is_actually_connected("ab"); }, HANG_GUARD));
    // The watchdog's pass names the device while the controller still trickles.
    mgr.retry_disconnected();
    EXPECT_TRUE(log.text().contains("Dev ab: ")) << log.text().toStdString();

    plc.trickle_huge_replies_after(-1, 0);
    plc.set_dint(QStringLiteral("Count"), 6);
    ASSERT_TRUE(brought_back(mgr, u"ab"));
    mgr.subscribe_and_poll("ab", {{"Count", "Count"}}, heard.sink(), 50);
    ASSERT_TRUE(wait_until([&] { return heard.last("Count") == Value(6); }, HANG_GUARD));
    EXPECT_TRUE(mgr.is_actually_connected("ab"));
    mgr.close();
}

}  // namespace

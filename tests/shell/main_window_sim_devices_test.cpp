// The designer's Simulate I/O Devices switch against a real Modbus TCP device
// on loopback: switched on in Run mode the device is dropped at once and
// counts as connected, switched off it connects again; in Edit mode nothing
// connects; the choice is kept in the per-user settings.
#include "window_fixture.h"

#include "project/project_document.h"
#include "runtime/session_connections.h"
#include "runtime/soft_plc_scan.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QLabel>
#include <QStatusBar>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;

const QString SIM_SUFFIX = QStringLiteral("  \u00B7  \U0001F9EA I/O simulated");

class SimDevicesTest : public WindowTest {
protected:
    // A project with one Modbus TCP device on the loopback server.
    std::unique_ptr<MainWindow> window_on(const ModbusTcpTestServer& server)
    {
        ProjectDocument project = blank_project(List());
        project.set(u"tags", Value(List{Value(Dict{{"name", Value("Press.Level")},
                                                   {"device_id", Value("dev_1")},
                                                   {"plc_address", Value("HR:40001")},
                                                   {"data_type", Value("INT")}})}));
        project.set(u"device_io_modules", Value(List{loopback_modbus_device("Press", server.port())}));
        return shown_window_on(project);
    }
};

TEST_F(SimDevicesTest, TheSwitchTakesEffectAtOnceInRunModeAndIsKept)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    std::unique_ptr<MainWindow> w = window_on(server);
    MainWindow& win = *w;
    ProjectSession& s = win.session();
    const auto connected = [&] { return s.devices().is_connected(QStringLiteral("dev_1")); };

    win._act_edit->setChecked(true);
    ASSERT_TRUE(wait_until(connected, hmi::test::HANG_GUARD));
    EXPECT_TRUE(win._act_sim_devices->isEnabled());

    // On: the device is dropped at once and counts as connected.
    win._act_sim_devices->setChecked(true);
    EXPECT_TRUE(QSettings().value(QStringLiteral("sim_io_devices")).toBool());
    EXPECT_FALSE(connected());
    EXPECT_EQ(s.tag_cache().value(QStringLiteral("Press.Connected")), Value(true));
    EXPECT_EQ(s.soft_plc().read_tag(QStringLiteral("Press.Connected")), Value(true));
    EXPECT_EQ(win.statusBar()->currentMessage(),
              QStringLiteral("I/O devices SIMULATED: devices count as connected; set inputs on screen, in IO "
                             "Diagnosis or the tag list. Outputs are not sent to any device."));
    EXPECT_FALSE(win._lbl_sim_io->isHidden());
    EXPECT_TRUE(win._lbl_comms_overlay->text().endsWith(SIM_SUFFIX));
    // The suffix is never added twice.
    win._sim_ctl->update_ui();
    EXPECT_EQ(win._lbl_comms_overlay->text().count(SIM_SUFFIX), 1);
    // The reconnect watchdog leaves the device alone.
    s._on_device_io_watchdog_tick();
    EXPECT_FALSE(s.connections().reconnect_in_progress());

    // Off in Run mode: the device connects again by itself.
    win._act_sim_devices->setChecked(false);
    EXPECT_FALSE(QSettings().value(QStringLiteral("sim_io_devices")).toBool());
    EXPECT_TRUE(win._lbl_sim_io->isHidden());
    EXPECT_FALSE(win._lbl_comms_overlay->text().contains(SIM_SUFFIX));
    ASSERT_TRUE(wait_until(connected, hmi::test::HANG_GUARD));
    EXPECT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("Press.Connected")) == Value(true); }));

    // In Edit mode switching off connects nothing and says when it will.
    win._act_edit->setChecked(false);
    ASSERT_FALSE(connected());
    win._act_sim_devices->setChecked(true);
    win._act_sim_devices->setChecked(false);
    EXPECT_EQ(win.statusBar()->currentMessage(),
              QStringLiteral("I/O devices: real hardware again (connects in Run mode)."));
    EXPECT_FALSE(connected());
    EXPECT_EQ(s.tag_cache().value(QStringLiteral("Press.Connected")), Value(false));
}

}  // namespace
}  // namespace hmi::test

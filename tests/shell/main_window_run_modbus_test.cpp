// The window in Run mode against a real Modbus TCP server on loopback: the
// device connects and is read, a widget shows its value, a widget's writes
// land in the registers (a bit-of-word write touching only its bit), a
// stopped server shows the device down, and a restarted one brings the
// values back without anyone doing anything.
#include "window_fixture.h"

#include "project/project_document.h"
#include "support/modbus_peer.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;

class LiveWidget : public widgets::HMIWidget {
    Q_OBJECT

public:
    QSet<QString> all_tags() const override { return {QStringLiteral("F.Level"), QStringLiteral("F.Bit3")}; }
    void receive_tag(const QString& name, const Value& value) override { shown[name] = value; }
    std::map<QString, Value> shown;

signals:
    void write_tag(const QString& tag, const hmi::Value& value);
};

Value tag(const char* name, std::initializer_list<std::pair<const char*, Value>> more)
{
    Dict d{{"name", Value(name)}};
    for (const auto& [k, v] : more)
        d.set(QString::fromUtf8(k), v);
    return Value(d);
}

class RunModeModbusTest : public WindowTest {};

TEST_F(RunModeModbusTest, ADeviceRunsLiveOnTheRunModeScreen)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 1234);
    server.set(MbTable::Holding, 1, 0b0101);

    ProjectDocument project = blank_project(List());
    project.set(u"tags",
                Value(List{tag("F.Level", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40001")},
                                           {"data_type", Value("INT")}}),
                           tag("F.Word", {{"device_id", Value("dev_1")}, {"plc_address", Value("HR:40002")},
                                          {"data_type", Value("INT")}}),
                           tag("F.Bit3", {{"bit_of_tag", Value("F.Word")}, {"bit_index", Value(3)},
                                          {"data_type", Value("BOOL")}})}));
    project.set(u"device_io_modules", Value(List{loopback_modbus_device("Filler", server.port())}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_edit->setChecked(true);
    ASSERT_EQ(w->_lbl_mode->text(), QStringLiteral("RUN MODE"));
    ProjectSession& s = w->session();
    EXPECT_TRUE(s.device_io_watchdog_timer()->isActive());
    const auto cached = [&](const char* tag) { return s.tag_cache().value(QString::fromUtf8(tag)); };

    // The initial read fills the cache before any screen asks for the tag.
    ASSERT_TRUE(wait_until([&] { return cached("F.Level") == Value(1234); }, hmi::test::HANG_GUARD));
    EXPECT_EQ(cached("Filler.Connected"), Value(true));

    // A widget bound on the Run-mode screen gets the values and writes.
    auto* widget = new LiveWidget;
    w->_canvas->add_widget(widget);
    w->_canvas->invalidate_tag_index();
    w->_routing->connect_write_signals();
    w->_on_properties_changed();
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("F.Level")] == Value(1234); }, hmi::test::HANG_GUARD));
    server.set(MbTable::Holding, 0, 1300);
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("F.Level")] == Value(1300); }, hmi::test::HANG_GUARD));

    emit widget->write_tag(QStringLiteral("F.Level"), Value(55));
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 0) == 55; }, hmi::test::HANG_GUARD));
    emit widget->write_tag(QStringLiteral("F.Bit3"), Value(true));
    ASSERT_TRUE(wait_until([&] { return server.get(MbTable::Holding, 1) == 0b1101; }, hmi::test::HANG_GUARD));
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("F.Bit3")] == Value(true); }, hmi::test::HANG_GUARD));

    // Down after its failed cycles; back on its own once the server is.
    server.stop();
    ASSERT_TRUE(wait_until([&] { return cached("Filler.Connected") == Value(false); }, hmi::test::HANG_GUARD));
    server.set(MbTable::Holding, 0, 4321);
    ASSERT_TRUE(server.start(server.port()));
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("F.Level")] == Value(4321); }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(wait_until([&] { return cached("Filler.Connected") == Value(true); }, hmi::test::HANG_GUARD));

    w->_act_edit->setChecked(false);
    EXPECT_FALSE(s.device_io_watchdog_timer()->isActive());
    // A reconnect pass still running when Run mode ends disconnects what it
    // brought up when it returns, so the device goes shortly after.
    EXPECT_TRUE(wait_until([&] { return !s.devices().any_connected(); }, hmi::test::HANG_GUARD));
}

// A panel that enters Run mode before its PLC is up: one "Connection
// Failed" box, the overlay shows the PLC disconnected, and once the PLC
// answers the watchdog's retry connects it and the overlay shows it
// connected, with no second box.
TEST_F(RunModeModbusTest, APlcThatIsDownAtRunEntryIsConnectedOnceItIsUp)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    const int port = server.port();
    server.stop();
    server.set(MbTable::Holding, 0, 77);

    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(List{tag("Speed", {{"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}})}));
    project.set(u"plc_connection",
                Value(Dict{{"driver_type", Value("modbus_tcp")},
                           {"kwargs", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(port)}})}}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_edit->setChecked(true);
    ProjectSession& s = w->session();
    const auto failed_boxes = [&] {
        return std::count_if(prompter_.calls().begin(), prompter_.calls().end(),
                             [](const widgets::PromptCall& c) { return c.title == QStringLiteral("Connection Failed"); });
    };
    ASSERT_TRUE(wait_until([&] { return failed_boxes() == 1; }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(w->_lbl_comms_overlay->text().startsWith(QStringLiteral("\u25CF Disconnected")));
    EXPECT_TRUE(s.device_io_watchdog_timer()->isActive());

    ASSERT_TRUE(server.start(port));
    ASSERT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("Speed")) == Value(77); }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(w->_lbl_comms_overlay->text().startsWith(QStringLiteral("\u25CF Connected")));
    EXPECT_EQ(failed_boxes(), 1);

    w->_act_edit->setChecked(false);
    EXPECT_FALSE(s.main_driver());
}

// Devices that run while the main PLC is down: the indicator shows the two
// apart, and follows the devices.
TEST_F(RunModeModbusTest, TheCommsIndicatorShowsTheMainPlcAndTheDevicesApart)
{
    ModbusTcpTestServer device;
    ASSERT_TRUE(device.start());
    ModbusTcpTestServer plc;
    ASSERT_TRUE(plc.start());
    const int plc_port = plc.port();
    plc.stop();

    ProjectDocument project = blank_project(List());
    project.set(u"device_io_modules", Value(List{loopback_modbus_device("Filler", device.port())}));
    project.set(u"plc_connection",
                Value(Dict{{"driver_type", Value("modbus_tcp")},
                           {"kwargs", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(plc_port)}})}}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_edit->setChecked(true);
    const QString both = QStringLiteral("\u25CF Disconnected  \u00B7  Devices: 1 of 1 connected");
    ASSERT_TRUE(wait_until([&] { return w->_lbl_comms->text() == both; }, hmi::test::HANG_GUARD)) << w->_lbl_comms->text().toStdString();
    EXPECT_TRUE(w->_lbl_comms_overlay->text().startsWith(both));

    // Leaving Run mode lets the devices go, and the indicator says so.
    w->_act_edit->setChecked(false);
    EXPECT_FALSE(w->session().devices().any_connected());
    EXPECT_EQ(w->_lbl_comms->text(), QStringLiteral("\u25CF Disconnected  \u00B7  Devices: 0 of 1 connected"));
}

// The switch back to the PLC on a project without a main connection names
// what is missing, while its devices run.
TEST_F(RunModeModbusTest, TheSwitchToThePlcSaysTheMainConnectionIsWhatIsMissing)
{
    ModbusTcpTestServer device;
    ASSERT_TRUE(device.start());
    ProjectDocument project = blank_project(List());
    project.set(u"device_io_modules", Value(List{loopback_modbus_device("Filler", device.port())}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_edit->setChecked(true);
    ASSERT_TRUE(wait_until([&] { return w->session().devices().is_actually_connected(QStringLiteral("dev_1")); }, hmi::test::HANG_GUARD));
    ASSERT_TRUE(w->_btn_sim_toggle->isChecked());  // the Simulator stands in for the main PLC

    w->_btn_sim_toggle->click();
    ASSERT_FALSE(prompter_.calls().empty());
    const widgets::PromptCall& box = prompter_.calls().back();
    EXPECT_EQ(box.title, QStringLiteral("No PLC Configured"));
    EXPECT_EQ(box.text,
              QStringLiteral("This project has no programmed PLC connection yet.\nUse Connect\u2026 to configure and "
                             "connect to a PLC first \u2014 that connection is then remembered here.\n\nThe Data "
                             "Exchange devices are not the main PLC connection and keep running either way "
                             "(Devices: 1 of 1 connected)."));
    EXPECT_TRUE(w->_btn_sim_toggle->isChecked());
    EXPECT_TRUE(w->session().devices().is_connected(QStringLiteral("dev_1")));
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test

#include "main_window_run_modbus_test.moc"
#include "support/test_support.h"

// The window in Run mode with a Data Exchange EtherNet/IP device on the test
// adapter: its Input assembly shows on a widget, a widget's write reaches
// the Output assembly, and a fault set on the adapter turns the device's
// Faulted tag true and replaces its connection.
#include "window_fixture.h"

#include "project/project_document.h"
#include "support/logix_peer.h"

#include <QLabel>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;

class EipWidget : public widgets::HMIWidget {
    Q_OBJECT

public:
    QSet<QString> all_tags() const override { return {QStringLiteral("Block.In0"), QStringLiteral("Block.Out0")}; }
    void receive_tag(const QString& name, const Value& value) override { shown[name] = value; }
    std::map<QString, Value> shown;

signals:
    void write_tag(const QString& tag, const hmi::Value& value);
};

Value tag(const char* name, const char* address)
{
    return Value(Dict{{"name", Value(name)},
                      {"device_id", Value("dev_1")},
                      {"plc_address", Value(address)},
                      {"data_type", Value("INT")}});
}

class RunModeEipTest : public WindowTest {};

TEST_F(RunModeEipTest, ADeviceFollowsTheAdapterTakesWritesAndRecoversFromAFault)
{
    LogixPeer adapter;
    QString why;
    ASSERT_TRUE(adapter.start(&why)) << why.toStdString();
    adapter.set_assembly(100, QByteArray::fromHex("0102030405060708"));
    adapter.set_assembly(150, QByteArray::fromHex("00000000"));
    adapter.set_identity_status(0x0034);

    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(List{tag("Block.In0", "EI:IN:0:1:SINT"), tag("Block.Out0", "EI:OUT:0:1:SINT")}));
    const Dict conn{{"host", Value(QStringLiteral("127.0.0.1:%1").arg(adapter.port()))},
                    {"input_instance", Value(100)}, {"input_size", Value(8)},
                    {"output_instance", Value(150)}, {"output_size", Value(4)}};
    project.set(u"device_io_modules",
                Value(List{Value(Dict{{"device_id", Value("dev_1")},
                                      {"name", Value("Block")},
                                      {"protocol", Value("ethernet_ip")},
                                      {"enabled", Value(true)},
                                      {"poll_interval_ms", Value(50)},
                                      {"connection", Value(conn)},
                                      {"process_bytes", Value(List{Value(Dict{{"name", Value("Out0")},
                                                                              {"direction", Value("Write")}})})}})}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_edit->setChecked(true);
    ASSERT_EQ(w->_lbl_mode->text(), QStringLiteral("RUN MODE"));
    ProjectSession& s = w->session();
    ASSERT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("Block.In0")) == Value(1); }, hmi::test::HANG_GUARD));

    auto* widget = new EipWidget;
    w->_canvas->add_widget(widget);
    w->_canvas->invalidate_tag_index();
    w->_routing->connect_write_signals();
    w->_on_properties_changed();
    adapter.set_assembly(100, QByteArray::fromHex("2a02030405060708"));
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("Block.In0")] == Value(42); }, hmi::test::HANG_GUARD));

    emit widget->write_tag(QStringLiteral("Block.Out0"), Value(9));
    ASSERT_TRUE(wait_until([&] { return adapter.assembly(150) == QByteArray::fromHex("09000000"); }, hmi::test::HANG_GUARD));
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("Block.Out0")] == Value(9); }, hmi::test::HANG_GUARD));
    // Faulted is set by the system-data tick, whose 50 ms timer starts with
    // the session: the I/O above can finish before its first timeout.
    EXPECT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("Block.Faulted")) == Value(false); },
                           hmi::test::HANG_GUARD));

    // The adapter faults while answering: Faulted turns true and a new
    // session replaces the old one; the fault still standing there is only logged.
    const int sessions = adapter.sessions();
    adapter.set_identity_status(0x0054);
    ASSERT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("Block.Faulted")) == Value(true); }, hmi::test::HANG_GUARD));
    ASSERT_TRUE(wait_until([&] { return adapter.sessions() > sessions; }, hmi::test::HANG_GUARD));
    ASSERT_TRUE(wait_until([&] { return s.devices().is_actually_connected(QStringLiteral("dev_1")); }, hmi::test::HANG_GUARD));
    adapter.set_assembly(100, QByteArray::fromHex("0702030405060708"));
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("Block.In0")] == Value(7); }, hmi::test::HANG_GUARD));
    EXPECT_EQ(adapter.sessions(), sessions + 1);
    // The new session reads the standing fault again: until its first status
    // read (and the next status sync) the device counts as not faulted.
    EXPECT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("Block.Faulted")) == Value(true); }, hmi::test::HANG_GUARD));
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test

#include "main_window_run_eip_test.moc"
#include "support/test_support.h"

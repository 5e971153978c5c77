// The window in Run mode with an ASCII TCP device on loopback: lines the
// device pushes show on a widget bound to its ATCP:RX tag, and a toggle
// bound to "LON|LOFF" sends LON and LOFF to the device's command port.
#include "window_fixture.h"

#include "project/project_document.h"
#include "support/ascii_line_peer.h"

#include <QLabel>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;

// Stands in for an operator widget: all_tags() names what it wants to receive, and write_tag is
// the signal that connect_write_signals() wires to the write path.
class LiveWidget : public widgets::HMIWidget {
    Q_OBJECT

public:
    QSet<QString> all_tags() const override { return {QStringLiteral("Scan.Code"), QStringLiteral("Scan.Count")}; }
    // Only the latest value per tag is kept, so a test waits for a state and not for a number of
    // deliveries.
    void receive_tag(const QString& name, const Value& value) override { shown[name] = value; }
    std::map<QString, Value> shown;

signals:
    void write_tag(const QString& tag, const hmi::Value& value);
};

// The device_id must match that of the module configured in the test, or the tag has no device to
// belong to.
Value tag(const char* name, const char* address, const char* type)
{
    return Value(Dict{{"name", Value(name)},
                      {"device_id", Value("dev_1")},
                      {"plc_address", Value(address)},
                      {"data_type", Value(type)}});
}

class RunModeAsciiTest : public WindowTest {};

TEST_F(RunModeAsciiTest, ScannedLinesShowAndAToggleReachesTheCommandPort)
{
    // Declared before the window, so both peers outlive it.
    AsciiLinePeer reader, command_port;
    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(List{tag("Scan.Code", "ATCP:RX", "STRING"), tag("Scan.Count", "ATCP:RX_COUNT", "DINT"),
                                    tag("Scan.Run", "ATCP:LON|LOFF", "BOOL")}));
    project.set(u"device_io_modules",
                Value(List{Value(Dict{{"device_id", Value("dev_1")},
                                      {"name", Value("Scan")},
                                      {"protocol", Value("ascii_tcp")},
                                      {"enabled", Value(true)},
                                      {"connection", Value(Dict{{"host", Value("127.0.0.1")},
                                                                {"port", Value(int(reader.port()))},
                                                                {"command_port", Value(int(command_port.port()))},
                                                                {"mode", Value("client")}})}})}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_edit->setChecked(true);
    ASSERT_EQ(w->_lbl_mode->text(), QStringLiteral("RUN MODE"));
    ProjectSession& s = w->session();
    // A line pushed before the connection stands could be missed.
    ASSERT_TRUE(wait_until([&] { return s.devices().any_connected(); }, hmi::test::HANG_GUARD));

    auto* widget = new LiveWidget;
    w->_canvas->add_widget(widget);
    // The widget joins after Run mode began, so the tag index and the write signals have to be
    // brought up to date by hand.
    w->_canvas->invalidate_tag_index();
    w->_routing->connect_write_signals();
    w->_on_properties_changed();
    reader.push("4901234567894\r");
    // Indexing the map creates an empty entry for a tag not yet received, so polling early is
    // harmless.
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("Scan.Code")] == Value("4901234567894"); }, hmi::test::HANG_GUARD));
    // "ERROR" is treated like any other line: it replaces the code and raises the count from 1 to
    // 2.
    reader.push("ERROR\r");
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("Scan.Count")] == Value(2); }, hmi::test::HANG_GUARD));
    EXPECT_EQ(widget->shown[QStringLiteral("Scan.Code")], Value("ERROR"));

    // True sends the part of "LON|LOFF" before the bar, false the part after it. Waiting for each
    // line keeps the two writes apart.
    emit widget->write_tag(QStringLiteral("Scan.Run"), Value(true));
    ASSERT_TRUE(command_port.wait_for_lines(1, 10000));
    emit widget->write_tag(QStringLiteral("Scan.Run"), Value(false));
    ASSERT_TRUE(command_port.wait_for_lines(2, 10000));
    EXPECT_EQ(command_port.received(), (std::vector<QByteArray>{"LON", "LOFF"}));
    w->_act_edit->setChecked(false);
}

}  // namespace
}  // namespace hmi::test

#include "main_window_run_ascii_test.moc"
#include "support/test_support.h"

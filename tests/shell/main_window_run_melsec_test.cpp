// The window in Run mode with a Mitsubishi main connection, as the
// connection dialog saves one, against the 3E test server on loopback: the
// PLC's D memory shows on a widget, a widget's write lands in it, and a tag
// without a device address is named once in the log, not once per cycle.
#include "window_fixture.h"

#include "project/project_document.h"
#include "support/melsec_peer.h"

#include <QLabel>

namespace hmi::test {
namespace {

using namespace std::chrono_literals;

class LiveWidget : public widgets::HMIWidget {
    Q_OBJECT

public:
    QSet<QString> all_tags() const override { return {QStringLiteral("Speed"), QStringLiteral("Running")}; }
    void receive_tag(const QString& name, const Value& value) override { shown[name] = value; }
    std::map<QString, Value> shown;

signals:
    void write_tag(const QString& tag, const hmi::Value& value);
};

Value tag(const char* name, const char* address, const char* type)
{
    Dict d{{"name", Value(name)}, {"data_type", Value(type)}};
    if (address)
        d.set(QStringLiteral("plc_address"), Value(address));
    return Value(d);
}

class RunModeMelsecTest : public WindowTest {};

TEST_F(RunModeMelsecTest, AMitsubishiMainConnectionShowsAndWritesDMemory)
{
    MelsecPeer plc;
    plc.set_word(QStringLiteral("D"), 100, 1234);
    plc.set_word(QStringLiteral("D"), 101, 0);
    plc.set_word(QStringLiteral("D"), 102, 0x0004);

    ProjectDocument project = blank_project(List());
    project.set(u"tags", Value(List{tag("Speed", "D100", "INT"), tag("Setpoint", "D101", "INT"),
                                    tag("Running", "D102.2", "BOOL"), tag("Recipe", nullptr, "INT")}));
    project.set(u"plc_connection",
                Value(Dict{{"driver_type", Value("mitsubishi")},
                           {"kwargs", Value(Dict{{"host", Value("127.0.0.1")}, {"port", Value(int(plc.port()))},
                                                 {"series", Value("iQ-F / FX5 (3E)")}})},
                           {"plc_name", Value("PLC3")}}));
    std::unique_ptr<MainWindow> w = shown_window_on(project);
    w->_act_edit->setChecked(true);
    ASSERT_EQ(w->_lbl_mode->text(), QStringLiteral("RUN MODE"));
    ProjectSession& s = w->session();
    ASSERT_TRUE(wait_until([&] { return s.tag_cache().value(QStringLiteral("Speed")) == Value(1234); }, hmi::test::HANG_GUARD));

    auto* widget = new LiveWidget;
    w->_canvas->add_widget(widget);
    w->_canvas->invalidate_tag_index();
    w->_routing->connect_write_signals();
    w->_on_properties_changed();
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("Speed")] == Value(1234); }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("Running")] == Value(true); }, hmi::test::HANG_GUARD));
    plc.set_word(QStringLiteral("D"), 100, 1300);
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("Speed")] == Value(1300); }, hmi::test::HANG_GUARD));

    emit widget->write_tag(QStringLiteral("Speed"), Value(55));
    ASSERT_TRUE(wait_until([&] { return plc.word(QStringLiteral("D"), 100) == 55; }, hmi::test::HANG_GUARD));
    ASSERT_TRUE(wait_until([&] { return widget->shown[QStringLiteral("Speed")] == Value(55); }, hmi::test::HANG_GUARD));
    EXPECT_TRUE(w->_lbl_comms_overlay->text().startsWith(QStringLiteral("\u25CF Connected")))
        << w->_lbl_comms_overlay->text().toStdString();

    // Several cycles later the tag without a device is still named once.
    const int seen = plc.request_count();
    ASSERT_TRUE(plc.wait_for_requests(seen + 5, 10000));
    w->_act_edit->setChecked(false);
    const QStringList named = log_lines().filter(QStringLiteral("have no Mitsubishi device address"));
    ASSERT_GE(named.size(), 1);
    // The initial read builds a plan of its own, the poll loop one more.
    EXPECT_LE(named.size(), 2) << named.join(u'\n').toStdString();
    EXPECT_TRUE(named.front().contains(QStringLiteral("are not read from the PLC: Recipe -- assign a device")))
        << named.front().toStdString();
}

}  // namespace
}  // namespace hmi::test

#include "main_window_run_melsec_test.moc"
#include "support/test_support.h"

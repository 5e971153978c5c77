// End to end on the loopback Modbus server: a stored X-Y chart on a screen
// that is not shown has its X and Y tags polled and sampled into the
// session's store; the chart built when its screen is shown then pulls the
// whole trace gathered meanwhile.
#include "widgets/types/stored_xy_chart.h"

#include "features/background/core/xy_chart_sampling.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"
#include "types_fixture.h"
#include "widgets/base/canvas.h"

#include <gtest/gtest.h>

namespace hmi::widgets::test {
namespace {

using hmi::test::MbTable;
using hmi::test::ModbusTcpTestServer;
using hmi::test::wait_until;

Value tag(const char* name, const char* address)
{
    return Value(Dict{{QStringLiteral("name"), Value(name)},
                      {QStringLiteral("plc_address"), Value(address)},
                      {QStringLiteral("data_type"), Value("INT")}});
}

TEST(StoredXYModbus, AChartKeepsItsTraceWhileItsScreenIsNotShown)
{
    ensure_widget_types();
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 10);
    server.set(MbTable::Holding, 1, 20);

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", Value(List{tag("Flow", "HR:40001"), tag("Pressure", "HR:40002")}));
    const Dict chart{{QStringLiteral("type"), Value("StoredXYChartWidget")},
                     {QStringLiteral("widget_id"), Value("xy")},
                     {QStringLiteral("x_tag_name"), Value("Flow")},
                     {QStringLiteral("y_tag_name"), Value("Pressure")},
                     {QStringLiteral("sample_interval_ms"), Value(50)}};
    doc.set(u"screens",
            Value(List{Value(Dict{{QStringLiteral("screen_id"), Value(1)}, {QStringLiteral("canvas"), Value(Dict())}}),
                       Value(Dict{{QStringLiteral("screen_id"), Value(2)},
                                  {QStringLiteral("canvas"),
                                   Value(Dict{{QStringLiteral("widgets"), Value(List{Value(chart)})}})}})}));
    doc.set(u"plc_connection",
            Value(Dict{{QStringLiteral("driver_type"), Value("modbus_tcp")},
                       {QStringLiteral("kwargs"), Value(Dict{{QStringLiteral("host"), Value("127.0.0.1")},
                                                             {QStringLiteral("port"), Value(server.port())}})}}));
    ProjectSessionOptions options;
    options.initial_read_deadline = std::chrono::milliseconds(300);
    ProjectSession session(std::move(doc), std::move(options));
    // The shown screen has no widgets: only the chart asks for its tags.
    session.connections().set_canvas_tags_source([] { return QStringList(); });
    BackgroundXYCharts& part = BackgroundXYCharts::attach_to(session);
    part.run_starting(session);
    session.connections().connect_programmed_plc(false);
    ASSERT_TRUE(wait_until([&] {
        return session.tag_cache().value(QStringLiteral("Flow")) == Value(10) &&
               session.tag_cache().value(QStringLiteral("Pressure")) == Value(20);
    }));
    ASSERT_TRUE(wait_until([&] { return !session.connections().main_initial_read_pending(); }));
    part.on_xy_chart_tick();
    server.set(MbTable::Holding, 0, 11);
    server.set(MbTable::Holding, 1, 25);
    ASSERT_TRUE(wait_until([&] { return session.tag_cache().value(QStringLiteral("Pressure")) == Value(25); }));
    ASSERT_TRUE(wait_until([&] {
        part.on_xy_chart_tick();
        const XYChartEntry* entry = part.xy_entry(QStringLiteral("xy"));
        return entry && entry->samples().back() == XYSample{11, 25, {}};
    }));

    // The screen is shown: its chart is built from the record and pulls the
    // trace at once on entering Run mode.
    QWidget host;
    auto* canvas = new Canvas(&host);
    canvas->set_store_session(&session);
    auto* w = new StoredXYChartWidget;
    w->from_dict(chart);
    canvas->add_widget(w);
    w->set_edit_mode(false);
    ASSERT_GE(w->points().size(), 2u);
    EXPECT_EQ(w->points().front(), (XYSample{10, 20, {}}));
    EXPECT_EQ(w->points().back(), (XYSample{11, 25, {}}));
    part.run_stopping(session);
}

}  // namespace
}  // namespace hmi::widgets::test

// End to end on the loopback Modbus server: a trend chart on a screen that is
// not shown has its tag polled (the chart's tags join the subscription) and
// keeps sampling it into the store.
#include "features/background/core/trend_sampling.h"

#include "project/project_document.h"
#include "runtime/session_connections.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace hmi {
namespace {

using test::MbTable;
using test::ModbusTcpTestServer;
using test::wait_until;

TEST(TrendModbus, AChartOnAScreenNotShownKeepsSampling)
{
    ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 321);

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", Value(List{Value(Dict{{QStringLiteral("name"), Value("Level")},
                                           {QStringLiteral("plc_address"), Value("HR:40001")},
                                           {QStringLiteral("data_type"), Value("INT")}})}));
    const Dict chart{{QStringLiteral("type"), Value("TrendChart")},
                     {QStringLiteral("widget_id"), Value("trend")},
                     {QStringLiteral("sample_interval_ms"), Value(0)},
                     {QStringLiteral("curves"), Value(List{Value(Dict{{QStringLiteral("tag_name"), Value("Level")}})})}};
    doc.set(u"screens",
            Value(List{Value(Dict{{QStringLiteral("screen_id"), Value(1)}, {QStringLiteral("canvas"), Value(Dict())}}),
                       Value(Dict{{QStringLiteral("screen_id"), Value(2)},
                                  {QStringLiteral("canvas"),
                                   Value(Dict{{QStringLiteral("widgets"), Value(List{Value(chart)})}})}})}));
    doc.set(u"plc_connection",
            Value(Dict{{QStringLiteral("driver_type"), Value("modbus_tcp")},
                       {QStringLiteral("kwargs"), Value(Dict{{QStringLiteral("host"), Value("127.0.0.1")},
                                                             {QStringLiteral("port"), Value(server.port())}})}}));
    // The drivers poll on the session's clock: a real one here.
    ProjectSessionOptions options;
    options.initial_read_deadline = std::chrono::milliseconds(300);
    ProjectSession session(std::move(doc), std::move(options));
    // The shown screen has no widgets: only the chart asks for Level.
    session.connections().set_canvas_tags_source([] { return QStringList(); });
    BackgroundTrends& part = BackgroundTrends::attach_to(session);
    part.run_starting(session);

    session.connections().connect_programmed_plc(false);
    ASSERT_TRUE(wait_until([&] { return session.tag_cache().value(QStringLiteral("Level")) == Value(321); }));
    part.on_trend_tick();
    ASSERT_TRUE(wait_until([&] { return !session.connections().main_initial_read_pending(); }));
    server.set(MbTable::Holding, 0, 322);
    ASSERT_TRUE(wait_until([&] { return session.tag_cache().value(QStringLiteral("Level")) == Value(322); }));
    // The chart is due again once its 50 ms floor has passed since the first
    // sample; a tick before that appends nothing.
    const TrendEntry* entry = session.part<TrendStore>()->trend_entry(QStringLiteral("trend"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(wait_until([&] {
        part.on_trend_tick();
        return entry->seq == 2;
    }));
    const std::deque<double>& samples = entry->buffers.find(QStringLiteral("Level"))->samples();
    EXPECT_EQ(std::vector<double>(samples.begin(), samples.end()), (std::vector<double>{321.0, 322.0}));
    EXPECT_EQ(entry->seq, 2);
    part.run_stopping(session);
}

}  // namespace
}  // namespace hmi

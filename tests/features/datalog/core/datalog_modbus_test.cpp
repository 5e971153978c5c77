// End to end against a loopback libmodbus server as the PLC: the server
// raises the Log trigger coil, the poll brings it in, one row with the
// register values lands in the log's file and the Write ACK coil goes true;
// the trigger falls and the acknowledge follows; an acknowledge left true
// from before is cleared by the connect-time push.
#include "features/datalog/core/datalog_service.h"

#include "comms/modbus/modbus_driver.h"
#include "project/project_document.h"
#include "runtime/session_connections.h"

#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using test::MbTable;

class Silent : public DataLogFeedback {
public:
    void status(const QString& text, int) override { said.append(text); }
    void warning(const QString& title, const QString& text) override { said.append(title + ": " + text); }
    QStringList said;
};

Value plc_tag(const char* name, const char* type, const char* address)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"plc_address", Value(address)}});
}

TEST(DataLogOnModbus, TheLogTriggerCoilLogsTheRegistersAndTheAckCoilFollows)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 215);
    server.set(MbTable::Holding, 1, 42);
    server.set(MbTable::Coils, 1, 1);  // an acknowledge left true from an earlier run

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", List{plc_tag("LogTrig", "BOOL", "CO:1"), plc_tag("WAck", "BOOL", "CO:2"),
                          plc_tag("Temp", "INT", "HR:40001"), plc_tag("Level", "INT", "HR:40002")});
    doc.set(u"data_logging_configs",
            List{Value(Dict{{"data_log_id", Value(1)},
                            {"name", Value("Batch")},
                            {"enabled", Value(true)},
                            {"tags", Value(List{Value("Temp"), Value("Level")})},
                            {"log_trigger_tag", Value("LogTrig")},
                            {"write_ack_tag", Value("WAck")}})});
    ProjectSessionOptions options;
    options.file_path = tmp.filePath(QStringLiteral("Plant.hmi"));
    ProjectSession session(std::move(doc), std::move(options));
    auto feedback = std::make_unique<Silent>();
    Silent& said = *feedback;
    DataLogService& service = session.attach(std::make_unique<DataLogService>(session, std::move(feedback)));
    session.begin_run_mode();
    const QString path = tmp.filePath(QStringLiteral("Plant_Batch_datalog.db"));
    ASSERT_EQ(service.resolved_path(session.document().list(u"data_logging_configs")[0].as_dict()), path);

    auto driver = std::make_shared<comms::ModbusDriver>(nullptr, std::make_shared<comms::ModbusRegistry>());
    ASSERT_TRUE(driver->connect(Dict{{"host", Value("127.0.0.1")}, {"port", Value(server.port())}}));
    session.set_main_driver(driver);
    session.router().mark_relevant(service.watched_tags());
    session.subscribe_main({{QStringLiteral("LogTrig"), QStringLiteral("CO:1")},
                            {QStringLiteral("Temp"), QStringLiteral("HR:40001")},
                            {QStringLiteral("Level"), QStringLiteral("HR:40002")}},
                           20);
    ASSERT_TRUE(test::wait_until([&] { return session.tag_cache().value(QStringLiteral("Level")) == Value(42); }));

    // The main connection came up: the push clears the stale acknowledge.
    emit session.connections().handshake_tags_due(true);
    ASSERT_TRUE(test::wait_until([&] { return server.get(MbTable::Coils, 1) == 0; }));

    // The driver reads coils on its slow cycle (every few seconds): the
    // waits below cover one such cycle each.
    server.set(MbTable::Coils, 0, 1);
    ASSERT_TRUE(test::wait_until([&] { return server.get(MbTable::Coils, 1) == 1; }));
    const std::vector<LogRow> rows = service.store().fetch_rows(path, -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"Temp"), Value("215"));
    EXPECT_EQ(rows[0].get(u"Level"), Value("42"));
    EXPECT_TRUE(said.said.contains(QStringLiteral("Data Log \"Batch\" logged")));

    server.set(MbTable::Coils, 0, 0);
    ASSERT_TRUE(test::wait_until([&] { return server.get(MbTable::Coils, 1) == 0; }));
    EXPECT_EQ(service.store().fetch_rows(path, -1).size(), 1u);

    session.stop_run_logic();
    session.disconnect_main();
}

}  // namespace

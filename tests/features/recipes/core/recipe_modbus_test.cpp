// End to end against a loopback libmodbus server as the PLC: the server
// raises the Save trigger coil, the poll brings it in, the register values
// land as one recipe under the Recipe ID register's value and the Write ACK
// coil goes true; a changed register is put back by a rise of the Load
// trigger coil, answered by the Read ACK coil; an acknowledge left true from
// before is cleared by the connect-time push.
#include "features/recipes/core/recipe_service.h"

#include "comms/modbus/modbus_driver.h"
#include "project/project_document.h"
#include "runtime/session_connections.h"

#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace hmi;
using test::MbTable;

class Silent : public RecipeFeedback {
public:
    void status(const QString& text, int) override { said.append(text); }
    void warning(const QString& title, const QString& text) override { said.append(title + ": " + text); }
    QStringList said;
};

Value plc_tag(const char* name, const char* type, const char* address)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"plc_address", Value(address)}});
}

TEST(RecipeOnModbus, SaveAndLoadTriggerCoilsStoreAndRecallTheRegisters)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    server.set(MbTable::Holding, 0, 215);
    server.set(MbTable::Holding, 1, 42);
    server.set(MbTable::Holding, 2, 7);  // the Recipe ID
    server.set(MbTable::Coils, 2, 1);    // an acknowledge left true from an earlier run

    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", List{plc_tag("SaveTrig", "BOOL", "CO:1"), plc_tag("LoadTrig", "BOOL", "CO:2"),
                          plc_tag("WAck", "BOOL", "CO:3"), plc_tag("RAck", "BOOL", "CO:4"),
                          plc_tag("Temp", "INT", "HR:40001"), plc_tag("Level", "INT", "HR:40002"),
                          plc_tag("RecipeNo", "INT", "HR:40003")});
    doc.set(u"recipes", List{Value(Dict{{"recipe_id", Value(1)},
                                        {"name", Value("Mix")},
                                        {"enabled", Value(true)},
                                        {"tags", Value(List{Value("Temp"), Value("Level")})},
                                        {"unique_tag", Value("RecipeNo")},
                                        {"save_trigger_tag", Value("SaveTrig")},
                                        {"load_trigger_tag", Value("LoadTrig")},
                                        {"write_ack_tag", Value("WAck")},
                                        {"read_ack_tag", Value("RAck")}})});
    ProjectSessionOptions options;
    options.file_path = tmp.filePath(QStringLiteral("Plant.hmi"));
    ProjectSession session(std::move(doc), std::move(options));
    auto feedback = std::make_unique<Silent>();
    Silent& said = *feedback;
    RecipeService& service = session.attach(std::make_unique<RecipeService>(session, std::move(feedback)));
    session.begin_run_mode();
    const QString path = tmp.filePath(QStringLiteral("Plant_Mix_recipe.db"));
    ASSERT_EQ(service.resolved_path(session.document().list(u"recipes")[0].as_dict()), path);

    auto driver = std::make_shared<comms::ModbusDriver>(nullptr, std::make_shared<comms::ModbusRegistry>());
    ASSERT_TRUE(driver->connect(Dict{{"host", Value("127.0.0.1")}, {"port", Value(server.port())}}));
    session.set_main_driver(driver);
    session.router().mark_relevant(service.watched_tags());
    session.subscribe_main({{QStringLiteral("SaveTrig"), QStringLiteral("CO:1")},
                            {QStringLiteral("LoadTrig"), QStringLiteral("CO:2")},
                            {QStringLiteral("Temp"), QStringLiteral("HR:40001")},
                            {QStringLiteral("Level"), QStringLiteral("HR:40002")},
                            {QStringLiteral("RecipeNo"), QStringLiteral("HR:40003")}},
                           20);
    ASSERT_TRUE(test::wait_until([&] { return session.tag_cache().value(QStringLiteral("RecipeNo")) == Value(7); }));

    emit session.connections().handshake_tags_due(true);
    ASSERT_TRUE(test::wait_until([&] { return server.get(MbTable::Coils, 2) == 0; }));

    // The driver reads coils on its slow cycle: each wait covers one.
    server.set(MbTable::Coils, 0, 1);
    ASSERT_TRUE(test::wait_until([&] { return server.get(MbTable::Coils, 2) == 1; }));
    const std::vector<RecipeRow> rows = service.store().fetch_rows(path, -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get(u"Temp"), Value("215"));
    EXPECT_EQ(rows[0].get(u"Level"), Value("42"));
    EXPECT_EQ(rows[0].get(u"RecipeNo"), Value("7"));
    EXPECT_TRUE(said.said.contains(QStringLiteral("Recipe \"Mix\" saved")));
    server.set(MbTable::Coils, 0, 0);
    ASSERT_TRUE(test::wait_until([&] { return server.get(MbTable::Coils, 2) == 0; }));

    // The PLC changes a value, then recalls recipe 7: the register is written back.
    server.set(MbTable::Holding, 1, 1);
    ASSERT_TRUE(test::wait_until([&] { return session.tag_cache().value(QStringLiteral("Level")) == Value(1); }));
    server.set(MbTable::Coils, 1, 1);
    ASSERT_TRUE(test::wait_until([&] { return server.get(MbTable::Coils, 3) == 1; }));
    EXPECT_EQ(server.get(MbTable::Holding, 1), 42);
    EXPECT_TRUE(said.said.contains(QStringLiteral("Recipe \"Mix\" loaded")));

    session.stop_run_logic();
    session.disconnect_main();
}

}  // namespace

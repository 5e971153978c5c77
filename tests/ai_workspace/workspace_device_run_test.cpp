// A Modbus TCP device the agent adds, saved and opened again as the designer
// opens a project, reads a coil and a discrete input of a loopback libmodbus
// server in Run mode: the device tags are polled and IO_Mapping copies them
// into the mapped tags. (The driver reads coils at most every 5 s.)
#include "plant_project.h"

#include "core/record.h"
#include "project/project_document.h"
#include "runtime/project_session.h"
#include "runtime/soft_plc_scan.h"

#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace hmi::ai_workspace::test {
namespace {

TEST(WorkspaceDeviceRun, AnAddedModbusDeviceReadsACoilThroughIoMapping)
{
    hmi::test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());

    // The plant without its unreachable Pump device.
    Dict plant = plant_record();
    plant.set(QStringLiteral("device_io_modules"), List());
    List kept;
    for (const Value& t : list_of(plant, u"tags")) {
        if (str(t, u"device_id").isEmpty())
            kept.append(t);
    }
    plant.set(QStringLiteral("tags"), kept);
    Workspace ws(plant);
    ws.add_tags(List{Dict{{QStringLiteral("name"), QStringLiteral("Line_Seen")}},
                     Dict{{QStringLiteral("name"), QStringLiteral("Line_Ready")}}});
    ws.add_device(QStringLiteral("Line"), QStringLiteral("modbus_tcp"),
                  QStringLiteral("127.0.0.1:") + QString::number(server.port()),
                  List{Dict{{QStringLiteral("name"), QStringLiteral("Run")},
                            {QStringLiteral("register_kind"), QStringLiteral("Coil")},
                            {QStringLiteral("offset"), 3},
                            {QStringLiteral("map"), QStringLiteral("Line_Seen")}},
                       Dict{{QStringLiteral("name"), QStringLiteral("Ready")},
                            {QStringLiteral("offset"), 2},
                            {QStringLiteral("map"), QStringLiteral("Line_Ready")}}});
    ASSERT_TRUE(ws.compile_errors().isEmpty());

    // Saved as the builder saves it, opened as the designer opens a file.
    const ProjectLoad load = load_project_document(ws.result_json().toUtf8(), QStringLiteral("built.hmi"));
    ProjectSession session(load.document);
    session.tags_changed();
    session.devices_changed();
    const QString id = str(tag_of(ws, QStringLiteral("Line.Run")), u"device_id");
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(session.devices().connect_all().empty());
    session.devices().subscribe_and_poll(
        id,
        {{QStringLiteral("Line.Run"), str(tag_of(ws, QStringLiteral("Line.Run")), u"plc_address")},
         {QStringLiteral("Line.Ready"), str(tag_of(ws, QStringLiteral("Line.Ready")), u"plc_address")}},
        session.tag_receiver(), 10);
    ASSERT_EQ(session.soft_plc().enter_run_mode(), QStringList{});

    server.set(hmi::test::MbTable::Coils, 3, 1);
    server.set(hmi::test::MbTable::DiscreteInputs, 2, 1);
    const auto seen = [&](const char* tag) { return session.tag_cache().value(QString::fromUtf8(tag)).truthy(); };
    EXPECT_TRUE(hmi::test::wait_until([&] { return seen("Line_Ready"); }));
    EXPECT_TRUE(hmi::test::wait_until([&] { return seen("Line_Seen"); }, hmi::test::HANG_GUARD));
    server.set(hmi::test::MbTable::DiscreteInputs, 2, 0);
    EXPECT_TRUE(hmi::test::wait_until([&] { return !seen("Line_Ready"); }));
    session.soft_plc().leave_run_mode();
}

}  // namespace
}  // namespace hmi::ai_workspace::test

// Data Exchange device pseudo-tags: names, records, the shared-prefix rule,
// the fault test and the edge-triggered pushes of .Connected, .Status and
// .Faulted against a real DeviceIOManager.
#include "runtime/device_pseudo_tags.h"

#include "comms/builtin_drivers.h"
#include "comms/enip/ethernet_ip_driver.h"
#include "comms/device_io_manager.h"
#include "comms/sim/simulator.h"
#include "core/record.h"
#include "runtime/tag_router.h"

#include <gtest/gtest.h>

namespace {

using namespace hmi;

Value device(const char* id, const char* protocol, std::optional<const char*> name = std::nullopt)
{
    Dict d{{"device_id", Value(id)}, {"protocol", Value(protocol)}};
    if (name)
        d.set(QStringLiteral("name"), Value(*name));
    return Value(d);
}

struct Recorder : TagSink {
    QStringList seen;
    void update_tag(const QString& tag, const Value& value) override { seen << tag + u'=' + value.to_text(); }
};

TEST(DevicePseudoTags, NamesAndRecordsFollowTheDeviceList)
{
    TagRouter router;
    DevicePseudoTags pseudo(router, nullptr);
    pseudo.set_devices(List{device("dev_1", "modbus_tcp", "Filler Line #2"),
                            device("dev_2", "ethernet_ip", " --- "),
                            device("dev_0a1b2c3d", "modbus_tcp")});
    const List records = pseudo.device_connection_tags();
    QStringList names;
    for (const Value& r : records)
        names << str(r, u"name");
    EXPECT_EQ(names, (QStringList{"Filler_Line_2.Connected", "Filler_Line_2.Reconnect", "Device.Connected",
                                  "Device.Reconnect", "Device.Status", "Device.Faulted",
                                  "dev_0a1b2c3d.Connected", "dev_0a1b2c3d.Reconnect"}));
    EXPECT_EQ(records[0].as_dict().keys(),
              (QStringList{"name", "data_type", "plc_address", "array_dim", "description"}));
    EXPECT_EQ(str(records[0], u"description"),
              QStringLiteral("Live connection status of Data Exchange device \"Filler Line #2\" (read-only, "
                             "auto-maintained)."));
    EXPECT_EQ(str(records[4], u"data_type"), QStringLiteral("DINT"));
    EXPECT_EQ(str(records[5], u"description"),
              QStringLiteral("TRUE while EtherNet/IP device \" --- \" reports a fault in its status word (any fault "
                             "bit, or extended status 2 = faulted I/O connection / 5 = major fault). Read-only."));
    EXPECT_EQ(pseudo.device_status_tag_names().value(QStringLiteral("dev_2")),
              std::make_pair(QStringLiteral("Device.Status"), QStringLiteral("Device.Faulted")));
    EXPECT_TRUE(pseudo.conflicts().isEmpty());

    // Read-only names, whatever the protocol; .Reconnect is no read-only tag.
    for (const char* name : {"Filler_Line_2.Connected", "Filler_Line_2.Status", "Device.Faulted"})
        EXPECT_TRUE(pseudo.handle_read_only_device_tag_write(QString::fromLatin1(name))) << name;
    for (const char* name : {"Filler_Line_2.Reconnect", "Other.Status", "Status", "Device.Speed"})
        EXPECT_FALSE(pseudo.handle_read_only_device_tag_write(QString::fromLatin1(name))) << name;
}

TEST(DevicePseudoTags, TheFirstOfTwoDevicesWithOnePrefixKeepsItsTags)
{
    comms::DeviceIOManager io(comms::builtin_driver_registry_with(
        [](std::shared_ptr<const Clock>) -> std::shared_ptr<comms::BaseDriver> {
            return std::make_shared<comms::SimulatorDriver>();
        }));
    const List list{device("dev_a", "modbus_tcp", "Line 1"), device("dev_b", "modbus_tcp", "Line-1")};
    io.configure(list);
    ASSERT_TRUE(io.connect_one(QStringLiteral("dev_b")).ok);
    TagRouter router(&io);
    DevicePseudoTags pseudo(router, &io);
    pseudo.set_devices(list);
    ASSERT_EQ(pseudo.conflicts().size(), 1);
    EXPECT_EQ(pseudo.conflicts()[0],
              QStringLiteral("Data Exchange devices \"Line 1\" and \"Line-1\" both give the tag prefix \"Line_1\": only "
                             "\"Line 1\" has the Line_1.Connected and Line_1.Reconnect tags. Rename one of them."));
    EXPECT_EQ(pseudo.device_connection_tags().size(), 2);
    // Line_1.Reconnect belongs to the first device (which has no driver).
    EXPECT_TRUE(pseudo.handle_device_reconnect_write(QStringLiteral("Line_1.Reconnect"), Value(true)));
    EXPECT_TRUE(io.is_actually_connected(QStringLiteral("dev_b")));
    pseudo.sync_device_connection_tags(false);
    EXPECT_EQ(router.cached_value(QStringLiteral("Line_1.Connected")), Value(false));
}

TEST(DevicePseudoTags, FaultBitsAndExtendedStatus)
{
    const std::pair<int, bool> cases[] = {{0x0000, false}, {0x0030, false}, {0x0050, true}, {0x0020, true},
                                          {0x0400, true},  {0x0100, true},  {0x0800, true}, {0x0060, false}};
    for (const auto& [status, faulted] : cases)
        EXPECT_EQ(comms::status_faulted(status), faulted) << status;
}

TEST(DevicePseudoTags, ConnectionAndStatusArePushedWhenTheyChange)
{
    comms::DeviceIOManager io(comms::builtin_driver_registry_with(
        [](std::shared_ptr<const Clock>) -> std::shared_ptr<comms::BaseDriver> {
            return std::make_shared<comms::SimulatorDriver>();
        }));
    const List list{device("dev_1", "modbus_tcp", "Press"), device("dev_2", "ethernet_ip", "Robot")};
    io.configure(list);
    TagRouter router(&io);
    Recorder web;
    router.set_sink(SinkRole::WebViewer, &web);
    DevicePseudoTags pseudo(router, &io);
    pseudo.set_devices(list);

    pseudo.sync_device_connection_tags(false);
    pseudo.sync_device_status_tags();
    EXPECT_EQ(web.seen, (QStringList{"Press.Connected=False", "Robot.Connected=False", "Robot.Status=0",
                                     "Robot.Faulted=False"}));
    EXPECT_TRUE(pseudo.any_disconnected());

    web.seen.clear();
    pseudo.sync_device_connection_tags(false);
    pseudo.sync_device_status_tags();
    EXPECT_TRUE(web.seen.isEmpty());

    ASSERT_TRUE(io.connect_one(QStringLiteral("dev_1")).ok);
    pseudo.sync_device_connection_tags(false);
    EXPECT_EQ(web.seen, (QStringList{"Press.Connected=True"}));

    // Simulated I/O: every device reads connected, and is pushed again when
    // its cached value is anything but TRUE.
    web.seen.clear();
    pseudo.sync_device_connection_tags(true);
    EXPECT_EQ(web.seen, (QStringList{"Robot.Connected=True"}));
    router.set_cached(QStringLiteral("Robot.Connected"), Value(1));
    pseudo.sync_device_connection_tags(true);
    EXPECT_EQ(web.seen, (QStringList{"Robot.Connected=True", "Robot.Connected=True"}));

    // Forgetting the status memory pushes the status tags again.
    web.seen.clear();
    pseudo.forget_status_memory();
    pseudo.sync_device_status_tags();
    EXPECT_EQ(web.seen, (QStringList{"Robot.Status=0", "Robot.Faulted=False"}));

    // A reconnect request pushes .Connected again at the next sync.
    web.seen.clear();
    EXPECT_TRUE(pseudo.handle_device_reconnect_write(QStringLiteral("Press.Reconnect"), Value(true)));
    pseudo.sync_device_connection_tags(false);
    EXPECT_EQ(web.seen, (QStringList{"Press.Connected=False", "Robot.Connected=False"}));
}

}  // namespace

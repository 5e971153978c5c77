// The OPC UA server record's port and the soft-PLC tag selection.
#include "features/opcua_server/core/opcua_server_config.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::opcua_server;

TEST(OpcUaServerConfig, PortReadsAsTheDefaultWhenMissingNullZeroOrEmpty)
{
    const std::pair<Value, std::int64_t> cases[] = {
        {Value(), 4840},           {Value(0), 4840},        {Value(QString("")), 4840},
        {Value(5000), 5000},       {Value(70000), 70000},   {Value(QString("4850")), 4850},
        {Value(QString("x")), 4840}, {Value(4841.9), 4841},
    };
    for (const auto& [port, expected] : cases)
        EXPECT_EQ(record_port(Dict{{"port", port}}), expected) << port.repr().toStdString();
    EXPECT_EQ(record_port(Dict{}), 4840);
}

TEST(OpcUaServerConfig, SoftPlcTagsAreTheDevicelessTagsOfASoftPlcConnection)
{
    const List tags{Value(Dict{{"name", Value("Memo")}, {"internal", Value(true)}}),
                    Value(Dict{{"name", Value("Level")}, {"device_id", Value("dev_1")}}),
                    Value(Dict{{"name", Value("Bit")}, {"device_id", Value("")}, {"bit_of_tag", Value("Memo")}}),
                    Value(Dict{{"name", Value("Null")}, {"device_id", Value()}})};
    struct Case {
        Dict connection;
        QSet<QString> expected;
    };
    const Case cases[] = {
        {Dict{{"driver_type", Value("soft_plc")}}, {"Memo", "Bit", "Null"}},
        {Dict{{"driver_type", Value("modbus_tcp")}}, {}},
        {Dict{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(soft_plc_tag_names(c.connection, tags), c.expected);
}

// The soft-PLC tag selection of the OPC UA server record.
#include "features/opcua_server/core/opcua_server_config.h"

#include <gtest/gtest.h>

using namespace hmi;
using namespace hmi::opcua_server;

TEST(OpcUaServerConfig, SoftPlcTagsAreTheDevicelessTagsOfASoftPlcConnection)
{
    // Memo has no device_id key and Null holds a null one; both still count as deviceless. Level
    // names dev_1 and is the one tag left out.
    const List tags{Value(Dict{{"name", Value("Memo")}, {"internal", Value(true)}}),
                    Value(Dict{{"name", Value("Level")}, {"device_id", Value("dev_1")}}),
                    Value(Dict{{"name", Value("Bit")}, {"device_id", Value("")}, {"bit_of_tag", Value("Memo")}}),
                    Value(Dict{{"name", Value("Null")}, {"device_id", Value()}})};
    struct Case {
        Dict connection;
        QSet<QString> expected;
    };
    // The driver type decides first: with modbus_tcp, or with no driver_type at all, the same four
    // tags give an empty set.
    const Case cases[] = {
        {Dict{{"driver_type", Value("soft_plc")}}, {"Memo", "Bit", "Null"}},
        {Dict{{"driver_type", Value("modbus_tcp")}}, {}},
        {Dict{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(soft_plc_tag_names(c.connection, tags), c.expected);
}

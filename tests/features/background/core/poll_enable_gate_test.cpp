// The Polling Enable gate end to end on loopback Modbus servers that count
// requests: a device whose gate tag is an internal tag sends nothing while
// the tag is off and polls again when it is on; a second device on its own
// server keeps polling throughout and paces the checks.
#include "features/background/core/poll_enable_gate.h"

#include "project/project_document.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace hmi {
namespace {

using test::MbTable;
using test::ModbusTcpTestServer;
using test::wait_until;

Dict device(const char* id, int port, const char* gate)
{
    Dict d{{"device_id", Value(id)}, {"name", Value(id)},   {"protocol", Value("modbus_tcp")},
           {"enabled", Value(true)}, {"connection", Dict{{"host", Value("127.0.0.1")}, {"port", Value(port)}}}};
    if (gate)
        d.set("poll_enable_tag", Value(gate));
    return d;
}

Dict internal_tag(const QString& name, const QString& type)
{
    return Dict{{"name", name}, {"data_type", type}, {"internal", true}, {"plc_address", QString()}};
}

TEST(PollEnableTable, ScanKeepsEveryGatedDevice)
{
    Dict disabled = device("d2", 1, "G");
    disabled.set("enabled", Value(false));
    const std::vector<PollGate> gates =
        scan_poll_enable_gates(List{Value(device("d1", 1, "G")), Value(device("d0", 1, nullptr)), Value(disabled),
                                    Value(device("d3", 1, "")), Value(device("d4", 1, "H"))});
    ASSERT_EQ(gates.size(), 3u);
    EXPECT_EQ(gates[0].device_id, "d1");
    EXPECT_EQ(gates[1].device_id, "d2") << "a disabled device keeps its gate";
    EXPECT_EQ(gates[2].tag, "H");
}

class PollEnable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gated_.start());
        ASSERT_TRUE(gated2_.start());
        ASSERT_TRUE(pacer_.start());
        ProjectDocument doc = blank_project(List());
        doc.set(u"device_io_modules", List{Value(device("dev1", gated_.port(), "Gate")),
                                           Value(device("dev2", gated2_.port(), "Gate")),
                                           Value(device("pace", pacer_.port(), nullptr))});
        doc.set(u"tags", List{Value(internal_tag("Gate", "STRING")), Value(internal_tag("Off", "BOOL"))});
        session_ = std::make_unique<ProjectSession>(std::move(doc));
        gate_ = &PollEnableGate::attach_to(*session_);
        ASSERT_TRUE(session_->devices().connect_all().empty());
        for (const char* id : {"dev1", "dev2", "pace"})
            session_->devices().subscribe_and_poll(id, {{QString(id) + "_L", "HR:40001"}}, session_->tag_receiver(),
                                                   20);
        ASSERT_TRUE(polls(gated_) && polls(gated2_));
    }
    void TearDown() override { session_.reset(); }

    // The server gets requests again.
    bool polls(ModbusTcpTestServer& server)
    {
        server.clear_requests();
        return wait_until([&] { return server.requests().size() >= 2; });
    }
    // The server gets none while the pacing device polls several times (a
    // request already on its way when the gate closed is let through first).
    bool silent(ModbusTcpTestServer& server)
    {
        pacer_.clear_requests();
        if (!wait_until([&] { return pacer_.requests().size() >= 2; }))
            return false;
        server.clear_requests();
        pacer_.clear_requests();
        if (!wait_until([&] { return pacer_.requests().size() >= 6; }))
            return false;
        return server.requests().empty();
    }

    ModbusTcpTestServer gated_, gated2_, pacer_;
    std::unique_ptr<ProjectSession> session_;
    PollEnableGate* gate_ = nullptr;
};

TEST_F(PollEnable, ADeviceSendsNothingWhileItsGateIsOff)
{
    session_->write_tag("Gate", Value(""));
    EXPECT_TRUE(silent(gated_));
    EXPECT_TRUE(silent(gated2_)) << "every device on the tag";
    session_->write_tag("Gate", Value(""));  // the same value again changes nothing
    EXPECT_TRUE(silent(gated_));

    session_->write_tag("Gate", Value("0"));
    EXPECT_TRUE(polls(gated_)) << "plain truth: the text 0 is on";
    EXPECT_TRUE(polls(gated2_));

    // Values as the router hands them over, whatever the tag's type.
    const struct {
        Value value;
        bool on;
    } values[] = {{Value(0), false}, {Value("false"), true}, {Value(false), false}, {Value(), false},
                  {Value(2.5), true}};
    for (const auto& row : values) {
        gate_->on_tag_value("Gate", row.value);
        EXPECT_TRUE(row.on ? polls(gated_) : silent(gated_)) << row.value.repr().toStdString();
    }
    gate_->on_tag_value("", Value(false));
    EXPECT_TRUE(polls(gated_)) << "an empty tag name does nothing";
}

TEST_F(PollEnable, APausedFlagNeverOutlivesItsGate)
{
    session_->write_tag("Gate", Value(""));
    ASSERT_TRUE(silent(gated_));
    ASSERT_TRUE(silent(gated2_));

    // dev1 loses its gate, dev2 is gated by another tag now: both resume.
    ProjectDocument& doc = session_->document();
    doc.set(u"device_io_modules", List{Value(device("dev1", gated_.port(), nullptr)),
                                       Value(device("dev2", gated2_.port(), "Other")),
                                       Value(device("pace", pacer_.port(), nullptr))});
    session_->devices_changed();
    EXPECT_TRUE(polls(gated_));
    EXPECT_TRUE(polls(gated2_));
    EXPECT_FALSE(gate_->watched_tags().contains("Gate"));
    session_->write_tag("Gate", Value(""));
    EXPECT_TRUE(polls(gated_)) << "a device without a gate is never paused";
}

TEST_F(PollEnable, AnEditedDeviceKeepsWhatItsGateTagHolds)
{
    session_->write_tag("Gate", Value(""));
    session_->write_tag("Off", Value(false));
    ASSERT_TRUE(silent(gated_));
    ASSERT_TRUE(silent(gated2_));

    // dev1's record is edited with the same gate; dev2 moves to a gate tag
    // that is off already (an internal tag that may never be written again).
    Dict edited = device("dev1", gated_.port(), "Gate");
    edited.set("name", Value("renamed"));
    session_->document().set(u"device_io_modules", List{Value(edited), Value(device("dev2", gated2_.port(), "Off")),
                                                        Value(device("pace", pacer_.port(), nullptr))});
    session_->devices_changed();
    EXPECT_TRUE(silent(gated_)) << "the gate tag is still off";
    EXPECT_TRUE(silent(gated2_)) << "the new gate tag is off";

    session_->write_tag("Gate", Value("on"));
    EXPECT_TRUE(polls(gated_));
    EXPECT_TRUE(silent(gated2_)) << "the old tag no longer gates dev2";
    session_->write_tag("Off", Value(true));
    EXPECT_TRUE(polls(gated2_));
}

}  // namespace
}  // namespace hmi

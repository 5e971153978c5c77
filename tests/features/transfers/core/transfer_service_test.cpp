// Data transfers in a real session (internal tags, then a loopback Modbus
// PLC): the On Update echo written once, the trigger swap, the one-time
// sync, structure elements, and the rows whose sides never compare equal.
#include "features/transfers/core/transfer_service.h"

#include "comms/modbus/modbus_driver.h"
#include "project/project_document.h"
#include "runtime/session_connections.h"

#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

using namespace hmi;
using test::MbTable;

// Internal tags let the fixture's session run without a PLC. The Modbus test writes its own tag
// entries, which carry an address instead of this flag.
Value tag(const char* name, const char* type)
{
    return Value(Dict{{"name", Value(name)}, {"data_type", Value(type)}, {"internal", Value(true)}});
}

// The defaults make an enabled On Update row with no trigger tag; trigger rows pass both trailing
// arguments.
Value row(int id, const char* a, const char* b, const char* direction, const char* mode = "On Update",
          const char* trigger = "")
{
    return Value(Dict{{"transfer_id", Value(id)},
                      {"name", Value(QStringLiteral("Transfer %1").arg(id))},
                      {"tag_a", Value(a)},
                      {"tag_b", Value(b)},
                      {"direction", Value(direction)},
                      {"trigger_mode", Value(mode)},
                      {"trigger_tag", Value(trigger)},
                      {"enabled", Value(true)}});
}

// Counts the writes that reach each tag (a sink sees every write).
class WriteCounter : public TagSink {
public:
    // The value is ignored, so a rewrite of an equal value still counts. The tag cache cannot show
    // that difference.
    void update_tag(const QString& tag, const Value&) override { ++counts[tag]; }
    QHash<QString, int> counts;
};

// The helpers below dereference session_, so a test calls open() first.
class TransferServiceTest : public ::testing::Test {
protected:
    void open(List rows)
    {
        ProjectDocument doc = blank_project(List());
        // Motor1 has a Fault element and Motor2 has none, so as structures the two share just
        // Speed and Run.
        doc.set(u"tags", List{tag("A", "DINT"), tag("B", "DINT"), tag("R", "REAL"), tag("S", "STRING"),
                              tag("R2", "REAL"), tag("Trig", "BOOL"), tag("Motor1.Speed", "DINT"),
                              tag("Motor1.Run", "BOOL"), tag("Motor1.Fault", "BOOL"), tag("Motor2.Speed", "DINT"),
                              tag("Motor2.Run", "BOOL")});
        doc.set(u"data_transfers", std::move(rows));
        session_ = std::make_unique<ProjectSession>(std::move(doc));
        // The session owns the service; service_ is a plain pointer that is valid as long as
        // session_ lives.
        service_ = &session_->attach(std::make_unique<TransferService>(*session_));
        session_->router().set_sink(SinkRole::Monitors, &writes_);
    }
    // The router holds a raw pointer to writes_, so it is unhooked before the members are
    // destroyed. The check covers a test that fails before open() has made a session.
    void TearDown() override
    {
        if (session_)
            session_->router().set_sink(SinkRole::Monitors, nullptr);
    }
    // Puts a value in the cache without reaching the sink or running a row, so a test can start
    // from sides that differ. write() takes the full path and does both.
    void seed(const char* t, const Value& v) { session_->router().set_cached(QString::fromLatin1(t), v); }
    void write(const char* t, const Value& v) { session_->write_tag(QString::fromLatin1(t), v); }
    Value cached(const char* t) { return session_->tag_cache().value(QString::fromLatin1(t)); }
    // A tag that was never written has no entry and reads as 0.
    int writes(const char* t) { return writes_.counts.value(QString::fromLatin1(t)); }

    WriteCounter writes_;
    std::unique_ptr<ProjectSession> session_;
    TransferService* service_ = nullptr;
};

// Writing A=5 copies 5 to B. B's own update then runs the row the other way, finds A already at 5
// and stops, which is what keeps a bidirectional row from looping.
TEST_F(TransferServiceTest, ABidirectionalUpdateIsWrittenOnceAndNotEchoed)
{
    open(List{row(1, "A", "B", "Bidirectional")});
    write("A", Value(5));
    EXPECT_EQ(cached("B"), Value(5));
    EXPECT_EQ(writes("A"), 1);  // only the operator's own write
    EXPECT_EQ(writes("B"), 1);

    write("B", Value(5));  // already equal: nothing moves
    EXPECT_EQ(writes("A"), 1);
    write("B", Value(7));
    EXPECT_EQ(cached("A"), Value(7));

    // "Differs" is value inequality: 7.0 and 7 are equal, so no write.
    write("B", Value(7.0));
    // The two writes are the operator's 5 and the 7 copied from B; 7.0 adds none.
    EXPECT_EQ(writes("A"), 2);
}

// R=5.5 is stored in the DINT as 5. That update finds R different and writes 5.0 back, after which
// both sides are equal and the exchange ends. R is thus written twice, with 5.5 and then 5.0.
TEST_F(TransferServiceTest, ARealWrittenToAnIntegerWritesTheSourceBackOnceCoerced)
{
    open(List{row(1, "R", "A", "Bidirectional")});
    write("R", Value(5.5));
    EXPECT_EQ(cached("A"), Value(5));
    EXPECT_EQ(cached("R"), Value(5.0));
    EXPECT_EQ(writes("R"), 2);
}

// A number and a text, or NaN and NaN, differ even after a copy, so the equality test cannot end
// the echo here. The write counts are upper bounds: one round trip is allowed, an endless exchange
// is not.
TEST_F(TransferServiceTest, RowsWhoseSidesNeverCompareEqualEndAfterOneRoundTrip)
{
    open(List{row(1, "A", "S", "Bidirectional"), row(2, "R", "R2", "Bidirectional")});
    write("A", Value(7));
    EXPECT_EQ(cached("A"), Value(7));
    EXPECT_LE(writes("S"), 2);
    write("S", Value("12"));
    EXPECT_EQ(cached("A"), Value(12));
    // One write is the 7 from above, which leaves at most two for the text "12" and its echo.
    EXPECT_LE(writes("A"), 3);

    write("R", Value(std::numeric_limits<double>::quiet_NaN()));
    // NaN is unequal to itself, so the copy is checked with isnan rather than by comparing values.
    EXPECT_TRUE(std::isnan(cached("R2").as_float()));
    EXPECT_LE(writes("R2"), 2);
}

// Both rows hang on the same trigger, so one edge has to run the swap and the plain copy.
TEST_F(TransferServiceTest, ATriggerEdgeWritesEveryPresentValueAndABidirectionalRowSwaps)
{
    open(List{row(1, "A", "B", "Bidirectional", "Tag Trigger", "Trig"), row(2, "R", "R2", "A to B", "Tag Trigger", "Trig")});
    seed("A", Value(1));
    seed("B", Value(2));
    seed("R", Value(3.5));
    seed("R2", Value(3.5));
    // Sets a known off state, so that the later true is a rising edge.
    write("Trig", Value(false));
    write("A", Value(1));  // not the trigger: nothing moves
    EXPECT_EQ(cached("B"), Value(2));
    write("Trig", Value(true));
    // A swap needs both values read before either is written. With A=1 and B=2, writing B first
    // and then reading it again would leave 1 on both sides.
    EXPECT_EQ(cached("A"), Value(2));
    EXPECT_EQ(cached("B"), Value(1));
    EXPECT_EQ(writes("R2"), 1);  // copied although equal
    write("Trig", Value(true));  // no new edge
    EXPECT_EQ(cached("A"), Value(2));
    write("Trig", Value("yes"));  // not on
    write("Trig", Value(false));
    // The text "ON" counts as on, and after the false it makes a second edge. The values 2 and 1
    // swap back to 1 and 2, and R2 gets its second copy.
    write("Trig", Value("ON"));
    EXPECT_EQ(cached("A"), Value(1));
    EXPECT_EQ(writes("R2"), 2);
}

// B has no value in the cache. The known 4 goes to B, and nothing is written to A in return, so an
// unknown side cannot wipe a known one.
TEST_F(TransferServiceTest, ASwapWithOneSideUnknownOnlyFillsTheOtherSide)
{
    open(List{row(1, "A", "B", "Bidirectional", "Tag Trigger", "Trig")});
    seed("A", Value(4));
    write("Trig", Value(true));
    EXPECT_EQ(cached("B"), Value(4));
    EXPECT_EQ(writes("A"), 0);
}

// Row 1 has two differing sides and A's 1 replaces B's 2. Row 3 runs from B to A, so its source is
// Motor2.Speed and S is the side written.
TEST_F(TransferServiceTest, TheSyncSkipsTriggerRowsAndLetsAWin)
{
    open(List{row(1, "A", "B", "Bidirectional"), row(2, "R", "R2", "A to B", "Tag Trigger", "Trig"),
              row(3, "S", "Motor2.Speed", "B to A")});
    seed("A", Value(1));
    seed("B", Value(2));
    seed("R", Value(9.0));
    // A trigger that is already on when the sync runs must not fire its row; R2 stays unwritten
    // below.
    seed("Trig", Value(true));
    seed("Motor2.Speed", Value(6));
    session_->connections().run_entry_finished();
    EXPECT_EQ(cached("B"), Value(1));
    EXPECT_EQ(writes("A"), 0);
    EXPECT_EQ(writes("R2"), 0);
    EXPECT_EQ(writes("S"), 1);

    // Equal values are written again all the same.
    emit session_->connections().data_transfers_due();
    // One write came from the end of run entry and one from this signal, although B already held
    // 1.
    EXPECT_EQ(writes("B"), 2);
}

// Row 1 names two structures, row 2 copies a tag onto itself, and the last entry has tags but no
// transfer_id.
TEST_F(TransferServiceTest, StructuresMoveTheirCommonElementsOnly)
{
    open(List{row(1, "Motor1", "Motor2", "A to B"), row(2, "A", "A", "A to B"),
              Value(Dict{{"name", Value("no id")}, {"tag_a", Value("A")}, {"tag_b", Value("B")},
                         {"enabled", Value(true)}})});
    // Pairs join elements of the same name; Motor1.Fault is left out because Motor2 has no such
    // element.
    EXPECT_EQ(service_->pairs(session_->document().list(u"data_transfers")[0].as_dict()),
              (TagPairs{{"Motor1.Speed", "Motor2.Speed"}, {"Motor1.Run", "Motor2.Run"}}));
    EXPECT_TRUE(service_->pair_tags().contains("Motor2.Run"));
    write("Motor1.Speed", Value(1200));
    write("Motor1.Fault", Value(true));
    EXPECT_EQ(cached("Motor2.Speed"), Value(1200));
    EXPECT_EQ(writes("Motor2.Speed"), 1);
    write("A", Value(3));  // the row without an id and the row onto itself move nothing
    EXPECT_EQ(writes("B"), 0);
}

TEST_F(TransferServiceTest, ThePairCacheFollowsTheTagList)
{
    open(List{row(1, "Motor1", "Motor2", "A to B")});
    // A handle on the row inside the document, so edits to it reach the service's input without a
    // notification.
    const Dict entry = session_->document().list(u"data_transfers")[0].as_dict();
    EXPECT_EQ(service_->pairs(entry).size(), 2u);
    List tags = session_->document().tags();
    // The append goes through a shared handle and changes the document's own list. A cache keyed
    // on the list's identity alone would still answer 2.
    tags.append(tag("Motor2.Fault", "BOOL"));  // the same list, one longer
    EXPECT_EQ(service_->pairs(entry).size(), 3u);
    // The temporary shares its data with entry, so the edit shows there too. Motor9 matches no tag
    // and has no elements, so the pair falls back to the two names as given.
    Dict(entry).set(QStringLiteral("tag_b"), Value("Motor9"));
    EXPECT_EQ(service_->pairs(entry), (TagPairs{{"Motor1", "Motor9"}}));
}

TEST_F(TransferServiceTest, ARowListReplacedByOneOfTheSameLengthIsReadAgain)
{
    open(List{row(1, "A", "B", "A to B")});
    write("A", Value(4));
    EXPECT_EQ(cached("B"), Value(4));
    // Another list object in the document, no notification: the rows are
    // read again although their number is the same.
    session_->document().set(u"data_transfers", List{row(1, "A", "B", "B to A")});
    // Under the new direction A is the target, so its 5 stays put and B keeps 4.
    write("A", Value(5));
    EXPECT_EQ(cached("B"), Value(4));
    write("B", Value(6));
    EXPECT_EQ(cached("A"), Value(6));
}

// A later service that replaces the rows once, when it sees B's value: the
// copies under way finish from the rows they started with.
struct RowReplacer : TagTrigger {
    RowReplacer(ProjectSession& session, TransferService& service) : session(session), service(service) {}
    QSet<QString> watched_tags() const override { return {QStringLiteral("B")}; }
    void on_tag_value(const QString&, const Value&) override
    {
        // The flag is set before the rows are replaced, so any later or nested call returns at
        // once.
        if (std::exchange(done, true))
            return;
        session.document().set(u"data_transfers", List{row(3, "A", "Motor2.Speed", "A to B")});
        service.transfers_edited();
    }
    ProjectSession& session;
    TransferService& service;
    bool done = false;
};

// A=9 runs row 1, and B's update replaces the rows before row 2 has copied. Motor1.Speed must
// still get 9. The next write, 10, follows the new row to Motor2.Speed only, and the old targets
// keep 9.
TEST_F(TransferServiceTest, RowsReplacedDuringACopyLetTheCopiesUnderWayFinish)
{
    open(List{row(1, "A", "B", "A to B"), row(2, "A", "Motor1.Speed", "A to B")});
    RowReplacer replacer(*session_, *service_);
    session_->router().set_trigger(TriggerSlot::CameraKeepRunning, &replacer);
    write("A", Value(9));
    EXPECT_EQ(cached("B"), Value(9));
    EXPECT_EQ(cached("Motor1.Speed"), Value(9));
    write("A", Value(10));
    EXPECT_EQ(cached("Motor2.Speed"), Value(10));
    EXPECT_EQ(cached("B"), Value(9));
    EXPECT_EQ(cached("Motor1.Speed"), Value(9));
    // The replacer is a local that dies before the session does, so its slot is cleared here.
    session_->router().set_trigger(TriggerSlot::CameraKeepRunning, nullptr);
}

TEST(TransfersOnModbus, ARegisterChangeIsCopiedToAnotherRegisterOfThePlc)
{
    // Declared first and so destroyed last, after the session and the driver that talk to it.
    test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    // Offset 0 is the register addressed as HR:40001 and offset 1 is HR:40002.
    server.set(MbTable::Holding, 0, 11);
    ProjectDocument doc = blank_project(List());
    doc.set(u"tags", List{Value(Dict{{"name", Value("Src")}, {"data_type", Value("INT")}, {"plc_address", Value("HR:40001")}}),
                          Value(Dict{{"name", Value("Dst")}, {"data_type", Value("INT")}, {"plc_address", Value("HR:40002")}})});
    doc.set(u"data_transfers", List{row(1, "Src", "Dst", "A to B")});
    ProjectSession session(std::move(doc));
    TransferService& service = session.attach(std::make_unique<TransferService>(session));
    session.begin_run_mode();
    auto driver = std::make_shared<comms::ModbusDriver>(nullptr, std::make_shared<comms::ModbusRegistry>());
    ASSERT_TRUE(driver->connect(Dict{{"host", Value("127.0.0.1")}, {"port", Value(server.port())}}));
    session.set_main_driver(driver);
    session.router().mark_relevant(service.watched_tags());
    // Src alone is polled. Dst is just written, so the checks read the register from the server
    // and not from the tag cache.
    session.subscribe_main({{QStringLiteral("Src"), QStringLiteral("HR:40001")}}, 20);
    // Polling and writing take time, hence the wait. The first value read, 11, already counts as a
    // change and is copied.
    ASSERT_TRUE(test::wait_until([&] { return server.get(MbTable::Holding, 1) == 11; }));
    server.set(MbTable::Holding, 0, 23);
    ASSERT_TRUE(test::wait_until([&] { return server.get(MbTable::Holding, 1) == 23; }));
    session.stop_run_logic();
    session.disconnect_main();
}

}  // namespace

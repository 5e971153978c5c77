// TagInbox: values from other threads arrive on the owner's thread, in
// order, in batches; late values after the inbox is gone are dropped.
#include "runtime/tag_inbox.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using hmi::TagInbox;
using hmi::Value;

TEST(TagInbox, ValuesFromAPollThreadArriveInOrderOnTheOwnersThread)
{
    std::vector<std::pair<QString, Value>> got;
    std::vector<std::thread::id> threads;
    TagInbox inbox([&](const TagInbox::Item& item) {
        got.emplace_back(item.soft_plc ? item.tag + u'@' + item.address : item.tag, item.value);
        threads.push_back(std::this_thread::get_id());
    });
    const auto on_value = inbox.value_callback(QStringLiteral("A"));
    const auto on_device = inbox.device_callback();
    const auto on_soft = inbox.soft_plc_callback(QStringLiteral("S"), QStringLiteral("%MW1"));

    std::thread poll([&] {
        for (int i = 0; i < 1000; ++i)
            on_value(Value(i));
        on_device(QStringLiteral("B"), Value("x"));
        on_soft(Value(99));
    });
    poll.join();
    EXPECT_EQ(inbox.pending(), 1002u);
    ASSERT_TRUE(hmi::test::wait_until([&] { return got.size() == 1002; }));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(got[std::size_t(i)], std::make_pair(QStringLiteral("A"), Value(i)));
    EXPECT_EQ(got[1000], std::make_pair(QStringLiteral("B"), Value("x")));
    EXPECT_EQ(got[1001].first, QStringLiteral("S@%MW1"));
    for (const auto& id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(inbox.pending(), 0u);
}

TEST(TagInbox, AHandlerThatDrainsAgainKeepsTheOrder)
{
    std::vector<int> got;
    TagInbox* self = nullptr;
    TagInbox inbox([&](const TagInbox::Item& item) {
        got.push_back(int(item.value.as_int()));
        if (item.value.as_int() == 1)
            self->drain();  // as a nested event loop would
    });
    self = &inbox;
    for (int i = 0; i < 4; ++i)
        inbox.post(QStringLiteral("T"), Value(i));
    inbox.drain();
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
}

// A source that waits on its gate before each burst holds at most its share
// and one burst; another source's value, posted behind that backlog, comes
// out in the first slice, and a delivery hands out one slice per turn of
// the event loop.
TEST(TagInbox, ASourceThatGetsAheadWaitsAtItsShareAndAnotherComesFirstInTurn)
{
    std::vector<QString> got;
    TagInbox inbox([&](const TagInbox::Item& item) { got.push_back(item.tag); });
    const auto flood = inbox.device_callback(QStringLiteral("flood"));
    const auto room = inbox.room_gate(QStringLiteral("flood"));
    constexpr int BURST = 1000, BURSTS = 40;
    std::atomic<int> bursts{0};
    std::thread poll([&] {
        for (int b = 0; b < BURSTS; ++b) {
            while (!room(std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) {
            }
            for (int i = 0; i < BURST; ++i)
                flood(QStringLiteral("F"), Value(i));
            ++bursts;
        }
    });
    // Nobody drains (no events are processed): the source stops at its share.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (inbox.held(QStringLiteral("flood")).items < TagInbox::SHARE_ITEMS && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(inbox.held(QStringLiteral("flood")).items, TagInbox::SHARE_ITEMS);
    EXPECT_LT(bursts.load(), BURSTS);
    inbox.device_callback(QStringLiteral("calm"))(QStringLiteral("C"), Value(1));
    EXPECT_EQ(inbox.held(QStringLiteral("calm")).items, 1u);

    const std::size_t backlog = inbox.pending();
    inbox.drain_slice();
    EXPECT_GE(got.size(), TagInbox::SLICE_ITEMS);
    EXPECT_LT(got.size(), backlog);
    EXPECT_NE(std::find(got.begin(), got.end(), QStringLiteral("C")), got.end());
    // The rest goes on, one slice per turn of the event loop.
    ASSERT_TRUE(hmi::test::wait_until([&] { return got.size() == std::size_t(BURST * BURSTS + 1); }));
    poll.join();
    EXPECT_LE(inbox.peak(QStringLiteral("flood")).items, TagInbox::SHARE_ITEMS + BURST);
    EXPECT_EQ(inbox.held().items, 0u);
    EXPECT_EQ(inbox.held().bytes, 0u);
}

// A slice takes whole blocks, so it may take the queue's last values without
// handing them all out: they still arrive, with nothing more posted.
TEST(TagInbox, TheLastValuesOfABurstArriveWhenASliceTookThemAll)
{
    std::size_t got = 0;
    TagInbox inbox([&](const TagInbox::Item&) { ++got; });
    const auto few = inbox.device_callback(QStringLiteral("few"));
    const auto many = inbox.device_callback(QStringLiteral("many"));
    constexpr std::size_t FEW = 10;
    for (std::size_t i = 0; i < FEW; ++i)
        few(QStringLiteral("A"), Value(int(i)));
    for (std::size_t i = 0; i < TagInbox::SLICE_ITEMS; ++i)
        many(QStringLiteral("B"), Value(int(i)));
    EXPECT_TRUE(hmi::test::wait_until([&] { return got == FEW + TagInbox::SLICE_ITEMS; }));
    EXPECT_EQ(inbox.pending(), 0u);
}

// A source waiting at its full share goes on once the inbox is closed (the
// owner is going away).
TEST(TagInbox, ClosingLetsAWaitingSourceGoOn)
{
    TagInbox inbox([](const TagInbox::Item&) {});
    const auto post = inbox.device_callback(QStringLiteral("d"));
    for (std::size_t i = 0; i < TagInbox::SHARE_ITEMS; ++i)
        post(QStringLiteral("T"), Value(QStringLiteral("line")));
    const auto room = inbox.room_gate(QStringLiteral("d"));
    // The owner's own thread never waits for itself.
    EXPECT_TRUE(room(std::chrono::steady_clock::now()));
    std::atomic<bool> full{false}, went_on{false};
    std::thread reader([&] {
        full = !room(std::chrono::steady_clock::now());
        went_on = room(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!full && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(full);
    inbox.close();
    reader.join();
    EXPECT_TRUE(went_on);
    EXPECT_EQ(inbox.pending(), 0u);
}

TEST(TagInbox, ValuesPostedAfterTheInboxIsGoneAreDropped)
{
    std::function<void(const Value&)> late;
    int delivered = 0;
    {
        TagInbox inbox([&](const TagInbox::Item&) { ++delivered; });
        late = inbox.value_callback(QStringLiteral("A"));
        late(Value(1));
    }
    late(Value(2));  // a poll thread finishing its cycle
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

}  // namespace

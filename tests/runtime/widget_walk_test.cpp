// The project widget walk: container order, the live screen and master layer
// in place of their stored records, the cache and what discards it.
#include "runtime/widget_walk.h"

#include "project/project_document.h"

#include <gtest/gtest.h>

namespace hmi {
namespace {

// Builds small projects in memory and checks the list of widget records that WidgetWalk makes from
// them. The fixture fills screens, masters, dialogs and reports, which the walk visits in that
// order, and a fake plays the live canvas. Once attached, the fake decides which stored screen or
// master gives way to its live widgets. The walk keeps its list until discard(), so new live
// widgets show up only after that call, whereas a type written into a listed record is seen at
// once.
Dict widget(const QString& id, const Value& type = Value("TrendChart"))
{
    return Dict{{QStringLiteral("type"), type}, {QStringLiteral("widget_id"), Value(id)}};
}

// The id key differs by container kind but the canvas and widgets nesting does not, so one helper
// serves all four lists.
Dict container(const QString& id_key, int id, std::initializer_list<QString> widget_ids)
{
    List widgets;
    for (const QString& w : widget_ids)
        widgets.append(Value(widget(w)));
    return Dict{{id_key, Value(id)},
                {QStringLiteral("canvas"), Value(Dict{{QStringLiteral("widgets"), Value(widgets)}})}};
}

struct FakeLive final : LiveWidgetRecords {
    // An index into the screens list, not a screen_id: 1 replaces the stored screen whose id is 2.
    // The master below is matched by its master_id instead.
    int screen = 0;
    bool popup = false;
    // Empty means no live master, and the walk then reads the stored master records.
    std::optional<std::int64_t> master;
    List screen_widgets;
    List master_widgets;
    // Counts reads of the live screen so that tests can tell a cached list from a new one; mutable
    // because the counting getter is const.
    mutable int screen_reads = 0;
    int current_screen() const override { return screen; }
    bool designing_popup() const override { return popup; }
    List live_screen_widgets() const override
    {
        ++screen_reads;
        return screen_widgets;
    }
    std::optional<std::int64_t> live_master_id() const override { return master; }
    List live_master_widgets() const override { return master_widgets; }
};

// Keeps the order of the records, so comparing the result checks the walk order as well as the
// content.
QStringList ids(const WidgetWalk::Records& records)
{
    QStringList out;
    for (const Dict& r : records)
        out.append(r.get(u"widget_id").to_text());
    return out;
}

class WidgetWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc.set(u"screens", Value(List{Value(container(QStringLiteral("screen_id"), 1, {"s1a", "s1b"})),
                                       Value(container(QStringLiteral("screen_id"), 2, {"s2"})),
                                       // An empty canvas and one without widgets contribute nothing.
                                       Value(Dict{{QStringLiteral("screen_id"), Value(3)},
                                                  {QStringLiteral("canvas"), Value(Dict())}}),
                                       Value(Dict{{QStringLiteral("screen_id"), Value(4)}})}));
        doc.set(u"masters", Value(List{Value(container(QStringLiteral("master_id"), 7, {"m7"})),
                                       Value(Dict{{QStringLiteral("master_id"), Value(8)}})}));
        doc.set(u"dialogs", Value(List{Value(container(QStringLiteral("dialog_id"), 1, {"d1"}))}));
        doc.set(u"reports", Value(List{Value(container(QStringLiteral("report_id"), 1, {"r1"}))}));
        // Has no effect until a test attaches the fake. With the default index 0 it then stands in
        // for s1a and s1b.
        live.screen_widgets = List{Value(widget(QStringLiteral("live1")))};
    }
    ProjectDocument doc;
    FakeLive live;
};

TEST_F(WidgetWalkTest, StoredContainersInOrderWithoutLiveRecords)
{
    WidgetWalk walk(doc);
    EXPECT_EQ(ids(*walk.records()), (QStringList{"s1a", "s1b", "s2", "m7", "d1", "r1"}));
}

TEST_F(WidgetWalkTest, ShownScreenAndLiveMasterComeFromTheCanvas)
{
    WidgetWalk walk(doc);
    walk.set_live_records(&live);
    live.screen = 1;
    live.master = 7;
    live.master_widgets = List{Value(widget(QStringLiteral("m7live")))};
    EXPECT_EQ(ids(*walk.records()), (QStringList{"s1a", "s1b", "live1", "m7live", "d1", "r1"}));

    // A live master whose layer holds nothing reads its stored record.
    live.master_widgets = List();
    // Without this the walk would return its cached list, still holding m7live.
    walk.discard();
    EXPECT_EQ(ids(*walk.records()), (QStringList{"s1a", "s1b", "live1", "m7", "d1", "r1"}));
}

TEST_F(WidgetWalkTest, WhileAPopupIsDesignedTheScreenReadsItsStoredRecord)
{
    WidgetWalk walk(doc);
    walk.set_live_records(&live);
    live.popup = true;
    EXPECT_EQ(ids(*walk.records()), (QStringList{"s1a", "s1b", "s2", "m7", "d1", "r1"}));
    // Zero reads shows that the live screen was never asked for, not just that its widgets were
    // left out.
    EXPECT_EQ(live.screen_reads, 0);
}

TEST_F(WidgetWalkTest, CachedUntilDiscardedAndAHeldListSurvivesTheDiscard)
{
    WidgetWalk walk(doc);
    walk.set_live_records(&live);
    EXPECT_FALSE(walk.cached());
    // Holding the result keeps this list alive past the discard below. The second call to
    // records() adds no read of the live screen.
    const auto first = walk.records();
    walk.records();
    EXPECT_EQ(live.screen_reads, 1);
    EXPECT_EQ(walk.generation(), 1u);

    live.screen_widgets = List{Value(widget(QStringLiteral("live2")))};
    walk.discard();
    const auto second = walk.records();
    EXPECT_EQ(live.screen_reads, 2);
    EXPECT_EQ(walk.generation(), 2u);
    EXPECT_EQ(ids(*first).first(), QStringLiteral("live1"));
    EXPECT_EQ(ids(*second).first(), QStringLiteral("live2"));
}

TEST_F(WidgetWalkTest, MalformedContainersAndRecordsAreLeftOut)
{
    // Three kinds of damage: a container that is a number, a canvas that is text, and a number
    // among the widgets. The last costs only that one entry, so its neighbour "ok" still comes
    // through.
    doc.set(u"dialogs", Value(List{Value(5), Value(Dict{{QStringLiteral("canvas"), Value("x")}}),
                                   Value(Dict{{QStringLiteral("canvas"),
                                               Value(Dict{{QStringLiteral("widgets"),
                                                           Value(List{Value(1), Value(widget("ok"))})}})}})}));
    WidgetWalk walk(doc);
    EXPECT_EQ(ids(*walk.records()), (QStringList{"s1a", "s1b", "s2", "m7", "ok", "r1"}));
}

TEST_F(WidgetWalkTest, RecordsOfTypeAreTheListsRecordsOfThoseTypesInWalkOrder)
{
    // These containers carry no id, which is enough here because the shown screen is picked by its
    // position.
    const auto with_types = [](std::initializer_list<std::pair<const char*, Value>> widgets) {
        List list;
        for (const auto& [id, type] : widgets)
            list.append(Value(widget(QString::fromLatin1(id), type)));
        return Value(Dict{{QStringLiteral("canvas"), Value(Dict{{QStringLiteral("widgets"), Value(list)}})}});
    };
    doc.set(u"screens", Value(List{with_types({{"a1", Value("Alarm")}, {"c1", Value("Camera")}, {"n1", Value()},
                                               {"a2", Value("Alarm")}, {"x1", Value(3)}}),
                                   with_types({{"c2", Value("Camera")}, {"g1", Value("Gauge")}})}));
    doc.set(u"masters", Value(List{with_types({{"a3", Value("Alarm")}, {"al", Value("Alarms")}})}));
    doc.set(u"dialogs", Value(List()));
    doc.set(u"reports", Value(List()));
    WidgetWalk walk(doc);
    walk.set_live_records(&live);
    live.screen = 1;
    live.screen_widgets = List{Value(widget(QStringLiteral("liveA"), Value("Alarm")))};

    // The full list is a1, c1, n1, a2, x1, liveA, a3, al at indices 0 to 7. The type must match as
    // a whole, so al with "Alarms" is not among the results.
    EXPECT_EQ(ids(walk.records_of_type({"Alarm"})), (QStringList{"a1", "a2", "liveA", "a3"}));
    // The order of the requested types does not matter: Camera is named first, yet a1 leads
    // because it comes first in the walk.
    EXPECT_EQ(ids(walk.records_of_type({"Camera", "Alarm"})), (QStringList{"a1", "c1", "a2", "liveA", "a3"}));
    // x1 has the number 3 as its type, which the text "3" does not match.
    EXPECT_TRUE(walk.records_of_type({"Trend", "3"}).empty());
    // The shown screen's stored records stand for nothing: the canvas holds it.
    EXPECT_TRUE(walk.records_of_type({"Gauge"}).empty());
    // Each record is the list's own.
    EXPECT_TRUE(walk.records_of_type({"Alarms"}).front().same_object((*walk.records())[7]));
    // All the type queries and records() calls so far were answered from one list.
    EXPECT_EQ(walk.generation(), 1u);

    // A list built anew is indexed anew: the live screen changed meanwhile.
    live.screen_widgets = List{Value(widget(QStringLiteral("liveC"), Value("Camera")))};
    // Still the old list: liveC stays out until the discard.
    EXPECT_EQ(ids(walk.records_of_type({"Camera"})), (QStringList{"c1"}));
    walk.discard();
    EXPECT_EQ(ids(walk.records_of_type({"Camera"})), (QStringList{"c1", "liveC"}));
    EXPECT_EQ(ids(walk.records_of_type({"Alarm"})), (QStringList{"a1", "a2", "a3"}));
    EXPECT_EQ(walk.generation(), 2u);

    // A record written in place is read again, without a new list: one
    // that becomes an alarm takes its place in walk order, one that stops
    // being one leaves.
    const auto held = walk.records();
    // The held pointer keeps the list alive while this reference is in use. The Dict copies taken
    // from it share their contents with the listed records, so a set() on a copy changes what the
    // walk sees.
    const auto& list = *held;
    Dict camera = list[1];
    Dict first_alarm = list[0];
    camera.set(QStringLiteral("type"), Value("Alarm"));
    first_alarm.set(QStringLiteral("type"), Value());
    // c1 at index 1 now comes before a2 at index 3, and a1 is gone because its type is null.
    EXPECT_EQ(ids(walk.records_of_type({"Alarm"})), (QStringList{"c1", "a2", "a3"}));
    EXPECT_EQ(ids(walk.records_of_type({"Camera"})), (QStringList{"liveC"}));
    first_alarm.set(QStringLiteral("type"), Value("Camera"));
    EXPECT_EQ(ids(walk.records_of_type({"Camera", "Alarm"})), (QStringList{"a1", "c1", "a2", "liveC", "a3"}));
    // The writes in place changed the answers without a new list being built.
    EXPECT_EQ(walk.generation(), 2u);
}

}  // namespace
}  // namespace hmi

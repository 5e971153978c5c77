// The receive path and the write path of TagRouter, against real in-memory
// drivers: the simulator as main PLC, simulator-driven Data Exchange devices
// through a real DeviceIOManager, and the soft PLC.
#include "runtime/tag_router.h"

#include "comms/builtin_drivers.h"
#include "comms/device_io_manager.h"
#include "comms/kit/driver_capabilities.h"
#include "comms/modbus/modbus_driver.h"
#include "comms/sim/simulator.h"
#include "comms/sim/soft_plc_driver.h"
#include "runtime/device_pseudo_tags.h"
#include "runtime/tag_cache_live_table.h"
#include "core/error_log.h"
#include "core/record.h"
#include "runtime/internal_tags.h"
#include "support/modbus_peer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace hmi;
using Seen = std::vector<std::pair<QString, Value>>;

struct Recorder : TagSink {
    Seen seen;
    void update_tag(const QString& tag, const Value& value) override { seen.emplace_back(tag, value); }
    bool saw(const QString& tag) const
    {
        return std::any_of(seen.begin(), seen.end(), [&](const auto& p) { return p.first == tag; });
    }
    Value last(const QString& tag) const
    {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->first == tag)
                return it->second;
        return Value("<none>");
    }
};

// A service that watches a fixed set of tags and logs what it saw into a
// shared journal (so the order across services shows).
struct Service : TagTrigger {
    Service(QString name, QSet<QString> tags, QStringList* journal)
        : name(std::move(name)), tags(std::move(tags)), journal(journal)
    {
    }
    QSet<QString> watched_tags() const override { return tags; }
    void on_tag_value(const QString& tag, const Value& value) override
    {
        *journal << name + u':' + tag + u'=' + value.to_text();
        if (fail)
            throw std::runtime_error("service broke");
    }
    QString name;
    QSet<QString> tags;
    QStringList* journal;
    bool fail = false;
};

// The simulator as a Data Exchange device that counts reconnect requests.
class SimDevice : public comms::SimulatorDriver, public comms::ReconnectRequestable {
public:
    void request_reconnect() override { ++reconnects; }
    int reconnects = 0;
};

// A driver that refuses every value, the way a real driver refuses one it cannot write.
class RefusingDriver : public comms::SimulatorDriver {
public:
    comms::WriteAck write_tag(const QString& address, const Value& v) override
    {
        return comms::WriteAck::refused(
            QStringLiteral("write %1: value %2 is out of range (0..65535)").arg(address, v.repr()));
    }
};

// A driver that breaks the contract by throwing.
class ThrowingDriver : public comms::SimulatorDriver {
public:
    comms::WriteAck write_tag(const QString&, const Value&) override { throw std::runtime_error("driver broke"); }
};

Dict tag(const char* name, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{"name", Value(name)}};
    for (const auto& [k, v] : more)
        d.set(k, v);
    return d;
}

class Router : public ::testing::Test {
protected:
    void SetUp() override
    {
        devices = std::make_unique<comms::DeviceIOManager>(comms::builtin_driver_registry_with(
            [this](std::shared_ptr<const Clock>) -> std::shared_ptr<comms::BaseDriver> {
                auto d = std::make_shared<SimDevice>();
                made.push_back(d);
                return d;
            }));
        devices->configure(List{Value(Dict{{"device_id", Value("dev_1")},
                                           {"name", Value("Filler #1")},
                                           {"protocol", Value("modbus_tcp")}}),
                                Value(Dict{{"device_id", Value("dev_2")},
                                           {"name", Value("Capper")},
                                           {"protocol", Value("modbus_tcp")}})});
        router = std::make_unique<TagRouter>(devices.get());
        pseudo = std::make_unique<DevicePseudoTags>(*router, devices.get());
        pseudo->set_devices(List{Value(Dict{{"device_id", Value("dev_1")}, {"name", Value("Filler #1")}}),
                                 Value(Dict{{"device_id", Value("dev_2")}, {"name", Value("Capper")}})});
        internal = std::make_unique<InternalTagRetention>(*router, RetentionStore{});
        router->set_device_pseudo_tags(pseudo.get());
        router->set_internal_retention(internal.get());
        for (SinkRole role : {SinkRole::WebViewer, SinkRole::OpcUa, SinkRole::Screens, SinkRole::Monitors})
            router->set_sink(role, &sinks[int(role)]);
        router->set_hooks(TagRouter::Hooks{
            [this](const QString& t) { invalidated << t; },
            [this](const Value& v) { shutdowns.push_back(v); },
            [this](std::int64_t id) { screens_shown.push_back(id); },
        });
        router->set_tags(List{
            Value(tag("Speed", {{"data_type", Value("DINT")}, {"plc_address", Value("HR:1")}})),
            Value(tag("Level", {{"data_type", Value("INT")}})),
            Value(tag("Name", {{"data_type", Value("STRING")}})),
            Value(tag("Word", {{"data_type", Value("DINT")}, {"plc_address", Value("HR:10")}})),
            Value(tag("Bit3", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(3)}, {"data_type", Value("BOOL")}})),
            Value(tag("Bit0", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(0)}, {"data_type", Value("BOOL")}})),
            Value(tag("Bit2", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(2)}, {"data_type", Value("BOOL")}})),
            Value(tag("Reg", {{"data_type", Value("INT")}, {"plc_address", Value("HR:5")}})),
            Value(tag("Reg.Bit15",
                      {{"bit_of_tag", Value("Reg")}, {"bit_index", Value(15)}, {"data_type", Value("BOOL")}})),
            Value(tag("Dev1.Temp", {{"data_type", Value("REAL")}, {"device_id", Value("dev_1")},
                                    {"plc_address", Value("IR:3")}})),
            Value(tag("Memo", {{"internal", Value(true)}, {"data_type", Value("INT")}})),
            Value(tag("Loop", {{"bit_of_tag", Value("Loop")}})),
            Value(tag("Nav", {{"internal", Value(true)}, {"data_type", Value("INT")}})),
        });
    }

    Recorder& sink(SinkRole role) { return sinks[int(role)]; }
    std::shared_ptr<comms::SimulatorDriver> connect_main()
    {
        auto d = std::make_shared<comms::SimulatorDriver>();
        d->connect();
        router->set_main_driver(d);
        return d;
    }

    std::vector<std::shared_ptr<SimDevice>> made;
    std::unique_ptr<comms::DeviceIOManager> devices;
    std::unique_ptr<TagRouter> router;
    std::unique_ptr<DevicePseudoTags> pseudo;
    std::unique_ptr<InternalTagRetention> internal;
    Recorder sinks[SINK_ROLES];
    QStringList invalidated;
    std::vector<Value> shutdowns;
    std::vector<std::int64_t> screens_shown;
};

TEST_F(Router, ReceivedValuesReachTheCacheServersAndOnlyRelevantOnesGoFurther)
{
    QStringList journal;
    Service auto_open(QStringLiteral("open"), {QStringLiteral("Speed")}, &journal);
    Service logs(QStringLiteral("log"), {QStringLiteral("Speed"), QStringLiteral("Level")}, &journal);
    Service alarms(QStringLiteral("alarm"), {QStringLiteral("Speed")}, &journal);
    router->set_trigger(TriggerSlot::AlarmBanner, &alarms);
    router->set_trigger(TriggerSlot::DialogAutoOpen, &auto_open);
    router->set_trigger(TriggerSlot::DataLogging, &logs);
    router->set_opcua_exposed({QStringLiteral("Level")});
    router->mark_relevant(QStringList{QStringLiteral("Speed")});

    router->receive(QStringLiteral("Level"), Value(7));
    router->receive(QStringLiteral("Speed"), Value(120));
    router->receive(QStringLiteral("Pseudo.Connected"), Value(true));  // no project tag: cached all the same

    EXPECT_EQ(router->cached_value(QStringLiteral("Level")), Value(7));
    EXPECT_EQ(router->cached_value(QStringLiteral("Pseudo.Connected")), Value(true));
    EXPECT_EQ(sink(SinkRole::WebViewer).seen.size(), 3u);
    EXPECT_EQ(sink(SinkRole::OpcUa).seen, (Seen{{QStringLiteral("Level"), Value(7)}}));
    // Level is not relevant: no screen, monitor or service saw it.
    EXPECT_EQ(sink(SinkRole::Screens).seen, (Seen{{QStringLiteral("Speed"), Value(120)}}));
    EXPECT_EQ(sink(SinkRole::Monitors).seen, (Seen{{QStringLiteral("Speed"), Value(120)}}));
    EXPECT_EQ(journal, (QStringList{"open:Speed=120", "log:Speed=120", "alarm:Speed=120"}));

    // A failing service is logged; the others still run.
    journal.clear();
    logs.fail = true;
    router->receive(QStringLiteral("Speed"), Value(121));
    EXPECT_EQ(journal, (QStringList{"open:Speed=121", "log:Speed=121", "alarm:Speed=121"}));
}

// A polled tag is received on every scan, mostly unchanged: every receive
// still reaches the sinks, but the live ladder's table sees a change only
// when the value (or the bit a bit tag shows) differs.
TEST_F(Router, PolledUnchangedValuesLeaveTheLiveTableAsItWas)
{
    const TagCacheLiveTable table(router->cache());
    router->receive(QStringLiteral("Level"), Value(7));
    router->receive(QStringLiteral("Bit3"), Value(8));
    const std::uint64_t stores = table.stores();
    const std::size_t seen = sink(SinkRole::WebViewer).seen.size();
    router->receive(QStringLiteral("Level"), Value(7));
    router->receive(QStringLiteral("Bit3"), Value(9));  // another word, the same bit
    EXPECT_EQ(table.stores(), stores);
    EXPECT_EQ(sink(SinkRole::WebViewer).seen.size(), seen + 2);
    router->receive(QStringLiteral("Bit3"), Value(0));
    EXPECT_NE(table.stores(), stores);
    EXPECT_EQ(router->cached_value(QStringLiteral("Bit3")), Value(false));
}

TEST_F(Router, ServicesHearOnlyTheTagsTheyWatchNowAfterTheirSetsChange)
{
    QStringList journal;
    Service logs(QStringLiteral("log"), {QStringLiteral("Speed"), QStringLiteral("Level")}, &journal);
    Service alarms(QStringLiteral("alarm"), {QStringLiteral("Speed"), QStringLiteral("Extra")}, &journal);
    router->set_trigger(TriggerSlot::DataLogging, &logs);
    router->set_trigger(TriggerSlot::AlarmBanner, &alarms);
    router->mark_relevant(QStringList{QStringLiteral("Speed"), QStringLiteral("Level"), QStringLiteral("Name"),
                                      QStringLiteral("Extra")});

    // Marks of tags a service no longer watches go, new ones come.
    logs.tags = {QStringLiteral("Name")};
    alarms.tags = {QStringLiteral("Speed")};
    router->triggers_changed();
    for (const char* name : {"Speed", "Level", "Name", "Extra"})
        router->receive(QString::fromLatin1(name), Value(1));
    EXPECT_EQ(journal, (QStringList{"alarm:Speed=1", "log:Name=1"}));

    // A service taken out hears nothing more; a tag list change keeps the marks.
    journal.clear();
    router->set_trigger(TriggerSlot::AlarmBanner, nullptr);
    router->set_tags(router->routes().tags());
    for (const char* name : {"Speed", "Name"})
        router->receive(QString::fromLatin1(name), Value(2));
    EXPECT_EQ(journal, (QStringList{"log:Name=2"}));
}

// A service that reads what the router handed it: the tag's place among the
// watched tags, and its value as the cache holds it when the service runs.
struct Handed : TagTrigger {
    explicit Handed(TagRouter& router) : router(router) {}
    QSet<QString> watched_tags() const override { return {QStringLiteral("Memo"), QStringLiteral("Level")}; }
    void on_tag_value(const QString&, const Value&) override { ADD_FAILURE() << "the router hands its services more"; }
    void on_routed_value(const RoutedValue& routed) override
    {
        const bool current = routed.watch_generation == router.watch_generation();
        if (current) {
            EXPECT_EQ(router.watched_names().at(std::size_t(routed.watch)), routed.tag);
        }
        const Value* now = router.current(routed);
        EXPECT_EQ(now ? *now : Value(), router.cached_value(routed.tag));
        seen << routed.tag + u'=' + (now ? now->to_text() : QStringLiteral("-")) +
                    (current ? QString() : QStringLiteral(" renumbered"));
    }
    TagRouter& router;
    QStringList seen;
};

// An earlier service that rewrites Memo's first value and changes its own
// watched tags on every Level value.
struct Meddler : TagTrigger {
    explicit Meddler(TagRouter& router) : router(router) {}
    QSet<QString> watched_tags() const override { return tags; }
    void on_tag_value(const QString& tag, const Value& value) override
    {
        if (tag == u"Memo" && value == Value(1))
            router.write(QStringLiteral("Memo"), Value(5), WriteOrigin::Logic);
        if (tag == u"Level") {
            tags.insert(QStringLiteral("Name") + QString::number(tags.size()));
            router.triggers_changed();
        }
    }
    TagRouter& router;
    QSet<QString> tags{QStringLiteral("Memo"), QStringLiteral("Level")};
};

TEST_F(Router, ServicesReadTheValueAsItStandsWhenEarlierServicesActedFirst)
{
    Meddler meddler(*router);
    Handed handed(*router);
    router->set_trigger(TriggerSlot::DialogAutoOpen, &meddler);
    router->set_trigger(TriggerSlot::AlarmBanner, &handed);
    router->mark_relevant(QStringList{QStringLiteral("Memo"), QStringLiteral("Level")});

    // The nested write runs first; the outer call then reads the rewritten value.
    router->receive(QStringLiteral("Memo"), Value(1));
    EXPECT_EQ(handed.seen, (QStringList{"Memo=5", "Memo=5"}));
    // Renumbered by the earlier service: the handed place is stale, the value is not.
    handed.seen.clear();
    router->receive(QStringLiteral("Level"), Value(2));
    router->receive(QStringLiteral("Level"), Value(3));
    router->write(QStringLiteral("Memo"), Value(7));
    EXPECT_EQ(handed.seen, (QStringList{"Level=2 renumbered", "Level=3 renumbered", "Memo=7"}));

    // A watched tag's value read by its number stays right while new names
    // grow the table under it.
    const auto& names = router->watched_names();
    const auto memo = std::int32_t(std::find(names.begin(), names.end(), QStringLiteral("Memo")) - names.begin());
    ASSERT_NE(router->cached_watched(memo), nullptr);
    // So does a write by its number: the value lands in the entry as it stands.
    Value memo_value = router->cached_value(QStringLiteral("Memo"));
    for (int i = 0; i < 3000; ++i) {
        router->receive(QStringLiteral("Grown%1").arg(i), Value(i));
        if (i % 500 == 0)
            router->write(QStringLiteral("Memo"), memo_value = Value(i));
        if (i % 500 == 250)
            router->write_watched(memo, router->watch_generation(), QStringLiteral("Memo"), memo_value = Value(i));
        ASSERT_EQ(*router->cached_watched(memo), router->cached_value(QStringLiteral("Memo"))) << i;
        ASSERT_EQ(router->cached_value(QStringLiteral("Memo")), memo_value) << i;
    }
    EXPECT_EQ(router->cached_watched(std::int32_t(names.size())), nullptr);
}

// A service's write by the watch number of a tag it watches is the write by
// the name; a number that is stale or names another tag, and a table shared
// with a copy, take the name's way.
TEST_F(Router, WritesByWatchNumberActAsByNameAndFallBackWhenTheNumberIsStale)
{
    auto main = connect_main();
    QStringList journal;
    Service transfer(QStringLiteral("transfer"), {QStringLiteral("Speed"), QStringLiteral("Memo")}, &journal);
    router->set_trigger(TriggerSlot::DataTransfer, &transfer);
    const auto number = [&](const char* name) {
        const auto& names = router->watched_names();
        return std::int32_t(std::find(names.begin(), names.end(), QString::fromLatin1(name)) - names.begin());
    };
    const QString speed = QStringLiteral("Speed");
    const std::int32_t speed_number = number("Speed");
    const std::int32_t memo_number = number("Memo");
    const std::uint64_t generation = router->watch_generation();
    router->write(QStringLiteral("Memo"), Value(4));

    // Converted, sent, cached, shown, the services told.
    WriteResult r = router->write_watched(speed_number, generation, speed, Value(12.7));
    EXPECT_EQ(r.status, WriteStatus::Sent);
    EXPECT_EQ(router->cached_value(speed), Value(12));
    EXPECT_EQ(main->read_tag(QStringLiteral("HR:1")), Value(12));
    for (SinkRole role : {SinkRole::WebViewer, SinkRole::Screens, SinkRole::Monitors})
        EXPECT_EQ(sink(role).last(speed), Value(12)) << int(role);
    EXPECT_EQ(journal, (QStringList{"transfer:Memo=4", "transfer:Speed=12"}));
    // Refused as by the name: nothing changes.
    r = router->write_watched(speed_number, generation, speed, Value(1e12));
    EXPECT_EQ(r.status, WriteStatus::Refused);
    EXPECT_EQ(router->cached_value(speed), Value(12));

    // Renumbered: every stale or wrong number still writes the named tag.
    transfer.tags = {QStringLiteral("Level"), QStringLiteral("Name"), QStringLiteral("Memo"), speed};
    router->triggers_changed();
    const std::uint64_t now = router->watch_generation();
    const std::pair<std::int32_t, std::uint64_t> numbers[] = {
        {speed_number, generation}, {memo_number, generation}, {number("Memo"), now}, {-1, now}, {9999, now},
    };
    int v = 20;
    for (const auto& [n, g] : numbers) {
        ++v;
        EXPECT_EQ(router->write_watched(n, g, speed, Value(v)).status, WriteStatus::Sent) << n;
        EXPECT_EQ(router->cached_value(speed), Value(v)) << n;
        EXPECT_EQ(main->read_tag(QStringLiteral("HR:1")), Value(v)) << n;
        EXPECT_EQ(router->cached_value(QStringLiteral("Memo")), Value(4)) << n;
    }

    // A copy of the cache keeps its values when the router's table is written.
    const TagValueCache copy = router->cache();
    router->write_watched(number("Speed"), now, speed, Value(30));
    EXPECT_EQ(copy.value(speed), Value(v));
    EXPECT_EQ(router->cached_value(speed), Value(30));
}

TEST_F(Router, WordsDeliveredUnderBitTagsBecomeTheirBit)
{
    const std::pair<Value, bool> cases[] = {
        {Value(8), true}, {Value(7), false}, {Value("abc"), false}, {Value(8.0), true}, {Value(), false},
    };
    for (const auto& [word, bit] : cases) {
        router->receive(QStringLiteral("Bit3"), word);
        EXPECT_EQ(router->cached_value(QStringLiteral("Bit3")), Value(bit)) << word;
    }
    router->receive(QStringLiteral("Bit0"), Value(1));  // bit 0
    EXPECT_EQ(router->cached_value(QStringLiteral("Bit0")), Value(true));
    // A new tag list rebuilds the bit index: Bit3 is no bit tag any more.
    router->set_tags(List{Value(tag("Bit3"))});
    router->receive(QStringLiteral("Bit3"), Value(8));
    EXPECT_EQ(router->cached_value(QStringLiteral("Bit3")), Value(8));
}

// A connect's merge exchanges and appends a few records: the cache's entries
// then point at the same routes and bits a full set_tags would give.
TEST_F(Router, MergedTagsReachTheCacheAsAFullRebuildWould)
{
    router->receive(QStringLiteral("Bit3"), Value(8));
    List next;
    for (const Value& t : router->routes().tags())
        next.append(t);
    const qsizetype bit3 = 4;
    ASSERT_EQ(str(next[bit3], u"name"), QStringLiteral("Bit3"));
    next[bit3] = Value(tag("Bit3", {{"data_type", Value("INT")}}));
    next.append(Value(tag("Bit5", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(5)}})));
    next.append(Value(tag("sim:bool:2", {{"data_type", Value("BOOL")}})));
    router->update_tags(next, {bit3});

    QStringList names;
    for (const RoutedTag& t : router->routes().entries())
        names << t.name;
    for (const QString& name : names) {
        const TagValueCache::Entry* e = router->cache().find_entry(name);
        ASSERT_TRUE(e) << qPrintable(name);
        EXPECT_EQ(e->route, router->routes().find(name)) << qPrintable(name);
        const int bit = router->routes().receive_bits().value(name, TagValueCache::NOT_BIT);
        EXPECT_EQ(e->bit, bit) << qPrintable(name);
    }
    // Bit3 is a word now, Bit5 a bit of Word; the cached value stays.
    EXPECT_EQ(router->cached_value(QStringLiteral("Bit3")), Value(true));
    router->receive(QStringLiteral("Bit3"), Value(8));
    EXPECT_EQ(router->cached_value(QStringLiteral("Bit3")), Value(8));
    router->receive(QStringLiteral("Bit5"), Value(32));
    EXPECT_EQ(router->cached_value(QStringLiteral("Bit5")), Value(true));
}

TEST_F(Router, TheNavigationTagSwitchesScreensOnFiniteNumbersOnly)
{
    router->set_screen_nav_tag(QStringLiteral("Nav"));
    for (const Value& v : {Value(4), Value("4"), Value(4.9), Value(true), Value("four"), Value(), Value("inf"),
                           Value(std::nan("")), Value(1e300)})
        router->receive(QStringLiteral("Nav"), v);
    EXPECT_EQ(screens_shown, (std::vector<std::int64_t>{4, 4, 4, 1}));
    EXPECT_EQ(router->cached_value(QStringLiteral("Nav")), Value(1e300));

    router->set_screen_nav_tag(QString());
    router->receive(QStringLiteral("Nav"), Value(2));
    EXPECT_EQ(screens_shown.size(), 4u);
}

TEST_F(Router, WritesConvertCacheSendAndShowAtOnce)
{
    auto main = connect_main();
    QStringList journal;
    Service auto_open(QStringLiteral("open"), {QStringLiteral("Speed")}, &journal);
    Service transfer(QStringLiteral("transfer"), {QStringLiteral("Speed")}, &journal);
    router->set_trigger(TriggerSlot::DialogAutoOpen, &auto_open);
    router->set_trigger(TriggerSlot::DataTransfer, &transfer);
    router->set_opcua_exposed({QStringLiteral("Speed")});

    const WriteResult r = router->write(QStringLiteral("Speed"), Value(12.7));
    EXPECT_EQ(r.status, WriteStatus::Sent);
    EXPECT_EQ(router->cached_value(QStringLiteral("Speed")), Value(12));
    EXPECT_EQ(main->read_tag(QStringLiteral("HR:1")), Value(12));
    for (SinkRole role : {SinkRole::WebViewer, SinkRole::OpcUa, SinkRole::Screens, SinkRole::Monitors})
        EXPECT_EQ(sink(role).last(QStringLiteral("Speed")), Value(12)) << int(role);
    // Every write is published, popup auto-open included; no relevance test.
    EXPECT_EQ(journal, (QStringList{"open:Speed=12", "transfer:Speed=12"}));
    EXPECT_EQ(invalidated, (QStringList{"Speed"}));

    // A STRING tag stores the text of what was written.
    router->write(QStringLiteral("Name"), Value(5));
    EXPECT_EQ(router->cached_value(QStringLiteral("Name")), Value("5"));
    // A name outside the project: no conversion, sent with the name as its address.
    router->write(QStringLiteral("Free.Raw"), Value("x"));
    EXPECT_EQ(main->read_tag(QStringLiteral("Free.Raw")), Value("x"));

    // The logic writes without making itself rewrite its outputs.
    invalidated.clear();
    router->write(QStringLiteral("Speed"), Value(3), WriteOrigin::Logic);
    EXPECT_TRUE(invalidated.isEmpty());
    EXPECT_EQ(main->read_tag(QStringLiteral("HR:1")), Value(3));
}

TEST_F(Router, ValuesThatDoNotFitTheTagAreRefusedAndChangeNothing)
{
    auto main = connect_main();
    router->write(QStringLiteral("Level"), Value(5));
    sink(SinkRole::Screens).seen.clear();
    const std::pair<const char*, Value> refused[] = {
        {"Level", Value("abc")}, {"Level", Value(70000)}, {"Level", Value("inf")}, {"Speed", Value(1e12)},
    };
    for (const auto& [name, v] : refused) {
        const WriteResult r = router->write(QString::fromLatin1(name), v);
        EXPECT_EQ(r.status, WriteStatus::Refused) << name << " " << v;
        EXPECT_FALSE(r.ok());
    }
    EXPECT_EQ(router->write(QStringLiteral("Level"), Value(70000)).message,
              QStringLiteral("Write to 'Level' refused: 70000 is out of range for INT (-32768..32767)."));
    EXPECT_EQ(router->write(QStringLiteral("Level"), Value("abc")).message,
              QStringLiteral("Write to 'Level' refused: 'abc' is not a valid INT value."));
    EXPECT_EQ(router->cached_value(QStringLiteral("Level")), Value(5));
    EXPECT_EQ(main->read_tag(QStringLiteral("Level")), Value(5));
    // The screens are told the value they should show again.
    EXPECT_EQ(sink(SinkRole::Screens).last(QStringLiteral("Level")), Value(5));
    // A bit tag that cannot be resolved is refused with its reason.
    EXPECT_EQ(router->write(QStringLiteral("Loop"), Value(true)).status, WriteStatus::Refused);
    EXPECT_FALSE(router->has_cached(QStringLiteral("Loop")));
}

TEST_F(Router, APeersLongChangingValuesLeaveTheLogSmallAndItsStartKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    detail::reset_logging_for_tests();
    setup_logging(dir.path(), QStringLiteral("router test"));
    connect_main();
    const auto started = std::chrono::steady_clock::now();
    constexpr int kWrites = 100;
    const QString filler(256 * 1024, u'x');
    for (int i = 0; i < kWrites; ++i) {
        // A new value every time, for a REAL tag and for a name no tag has.
        const WriteResult r = router->write(QStringLiteral("Dev1.Temp"), Value(QString::number(i) + filler),
                                            WriteOrigin::OpcUa);
        ASSERT_EQ(r.status, WriteStatus::Refused);
        EXPECT_LT(r.message.size(), 200) << r.message.left(200).toStdString();
        EXPECT_EQ(router->write(QString::number(i) + filler, Value(1), WriteOrigin::OpcUa).refusal,
                  WriteRefusal::NotATag);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const QString log = dir.filePath(QStringLiteral("error.log"));
    const QByteArray text = test::read_file(log);
    detail::reset_logging_for_tests();

    EXPECT_FALSE(QFileInfo::exists(log + QStringLiteral(".1")));
    EXPECT_TRUE(text.left(text.indexOf('\n')).endsWith("=== router test starting ===")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("Write to 'Dev1.Temp' refused: '0xxxxxxxx"));
    EXPECT_TRUE(text.contains("' (262145 characters) is not a valid REAL value."));
    // However fast the machine: the tag writes its burst of short lines, the
    // names no tag has their burst of new lines and then the site's, each
    // then one and a count for each period.
    const double periods = seconds / LOG_REFILL_SECONDS + 1;
    const double bound =
        (LOG_BURST_RECORDS + LOG_NEW_LINES_BURST + LOG_BURST_RECORDS + 3 * 2 * periods) * 400 + 200;
    EXPECT_LT(double(text.size()), bound) << text.size() << " bytes in " << seconds << " s";
}

// The lines of the log that are records of their own, not counts of
// records held back.
QStringList written_lines(const QString& log)
{
    QStringList out;
    for (const QString& line : QString::fromUtf8(test::read_file(log)).split(u'\n'))
        if (!line.contains(QStringLiteral(" more records like this were not written")))
            out << line;
    return out;
}

TEST_F(Router, APeersFloodOfRefusedWritesLeavesAnotherDevicesFirstFailureWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    detail::reset_logging_for_tests();
    setup_logging(dir.path(), QStringLiteral("router test"));
    connect_main();
    // A client's flood: refused values for one tag, and names no tag has.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(router->write(QStringLiteral("Level"), Value(QStringLiteral("v%1").arg(i)), WriteOrigin::OpcUa).status,
                  WriteStatus::Refused);
        router->write(QStringLiteral("NoSuchTag%1").arg(i), Value(1), WriteOrigin::OpcUa);
    }
    // Meanwhile a device drops, and the soft PLC's write to its tag is not sent.
    EXPECT_EQ(router->write(QStringLiteral("Dev1.Temp"), Value(21.5), WriteOrigin::Logic).status,
              WriteStatus::NotSent);
    const QStringList lines = written_lines(dir.filePath(QStringLiteral("error.log")));
    detail::reset_logging_for_tests();
    const QString first = QStringLiteral(
        "[tornelo.tags] Write to 'Dev1.Temp' not sent: Data Exchange device \"Filler #1\" is not connected.");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(first); }), 1)
        << lines.join(u'\n').right(3000).toStdString();
    // The flood held back its own lines.
    const auto level = std::count_if(lines.begin(), lines.end(),
                                     [](const QString& l) { return l.contains(u"Write to 'Level' refused"); });
    EXPECT_GE(level, LOG_BURST_RECORDS);
    EXPECT_LT(level, 200);
}

TEST_F(Router, AFailureTheLogHeldBackIsWrittenWhenItRecursAfterTheFloodThenOnlyOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    detail::reset_logging_for_tests();
    setup_logging(dir.path(), QStringLiteral("router test"));
    connect_main();
    constexpr int kValues = 3 * LOG_BURST_RECORDS;
    for (int i = 0; i < kValues; ++i)
        router->write(QStringLiteral("Level"), Value(QStringLiteral("v%1").arg(i)), WriteOrigin::OpcUa);
    const QString last =
        QStringLiteral("Write to 'Level' refused: 'v%1' is not a valid INT value.").arg(kValues - 1);
    const QString log = dir.filePath(QStringLiteral("error.log"));
    const auto count = [&] {
        const QStringList lines = written_lines(log);
        return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(last); });
    };
    ASSERT_EQ(count(), 0);  // held back by the flood
    // After the flood the same failure again: now written, and then said once.
    std::this_thread::sleep_for(std::chrono::seconds(LOG_REFILL_SECONDS) + std::chrono::milliseconds(100));
    for (int i = 0; i < 3; ++i)
        router->write(QStringLiteral("Level"), Value(QStringLiteral("v%1").arg(kValues - 1)), WriteOrigin::OpcUa);
    EXPECT_EQ(count(), 1);
    detail::reset_logging_for_tests();
}

TEST_F(Router, WritesNoDriverTakesAreReportedAsNotSent)
{
    // No main driver.
    WriteResult r = router->write(QStringLiteral("Speed"), Value(1));
    EXPECT_EQ(r.status, WriteStatus::NotSent);
    EXPECT_EQ(r.message, QStringLiteral("Write to 'Speed' not sent: no PLC is connected."));
    EXPECT_EQ(router->cached_value(QStringLiteral("Speed")), Value(1));  // still shown
    EXPECT_EQ(sink(SinkRole::Screens).last(QStringLiteral("Speed")), Value(1));

    // A main driver still connecting.
    connect_main();
    router->set_main_connecting(true);
    EXPECT_EQ(router->write(QStringLiteral("Speed"), Value(2)).status, WriteStatus::NotSent);
    router->set_main_connecting(false);
    EXPECT_EQ(router->write(QStringLiteral("Speed"), Value(2)).status, WriteStatus::Sent);

    // A device that is not connected, then connected.
    r = router->write(QStringLiteral("Dev1.Temp"), Value(21.5));
    EXPECT_EQ(r.status, WriteStatus::NotSent);
    EXPECT_EQ(r.message, QStringLiteral("Write to 'Dev1.Temp' not sent: Data Exchange device \"Filler #1\" is not "
                                        "connected."));
    ASSERT_TRUE(devices->connect_one(QStringLiteral("dev_1")).ok);
    EXPECT_EQ(router->write(QStringLiteral("Dev1.Temp"), Value(21.5)).status, WriteStatus::Sent);
    EXPECT_EQ(made.back()->read_tag(QStringLiteral("IR:3")), Value(21.5));

    // Internal tags need no driver.
    EXPECT_EQ(router->write(QStringLiteral("Memo"), Value(4)).status, WriteStatus::Stored);
    EXPECT_TRUE(internal->dirty().contains(QStringLiteral("Memo")));
}

// A driver present whose link is down takes nothing: the write is reported
// not sent, as when there is no driver at all.
TEST_F(Router, WritesToALinkThatIsDownAreNotSent)
{
    class DownDriver : public comms::SimulatorDriver {
    public:
        using BaseDriver::_set_connected;
    };
    auto down = std::make_shared<DownDriver>();
    down->connect();
    down->_set_connected(false, false);
    router->set_main_driver(down);
    WriteResult r = router->write(QStringLiteral("Speed"), Value(7));
    EXPECT_EQ(r.status, WriteStatus::NotSent);
    EXPECT_EQ(r.message, QStringLiteral("Write to 'Speed' not sent: the PLC is not connected."));
    EXPECT_EQ(down->read_tag(QStringLiteral("HR:1")), Value(0));

    ASSERT_TRUE(devices->connect_one(QStringLiteral("dev_1")).ok);
    ASSERT_TRUE(devices->request_reconnect(QStringLiteral("dev_1"), QStringLiteral("test")));
    r = router->write(QStringLiteral("Dev1.Temp"), Value(21.5));
    EXPECT_EQ(r.status, WriteStatus::NotSent);
    EXPECT_EQ(r.message, QStringLiteral("Write to 'Dev1.Temp' not sent: Data Exchange device \"Filler #1\" is not "
                                        "connected."));
    EXPECT_EQ(made.back()->read_tag(QStringLiteral("IR:3")), Value(0));
}

// A value the driver refuses changes nothing: the write reports the driver's
// reason, the cache keeps the old value and the screens are shown it again.
TEST_F(Router, AWriteTheDriverRefusesChangesNothing)
{
    connect_main();
    ASSERT_EQ(router->write(QStringLiteral("Speed"), Value(2)).status, WriteStatus::Sent);
    ASSERT_EQ(router->write(QStringLiteral("Word"), Value(8)).status, WriteStatus::Sent);
    auto refusing = std::make_shared<RefusingDriver>();
    refusing->connect();
    router->set_main_driver(refusing);
    for (Recorder& r : sinks)
        r.seen.clear();
    invalidated.clear();

    WriteResult r = router->write(QStringLiteral("Speed"), Value(70000));
    EXPECT_EQ(r.status, WriteStatus::Refused);
    EXPECT_EQ(r.message, QStringLiteral("Write to 'Speed' refused: write HR:1: value 70000 is out of range "
                                        "(0..65535)."));
    EXPECT_EQ(router->cached_value(QStringLiteral("Speed")), Value(2));
    EXPECT_EQ(sink(SinkRole::Screens).seen, (Seen{{QStringLiteral("Speed"), Value(2)}}));
    EXPECT_TRUE(sink(SinkRole::WebViewer).seen.empty());
    EXPECT_TRUE(invalidated.isEmpty());

    // A bit tag's write is its word's: refused, neither the bit nor the word changes.
    r = router->write(QStringLiteral("Bit0"), Value(true));
    EXPECT_EQ(r.status, WriteStatus::Refused);
    EXPECT_EQ(router->cached_value(QStringLiteral("Word")), Value(8));
    EXPECT_NE(router->cached_value(QStringLiteral("Bit0")), Value(true));

    // A driver that throws refused the write as well.
    router->set_main_driver(std::make_shared<ThrowingDriver>());
    r = router->write(QStringLiteral("Speed"), Value(3));
    EXPECT_EQ(r.status, WriteStatus::Refused);
    EXPECT_EQ(r.message, QStringLiteral("Write to 'Speed' refused: driver broke."));
    EXPECT_EQ(router->cached_value(QStringLiteral("Speed")), Value(2));
}

TEST_F(Router, BitWritesSendTheWholeWordAndRefreshItsOtherBits)
{
    auto main = connect_main();
    router->mark_relevant(QStringList{QStringLiteral("Word"), QStringLiteral("Bit2")});
    router->receive(QStringLiteral("Word"), Value(5));

    router->write(QStringLiteral("Bit3"), Value(true));
    EXPECT_EQ(main->read_tag(QStringLiteral("HR:10")), Value(13));
    EXPECT_EQ(router->cached_value(QStringLiteral("Bit3")), Value(true));
    EXPECT_EQ(router->cached_value(QStringLiteral("Word")), Value(13));
    EXPECT_EQ(sink(SinkRole::Screens).last(QStringLiteral("Word")), Value(13));
    // Siblings show their own bit of the new word; the written bit is not
    // sent through the receive path again.
    EXPECT_EQ(router->cached_value(QStringLiteral("Bit0")), Value(true));
    EXPECT_EQ(router->cached_value(QStringLiteral("Bit2")), Value(true));
    EXPECT_EQ(invalidated, (QStringList{"Bit3", "Word"}));

    router->write(QStringLiteral("Bit3"), Value("off"));
    EXPECT_EQ(main->read_tag(QStringLiteral("HR:10")), Value(5));

    // A word never seen counts as 0.
    router->write(QStringLiteral("Reg.Bit15"), Value(1));
    EXPECT_EQ(main->read_tag(QStringLiteral("HR:5")), Value(0x8000));  // unsigned as read
    // A word beyond its width is narrowed before it is written.
    router->receive(QStringLiteral("Reg"), Value(0x18000));
    router->write(QStringLiteral("Reg.Bit15"), Value(false));
    EXPECT_EQ(main->read_tag(QStringLiteral("HR:5")), Value(0));
    router->receive(QStringLiteral("Reg"), Value(-1));
    router->write(QStringLiteral("Reg.Bit15"), Value(false));
    EXPECT_EQ(main->read_tag(QStringLiteral("HR:5")), Value(0x7FFF));
}

TEST_F(Router, SystemTagsAndDevicePseudoTagsHaveTheirOwnHandlers)
{
    auto main = connect_main();
    QStringList journal;
    Service logs(QStringLiteral("log"), {QStringLiteral("Filler_1.Reconnect"), QStringLiteral("_Year")}, &journal);
    router->set_trigger(TriggerSlot::DataLogging, &logs);

    // _Shutdown_Device: cached and shown on screens, handed to the shutdown handler.
    EXPECT_EQ(router->write(QStringLiteral("_Shutdown_Device"), Value("0")).status, WriteStatus::Handled);
    EXPECT_EQ(router->cached_value(QStringLiteral("_Shutdown_Device")), Value("0"));
    EXPECT_EQ(sink(SinkRole::Screens).last(QStringLiteral("_Shutdown_Device")), Value("0"));
    EXPECT_FALSE(sink(SinkRole::Monitors).saw(QStringLiteral("_Shutdown_Device")));
    router->write(QStringLiteral("_Shutdown_Device"), Value(1), WriteOrigin::Logic);
    EXPECT_EQ(shutdowns, (std::vector<Value>{Value("0"), Value(1)}));

    // Other system tags and read-only pseudo-tags: nothing changes anywhere.
    for (const char* name : {"_Year", "Filler_1.Connected", "Capper.Status", "Filler_1.Faulted"}) {
        EXPECT_EQ(router->write(QString::fromLatin1(name), Value(5)).status, WriteStatus::Handled) << name;
        EXPECT_FALSE(router->has_cached(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(sink(SinkRole::Screens).saw(QString::fromLatin1(name))) << name;
    }
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(main->read_tag(QStringLiteral("Filler_1.Connected")), Value(0));

    // .Reconnect acts on the rising edge of what is written and reads FALSE at once.
    ASSERT_TRUE(devices->connect_one(QStringLiteral("dev_1")).ok);
    const auto device = made.back();
    for (const Value& v : {Value(true), Value(true), Value(false), Value(1)})
        EXPECT_EQ(router->write(QStringLiteral("Filler_1.Reconnect"), v).status, WriteStatus::Handled);
    EXPECT_EQ(device->reconnects, 2);
    EXPECT_EQ(router->cached_value(QStringLiteral("Filler_1.Reconnect")), Value(false));
    EXPECT_EQ(sink(SinkRole::Screens).last(QStringLiteral("Filler_1.Reconnect")), Value(false));
    EXPECT_FALSE(sink(SinkRole::WebViewer).saw(QStringLiteral("Filler_1.Reconnect")));
    EXPECT_TRUE(journal.isEmpty());  // no trigger saw the written TRUE
}

TEST_F(Router, NetworkWritersReachOnlyProjectTags)
{
    auto main = connect_main();
    for (WriteOrigin origin : {WriteOrigin::OpcUa, WriteOrigin::WebViewer, WriteOrigin::LabelBridge}) {
        for (const char* name : {"_Shutdown_Device", "_Year", "System.CurrentUser"}) {
            const WriteResult r = router->write(QString::fromLatin1(name), Value(1), origin);
            EXPECT_EQ(r.status, WriteStatus::Refused) << name;
        }
        EXPECT_EQ(router->write(QStringLiteral("HR:99"), Value(1), origin).status, WriteStatus::Refused);
        EXPECT_EQ(router->write(QStringLiteral("Speed"), Value(9), origin).status, WriteStatus::Sent);
    }
    EXPECT_EQ(router->write(QStringLiteral("_Shutdown_Device"), Value(1), WriteOrigin::OpcUa).message,
              QStringLiteral("Write to '_Shutdown_Device' refused: system tags cannot be written by an OPC UA client."));
    EXPECT_TRUE(shutdowns.empty());
    EXPECT_FALSE(router->has_cached(QStringLiteral("HR:99")));
    EXPECT_EQ(main->read_tag(QStringLiteral("HR:99")), Value(0));
    // A device's pseudo-tags are the panel's own, like system tags: no
    // network client reconnects a device; the operator still may.
    ASSERT_TRUE(devices->connect_one(QStringLiteral("dev_2")).ok);
    for (WriteOrigin origin : {WriteOrigin::OpcUa, WriteOrigin::WebViewer, WriteOrigin::LabelBridge})
        EXPECT_EQ(router->write(QStringLiteral("Capper.Reconnect"), Value(true), origin).status, WriteStatus::Refused);
    EXPECT_EQ(router->write(QStringLiteral("Capper.Reconnect"), Value(true), WriteOrigin::OpcUa).message,
              QStringLiteral("Write to 'Capper.Reconnect' refused: device tags cannot be written by an OPC UA client."));
    EXPECT_EQ(made.back()->reconnects, 0);
    router->write(QStringLiteral("Capper.Reconnect"), Value(true));
    EXPECT_EQ(made.back()->reconnects, 1);
    // The operator may still write a raw address to the main PLC.
    EXPECT_EQ(router->write(QStringLiteral("HR:99"), Value(1)).status, WriteStatus::Sent);
}

TEST_F(Router, TheScreenNavigationTagSwitchesAfterAWriteToo)
{
    router->set_screen_nav_tag(QStringLiteral("Nav"));
    router->write(QStringLiteral("Nav"), Value("2"));
    router->write(QStringLiteral("Nav"), Value("abc"));  // refused for an INT tag
    EXPECT_EQ(screens_shown, (std::vector<std::int64_t>{2}));
    // An empty name changes nothing.
    EXPECT_EQ(router->write(QString(), Value(1)).status, WriteStatus::Refused);
    // The write of "2", then the refusal putting 2 back on screen.
    EXPECT_EQ(sink(SinkRole::Screens).seen.size(), 2u);
}

TEST_F(Router, SoftPlcNoticesReadTheCurrentValue)
{
    auto soft = std::make_shared<comms::SoftPlcDriver>();
    soft->connect();
    router->set_main_driver(soft);
    soft->write_tag(QStringLiteral("HR:1"), Value(1));
    // A notice captured before a newer write is delivered after it.
    soft->write_tag(QStringLiteral("HR:1"), Value(2));
    router->receive_soft_plc(QStringLiteral("Speed"), QStringLiteral("HR:1"));
    EXPECT_EQ(router->cached_value(QStringLiteral("Speed")), Value(2));
    // Once the soft PLC is gone, late notices are ignored.
    router->set_main_driver(nullptr);
    router->receive_soft_plc(QStringLiteral("Level"), QStringLiteral("HR:1"));
    EXPECT_FALSE(router->has_cached(QStringLiteral("Level")));
    soft->disconnect();
}

// INT tags on Modbus registers read and write as signed 16-bit words, so
// every value shown can be written back; the driver stays raw, and DINT tags
// keep the register's 0..65535. Against a libmodbus server on loopback.
TEST(RouterOnModbus, IntTagsOnRegistersAreSignedWordsBothWays)
{
    using test::MbTable;
    test::ModbusTcpTestServer server;
    ASSERT_TRUE(server.start());
    auto driver = std::make_shared<comms::ModbusDriver>(nullptr, std::make_shared<comms::ModbusRegistry>());
    ASSERT_TRUE(driver->connect(Dict{{"host", Value("127.0.0.1")}, {"port", Value(server.port())}}));
    TagRouter router;
    router.set_main_driver(driver);
    router.set_tags(List{
        Value(tag("Count", {{"data_type", Value("INT")}, {"plc_address", Value("HR:40001")}})),
        Value(tag("Total", {{"data_type", Value("DINT")}, {"plc_address", Value("HR:40002")}})),
        Value(tag("Flow", {{"data_type", Value("INT")}, {"plc_address", Value("IR:30001")}})),
        Value(tag("Count.Bit15",
                  {{"bit_of_tag", Value("Count")}, {"bit_index", Value(15)}, {"data_type", Value("BOOL")}})),
    });
    const auto read_back = [&](const char* tag, const char* address) {
        router.receive(QString::fromLatin1(tag), driver->read_tag(QString::fromLatin1(address)));
        return router.cached_value(QString::fromLatin1(tag));
    };

    // What the operator enters, what the register holds, what is read back.
    const std::pair<int, int> words[] = {{-32768, 32768}, {-1, 65535}, {0, 0}, {32767, 32767}};
    for (const auto& [shown, raw] : words) {
        SCOPED_TRACE(shown);
        const WriteResult r = router.write(QStringLiteral("Count"), Value(shown));
        ASSERT_EQ(r.status, WriteStatus::Sent) << r.message.toStdString();
        EXPECT_TRUE(test::wait_until([&, raw = raw] { return server.get(MbTable::Holding, 0) == raw; }));
        router.receive(QStringLiteral("Count"), Value(12345));
        EXPECT_EQ(read_back("Count", "HR:40001"), Value(shown));
        // An input register reads the same way.
        server.set(MbTable::Input, 0, raw);
        EXPECT_EQ(read_back("Flow", "IR:30001"), Value(shown));
    }
    EXPECT_EQ(router.write(QStringLiteral("Count"), Value(32768)).status, WriteStatus::Refused);

    // A bit of a signed word writes the whole word, unsigned on the wire.
    ASSERT_EQ(router.write(QStringLiteral("Count.Bit15"), Value(true)).status, WriteStatus::Sent);
    EXPECT_TRUE(test::wait_until([&] { return server.get(MbTable::Holding, 0) == 65535; }));
    EXPECT_EQ(router.cached_value(QStringLiteral("Count")), Value(-1));
    ASSERT_EQ(router.write(QStringLiteral("Count.Bit15"), Value(false)).status, WriteStatus::Sent);
    EXPECT_TRUE(test::wait_until([&] { return server.get(MbTable::Holding, 0) == 32767; }));
    EXPECT_EQ(router.cached_value(QStringLiteral("Count")), Value(32767));

    // DINT keeps the register's own range; what the driver refuses is refused.
    ASSERT_EQ(router.write(QStringLiteral("Total"), Value(65535)).status, WriteStatus::Sent);
    EXPECT_TRUE(test::wait_until([&] { return server.get(MbTable::Holding, 1) == 65535; }));
    EXPECT_EQ(read_back("Total", "HR:40002"), Value(65535));
    const WriteResult refused = router.write(QStringLiteral("Total"), Value(-1));
    EXPECT_EQ(refused.status, WriteStatus::Refused);
    EXPECT_EQ(refused.message,
              QStringLiteral("Write to 'Total' refused: write HR:40002: value -1 is out of range (0..65535)."));
    EXPECT_EQ(router.cached_value(QStringLiteral("Total")), Value(65535));
    driver->disconnect();
}

}  // namespace

namespace {

// What a router's cache holds per name: route, bit, flags and value.
QStringList cache_facts(TagRouter& router)
{
    QStringList facts;
    const QHash<QString, TagValueCache::Entry>& entries = router.cache().entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const TagValueCache::Entry& e = *it;
        facts << QStringLiteral("%1 route=%2 bit=%3 exposed=%4 relevant=%5 value=%6")
                     .arg(it.key(), e.route ? e.route->name : QStringLiteral("-"))
                     .arg(int(e.bit))
                     .arg(e.exposed)
                     .arg(e.relevant)
                     .arg(e.has_value ? e.value.to_text() : QStringLiteral("-"));
    }
    facts.sort();
    return facts;
}

}  // namespace

// Cache entries linked ahead for the routes (on the reader's thread) leave
// the cache as linking them in place does, with the entries made before kept;
// links made for another table are not taken.
TEST(RouterCacheLinks, MadeAheadTheyLeaveTheCacheAsLinkingInPlace)
{
    const List tags{
        Value(tag("Word", {{"data_type", Value("INT")}, {"plc_address", Value("HR:7")}})),
        Value(tag("Word.B3", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(3)}, {"data_type", Value("BOOL")}})),
        Value(tag("Level", {{"data_type", Value("REAL")}, {"plc_address", Value("HR:9")}})),
        Value(tag("Level", {{"data_type", Value("INT")}, {"plc_address", Value("HR:10")}})),
        Value(tag("Mem", {{"internal", Value(true)}})),
    };
    const auto prepared = [&](TagRouter& router) {
        // Made before the routes: an exposed tag, a relevant one without a
        // record, a value of a tag that is no project tag.
        router.set_opcua_exposed({QStringLiteral("Level"), QStringLiteral("Other")});
        router.mark_relevant(QStringList{QStringLiteral("Loose")});
        router.cache().set(QStringLiteral("Loose"), Value(4));
    };
    TagRouter in_place;
    prepared(in_place);
    in_place.set_routes(TagRoutes(tags));
    const QStringList expected = cache_facts(in_place);
    ASSERT_EQ(expected.size(), 6);

    TagRouter adopting;
    prepared(adopting);
    TagRoutes routes(tags);
    TagCacheLinks links = link_tag_cache(routes);
    adopting.set_routes(std::move(routes), std::move(links));
    EXPECT_EQ(cache_facts(adopting), expected);
    EXPECT_EQ(adopting.cache().size(), 1);
    EXPECT_EQ(adopting.routes().find(QStringLiteral("Level")), adopting.cache().find_entry(QStringLiteral("Level"))->route);

    // Links of another table (a stale list) are ignored: the names of the
    // table taken are linked.
    TagRouter stale;
    prepared(stale);
    const TagRoutes other(List{Value(tag("Stale", {}))});
    stale.set_routes(TagRoutes(tags), link_tag_cache(other));
    EXPECT_EQ(cache_facts(stale), expected);
    EXPECT_EQ(stale.cache().find_entry(QStringLiteral("Stale")), nullptr);
}

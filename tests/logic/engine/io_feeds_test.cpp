// Simulated I/O feeds: which tags the generated routines fill from a device
// tag, and what a simulated device tag reports.
#include "engine_fixture.h"

#include "logic/engine/io_feeds.h"

#include <gtest/gtest.h>

namespace hmi::logic {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::routine;

// Derives input feeds from small hand-built routine lists and checks them as text. The mapping
// routine's source and bindings give identity links from device tags, and the analog rows add
// links whose inverse turns a scaled value back into a raw one. input_feeds() keys the links by
// fed tag; sources() turns them round, keyed by the tag that feeds, and source_value() follows
// that second map to report a device tag. The tests share one device set and one binding table.
Value io_mapping(const QString& source, std::vector<std::pair<QString, QString>> bindings)
{
    return routine(u"IO_Mapping"_s, source, false, std::move(bindings));
}

// The routine's source is empty, so whatever it feeds comes from the rows stored under
// auto_analog_scale_source, in the list named inputs.
Value analog(const List& rows)
{
    Value r = routine(u"Analog"_s, u""_s);
    r.as_dict().set(u"auto_analog_scale_source"_s, Value(Dict{{u"inputs"_s, Value(rows)}}));
    return r;
}

// The limits are Values rather than doubles so that a test can pass text, a bool or a float for
// any of them.
Value row(const char* raw, const char* scaled, Value raw_min, Value raw_max, Value eu_min, Value eu_max)
{
    return Value(Dict{{u"raw_tag"_s, Value(raw)},    {u"scaled_tag"_s, Value(scaled)}, {u"raw_min"_s, raw_min},
                      {u"raw_max"_s, raw_max},       {u"eu_min"_s, eu_min},            {u"eu_max"_s, eu_max}});
}

// Writes each link as key<-tag in the map's own order, with ~ after it when the inverse is not the
// identity, so one string pins keys, order and kind.
QString links(const FeedMap& m)
{
    QStringList out;
    for (const auto& [key, link] : m.entries())
        out << key + u"<-"_s + link.tag + (link.inverse.is_identity() ? QString() : u"~"_s);
    return out.join(u", ");
}

// OUTPUTS.Lamp is left out on purpose: copying it to RTU_1.DO.Bit0 drives a device and must not
// count as a feed.
const QSet<QString> kDevices{u"RTU_1.DI.Bit3"_s, u"RTU_1.DO.Bit0"_s, u"RTU_1.AI.0"_s, u"RTU_1.DI.Bit4"_s};

// Each pair maps a variable name in the routine's text to the tag it stands for. Unbound and
// Other2 have no entry.
const std::vector<std::pair<QString, QString>> kBindings{
    {u"INPUTS__Start_PB"_s, u"INPUTS.Start_PB"_s}, {u"RTU_1__DI__Bit3"_s, u"RTU_1.DI.Bit3"_s},
    {u"RTU_1__DO__Bit0"_s, u"RTU_1.DO.Bit0"_s},    {u"OUTPUTS__Lamp"_s, u"OUTPUTS.Lamp"_s},
    {u"RAW"_s, u"Level_Raw"_s},                     {u"RTU_1__AI__0"_s, u"RTU_1.AI.0"_s},
    {u"RTU_1__DI__Bit4"_s, u"RTU_1.DI.Bit4"_s},     {u"Other"_s, u"Other"_s}};

TEST(IoFeeds, OnlyPlainCopiesFromADeviceTagAreFeeds)
{
    // Covers uneven spacing, a second copy into INPUTS.Start_PB, a sum instead of a plain copy,
    // two statements on one line, an unbound name and copies inside both comment styles.
    const QString source =
        u"// generated\n// by the mapping\n//\nVAR_IN_OUT\n    INPUTS__Start_PB : BOOL;  (* tag: INPUTS.Start_PB *)\nEND_VAR\n\n"
        u"INPUTS__Start_PB := RTU_1__DI__Bit3;   // Start (Process Input) [RTU_1]\n"
        u"RTU_1__DO__Bit0 := OUTPUTS__Lamp;   // Lamp (Process Output)\n"
        u"   RAW:=RTU_1__AI__0 ;\n"
        u"INPUTS__Start_PB := RTU_1__DI__Bit4;\n"
        u"Other := RTU_1__DI__Bit4 + 1;\nOther := RTU_1__DI__Bit4; Other2 := RTU_1__DI__Bit3;\n"
        u"IF TRUE THEN\nOther := Unbound;\nEND_IF;\n"
        u"(* an old mapping, kept for reference:\nOther := RTU_1__DI__Bit3;\n*)\n"
        u"// Other := RTU_1__DI__Bit3;\n"_s;
    const InputFeedMap feeds = input_feeds(List{io_mapping(source, kBindings)}, kDevices);
    EXPECT_EQ(links(feeds), u"INPUTS.Start_PB<-RTU_1.DI.Bit3, Level_Raw<-RTU_1.AI.0, Other<-RTU_1.DI.Bit4"_s)
        << "the first copy into a tag wins; commented copies feed nothing";
    // Two fed tags from one device tag: the later one is the source's.
    EXPECT_EQ(links(sources(feeds)), u"RTU_1.DI.Bit3<-INPUTS.Start_PB, RTU_1.AI.0<-Level_Raw, RTU_1.DI.Bit4<-Other"_s);
    EXPECT_TRUE(input_feeds(List{io_mapping(u"// IO_Mapping: no Data Exchange field is mapped to a tag.\n"_s, kBindings)},
                            kDevices)
                    .empty());
    EXPECT_TRUE(input_feeds(List(), kDevices).empty());
    // Only a routine named exactly IO_Mapping is read.
    Value other = io_mapping(source, kBindings);
    other.as_dict().set(u"name"_s, Value(u"io_mapping"_s));
    EXPECT_TRUE(input_feeds(List{other}, kDevices).empty());
}

TEST(IoFeeds, AnalogRowsUnscaleToRoundedRawValues)
{
    // Unfed has no link of its own, so its row adds none, while Level is fed by the first row and
    // can feed Level_Pct in turn. Flat's engineering range is 5 to 5, which cannot be inverted.
    // Text and bool limits count as numbers.
    const List routines{
        io_mapping(u"RAW := RTU_1__AI__0;\n"_s, kBindings),
        analog(List{row("Level_Raw", "Level", Value(0), Value(27648), Value(0), Value(100)),
                    row("Unfed", "X", Value(0), Value(10), Value(0), Value(1)),
                    row("Level", "Level_Pct", Value(u" 0 "_s), Value(100.0), Value(false), Value(u"1e3"_s)),
                    row("Level_Raw", "Flat", Value(0), Value(10), Value(5), Value(5))})};
    const InputFeedMap feeds = input_feeds(routines, kDevices);
    EXPECT_EQ(links(feeds), u"Level_Raw<-RTU_1.AI.0, Level<-Level_Raw~, Level_Pct<-Level~"_s);
    const FeedInverse& inv = feeds.find(u"Level"_s)->inverse;
    // 50 of 0..100 is half of 27648, hence 13824. Values outside the range are not clamped: -5
    // gives -1382.4, rounded to -1382.
    EXPECT_EQ(inv.apply(Value(50.0)), Value(13824));
    EXPECT_EQ(inv.apply(Value(-5)), Value(-1382));
    EXPECT_EQ(inv.apply(Value(u"12.5"_s)), Value(3456));
    // Ties round to even: 5.5 becomes 6, but 4.5 becomes 4 and 2.5 becomes 2.
    EXPECT_EQ(FeedInverse::analog(0, 10, 0, 100).apply(Value(55)), Value(6));
    EXPECT_EQ(FeedInverse::analog(0, 10, 0, 100).apply(Value(45)), Value(4));
    EXPECT_EQ(FeedInverse::analog(0, 10, 0, 100).apply(Value(25)), Value(2));
    EXPECT_EQ(FeedInverse::analog(4000, 20000, 0, 100).apply(Value(12)), Value(5920));
    EXPECT_EQ(FeedInverse::analog(7, 7, 0, 100).apply(Value(42)), Value(7));
    EXPECT_THROW(inv.apply(Value(u"high"_s)), FeedError);
    EXPECT_THROW(inv.apply(Value()), FeedError);
    // A limit that is not a number fails the whole call instead of dropping its row.
    EXPECT_THROW(input_feeds(List{routines[0], analog(List{row("Level_Raw", "L", Value(u"x"_s), Value(1), Value(0), Value(1))})},
                             kDevices),
                 FeedError);
}

TEST(IoFeeds, ASimulatedDeviceReportsWhatItFeeds)
{
    const List routines{io_mapping(u"RAW := RTU_1__AI__0;\n"_s, kBindings),
                        analog(List{row("Level_Raw", "Level", Value(0), Value(27648), Value(0), Value(100))})};
    const FeedSourceMap by_source = sources(input_feeds(routines, kDevices));
    QHash<QString, Value> cache{{u"Level"_s, Value(50.0)}, {u"Plain"_s, Value(3)}};
    QStringList read;
    const auto reader = [&](const QString& t) {
        read << t;
        return cache.value(t);
    };
    // The device tag follows the chain to the scaled tag and unscales it;
    // the intermediate raw tag reports the same.
    EXPECT_EQ(source_value(u"RTU_1.AI.0"_s, by_source, reader), Value(13824));
    // One read, of the tag at the end of the chain; the tags in between are not asked for.
    EXPECT_EQ(read, QStringList{u"Level"_s});
    EXPECT_EQ(source_value(u"Level_Raw"_s, by_source, reader), Value(13824));
    EXPECT_EQ(source_value(u"Plain"_s, by_source, reader), Value(3));
    // The inverse throws on text, as the test above shows, yet source_value() reports an empty
    // value.
    cache.insert(u"Level"_s, Value(u"high"_s));
    EXPECT_EQ(source_value(u"RTU_1.AI.0"_s, by_source, reader), Value());
    cache.remove(u"Level"_s);
    EXPECT_EQ(source_value(u"RTU_1.AI.0"_s, by_source, reader), Value());

    // A cycle P -> Q -> P ends after five links.
    FeedSourceMap cycle;
    // Raw 0..2 over scaled 0..1, so this inverse doubles its input.
    cycle.set(u"P"_s, FeedLink{u"Q"_s, FeedInverse::analog(0, 2, 0, 1)});
    cycle.set(u"Q"_s, FeedLink{u"P"_s, FeedInverse::identity()});
    read.clear();
    cache.insert(u"Q"_s, Value(1));
    // Q is read at the fifth link, and the five inverses go back to P: x2 three times.
    EXPECT_EQ(source_value(u"P"_s, cycle, reader), Value(8));
    EXPECT_EQ(read, QStringList{u"Q"_s});
}

}  // namespace
}  // namespace hmi::logic

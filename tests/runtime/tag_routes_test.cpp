// Routing resolution: address, route and type of device, main-PLC,
// internal, bit-of-word and unknown names; refusals of broken bit tags.
#include "runtime/tag_routes.h"
#include "runtime/tag_router.h"

#include "route_facts.h"

#include "core/record.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace {

using hmi::Dict;
using hmi::List;
using hmi::RouteKind;
using hmi::TagRoute;
using hmi::TagRoutes;
using hmi::Value;

// The name goes in first and the other members follow in the order given, so a test sees a record
// as a project list would hold it. Passing only a name gives the barest record: no address, no
// type, no device.
Dict tag(const char* name, std::initializer_list<Dict::Entry> more = {})
{
    Dict d{{"name", Value(name)}};
    for (const auto& [k, v] : more)
        d.set(k, v);
    return d;
}

// Order and repeated names are kept as written. Several tests depend on that, since the first of
// two records with one name wins and updates refer to records by position.
List tags(std::initializer_list<Dict> records)
{
    List out;
    for (const Dict& d : records)
        out.append(Value(d));
    return out;
}

TEST(TagRoutes, ResolvesAddressRouteAndTypeOfEveryKindOfName)
{
    // The list mixes forms on purpose: the bit index of Word.Bit3 is the text "3", MemoDev is
    // internal but also names a device, and Speed occurs twice with different addresses.
    const TagRoutes routes(tags({
        tag("Speed", {{"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}}),
        tag("Loose", {{"data_type", Value("REAL")}}),
        tag("Word", {{"plc_address", Value("DB1.0.REAL")}, {"device_id", Value("dev_1")}, {"data_type", Value("DINT")}}),
        tag("Word.Bit3", {{"bit_of_tag", Value("Word")}, {"bit_index", Value("3")}, {"data_type", Value("BOOL")}}),
        tag("Memo", {{"internal", Value(true)}, {"data_type", Value("STRING")}}),
        tag("MemoDev", {{"internal", Value(true)}, {"device_id", Value("dev_2")}}),
        tag("Speed", {{"plc_address", Value("HR:49999")}, {"device_id", Value("dev_9")}}),
    }));

    // An empty route_text stands for the default route, for which resolve_tag_driver returns no
    // value at all instead of an empty string.
    struct Row {
        const char* name;
        const char* address;
        TagRoute route;
        std::optional<QString> route_text;
        const char* type;
    };
    // A tag without plc_address is addressed by its own name, and a device_id outweighs the
    // internal flag, so MemoDev goes to dev_2. Word.Bit3 takes address and route from Word but
    // keeps its own type, BOOL.
    const Row rows[] = {
        {"Speed", "HR:40001", TagRoute{}, std::nullopt, "INT"},  // the first of two records
        {"Loose", "Loose", TagRoute{}, std::nullopt, "REAL"},
        {"Word", "DB1.0.REAL", {RouteKind::Device, "dev_1"}, QStringLiteral("dev_1"), "DINT"},
        {"Word.Bit3", "DB1.0.REAL", {RouteKind::Device, "dev_1"}, QStringLiteral("dev_1"), "BOOL"},
        {"Memo", "Memo", {RouteKind::Internal, {}}, QStringLiteral("__internal__"), "STRING"},
        {"MemoDev", "MemoDev", {RouteKind::Device, "dev_2"}, QStringLiteral("dev_2"), ""},
        {"sim:sine:0:100:10", "sim:sine:0:100:10", TagRoute{}, std::nullopt, ""},  // no project tag
    };
    for (const Row& r : rows) {
        const QString name = QString::fromLatin1(r.name);
        EXPECT_EQ(routes.resolve_tag_address(name), QString::fromLatin1(r.address)) << r.name;
        EXPECT_EQ(routes.resolve_tag_route(name), r.route) << r.name;
        EXPECT_EQ(routes.resolve_tag_driver(name), r.route_text) << r.name;
        EXPECT_EQ(routes.tag_data_type(name), QString::fromLatin1(r.type)) << r.name;
    }
    const hmi::RoutedTag* bit = routes.find(QStringLiteral("Word.Bit3"));
    ASSERT_TRUE(bit);
    // The text "3" has been read as the number 3.
    EXPECT_EQ(bit->bit_index, 3);
    // The width comes from the source's type, DINT, and not from the bit tag's own BOOL. It is the
    // limit against which a bit index is checked.
    EXPECT_EQ(bit->source_width, 32);
    EXPECT_TRUE(bit->problem.isEmpty());
    // Seven records give six entries, because the second Speed gets none.
    EXPECT_EQ(routes.entries().size(), 6u);
}

TEST(TagRoutes, ChainsOfBitTagsReachTheWordAtTheirEnd)
{
    // Both B2 and B1 stand before the tag they refer to, so a chain cannot be resolved in one pass
    // that only knows the records already read. B2 leads to B1, B1 to W, and W supplies the
    // address.
    const TagRoutes routes(tags({
        tag("B2", {{"bit_of_tag", Value("B1")}}),
        tag("B1", {{"bit_of_tag", Value("W")}, {"bit_index", Value(4)}}),
        tag("W", {{"plc_address", Value("%MW10")}, {"data_type", Value("INT")}}),
        tag("Orphan", {{"bit_of_tag", Value("Missing")}, {"bit_index", Value(2)}}),
    }));
    EXPECT_EQ(routes.resolve_tag_address(QStringLiteral("B2")), QStringLiteral("%MW10"));
    EXPECT_EQ(routes.find(QStringLiteral("B2"))->bit_index, 0);  // a missing index is bit 0
    EXPECT_EQ(routes.find(QStringLiteral("B1"))->source_width, 16);
    // A source that is no tag is addressed by its name on the main PLC.
    EXPECT_EQ(routes.resolve_tag_address(QStringLiteral("Orphan")), QStringLiteral("Missing"));
    // With no source tag there is no type to take a width from, so the widest case, 64 bits,
    // applies and index 2 is accepted.
    EXPECT_EQ(routes.find(QStringLiteral("Orphan"))->source_width, 64);

    // Only direct bit tags are listed. B2 ends at W's address too, but it is a bit of B1, so W has
    // the single pair B1 and 4.
    ASSERT_EQ(routes.bit_tags_of(QStringLiteral("W")).size(), 1u);
    EXPECT_EQ(routes.bit_tags_of(QStringLiteral("W"))[0], std::make_pair(QStringLiteral("B1"), 4));
    EXPECT_TRUE(routes.bit_tags_of(QStringLiteral("Nothing")).empty());
    EXPECT_EQ(routes.receive_bits().value(QStringLiteral("B2")), 0);
    // A source that is missing from the list is not a problem in itself: Orphan stays writable.
    EXPECT_TRUE(routes.problems().isEmpty());
}

TEST(TagRoutes, BrokenBitTagsCarryTheReasonTheyCannotBeWritten)
{
    // W is an INT and so has bits 0 to 15. High is one past the end and Top is the last valid bit,
    // which together pin the limit from both sides.
    const TagRoutes routes(tags({
        tag("W", {{"data_type", Value("INT")}, {"plc_address", Value("HR:1")}}),
        tag("LoopA", {{"bit_of_tag", Value("LoopB")}, {"plc_address", Value("HR:7")}}),
        tag("LoopB", {{"bit_of_tag", Value("LoopA")}}),
        tag("Self", {{"bit_of_tag", Value("Self")}}),
        tag("High", {{"bit_of_tag", Value("W")}, {"bit_index", Value(16)}}),
        tag("Negative", {{"bit_of_tag", Value("W")}, {"bit_index", Value(-1)}}),
        tag("Text", {{"bit_of_tag", Value("W")}, {"bit_index", Value("x")}}),
        tag("Half", {{"bit_of_tag", Value("W")}, {"bit_index", Value(2.5)}}),
        tag("Top", {{"bit_of_tag", Value("W")}, {"bit_index", Value(15.0)}}),
    }));
    // The message spells out the chain from the tag asked for until a name repeats, so the same
    // loop reads differently when seen from LoopB.
    const hmi::RoutedTag* loop = routes.find(QStringLiteral("LoopA"));
    EXPECT_EQ(loop->problem,
              QStringLiteral("Bit tag 'LoopA' cannot be written: its bit_of_tag chain loops (LoopA -> LoopB -> LoopA)."));
    EXPECT_EQ(loop->address, QStringLiteral("HR:7"));  // its own, no endless resolution
    EXPECT_FALSE(routes.find(QStringLiteral("Self"))->problem.isEmpty());
    EXPECT_EQ(routes.find(QStringLiteral("High"))->problem,
              QStringLiteral("Bit tag 'High' cannot be written: bit 16 is outside its source 'W' (bits 0 to 15)."));
    EXPECT_FALSE(routes.find(QStringLiteral("Negative"))->problem.isEmpty());
    EXPECT_EQ(routes.find(QStringLiteral("Text"))->problem,
              QStringLiteral("Bit tag 'Text' cannot be written: its bit index 'x' is not a whole number."));
    EXPECT_FALSE(routes.find(QStringLiteral("Half"))->problem.isEmpty());
    // The number 15.0 has no fraction and counts as a whole number, while the 2.5 of Half is
    // refused.
    EXPECT_TRUE(routes.find(QStringLiteral("Top"))->problem.isEmpty());
    // The seven are LoopA, LoopB, Self, High, Negative, Text and Half. Both members of a loop
    // count, each with its own reason.
    EXPECT_EQ(routes.problems().size(), 7);
    // The receive path still reads them: an unreadable index shows false.
    EXPECT_EQ(routes.receive_bits().value(QStringLiteral("Text")), -1);
    // High keeps its index of 16 here although it carries a problem: the range check bars writing
    // and does not alter the receive table.
    EXPECT_EQ(routes.receive_bits().value(QStringLiteral("High")), 16);
}

TEST(TagRoutes, RebuildFollowsEditsOfTheSameList)
{
    List list = tags({tag("A", {{"plc_address", Value("HR:1")}})});
    TagRoutes routes(list);
    // The record is changed inside the list that the table was built from. The new address is
    // looked up only after rebuild, which must replace what the first build compiled.
    list[0].as_dict().set(QStringLiteral("plc_address"), Value("HR:2"));
    list.append(Value(tag("B", {{"internal", Value(true)}})));
    routes.rebuild(list);
    EXPECT_EQ(routes.resolve_tag_address(QStringLiteral("A")), QStringLiteral("HR:2"));
    EXPECT_EQ(routes.resolve_tag_route(QStringLiteral("B")).kind, RouteKind::Internal);
    // The table refers to the very list it was given, not to an equal copy.
    EXPECT_TRUE(routes.tags().same_object(list));
}

// A connect merges its tags into a list of 20,000: exchanging or appending a
// few records must give exactly the table a rebuild of the new list gives.
TEST(TagRoutes, UpdateGivesTheTableARebuildGives)
{
    // Each call makes new records, so the table under test and the list it is updated to share
    // none, and an edit in one case cannot reach another.
    const auto base = [] {
        // The cases below refer to these positions: 0 Word, 1 Word.Bit12, 2 Later.Bit1, 3 Chain, 4
        // Plain, 5 Mem. The source of Later.Bit1 is absent so that a case can add it.
        return tags({
            tag("Word", {{"data_type", Value("DINT")}, {"plc_address", Value("HR:10")}, {"device_id", Value("dev_1")}}),
            tag("Word.Bit12", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(12)}}),
            tag("Later.Bit1", {{"bit_of_tag", Value("Later")}, {"bit_index", Value(1)}}),
            tag("Chain", {{"bit_of_tag", Value("Word.Bit12")}}),
            tag("Plain", {{"data_type", Value("INT")}}),
            tag("Mem", {{"internal", Value(true)}, {"initial_value", Value(5)}}),
        });
    };
    // Each pair in replace is a position and its new record. The incremental flag is the expected
    // return value of update: true when the entries were patched in place, false when the table
    // was built anew.
    struct Case {
        const char* what;
        std::vector<std::pair<qsizetype, Dict>> replace;
        std::vector<Value> append;
        bool incremental;
    };
    // Changing one record can alter others. When Word becomes a SINT, bit 12 of Word.Bit12 no
    // longer fits, and when Word points to Word.Bit12, Chain runs into that loop from outside. Bit
    // 70 for Plain lies beyond even the 64 bits assumed for an unknown source. A new name at an
    // old position is the one case here that forces a rebuild.
    const Case cases[] = {
        {"new plain tags at the end", {}, {Value(tag("sim:bool:2", {{"data_type", Value("BOOL")}})), Value(tag("X"))}, true},
        {"the missing source of a bit tag arrives",
         {},
         {Value(tag("Later", {{"data_type", Value("INT")}, {"plc_address", Value("HR:99")}}))},
         true},
        {"a source word narrows below its bit tag's bit",
         {{0, tag("Word", {{"data_type", Value("SINT")}, {"plc_address", Value("HR:11")}})}},
         {},
         true},
        {"a bit tag becomes a plain tag", {{1, tag("Word.Bit12", {{"data_type", Value("INT")}})}}, {}, true},
        {"a plain tag becomes a bit tag of a bit tag",
         {{4, tag("Plain", {{"bit_of_tag", Value("Chain")}, {"bit_index", Value(70)}})}},
         {},
         true},
        {"an internal tag loses its initial value, a plain one gains one, an internal one arrives",
         {{5, tag("Mem", {{"internal", Value(true)}})}, {4, tag("Plain", {{"initial_value", Value(2)}})}},
         {Value(tag("M2", {{"internal", Value(true)}, {"initial_value", Value(1)}}))},
         true},
        {"one record exchanged twice",
         {{1, tag("Word.Bit12", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(2)}})},
          {1, tag("Word.Bit12", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(3)}})}},
         {},
         true},
        {"a source word becomes a bit tag of its own bit: a loop",
         {{0, tag("Word", {{"bit_of_tag", Value("Word.Bit12")}})}},
         {},
         true},
        {"unnamed, duplicate and non-record items appended",
         {{4, tag("Plain", {{"internal", Value(true)}})}},
         {Value(tag("")), Value(5), Value(tag("New", {{"bit_of_tag", Value("Plain")}})), Value(tag("New"))},
         true},
        {"a replaced record of another name", {{4, tag("Other")}}, {}, false},
    };
    for (const Case& c : cases) {
        TagRoutes routes(base());
        // The address is noted before the update and only compared afterwards when the update was
        // incremental, as a rebuild may put the entries elsewhere.
        const hmi::RoutedTag* word = routes.find(QStringLiteral("Word"));
        List next = base();
        std::vector<qsizetype> replaced;
        for (const auto& [at, rec] : c.replace) {
            next[at] = Value(rec);
            // A position exchanged twice is listed twice, while the list holds only the last
            // record, here the one with bit 3. The update must cope with the repeated position.
            replaced.push_back(at);
        }
        for (const Value& v : c.append)
            next.append(v);
        // Only exchanged positions are passed. Appended records are not announced, so update has
        // to find them from the greater length of the list.
        EXPECT_EQ(routes.update(next, replaced), c.incremental) << c.what;
        // A table built from scratch is the yardstick, also where update returned false: the
        // caller gets a correct table either way, and the result only tells how it was made.
        EXPECT_EQ(hmi::test::route_facts(routes), hmi::test::route_facts(TagRoutes(next))) << c.what;
        EXPECT_TRUE(routes.tags().same_object(next)) << c.what;
        if (c.incremental) {
            EXPECT_EQ(routes.find(QStringLiteral("Word")), word) << c.what << ": entries stay where they are";
        }
    }

    // A list with two records of one name: positions and entries do not line
    // up, so the table is rebuilt.
    List dup = tags({tag("A"), tag("A", {{"data_type", Value("INT")}})});
    TagRoutes routes(dup);
    List next = tags({tag("A"), tag("A", {{"data_type", Value("INT")}}), tag("B")});
    // Nothing was exchanged and one tag was added, yet this is no incremental update: B is record
    // 2 but would be entry 1.
    EXPECT_FALSE(routes.update(next, {}));
    EXPECT_EQ(hmi::test::route_facts(routes), hmi::test::route_facts(TagRoutes(next)));
    // A second update after an incremental one still lines up.
    List one = tags({tag("A")});
    TagRoutes single(one);
    List grown;
    // The list is filled record by record, so it is a separate list that holds the same record A.
    grown.append(one[0]);
    grown.append(Value(tag("B")));
    ASSERT_TRUE(single.update(grown, {}));
    List grown2;
    for (const Value& v : grown)
        grown2.append(v);
    // Position 1 is B, which came in with the previous update, so an entry added that way must be
    // exchangeable like one from the first build.
    grown2[1] = Value(tag("B", {{"internal", Value(true)}}));
    grown2.append(Value(tag("C")));
    EXPECT_TRUE(single.update(grown2, {1}));
    EXPECT_EQ(hmi::test::route_facts(single), hmi::test::route_facts(TagRoutes(grown2)));
    // Bit tags added by one update are those the next one follows.
    List grown3;
    for (const Value& v : grown2)
        grown3.append(v);
    // C.B0 lands at position 3 and D.B1 at position 4. The first has its source in the table, the
    // second waits for a D that is not there yet.
    grown3.append(Value(tag("C.B0", {{"bit_of_tag", Value("C")}, {"bit_index", Value(0)}})));
    grown3.append(Value(tag("D.B1", {{"bit_of_tag", Value("D")}, {"bit_index", Value(1)}})));
    ASSERT_TRUE(single.update(grown3, {}));
    EXPECT_EQ(hmi::test::route_facts(single), hmi::test::route_facts(TagRoutes(grown3)));
    List grown4;
    for (const Value& v : grown3)
        grown4.append(v);
    // C.B0 stops being a bit tag, so its link to C must go, while the D appended next must be
    // picked up by D.B1. Both links were made by the previous update, not by a full build.
    grown4[3] = Value(tag("C.B0", {{"data_type", Value("INT")}}));
    grown4.append(Value(tag("D", {{"data_type", Value("SINT")}})));
    ASSERT_TRUE(single.update(grown4, {3}));
    EXPECT_EQ(hmi::test::route_facts(single), hmi::test::route_facts(TagRoutes(grown4)));
}

// The table as a plain reading of the list gives it: every name's first
// record looked up member by member, bit tags followed link by link.
QStringList plain_reading(const List& list)
{
    using hmi::str;
    // The vector keeps the order of the list, which the hash does not, and the result is compared
    // line by line with the table's entries.
    std::vector<Dict> firsts;
    QHash<QString, Dict> by_name;
    for (const Value& item : list) {
        // Items that are no records, have no name or repeat an earlier name are passed over, so
        // the first record of a name stays in force.
        if (!item.is_dict() || str(item.as_dict(), u"name").isEmpty() || by_name.contains(str(item.as_dict(), u"name")))
            continue;
        firsts.push_back(item.as_dict());
        by_name.insert(str(item.as_dict(), u"name"), item.as_dict());
    }
    // This is what a record says of itself, before any bit link is followed. The word "memory" is
    // only a label shared with compiled_reading, so that the two texts can be compared.
    const auto own = [](const Dict& rec) {
        const QString address = str(rec, u"plc_address");
        const QString device = str(rec, u"device_id");
        const QString route = !device.isEmpty() ? device : rec.get(u"internal").truthy() ? QStringLiteral("memory") : QString();
        return std::pair(address.isEmpty() ? str(rec, u"name") : address, route);
    };
    QStringList out;
    for (const Dict& rec : firsts) {
        auto [address, route] = own(rec);
        // The tag's own name is in the set from the start, so a tag that names itself as its
        // source stops at the first step.
        QSet<QString> seen{str(rec, u"name")};
        for (QString src = str(rec, u"bit_of_tag"); !src.isEmpty(); src = str(by_name.value(src), u"bit_of_tag")) {
            if (seen.contains(src))
                break;  // a loop: the tag keeps its own
            seen.insert(src);
            if (!by_name.contains(src)) {
                // The bit tag's own device is dropped along with its address: Lost.Bit names dev_2
                // but reads as Nowhere on the default route.
                std::tie(address, route) = std::pair(src, QString());
                break;
            }
            // Only the record at the end of the chain counts. Dev.Chain passes Dev.Bit2 and ends
            // at Dev, so it gets address Dev on dev_1, and its own plc_address has no effect.
            if (str(by_name.value(src), u"bit_of_tag").isEmpty()) {
                std::tie(address, route) = own(by_name.value(src));
                break;
            }
        }
        // Type, range and flags come from the tag itself even when address and route were taken
        // from a source.
        const QString type = str(rec, u"data_type");
        const hmi::TagRange range = hmi::tag_range(type);
        // The arguments are split because one call of this arg overload takes at most nine
        // strings; the second call fills %10 to %12. A missing retentive member counts as true.
        out << QStringLiteral("%1 type=%2/%3/%4/%5/%6 addr=%7 route=%8 internal=%9 retentive=%10 device=%11 bit_of=%12")
                   .arg(str(rec, u"name"), type, QString::number(int(hmi::tag_kind(type))), QString::number(int(range.kind)),
                        QString::number(range.min), QString::number(range.max), address, route,
                        QString::number(rec.get(u"internal").truthy()))
                   .arg(QString::number(rec.get(u"retentive", Value(true)).truthy()), str(rec, u"device_id"),
                        str(rec, u"bit_of_tag"));
    }
    return out;
}

// The format must stay equal to that of plain_reading, placeholder by placeholder, since the test
// compares the two lists as text.
QStringList compiled_reading(const TagRoutes& routes)
{
    QStringList out;
    for (const hmi::RoutedTag& t : routes.entries()) {
        const QString route = t.route.kind == RouteKind::Device     ? t.route.device_id
                              : t.route.kind == RouteKind::Internal ? QStringLiteral("memory")
                                                                    : QString();
        out << QStringLiteral("%1 type=%2/%3/%4/%5/%6 addr=%7 route=%8 internal=%9 retentive=%10 device=%11 bit_of=%12")
                   .arg(t.name, t.data_type, QString::number(int(t.kind)), QString::number(int(t.range.kind)),
                        QString::number(t.range.min), QString::number(t.range.max), t.address, route,
                        QString::number(t.internal))
                   .arg(QString::number(t.retentive), t.own_device_id, t.bit_source);
    }
    return out;
}

TEST(TagRoutes, CompiledTableAgreesWithAPlainReadingOfTheList)
{
    // Names differ by case, so Speed and speed are two tags. The list also has flags given as
    // numbers, a numeric address, a record whose name is not its first member, and members that
    // are present but null.
    const List list = tags({
        tag("Speed", {{"plc_address", Value("HR:40001")}, {"data_type", Value("INT")}}),
        tag("speed", {{"plc_address", Value("HR:40002")}, {"data_type", Value("int")}}),  // another name
        tag("Speed", {{"plc_address", Value("HR:49999")}, {"device_id", Value("dev_9")}}),  // never seen
        tag("Arr[0]", {{"plc_address", Value("DB1.0")}, {"data_type", Value("REAL")}, {"retentive", Value(false)}}),
        tag("Arr[1]", {{"data_type", Value("REAL")}, {"internal", Value(1)}}),
        tag("Dev", {{"device_id", Value("dev_1")}, {"data_type", Value("DINT")}, {"internal", Value(true)}}),
        tag("Dev.Bit2", {{"bit_of_tag", Value("Dev")}, {"bit_index", Value(2)}}),
        tag("Dev.Chain", {{"bit_of_tag", Value("Dev.Bit2")}, {"plc_address", Value("own")}}),
        tag("Lost.Bit", {{"bit_of_tag", Value("Nowhere")}, {"device_id", Value("dev_2")}}),
        tag("LoopA", {{"bit_of_tag", Value("LoopB")}, {"plc_address", Value("A")}}),
        tag("LoopB", {{"bit_of_tag", Value("LoopA")}}),
        Dict{{"data_type", Value("BOOL")}, {"name", Value("NameLast")}, {"plc_address", Value(7)}},
        Dict{{"name", Value(5)}},
        tag(""),
        tag("Empty", {{"data_type", Value()}, {"device_id", Value()}, {"retentive", Value()}}),
    });
    // The bare text "Speed" is not a record and must not be taken for the tag of that name.
    List with_others = list;
    with_others.append(Value(5));
    with_others.append(Value("Speed"));
    for (const List& l : {list, with_others}) {
        TagRoutes routes(l);
        // Comparing whole lists checks the order and number of the entries as well as their
        // contents.
        EXPECT_EQ(compiled_reading(routes), plain_reading(l));
        // The addresses are compared, so find must return the entry in the table itself and not an
        // equal one.
        for (const hmi::RoutedTag& t : routes.entries())
            EXPECT_EQ(routes.find(t.name), &t) << t.name.toStdString();
        // The table is already filled here; entries left over from the first build would show up
        // as extra or doubled lines.
        routes.rebuild(l);  // a second build of the same table
        EXPECT_EQ(compiled_reading(routes), plain_reading(l));
    }
}


// The runs of a list's records cut at `cuts`, each compiled on its own.
std::vector<TagRoutes::Run> runs_of(const List& list, std::vector<qsizetype> cuts)
{
    std::vector<TagRoutes::Run> runs;
    // The end of the list closes the last run, so no cuts at all give one run over the whole list.
    // For ten items, cuts 2 and 9 give items 0 to 1, 2 to 8, and 9.
    cuts.push_back(list.size());
    qsizetype from = 0;
    for (qsizetype to : cuts) {
        std::vector<Value> records;
        // Two equal cuts leave this loop without a step and give an empty run. The cuts must
        // ascend, or records would end up in two runs.
        for (qsizetype i = from; i < to; ++i)
            records.push_back(list[i]);
        // A run knows nothing of the others: a bit tag whose source lies in another run, or a name
        // used in an earlier one, can only be settled when the runs are joined.
        runs.push_back(TagRoutes::compile_run(records));
        from = to;
    }
    return runs;
}

TEST(TagRoutes, JoinedRunsGiveTheTableARebuildGives)
{
    // Word at position 3 repeats position 0, and Chain comes before its source. With the number
    // and the second Mem added below, the list has ten items.
    const List list = tags({
        tag("Word", {{"data_type", Value("DINT")}, {"plc_address", Value("HR:10")}, {"device_id", Value("dev_1")}}),
        tag("Chain", {{"bit_of_tag", Value("Word.Bit12")}}),
        tag(""),
        tag("Word", {{"data_type", Value("INT")}}),
        tag("Word.Bit12", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(12)}}),
        tag("Mem", {{"internal", Value(true)}, {"retentive", Value(false)}, {"data_type", Value("REAL")},
                    {"initial_value", Value(1.5)}}),
        tag("Loop", {{"bit_of_tag", Value("Loop")}, {"initial_value", Value("")}}),
        tag("Far", {{"bit_of_tag", Value("Word")}, {"bit_index", Value(40)}}),
    });
    List with_other = list;
    with_other.append(Value(7));
    with_other.append(Value(tag("Mem", {{"data_type", Value("BOOL")}})));

    // The runs are made by a function so that compiling happens inside the loop, which lets a case
    // spoil the runs or change the list afterwards. The joined flag is the expected result of
    // join.
    struct Case {
        const char* what;
        std::function<std::vector<TagRoutes::Run>()> runs;
        bool joined;
    };
    // The deep copy has equal contents but other record objects, and is still refused: runs are
    // matched by the records themselves, not by names. The last case edits the shared list for
    // good, so a case placed after it would see the changed Mem.
    const Case cases[] = {
        {"one run", [&] { return runs_of(with_other, {}); }, true},
        {"a run per record, an empty one among them",
         [&] { return runs_of(with_other, {1, 2, 3, 3, 4, 5, 6, 7, 8, 9}); },
         true},
        {"a duplicate name in a later run than its first", [&] { return runs_of(with_other, {2, 9}); }, true},
        {"a run missing", [&] {
             std::vector<TagRoutes::Run> runs = runs_of(with_other, {4});
             // The remaining run covers items 0 to 3 of ten, so the runs no longer account for the
             // whole list.
             runs.pop_back();
             return runs;
         },
         false},
        {"the runs out of order", [&] {
             std::vector<TagRoutes::Run> runs = runs_of(with_other, {4});
             std::swap(runs[0], runs[1]);
             return runs;
         },
         false},
        {"runs of another list of the same names", [&] { return runs_of(with_other.deep_copy(), {4}); }, false},
        {"a record edited after it was compiled", [&] {
             std::vector<TagRoutes::Run> runs = runs_of(with_other, {4});
             // The compiled entry still says that Mem is internal. Join must notice that the
             // record has moved on since then.
             with_other[5].as_dict().set(QStringLiteral("internal"), Value(false));
             return runs;
         },
         false},
    };
    for (const Case& c : cases) {
        std::vector<TagRoutes::Run> runs = c.runs();
        // Indexed and linked as the runs were compiled, as a worker's read does.
        TagRoutes::RunIndex index;
        hmi::RunLinks links;
        for (TagRoutes::Run& run : runs) {
            index.add(run);
            links.add(run);
        }
        TagRoutes routes;
        hmi::RecordStamps stamps;
        // A false result is not a failure: the checks that follow hold in every case, so the table
        // is then built from the list instead of the runs.
        EXPECT_EQ(routes.join(with_other, runs, stamps, &index), c.joined) << c.what;
        EXPECT_EQ(hmi::test::route_facts(routes), hmi::test::route_facts(TagRoutes(with_other))) << c.what;
        EXPECT_TRUE(routes.tags().same_object(with_other)) << c.what;
        for (const hmi::RoutedTag& t : routes.entries())
            EXPECT_EQ(routes.find(t.name), &t) << c.what << ' ' << t.name.toStdString();
        // The stamps are the records as the table was compiled from them.
        EXPECT_TRUE(hmi::records_unchanged(with_other, stamps)) << c.what;
        // A name is there twice in every case: the links made ahead never fit.
        EXPECT_FALSE(hmi::links_fit(links.take(routes), routes)) << c.what;
    }
    // The names indexed and the cache linked run by run as the runs were
    // compiled are taken by the join of those very runs, and told apart when
    // a name is there twice or a run added was none of the table's. The
    // table's entries stay where they were compiled, also as records are
    // exchanged and added later.
    struct Ahead {
        const char* what;
        bool twice;
        std::initializer_list<Dict> stray;  // a run of another list, added too
        bool stray_taken_back;
        bool fits;
    };
    const Ahead aheads[] = {
        {"the table's runs", false, {}, false, true},
        {"a name twice", true, {}, false, false},
        {"a run of another list, taken back", false, {tag("Screen 1"), tag("Screen 2")}, true, true},
        {"a run of another list, left", false, {tag("Screen 1"), tag("Screen 2")}, false, false},
        {"a run of another list naming a tag, taken back", false, {tag("Screen 1"), tag("C")}, true, false},
    };
    for (const Ahead& a : aheads) {
        List list = tags({tag("A"), tag("B", {{"bit_of_tag", Value("A")}}), tag("C"), tag("D")});
        if (a.twice)
            list.append(Value(tag("B")));
        // The cuts give the runs A, then B and C, then D. B has its source in the run before it,
        // and a second B, if present, falls in the last run.
        std::vector<TagRoutes::Run> runs = runs_of(list, {1, 3});
        // Without cuts there is one run even for an empty list, so stray[0] exists in every case
        // and its entries tell whether there is anything to add.
        std::vector<TagRoutes::Run> stray = runs_of(tags(a.stray), {});
        TagRoutes::RunIndex index;
        hmi::RunLinks links;
        for (TagRoutes::Run& run : runs) {
            index.add(run);
            links.add(run);
        }
        if (!stray[0].entries.empty()) {
            index.add(stray[0]);
            links.add(stray[0]);
            // The run is withdrawn from both the index and the links. That is enough when its
            // names were new, but not for the stray C: it met the table's own C, and the links do
            // not fit afterwards.
            if (a.stray_taken_back) {
                index.remove(stray[0]);
                links.remove(stray[0]);
            }
        }
        TagRoutes routes;
        hmi::RecordStamps stamps;
        // The join succeeds in all of these cases, also with foreign names left in the index, and
        // find must still lead to the table's own entries.
        EXPECT_TRUE(routes.join(list, runs, stamps, &index)) << a.what;
        EXPECT_EQ(hmi::test::route_facts(routes), hmi::test::route_facts(TagRoutes(list))) << a.what;
        for (const hmi::RoutedTag& t : routes.entries())
            EXPECT_EQ(routes.find(t.name), &t) << a.what << ' ' << t.name.toStdString();
        const hmi::TagCacheLinks taken = links.take(routes);
        EXPECT_EQ(hmi::links_fit(taken, routes), a.fits) << a.what;
        // A link holds a pointer to the table's entry, so it is valid only if the entries kept
        // their addresses when the runs were joined.
        if (a.fits) {
            for (const hmi::RoutedTag& t : routes.entries())
                EXPECT_EQ(taken.entries.value(t.name).route, &t) << a.what << ' ' << t.name.toStdString();
        }
        // With a name there twice, positions and entries no longer line up, so the in-place update
        // expected below does not apply.
        if (a.twice)
            continue;
        // A record exchanged and two added: the table a rebuild gives, every
        // entry of the joined table where it was, each at its place.
        std::vector<const hmi::RoutedTag*> were;
        for (const hmi::RoutedTag& t : routes.entries())
            were.push_back(&t);
        List more = list.deep_copy();
        // C becomes bit 3 of E, and E itself arrives at position 4 in the same update, so links
        // may only be settled once the new records are known.
        more[2] = Value(tag("C", {{"bit_of_tag", Value("E")}, {"bit_index", Value(3)}}));
        more.append(Value(tag("E", {{"data_type", Value("INT")}})));
        more.append(Value(tag("F")));
        // The deep copy made new records everywhere. Putting the originals back leaves position 2
        // as the only exchange, which is what the call of update claims.
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i != 2)
                more[i] = list[i];
        }
        EXPECT_TRUE(routes.update(more, {2})) << a.what;
        EXPECT_EQ(hmi::test::route_facts(routes), hmi::test::route_facts(TagRoutes(more))) << a.what;
        ASSERT_EQ(routes.entries().size(), std::size_t(more.size())) << a.what;
        for (std::size_t i = 0; i < routes.entries().size(); ++i) {
            const hmi::RoutedTag& t = routes.entries()[i];
            // Position turns an entry back into its index. It must hold across the borders of the
            // joined runs and for the entries added later.
            EXPECT_EQ(routes.entries().position(t), i) << a.what;
            EXPECT_EQ(routes.find(t.name), &t) << a.what;
            // The first four entries existed before, the exchanged C among them, and must not have
            // moved. E and F are new and have no earlier address.
            if (i < were.size()) {
                EXPECT_EQ(&t, were[i]) << a.what;
            }
        }
    }

    TagRoutes empty;
    hmi::RecordStamps stamps;
    std::vector<TagRoutes::Run> none;
    // No runs cover an empty list completely, so this counts as joined. The index is optional and
    // left out here.
    EXPECT_TRUE(empty.join(List(), none, stamps));
    EXPECT_TRUE(empty.entries().empty());
}

}  // namespace

// Live condition evaluation: the truth and comparison rules case by case, the
// row split, and random condition trees evaluated live and by their generated
// routine in the soft PLC, which must agree.
#include "logic/ladder/live_eval.h"

#include "../engine/engine_fixture.h"

#include "logic/codegen/ladder_codegen.h"
#include "logic/engine/sim_clock.h"
#include "logic/st/st_library.h"
#include "runtime/tag_value_cache.h"

#include <QHash>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace hmi::logic::ladder {
namespace {

using namespace Qt::Literals::StringLiterals;

// Builds a record from key and value pairs. The other builders go through it, and cases call it
// directly when a key has to be absent, as in "missing op is XIC" or "missing type", which the
// builders cannot express.
Value node(std::initializer_list<std::pair<QString, Value>> fields)
{
    Dict d;
    for (const auto& [k, v] : fields)
        d.set(k, v);
    return Value(d);
}
// The instance key is left out altogether when no instance is given, so a plain contact looks
// different from one with an empty instance text. The set works on the record inside c, not on a
// copy.
Value contact(const QString& op, const QString& tag, const QString& instance = {})
{
    Value c = node({{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(op)}, {u"tag"_s, Value(tag)}});
    if (!instance.isEmpty())
        c.as_dict().set(u"instance"_s, Value(instance));
    return c;
}
Value compare(const QString& a, const QString& opr, const QString& b)
{
    return node({{u"type"_s, Value(u"compare"_s)}, {u"tag1"_s, Value(a)}, {u"opr"_s, Value(opr)},
                 {u"tag2"_s, Value(b)}});
}
// A null field means that no field key is written, which lets the evaluator fall back to Q. Any
// other value is stored as it is, so a case can pass the integer 1 to check a field that is not a
// text.
Value fb_bit(const QString& instance, Value field = {})
{
    Value n = node({{u"type"_s, Value(u"fb_bit"_s)}, {u"instance"_s, Value(instance)}});
    if (!field.is_null())
        n.as_dict().set(u"field"_s, field);
    return n;
}
// Series and parallel records have the same shape and differ only in their type text. The items of
// a parallel are its legs, and the tests wrap each leg in a series of its own.
Value group(const QString& type, List items) { return node({{u"type"_s, Value(type)}, {u"items"_s, Value(items)}}); }
Value series(List items) { return group(u"series"_s, std::move(items)); }
Value parallel(List items) { return group(u"parallel"_s, std::move(items)); }

// A tag cache over a table; tags not in it have no value.
struct Cache {
    QHash<QString, Value> values;
    // The reader holds a pointer to this cache, so the cache must outlive it. It looks the tag up
    // at each call, and an absent name gives the default Value, which is null.
    LiveTagReader reader() const
    {
        return [this](const QString& tag) { return values.value(tag); };
    }
};

// A snapshot holding one running TON "T1" (Q false, ET 0, so only a block
// with the member reads), one "Done" CTU "C1" and a plain variable.
class LadderLive : public ::testing::Test {
protected:
    // Runs anew for each test, so members set on these blocks start from the same state every
    // time. A failed assertion here also keeps the test body from running against a half-built
    // snapshot.
    void SetUp() override
    {
        const Library& lib = Library::standard();
        std::vector<std::pair<QString, StValue>> entries;
        for (const auto& [name, type] : {std::pair{u"T1"_s, u"TON"_s}, std::pair{u"C1"_s, u"CTU"_s}}) {
            Ref<FbInstance> fb = lib.create_block(type);
            ASSERT_TRUE(fb);
            entries.emplace_back(name, StValue::from_block(std::move(fb)));
        }
        // Index 1 is C1 because the loop above appends T1 first. Reordering that list would send
        // these writes to the timer.
        FbInstance& ctu = entries[1].second.as_block();
        ctu.set_member(ctu.find_member(u"Q"), StValue::from_bool(true));
        ctu.set_member(ctu.find_member(u"CV"), StValue::from_int(4));
        // The variable itself is true, so a block read that took its truth instead of asking for a
        // member would light up where the case "plain variable has no members" expects false.
        entries.emplace_back(u"Plain"_s, StValue::from_bool(true));
        snapshot_ = LogicSnapshot(std::move(entries));
    }
    LogicSnapshot snapshot_;
    Cache cache_;
};

TEST_F(LadderLive, ContactsGroupsAndBlockBits)
{
    // The values pin the truth rule: a number is false only at zero, so 2 and NaN count as true,
    // while a text or list is false only when empty, so the text "0" is true. "Missing" is left
    // out to give a null read.
    cache_.values = {{u"On"_s, Value(true)},       {u"Off"_s, Value(false)},  {u"Zero"_s, Value(0)},
                     {u"Two"_s, Value(2)},         {u"Text0"_s, Value(u"0"_s)}, {u"Empty"_s, Value(u""_s)},
                     {u"List"_s, Value(List())},   {u"Nan"_s, Value(std::nan(""))}};
    const Value on = contact(u"XIC"_s, u"On"_s);
    const Value off = contact(u"XIC"_s, u"Off"_s);
    // A series is an AND and a parallel an OR, but both are true when empty: off OR an empty leg
    // gives false OR true, which is true. Edge contacts follow the Q of their instance and not
    // their tag, so OSF on Off with C1 is true and OSR on On without an "Edge" entry is false.
    const struct {
        const char* what;
        Value node;
        bool expected;
    } cases[] = {
        {"null node", Value(), true},
        {"series without items", series({}), true},
        {"series without an items key", node({{u"type"_s, Value(u"series"_s)}}), true},
        {"parallel without legs", parallel({}), true},
        {"series true and false", series({on, off}), false},
        {"parallel true and false", parallel({series({on}), series({off})}), true},
        {"parallel with an empty leg", parallel({series({off}), series({})}), true},
        {"null item counts true", series({Value(), on}), true},
        {"XIC without value", contact(u"XIC"_s, u"Missing"_s), false},
        {"XIO without value", contact(u"XIO"_s, u"Missing"_s), true},
        {"XIC on text 0", contact(u"XIC"_s, u"Text0"_s), true},
        {"XIC on integer 0", contact(u"XIC"_s, u"Zero"_s), false},
        {"XIC on integer 2", contact(u"XIC"_s, u"Two"_s), true},
        {"XIC on empty text", contact(u"XIC"_s, u"Empty"_s), false},
        {"XIC on empty list", contact(u"XIC"_s, u"List"_s), false},
        {"XIC on NaN", contact(u"XIC"_s, u"Nan"_s), true},
        {"tag not trimmed", contact(u"XIC"_s, u" On"_s), false},
        {"missing op is XIC", node({{u"type"_s, Value(u"contact"_s)}, {u"tag"_s, Value(u"On"_s)}}), true},
        {"other op is XIO", contact(u"XYZ"_s, u"On"_s), false},
        {"OSR on missing instance", contact(u"OSR"_s, u"On"_s, u"Edge"_s), false},
        {"OSF reads Q of its instance", contact(u"OSF"_s, u"Off"_s, u"C1"_s), true},
        {"fb bit default field Q", fb_bit(u"C1"_s), true},
        {"fb bit CV not zero", fb_bit(u"C1"_s, Value(u"CV"_s)), true},
        {"fb bit Q false", fb_bit(u"T1"_s), false},
        {"fb bit ET zero", fb_bit(u"T1"_s, Value(u"ET"_s)), false},
        {"fb bit names no member of a timer", fb_bit(u"T1"_s, Value(u"CV"_s)), false},
        {"fb bit field not a text", fb_bit(u"C1"_s, Value(1)), false},
        {"instance case-sensitive", fb_bit(u"c1"_s), false},
        {"instance not trimmed", fb_bit(u"C1 "_s), false},
        {"plain variable has no members", fb_bit(u"Plain"_s), false},
        {"raw", node({{u"type"_s, Value(u"raw"_s)}, {u"text"_s, Value(u"TRUE"_s)}}), false},
        {"missing type", node({{u"tag"_s, Value(u"On"_s)}}), false},
        {"unknown type", node({{u"type"_s, Value(u"Contact"_s)}, {u"tag"_s, Value(u"On"_s)}}), false},
        {"not a record", Value(u"contact"_s), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval_condition(c.node, cache_.reader(), &snapshot_), c.expected) << c.what;
}

TEST_F(LadderLive, OutputsLightFromTheirTagOrBlock)
{
    const Library& lib = Library::standard();
    // The fixture's entries are copied and extended, so the new snapshot still holds T1 and C1 for
    // the timer and counter cases. Pow and Move end up as the last two entries, which the index
    // arithmetic below relies on.
    std::vector<std::pair<QString, StValue>> entries = snapshot_.entries();
    for (const auto& [name, type] : {std::pair{u"Pow"_s, u"MC_Power"_s}, std::pair{u"Move"_s, u"MC_MoveAbsolute"_s}}) {
        Ref<FbInstance> fb = lib.create_block(type);
        ASSERT_TRUE(fb) << type.toStdString();
        entries.emplace_back(name, StValue::from_block(std::move(fb)));
    }
    FbInstance& pow = entries[entries.size() - 2].second.as_block();
    // find_member gives a negative index for a name the block lacks. Asking the library keeps the
    // test valid for either layout of MC_Power: with a Busy member the output is expected dark,
    // without one Status is set true and the output is expected lit.
    const bool power_has_busy = pow.find_member(u"Busy") >= 0;
    if (!power_has_busy)
        pow.set_member(pow.find_member(u"Status"), StValue::from_bool(true));
    FbInstance& move = entries.back().second.as_block();
    move.set_member(move.find_member(u"Busy"), StValue::from_bool(false));
    const LogicSnapshot snap(std::move(entries));
    // The empty name is given the value true so that a coil record without a tag key can only
    // light by reading that name. "Dark" has no entry and reads as null.
    cache_.values = {{u"Lamp"_s, Value(1)}, {u""_s, Value(true)}};
    const auto out = [](const char* type, const char* key, const char* value) {
        return node({{u"type"_s, Value(QString::fromUtf8(type))}, {QString::fromUtf8(key), Value(QString::fromUtf8(value))}});
    };
    const struct {
        const char* what;
        Value out;
        bool expected;
    } cases[] = {
        {"coil on a true tag", out("coil", "tag", "Lamp"), true},
        {"coil on a tag without value", out("coil", "tag", "Dark"), false},
        {"coil without tag reads the empty name", node({{u"type"_s, Value(u"coil"_s)}}), true},
        {"timer Q false", out("timer", "instance", "T1"), false},
        {"counter Q true", out("counter", "instance", "C1"), true},
        {"counter missing", out("counter", "instance", "C9"), false},
        {"motion busy false", out("motion", "instance", "Move"), false},
        {"motion without busy by status", out("motion", "instance", "Pow"), !power_has_busy},
        {"motion missing", out("motion", "instance", "Nope"), false},
        {"raw statement", out("raw_st", "text", "Lamp := TRUE"), false},
        {"no type", node({{u"tag"_s, Value(u"Lamp"_s)}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval_output(c.out, cache_.reader(), &snap), c.expected) << c.what;
    // The same counter is lit in the table above, so false here comes from the absent snapshot
    // alone.
    EXPECT_FALSE(eval_output(out("counter", "instance", "C1"), cache_.reader(), nullptr));
}

// A test read once is kept across scans: it finds its instance again when
// the next snapshot holds the entries in another order, or at all.
TEST_F(LadderLive, KeptTestsFollowTheSnapshotsOrder)
{
    const LiveTest counter = compile_output(node({{u"type"_s, Value(u"counter"_s)}, {u"instance"_s, Value(u"C1"_s)}}));
    const LiveTest timer = compile_output(node({{u"type"_s, Value(u"timer"_s)}, {u"instance"_s, Value(u"T1"_s)}}));
    std::vector<std::pair<QString, StValue>> entries = snapshot_.entries();
    // The stored order is T1, C1, Plain, so the reversed one is Plain, C1, T1. T1 moves from
    // position 0 to position 2 while C1 stays at 1. In the snapshot without the counter, position
    // 1 holds Plain.
    const LogicSnapshot reversed(std::vector<std::pair<QString, StValue>>(entries.rbegin(), entries.rend()));
    std::vector<std::pair<QString, StValue>> without;
    for (const auto& e : entries)
        if (e.first != u"C1")
            without.push_back(e);
    const LogicSnapshot no_counter(std::move(without));
    // The list returns to the first two snapshots after the one without C1, so a kept test must
    // also recover once its instance has been missing.
    const LogicSnapshot* const order[] = {&snapshot_, &reversed, &no_counter, &snapshot_, &reversed};
    for (const LogicSnapshot* snap : order) {
        const bool has = snap->find(u"C1"_s) != nullptr;
        // C1 has Q true wherever it is present, so the expected light equals its presence. The
        // next check compares the kept test with a fresh evaluation of the same record.
        EXPECT_EQ(eval_live_test(counter, cache_.reader(), snap), has);
        EXPECT_EQ(eval_live_test(counter, cache_.reader(), snap), eval_output(node({{u"type"_s, Value(u"counter"_s)},
                                                                                 {u"instance"_s, Value(u"C1"_s)}}),
                                                                           cache_.reader(), snap));
        EXPECT_FALSE(eval_live_test(timer, cache_.reader(), snap));
        // The kept position is the instance's entry in this snapshot.
        if (has) {
            // Fatal on purpose, because the next line indexes the entries with the hint. The check
            // is skipped when C1 is absent, as there is then no entry for the hint to name.
            ASSERT_LT(counter.hint, snap->entries().size());
            EXPECT_EQ(snap->entries()[counter.hint].first, u"C1"_s);
        }
    }
}

// The live tag cache read in place.
struct CacheTable : LiveTagTable {
    hmi::TagValueCache cache;
    // Gives the address of the value inside the cache and not a copy, and null for a name without
    // an entry. Such an address is only good until the entries move or are removed, and the
    // counters below report what the cache has done since.
    const Value* find(const QString& tag) const override
    {
        const hmi::TagValueCache::Entry* e = cache.find_entry(tag);
        return e ? &e->value : nullptr;
    }
    std::uint64_t moves() const override { return cache.moves(); }
    std::uint64_t stores() const override { return cache.stores(); }
};

TEST_F(LadderLive, TableReadsAgreeWithTheReaderAcrossStoresAndMoves)
{
    CacheTable table;
    const LiveTagReader reader = [&table](const QString& tag) { return table.cache.value(tag); };
    // These tests are built once and live through all the steps, so whatever they keep from one
    // step is put to the proof in the next. The counter test reads no tag and should stay lit
    // throughout.
    const LiveTest tests[] = {
        compile_condition_leaf(contact(u"XIC"_s, u"A"_s)),
        compile_condition_leaf(contact(u"XIO"_s, u"A"_s)),
        compile_condition_leaf(compare(u"A"_s, u">="_s, u"5"_s)),
        compile_condition_leaf(compare(u"A"_s, u"="_s, u"B"_s)),
        compile_condition_leaf(contact(u"XIC"_s, u"Late"_s)),
        compile_output(node({{u"type"_s, Value(u"coil"_s)}, {u"tag"_s, Value(u"B"_s)}})),
        compile_output(node({{u"type"_s, Value(u"counter"_s)}, {u"instance"_s, Value(u"C1"_s)}})),
    };
    // Each step works on the cache the previous one left, so their order matters. The test A = B
    // runs true, false, true, false, false, false, true: both missing, true against 7, 7 against
    // 7, 2 against 7, A removed twice over, then both missing again after the clear.
    const std::function<void()> steps[] = {
        [] {},
        [&table] {
            table.cache.set(u"A"_s, Value(true));
            table.cache.set(u"B"_s, Value(7));
        },
        [&table] { table.cache.set(u"A"_s, Value(7)); },  // stored in place: no move
        [&table] {
            for (int i = 0; i < 500; ++i)  // new names: the table grows and moves
                table.cache.set(u"N%1"_s.arg(i), Value(i));
            table.cache.set(u"A"_s, Value(2));
        },
        [&table] { table.cache.remove(u"A"_s); },
        [&table] { table.cache.set(u"Late"_s, Value(true)); },  // looked up as missing before
        [&table] { table.cache.clear(); },
    };
    for (std::size_t s = 0; s < std::size(steps); ++s) {
        steps[s]();
        for (std::size_t i = 0; i < std::size(tests); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << s << ", test " << i);
            // The plain reader fetches the value by name and serves as the reference. The table is
            // then asked twice within the same step, once right after the cache changed and once
            // with nothing changed in between.
            const bool expected = eval_live_test(tests[i], reader, &snapshot_);
            EXPECT_EQ(eval_live_test(tests[i], LiveTags{reader, &table}, &snapshot_), expected);
            EXPECT_EQ(eval_live_test(tests[i], LiveTags{reader, &table}, &snapshot_), expected);  // kept answer
        }
    }
}

TEST_F(LadderLive, NoSnapshotLeavesEveryBlockReadFalse)
{
    cache_.values = {{u"On"_s, Value(true)}};
    // C1 is lit in the fixture's snapshot and On is true, so neither the block nor the contact's
    // tag explains a false here. Both reads depend on the snapshot.
    EXPECT_FALSE(eval_condition(fb_bit(u"C1"_s), cache_.reader(), nullptr));
    EXPECT_FALSE(eval_condition(contact(u"OSR"_s, u"On"_s, u"C1"_s), cache_.reader(), nullptr));
    const LogicSnapshot empty;
    EXPECT_FALSE(eval_condition(fb_bit(u"C1"_s), cache_.reader(), &empty));
    // Plain contacts still read the cache.
    EXPECT_TRUE(eval_condition(contact(u"XIC"_s, u"On"_s), cache_.reader(), nullptr));
}

TEST_F(LadderLive, OperandsResolveAsTheGeneratorReadsThem)
{
    Cache cache;
    cache.values = {{u"Level"_s, Value(7)}, {u"T#x"_s, Value(1)}};
    // Unlike a contact's tag, an operand is trimmed, so " Level " finds Level. Two quotes on each
    // side come off like one, and a T# literal stays a text in its own letter case. "+5", "1e3"
    // and ".5" are not taken as numbers, and as tag names they have no entry, so they give null.
    const struct {
        QString token;
        Value expected;
    } cases[] = {
        {u"TRUE"_s, Value(true)},         {u"false"_s, Value(false)},      {u"5"_s, Value(5.0)},
        {u" 5.0 "_s, Value(5.0)},         {u"-0.25"_s, Value(-0.25)},      {u"'abc'"_s, Value(u"abc"_s)},
        {u"''x''"_s, Value(u"x"_s)},      {u"T#5s"_s, Value(u"T#5s"_s)},   {u"t#5S"_s, Value(u"t#5S"_s)},
        {u""_s, Value(u""_s)},            {u"   "_s, Value(u""_s)},        {u"Level"_s, Value(7)},
        {u" Level "_s, Value(7)},         {u"Missing"_s, Value()},         {u"+5"_s, Value()},
        {u"1e3"_s, Value()},              {u".5"_s, Value()},
    };
    for (const auto& c : cases) {
        const Value v = resolve_value(c.token, cache.reader());
        // The type is checked apart from the value because an integer and a real may compare
        // equal. The literal "5" must come back as the real 5.0, while the tag Level keeps its
        // stored integer 7.
        EXPECT_EQ(v.type(), c.expected.type()) << c.token.toStdString();
        EXPECT_EQ(v, c.expected) << c.token.toStdString();
    }
}

TEST_F(LadderLive, CompareTable)
{
    Cache cache;
    // Big turned into a double would round to 9007199254740992 and equal BigF, so the cases on
    // this pair demand an exact comparison of integer and real. Emoji starts with the UTF-16 unit
    // 0xD83D, which is below 0xE000, so it sorts above Priv only when whole code points are
    // compared.
    cache.values = {{u"I5"_s, Value(5)},
                    {u"Big"_s, Value(std::int64_t(9007199254740993))},  // 2^53 + 1
                    {u"BigF"_s, Value(9007199254740992.0)},
                    {u"Nan"_s, Value(std::nan(""))},
                    {u"Emoji"_s, Value(QString::fromUtf8("\xF0\x9F\x98\x80"))},  // U+1F600, a surrogate pair
                    {u"Priv"_s, Value(QString(QChar(0xE000)))},
                    {u"L1"_s, Value(List{Value(1), Value(2)})},
                    {u"L2"_s, Value(List{Value(1.0), Value(2)})},
                    {u"L3"_s, Value(List{Value(1), Value(3)})},
                    {u"D1"_s, Value(Dict{{u"a"_s, Value(1)}})},
                    {u"D2"_s, Value(Dict{{u"a"_s, Value(1)}})}};
    // Values of different kinds are unequal and have no order: 'abc' against 5 is false for both <
    // and >=. Null equals null, yet <= on two nulls is false, and equal records behave the same
    // way. Booleans count as 0 and 1, lists compare item by item, and an unknown operator such as
    // == gives false even for 5 and 5.
    const struct {
        const char *a, *opr, *b;
        bool expected;
    } cases[] = {
        {"5", "=", "5.0", true},        {"'5'", "=", "5", false},       {"'5'", "<>", "5", true},
        {"'abc'", "<", "5", false},     {"'abc'", ">=", "5", false},    {"TRUE", "=", "1", true},
        {"FALSE", "<", "1", true},      {"'b'", ">", "'a'", true},      {"'B'", ">", "'a'", false},
        {"'ab'", "<", "'abc'", true},   {"", "=", "", true},            {"", "=", "5", false},
        {"", "<", "5", false},          {"", ">=", "5", false},         {"T#5s", "=", "t#5s", false},
        {"Missing", "=", "5", false},   {"Missing", "<>", "5", true},   {"Missing", "<", "5", false},
        {"Missing", "=", "Missing", true}, {"Missing", "<=", "Missing", false},
        {"5", "==", "5", false},        {"5", "", "5", false},          {"I5", "=", "5", true},
        {"I5", ">=", "5", true},        {"I5", "<", "5.5", true},       {"Big", "=", "BigF", false},
        {"Big", ">", "BigF", true},     {"BigF", "<", "Big", true},     {"Nan", "=", "Nan", false},
        {"Nan", "<>", "Nan", true},     {"Nan", "<", "5", false},       {"Nan", ">=", "5", false},
        {"Emoji", ">", "Priv", true},   {"L1", "=", "L2", true},        {"L1", "<", "L3", true},
        {"D1", "=", "D2", true},        {"D1", "<=", "D2", false},      {"L1", "<", "5", false},
    };
    for (const auto& c : cases) {
        const Value v1 = resolve_value(QString::fromUtf8(c.a), cache.reader());
        const Value v2 = resolve_value(QString::fromUtf8(c.b), cache.reader());
        EXPECT_EQ(apply_opr(v1, v2, QString::fromUtf8(c.opr)), c.expected) << c.a << ' ' << c.opr << ' ' << c.b;
    }
    // The record's default operator is "=".
    const Value no_opr = node({{u"type"_s, Value(u"compare"_s)}, {u"tag1"_s, Value(u"5"_s)},
                               {u"tag2"_s, Value(u"I5"_s)}});
    // The literal becomes the real 5.0 and I5 holds the integer 5, which compare equal. A compare
    // reads no block, so it needs no snapshot.
    EXPECT_TRUE(eval_condition(no_opr, cache.reader(), nullptr));
}

TEST_F(LadderLive, WrapBreaks)
{
    using Breaks = std::vector<std::pair<int, int>>;
    // Each pair is a row as first index and one past the last. A row may fill the budget exactly:
    // 40 + 40 fits into 80 but not into 79. An item wider than the budget, such as 120 in 100,
    // gets a row to itself, and no items still give one empty row.
    const struct {
        std::vector<int> widths;
        int budget;
        Breaks expected;
    } cases[] = {
        {{30, 100, 30}, 50, {{0, 1}, {1, 2}, {2, 3}}},
        {{40, 40, 40}, 80, {{0, 2}, {2, 3}}},
        {{40, 40, 40}, 79, {{0, 1}, {1, 2}, {2, 3}}},
        {{120}, 100, {{0, 1}}},
        {{}, 100, {{0, 0}}},
        {{5, 5}, 1, {{0, 1}, {1, 2}}},
        {{10, 20, 30, 40}, 100, {{0, 4}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_breaks(c.widths, c.budget), c.expected) << "budget " << c.budget;
}

// --- The live view against the generated routine ----------------------------

// Random condition trees over typed tags: contacts and edges on BOOL tags,
// compares between operands of one kind (numbers, booleans, texts) in every
// literal form, block bits of a timer and a counter that earlier rungs run.
class TreeMaker {
public:
    // A seed repeats its trees within one build, but the standard leaves both the distribution's
    // algorithm and the evaluation order of function arguments open. Another toolchain may
    // therefore grow other trees from the same seed, and a test must not count on a particular
    // one.
    explicit TreeMaker(unsigned seed) : rng_(seed) {}

    // Depth falls by one per recursion, so it ends at a leaf at the latest at depth 0. Above that,
    // one draw in three is a leaf and the rest split evenly between a series of 0 to 3 items and a
    // parallel of 1 to 3 legs. A parallel here has at least one leg, while an empty series does
    // occur and counts as true.
    Value tree(int depth)
    {
        if (depth <= 0 || pick(3) == 0)
            return leaf();
        if (pick(2) == 0) {
            List items;
            // The number of items is drawn once, in the loop's initializer. Drawing it in the
            // condition would pick a new limit on every pass.
            for (int i = 0, n = pick(4); i < n; ++i)
                items.append(tree(depth - 1));
            return series(items);
        }
        List legs;
        for (int i = 0, n = 1 + pick(3); i < n; ++i) {
            List items;  // some legs stay empty
            for (int j = 0, m = pick(3); j < m; ++j)
                items.append(tree(depth - 1));
            legs.append(series(items));
        }
        return parallel(legs);
    }

private:
    // Gives 0 to n - 1, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <std::size_t N>
    QString one_of(const std::array<const char*, N>& options)
    {
        return QString::fromUtf8(options[std::size_t(pick(int(N)))]);
    }

    Value leaf()
    {
        static constexpr std::array<const char*, 6> oprs{"=", "<>", "<", ">", "<=", ">="};
        static constexpr std::array<const char*, 4> bools{"B0", "B1", "B2", "B3"};
        // Two of the six numbers lead to plain contacts, so they make up a third of the leaves.
        // Edges, block bits, number compares, and boolean or text compares share the rest equally.
        switch (pick(6)) {
        case 0:
        case 1: return contact(pick(2) ? u"XIC"_s : u"XIO"_s, one_of(bools));
        // Every edge contact gets an instance of its own. The live view sees just the Q left at
        // the end of the scan, so two contacts sharing an instance would both show the state of
        // its last call.
        case 2: return contact(pick(2) ? u"OSR"_s : u"OSF"_s, one_of(bools), u"Edge%1"_s.arg(edges_++));
        case 3:
            // Only the BOOL outputs: the generated code puts a bit into the
            // boolean expression as it is, so a TIME or count there would be
            // combined bit by bit, while the live view takes its truth.
            if (pick(2))
                return fb_bit(u"TA"_s, pick(2) ? Value(u"Q"_s) : Value());
            return fb_bit(u"CA"_s, Value(u"Q"_s));
        case 4: {
            // The list mixes tags with literals of the same value in different spelling, and " I0
            // " checks that the generator and the live view trim a padded tag name alike.
            static constexpr std::array<const char*, 9> numbers{"I0", "I1", "R0", "5", "5.0", "-0.25", "0", "3",
                                                                  " I0 "};
            return compare(one_of(numbers), one_of(oprs), one_of(numbers));
        }
        default: {
            if (pick(2)) {
                static constexpr std::array<const char*, 5> flags{"B0", "B1", "TRUE", "false", "FALSE"};
                static constexpr std::array<const char*, 2> eq{"=", "<>"};
                return compare(one_of(flags), one_of(eq), one_of(flags));
            }
            static constexpr std::array<const char*, 6> texts{"S0", "S1", "'abc'", "'b'", "''", "'B'"};
            return compare(one_of(texts), one_of(oprs), one_of(texts));
        }
        }
    }

    std::mt19937 rng_;
    // Counts on across all trees of one maker and is not reset per tree, because those trees end
    // up as rungs of a single routine where instance names must not repeat.
    int edges_ = 0;
};

TEST_F(LadderLive, RandomTreesAgreeWithTheGeneratedRoutine)
{
    constexpr int kTrees = 40;
    int timer_on = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        TreeMaker maker(seed);
        const auto rung = [](Value condition, Value output) {
            return Value(Dict{{u"comment"_s, Value(u""_s)}, {u"condition"_s, std::move(condition)},
                              {u"outputs"_s, Value(List{std::move(output)})}});
        };
        // The block rungs come first, so by the time a tree's rung reads TA or CA, the block has
        // already run in this scan and its Q is the one the snapshot will show. Behind the trees,
        // the routine would see the Q of the scan before.
        List rungs{
            rung(series({contact(u"XIC"_s, u"B0"_s)}),
                 node({{u"type"_s, Value(u"timer"_s)}, {u"fb_type"_s, Value(u"TON"_s)},
                       {u"instance"_s, Value(u"TA"_s)}, {u"preset_ms"_s, Value(200)}})),
            rung(series({contact(u"OSR"_s, u"B1"_s, u"CountEdge"_s)}),
                 node({{u"type"_s, Value(u"counter"_s)}, {u"fb_type"_s, Value(u"CTU"_s)},
                       {u"instance"_s, Value(u"CA"_s)}, {u"preset"_s, Value(3)},
                       {u"reset_condition"_s, series({contact(u"XIC"_s, u"B3"_s)})}, {u"acc_tag"_s, Value(u""_s)}})),
        };
        std::vector<Value> trees;
        for (int k = 0; k < kTrees; ++k) {
            // The same record goes into the rung and into the kept list, so the generator and the
            // live evaluation work from identical input. Tree k becomes rung k + 2, after the two
            // block rungs.
            trees.push_back(series({maker.tree(3)}));
            rungs.append(rung(trees.back(), node({{u"type"_s, Value(u"coil"_s)}, {u"op"_s, Value(u"OTE"_s)},
                                                  {u"tag"_s, Value(u"Out%1"_s.arg(k))}})));
        }
        const Dict routine{{u"name"_s, Value(u"Live"_s)}, {u"rungs"_s, Value(rungs)}};
        // Tells the generator the type of each tag. A tag name added to TreeMaker needs an entry
        // here and a value of the matching kind in the scan loop below.
        List tag_records;
        for (const auto& [name, type] : std::initializer_list<std::pair<QString, QString>>{
                 {u"B0"_s, u"BOOL"_s}, {u"B1"_s, u"BOOL"_s}, {u"B2"_s, u"BOOL"_s}, {u"B3"_s, u"BOOL"_s},
                 {u"I0"_s, u"DINT"_s}, {u"I1"_s, u"DINT"_s}, {u"R0"_s, u"LREAL"_s}, {u"S0"_s, u"STRING"_s},
                 {u"S1"_s, u"STRING"_s}})
            tag_records.append(Value(Dict{{u"name"_s, Value(name)}, {u"data_type"_s, Value(type)}}));
        const QString source = codegen::generate_st(routine, codegen::known_tags_from(tag_records));
        std::vector<std::pair<QString, QString>> binds;
        for (const auto& [path, tag] : codegen::build_var_bindings(routine))
            binds.emplace_back(path, tag.as_string());

        // Declared before the engine and therefore destroyed after it. Each seed gets a clock and
        // an engine of its own, so no block state carries over from one routine to the next.
        VirtualClock clock;
        LogicEngine engine;
        ASSERT_EQ(engine.load(List{test::routine(u"Main"_s, source, true, binds)}, List()), QStringList())
            << source.toStdString();
        test::TagStore tags;
        // Separate from the maker's generator, so a change in how many numbers the trees draw does
        // not shift the tag values and time steps of the same seed.
        std::mt19937 rng(seed * 7919u);
        // Returns a copy of one option. The list must not be empty, as size() - 1 would then wrap
        // around to a huge upper bound.
        const auto any = [&rng](const auto& options) {
            return options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(rng)];
        };
        // The last integer is one above the last real in the list below. When I0 or I1 meets R0
        // with these two, a comparison rounded to double would call them equal, and both sides
        // have to agree on the result.
        const std::vector<Value> ints{Value(0), Value(3), Value(5), Value(-1),
                                      Value(std::int64_t(9007199254740993))};
        const std::vector<Value> reals{Value(5.0), Value(-0.25), Value(0.0), Value(3.5), Value(9007199254740992.0)};
        const std::vector<Value> texts{Value(u""_s), Value(u"abc"_s), Value(u"b"_s), Value(u"B"_s),
                                       Value(u"ab"_s)};
        LiveTagReader reader = [&tags](const QString& tag) { return tags.values.value(tag); };
        // The timer's and the counter's own colours, from tests read once and
        // kept across the scans as the canvas keeps them.
        const LiveTest timer_lit = compile_output(rungs[0].as_dict().get(u"outputs").as_list()[0]);
        const LiveTest counter_lit = compile_output(rungs[1].as_dict().get(u"outputs").as_list()[0]);
        // Reads Q straight from the block as a reference that does not pass through the kept
        // tests. An instance that is absent or not a block counts as not lit.
        const auto q_of = [](const LogicSnapshot& snap, const QString& instance) {
            const StValue* fb = snap.find(instance);
            return fb && fb->is_block() && truth(fb->as_block().member(fb->as_block().find_member(u"Q")));
        };
        for (int scan = 0; scan < 30; ++scan) {
            for (const char* b : {"B0", "B1", "B2", "B3"})
                tags.values.insert(QString::fromUtf8(b), Value(bool(rng() & 1)));
            tags.values.insert(u"I0"_s, any(ints));
            tags.values.insert(u"I1"_s, any(ints));
            tags.values.insert(u"R0"_s, any(reals));
            tags.values.insert(u"S0"_s, any(texts));
            tags.values.insert(u"S1"_s, any(texts));
            // The values are stored before the tick and the snapshot is taken after it. No rung
            // writes the B, I, R or S tags, so the reader still finds the values the routine
            // worked with.
            engine.tick(tags);
            // Fatal, since after a failed scan the outputs in the snapshot would say nothing about
            // the conditions. The generated source is printed to show which rung went wrong.
            ASSERT_TRUE(engine.last_errors().empty()) << engine.last_errors() << source.toStdString();
            const LogicSnapshot snap = engine.snapshot();
            EXPECT_EQ(eval_live_test(timer_lit, reader, &snap), q_of(snap, u"TA"_s)) << "scan " << scan;
            EXPECT_EQ(eval_live_test(counter_lit, reader, &snap), q_of(snap, u"CA"_s)) << "scan " << scan;
            timer_on += q_of(snap, u"TA"_s);
            for (int k = 0; k < kTrees; ++k) {
                const StValue* out = snap.find(u"Out%1"_s.arg(k));
                ASSERT_TRUE(out) << "Out" << k;
                // The coil writes the rung's result to OutN, so its truth in the snapshot is the
                // routine's own answer for this tree. On a mismatch the message carries seed,
                // scan, rung and the whole tree.
                EXPECT_EQ(eval_condition(trees[std::size_t(k)], reader, &snap), truth(*out))
                    << "seed " << seed << " scan " << scan << " rung " << k + 2 << "\n"
                    << Value(trees[std::size_t(k)]).repr().toStdString();
            }
            // Moves time by 0 to 0.3 s against the timer's preset of 200 ms. Some scans thus share
            // the same instant, and B0 staying true over two scans with a step of 0.2 in between
            // is enough to light the timer.
            clock.advance(std::uniform_int_distribution<int>(0, 3)(rng) * 0.1);
        }
    }
    // Guards against an empty success: with a timer that stays dark, the comparisons on TA would
    // only ever match false with false.
    EXPECT_GT(timer_on, 0);  // the timer was lit in some scans (the counter, reset half the scans, rarely is)
}

}  // namespace
}  // namespace hmi::logic::ladder

/*
 * Checks the Value, List and Dict types: equality and number rules, the sharing of containers
 * between handles, insertion order, conversion to and from QVariant, and the bookkeeping that
 * tells whether records were written. Containers are handles, so a test often edits through one
 * handle and looks through another. The longer tests put a container and a plain vector through
 * the same edits and compare them as they go. In the stamp, epoch and trim tests the choice of
 * overload matters: access through a non-const handle can count as a write, so pure reads go
 * through const handles.
 */
#include "core/value.h"
#include "core/dict_changes.h"
#include "core/dict_shape.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace hmi {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Decodes UTF-8, so the byte escapes in the equality table become real characters: \xc3\xa9 is one
// code point, e\xcc\x81 is two.
QString s(const char* text) { return QString::fromUtf8(text); }

TEST(Dict, ARecordMadeFromAShapeHasItsKeysAndStandsAlone)
{
    for (const int n : {3, 12}) {  // searched in order, and through the index
        std::vector<Dict::Entry> entries;
        for (int i = 0; i < n; ++i)
            entries.emplace_back(QStringLiteral("k%1").arg(i), Value(i));
        const Dict shape = Dict::from_entries(entries.data(), entries.data() + n);
        // dict_with_values gets a bare pointer and no count, so the array must hold one value for
        // each key of the shape, in key order.
        std::vector<Value> values;
        for (int i = 0; i < n; ++i)
            values.emplace_back(QStringLiteral("v%1").arg(i));
        Dict row = dict_with_values(shape, values.data());
        EXPECT_EQ(row.keys(), shape.keys());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(row.get(QStringLiteral("k%1").arg(i)), Value(QStringLiteral("v%1").arg(i))) << n << i;
        EXPECT_EQ(row.find(u"absent"), nullptr);
        // The row is edited by adding and by removing a key, because a key table still shared with
        // the shape would show either edit in the shape checks below.
        row.set(QStringLiteral("added"), Value(1));
        row.remove(u"k0");
        EXPECT_EQ(row.get(u"added"), Value(1));
        // k0 was the first key, so its removal shifts the place of each later one; finding the
        // last key (k2 or k11) shows that lookup follows the shift.
        EXPECT_EQ(row.get(QStringLiteral("k%1").arg(n - 1)), Value(QStringLiteral("v%1").arg(n - 1)));
        EXPECT_EQ(shape.size(), n);
        EXPECT_EQ(shape.get(u"k0"), Value(0));
        EXPECT_EQ(shape.find(u"added"), nullptr);
    }
}

TEST(Value, EqualityFollowsTheOriginalLanguage)
{
    const double nan = kNaN;
    // Numbers compare by exact value across bool, int and double. Converting the int to double
    // first would go wrong at the large pairs: 2**53 + 1 rounds to 2**53, and the largest int64
    // rounds up to 2**63, so both would come out equal. Strings and null never equal a number, and
    // dicts compare without regard to key order.
    const struct { Value a, b; bool equal; } cases[] = {
        {1, 1.0, true},
        {1, true, true},
        {0, false, true},
        {1.0, true, true},
        {2, true, false},
        {s("1"), 1, false},
        {s(""), Value(), false},
        {Value(), Value(), true},
        {Value(), 0, false},
        {Value(), false, false},
        {nan, nan, false},
        {List{nan}, List{nan}, false},
        {0.0, -0.0, true},
        {std::int64_t(9007199254740993), 9007199254740992.0, false},  // 2**53 + 1 vs 2**53
        {std::int64_t(9007199254740992), 9007199254740992.0, true},
        {std::numeric_limits<std::int64_t>::max(), 9223372036854775808.0, false},
        {std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0, true},
        {3, 3.5, false},
        {List{1, 2}, List{1.0, 2.0}, true},
        {List{1}, List{1, 2}, false},
        {List{List{1}}, List{List{true}}, true},
        {List{}, Dict{}, false},
        {Dict{{s("a"), 1}, {s("b"), 2}}, Dict{{s("b"), 2}, {s("a"), 1.0}}, true},
        {Dict{{s("a"), 1}}, Dict{{s("b"), 1}}, false},
        {Dict{{s("a"), 1}}, Dict{{s("a"), 1}, {s("b"), 1}}, false},
        {s("a"), s("a"), true},
        {s("\xc3\xa9"), s("e\xcc\x81"), false},  // no normalisation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a << " == " << c.b;
        // Swapped operands are checked as well, since a comparison of mixed types may take a
        // different branch for each order.
        EXPECT_EQ(c.b == c.a, c.equal) << c.b << " == " << c.a;
    }
    // The same list is equal to itself even when it holds NaN.
    const List l{nan};
    // Both sides are handles on one list, so identity settles it before the elements are compared.
    // The List{nan} row in the table builds two separate lists, which is why that one is unequal.
    EXPECT_EQ(Value(l), Value(l));
}

TEST(Value, TruthinessAndNumericViews)
{
    // Only emptiness counts for strings and containers, so "0", " " and a list holding one null
    // are all true. NaN is true because it is not zero.
    const struct { Value v; bool truthy; } cases[] = {
        {Value(), false}, {false, false}, {true, true}, {0, false}, {-1, true}, {0.0, false},
        {-0.0, false}, {kNaN, true}, {s(""), false}, {s(" "), true}, {s("0"), true},
        {List{}, false}, {List{Value()}, true}, {Dict{}, false}, {Dict{{s("k"), Value()}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.truthy(), c.truthy) << c.v;

    EXPECT_EQ(Value(true).to_double(), 1.0);
    // Text is not parsed: a string that spells a number still has no numeric view.
    EXPECT_EQ(Value(s("1")).to_double(), std::nullopt);
    EXPECT_EQ(Value(3.0).to_int_exact(), 3);
    EXPECT_EQ(Value(3.5).to_int_exact(), std::nullopt);
    EXPECT_EQ(Value(kNaN).to_int_exact(), std::nullopt);
    // 1e19 is a whole number but lies above the int64 limit of about 9.22e18, so the range has to
    // be tested before any cast; casting such a double is undefined behaviour.
    EXPECT_EQ(Value(1e19).to_int_exact(), std::nullopt);
    EXPECT_EQ(Value(false).to_int_exact(), 0);

    // The as_ accessors are strict about the stored type: an int is not widened to a float here,
    // although to_double would convert it.
    EXPECT_THROW(Value(1).as_float(), std::logic_error);
    EXPECT_THROW(Value(s("x")).as_list(), std::logic_error);
    // 2**63 is one more than the largest int64, so the constructor throws instead of wrapping to a
    // negative number.
    EXPECT_THROW(Value(std::uint64_t(1) << 63), std::overflow_error);
    EXPECT_EQ(Value(std::uint64_t(5)).as_int(), 5);
}

TEST(Value, CopiesAliasAndDeepCopiesDoNot)
{
    Dict rec{{s("name"), s("Pump")}, {s("points"), List{1, 2}}};
    Value held = rec;        // a second handle on the same record
    Dict alias = held.as_dict();
    alias.set(s("name"), s("Valve"));
    // The list inside the record is a handle too, so this append is seen through rec, whose points
    // grow from two to three.
    alias.find(u"points")->as_list().append(3);
    EXPECT_EQ(rec.get(u"name"), Value(s("Valve")));
    EXPECT_EQ(rec.get(u"points").as_list().size(), 3);
    EXPECT_TRUE(held.same_object(Value(rec)));
    // Plain numbers have no object identity, so even two equal ints are not the same object.
    EXPECT_FALSE(Value(1).same_object(Value(1)));

    Value copy = held.deep_copy();
    EXPECT_EQ(copy, held);
    EXPECT_FALSE(copy.same_object(held));
    // The nested list must have been copied as well: the copy's list grows to four elements while
    // the one in rec stays at three.
    copy.as_dict().find(u"points")->as_list().append(4);
    EXPECT_EQ(rec.get(u"points").as_list().size(), 3);
}

TEST(Value, DeepCopyKeepsSharedPartsSharedAndCopiesCycles)
{
    List shared{1};
    Dict root{{s("a"), shared}, {s("b"), shared}};
    // The dict now contains itself. A deep copy has to remember which containers it has already
    // copied, or it would never finish here, and would also split the list that a and b share into
    // two.
    root.set(s("self"), root);

    const Dict copy = root.deep_copy();
    const List a = copy.get(u"a").as_list();
    EXPECT_FALSE(a.same_object(shared));
    EXPECT_TRUE(a.same_object(copy.get(u"b").as_list()));
    // The copied cycle must close on the copy and not lead back into root.
    EXPECT_TRUE(copy.get(u"self").as_dict().same_object(copy));

    // copy is const, so the clear goes through its self entry, which is a handle on the same dict.
    copy.get(u"self").as_dict().clear();  // break both cycles so nothing leaks
    root.clear();
}

TEST(Value, DictKeepsInsertionOrder)
{
    Dict d{{s("b"), 1}, {s("a"), 2}, {s("c"), 3}};
    d.set(s("a"), 20);  // keeps its place
    d.set(s("d"), 4);   // appended
    EXPECT_EQ(d.keys(), QStringList({s("b"), s("a"), s("c"), s("d")}));
    EXPECT_TRUE(d.remove(u"b"));
    EXPECT_FALSE(d.remove(u"b"));
    EXPECT_EQ(d.keys(), QStringList({s("a"), s("c"), s("d")}));
    // take removes the key and hands back its value; for an absent key it returns the given
    // fallback.
    EXPECT_EQ(d.take(u"c"), Value(3));
    EXPECT_EQ(d.take(u"zz", s("dflt")), Value(s("dflt")));
    // setdefault leaves an existing value alone and returns it, so 99 is dropped; for a missing
    // key it stores the default and returns that.
    EXPECT_EQ(d.setdefault(s("a"), 99), Value(20));
    EXPECT_EQ(d.setdefault(s("e"), 5), Value(5));
    d[s("f")] = 6;
    EXPECT_EQ(d.keys(), QStringList({s("a"), s("d"), s("e"), s("f")}));
    // Keys already present keep their places whatever order the update lists them in, so only g is
    // appended, although f comes before a in the argument.
    d.update(Dict{{s("f"), 60}, {s("a"), 10}, {s("g"), 7}});
    EXPECT_EQ(d.keys(), QStringList({s("a"), s("d"), s("e"), s("f"), s("g")}));
    EXPECT_EQ(d.get(u"f"), Value(60));
    EXPECT_EQ(Dict({{s("x"), 1}, {s("x"), 2}}).entries().size(), 1u);  // last value wins
}

// Large dicts switch to a hash index: drive one through many random edits
// and compare every step with a plain model.
TEST(Value, LargeDictAgreesWithASimpleModel)
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(1234);
    Dict d;
    // The model is a vector in insertion order searched from the front, simple enough to trust; it
    // mirrors the dict rules by overwriting in place and appending new keys.
    std::vector<std::pair<QString, int>> model;
    auto model_find = [&](const QString& k) {
        for (std::size_t i = 0; i < model.size(); ++i) {
            if (model[i].first == k)
                return int(i);
        }
        return -1;
    };
    for (int step = 0; step < 4000; ++step) {
        // With only 60 possible keys, overwrites, removals and re-insertions of a removed key come
        // up often.
        const QString key = QStringLiteral("k%1").arg(rng() % 60);
        // Six values in ten set and three remove. The tenth clears only once in twenty, so about
        // one step in 200, which lets the dict grow large between clears.
        const int op = int(rng() % 10);
        if (op < 6) {
            const int v = int(rng() % 1000);
            d.set(key, v);
            const int i = model_find(key);
            if (i < 0)
                model.emplace_back(key, v);
            else
                model[std::size_t(i)].second = v;
        } else if (op < 9) {
            const int i = model_find(key);
            EXPECT_EQ(d.remove(key), i >= 0);
            if (i >= 0)
                model.erase(model.begin() + i);
        } else if (rng() % 20 == 0) {
            d.clear();
            model.clear();
        }
        ASSERT_EQ(d.size(), qsizetype(model.size()));
        // Nine of the 60 keys (0, 7, up to 56) are looked up after each step, present or not, so a
        // stale index entry shows close to the edit that caused it.
        for (int probe = 0; probe < 60; probe += 7) {
            const QString k = QStringLiteral("k%1").arg(probe);
            const int i = model_find(k);
            const Value* v = d.find(k);
            ASSERT_EQ(v != nullptr, i >= 0) << k.toStdString();
            if (v) {
                ASSERT_EQ(*v, Value(model[std::size_t(i)].second));
            }
        }
    }
    // The sizes were found equal in the last step, so indexing both by i stays in range. Order is
    // checked only here, but it carries the effect of the edits since the last clear.
    for (std::size_t i = 0; i < model.size(); ++i)
        EXPECT_EQ(d.entries()[i].first, model[i].first);
}

TEST(Value, ListOperations)
{
    List l{1, s("a"), 2.0};
    l.insert(-5, 0);     // clamped to the front
    l.insert(100, 9);    // clamped to the end
    EXPECT_EQ(Value(l), Value(List{0, 1, s("a"), 2.0, 9}));
    // The list is now 0, 1, "a", 2.0, 9, so the int 2 matches the double at index 3.
    EXPECT_EQ(l.index_of(2), 3);  // 2 == 2.0
    EXPECT_EQ(l.index_of(s("2")), -1);
    EXPECT_EQ(l.take_at(0), Value(0));
    EXPECT_TRUE(l.remove_one(s("a")));
    EXPECT_FALSE(l.remove_one(s("a")));
    // Two of the five elements are gone, so index 3 is one past the end. Unlike insert, at and
    // remove_at do not clamp; they throw.
    EXPECT_THROW(l.at(3), std::out_of_range);
    EXPECT_THROW(l.remove_at(-1), std::out_of_range);

    Dict rec{{s("id"), 1}};
    List objects{Dict{{s("id"), 1}}, rec};
    // The first element is a separate dict with the same content, so a search by value stops
    // there, while a search by identity goes on to index 1.
    EXPECT_EQ(objects.index_of(rec), 0);          // equal value
    EXPECT_EQ(objects.index_of_object(rec), 1);   // same object
}

// A holder keeps its record by Value: edits of the parent container around
// it (growth, removal, replacement) never leave it dangling. Run under
// AddressSanitizer, any reference kept into the parent would be caught here.
TEST(Value, HoldersSurviveEditsOfTheirParent)
{
    Value project = Dict{{s("screens"), List{Dict{{s("name"), s("Main")}}}}};
    Value screen = project.as_dict().get(u"screens").as_list()[0];  // the editor's handle

    List screens = project.as_dict().get(u"screens").as_list();
    for (int i = 0; i < 1000; ++i)
        screens.insert(0, Dict{{s("name"), QStringLiteral("S%1").arg(i)}});  // reallocates
    // Each insert at the front pushed the original screen back by one, and its handle still
    // identifies it there.
    EXPECT_EQ(screens.index_of_object(screen), 1000);
    screens.remove_at(1000);
    project.as_dict().set(s("screens"), List{});
    project = Value();  // the whole document is gone

    screen.as_dict().set(s("name"), s("Still here"));
    EXPECT_EQ(screen.as_dict().get(u"name"), Value(s("Still here")));

    // Assigning a value one of its own elements, while nothing else holds
    // the container: the element must be taken before the old content goes.
    Value doc = Dict{{s("child"), Dict{{s("leaf"), List{s("deep")}}}}};
    const Value* child = doc.as_dict().find(u"child");
    // child points into the dict that doc itself keeps alive. Releasing the old content before
    // reading *child would read freed memory.
    doc = *child;
    Value* leaf = doc.as_dict().find(u"leaf");
    // The same hazard for move assignment: leaf lies inside the dict that is dropped by this very
    // assignment.
    doc = std::move(*leaf);
    EXPECT_EQ(doc, Value(List{s("deep")}));

    // Setting a key from a value that sits in the same dict.
    Dict d;
    for (int i = 0; i < 20; ++i)
        d.set(QStringLiteral("k%1").arg(i), List{i});
    Value* slot = d.find(u"k3");
    // The argument refers to an element of the list stored under k3, and setting k3 drops that
    // list, so the value must be taken first.
    d.set(s("k3"), slot->as_list()[0]);
    d.set(s("new"), *d.find(u"k4"));  // append may grow the entries
    EXPECT_EQ(d.get(u"k3"), Value(3));
    EXPECT_EQ(d.get(u"new"), Value(List{4}));

    List l{List{1}};
    for (int i = 0; i < 100; ++i)
        l.append(l[0]);  // the argument is copied before the list grows
    // The appended copies are handles on the one inner list, not new lists.
    EXPECT_TRUE(l[100].same_object(l[0]));
    // The argument refers to the very element that gets removed, so it must stay usable for the
    // whole search and erase.
    EXPECT_TRUE(l.remove_one(l[0]));
}

TEST(Value, QVariantAtQtEdges)
{
    EXPECT_TRUE(QMetaType::fromName("hmi::Value").isValid());

    // 1 << 40 does not fit in 32 bits, so this entry shows that ints cross into QVariant as 64-bit
    // numbers.
    const Value v = Dict{{s("b"), List{1, 2.5, true, Value(), s("x")}}, {s("a"), std::int64_t(1) << 40}};
    const QVariant q = v.to_qvariant();
    ASSERT_EQ(q.metaType().id(), QMetaType::QVariantMap);
    EXPECT_EQ(q.toMap().value(s("a")).metaType().id(), QMetaType::LongLong);
    const Value back = Value::from_qvariant(q);
    EXPECT_EQ(back, v);
    // QVariantMap sorts its keys; a Value carried as itself keeps order and identity.
    EXPECT_EQ(back.as_dict().keys(), QStringList({s("a"), s("b")}));
    const QVariant carried = QVariant::fromValue(v);
    EXPECT_TRUE(Value::from_qvariant(carried).same_object(v));

    EXPECT_TRUE(Value::from_qvariant(QVariant()).is_null());
    EXPECT_EQ(Value::from_qvariant(QVariant(7u)), Value(7));
    // 2**63 is beyond int64. The Value constructor throws for it, but the conversion from QVariant
    // falls back to a float.
    EXPECT_TRUE(Value::from_qvariant(QVariant(qulonglong(1) << 63)).is_float());
    EXPECT_EQ(Value::from_qvariant(QVariant(QStringList{s("p"), s("q")})), Value(List{s("p"), s("q")}));
    EXPECT_EQ(Value::from_qvariant(QVariant(1.5f)), Value(1.5));
}

// Stamps follow identity and write access, not content: setting the same value again or putting in
// an equal record still counts as a change. So does operator[] with nothing assigned, since the
// reference it returns could be written through.
TEST(Value, RecordStampsSeeEveryEditOfAListOfRecords)
{
    // Each case edits a fresh list [record a, record b, 7] after stamping it.
    const std::vector<std::pair<const char*, std::function<void(List&)>>> cases{
        {"a record's entry set again", [](List& l) { l[0].as_dict().set("k", Value(1)); }},
        {"a record read for writing", [](List& l) { l[1].as_dict()["k"]; }},
        {"an equal record in place of one", [](List& l) { l[0] = Value(Dict{{"k", 1}}); }},
        {"two records swapped", [](List& l) { std::swap(l.items()[0], l.items()[1]); }},
        {"a record appended", [](List& l) { l.append(Value(Dict())); }},
        {"the last removed", [](List& l) { l.remove_at(2); }},
        {"a record for the number", [](List& l) { l[2] = Value(Dict()); }},
    };
    for (const auto& [what, edit] : cases) {
        List l{Value(Dict{{"k", 1}}), Value(Dict{{"k", 2}}), Value(7)};
        const RecordStamps stamps = record_stamps(l);
        // Checked before the edit, so that a stamp which never matches cannot pass the check after
        // it.
        EXPECT_TRUE(records_unchanged(l, stamps)) << what;
        edit(l);
        EXPECT_FALSE(records_unchanged(l, stamps)) << what;
    }
    // Reads change nothing, and an element that is no record stands for another.
    List l{Value(Dict{{"k", 1}}), Value("x")};
    const RecordStamps stamps = record_stamps(l);
    // The const handle selects the reading overloads of find and get; the writable ones would
    // count as edits.
    const Dict first = l[0].as_dict();
    first.find(u"k");
    first.get(u"k");
    // A string gives way to a number. Neither is a record, so the stamps do not tell them apart.
    l[1] = Value(3.5);
    EXPECT_TRUE(records_unchanged(l, stamps));
    // A list appended to continues its stamps, and the added part is stamped
    // alone; an edit of the stamped part ends that.
    List grown{Value(Dict{{"k", 1}}), Value(7)};
    const RecordStamps before = record_stamps(grown);
    EXPECT_FALSE(records_continue(grown, before));  // nothing after them
    grown.append(Value(Dict{{"k", 3}}));
    EXPECT_TRUE(records_continue(grown, before));
    EXPECT_FALSE(records_continue(grown, {}));
    // Stamping starts at index 2, so only the new record is covered.
    const RecordStamps added = record_stamps(grown, 2);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].element.same_object(std::as_const(grown)[2]));
    // A start beyond the three elements yields no stamps and is not an error.
    EXPECT_TRUE(record_stamps(grown, 5).empty());
    grown[0].as_dict().set("k", Value(2));
    EXPECT_FALSE(records_continue(grown, before));
}

TEST(Value, TheThreadsWriteEpochMovesWithEveryWriteAndOnlyThen)
{
    // Each writer edits a fresh record {k: 1} in a fresh list [record, 7].
    using Edit = std::function<void(List&, Dict&)>;
    // Covers both direct edits and accessors that hand out writable references or iterators. A
    // writer that failed to move the epoch would let a reader that compares epochs miss its
    // change.
    const std::vector<std::pair<const char*, Edit>> writers{
        {"set", [](List&, Dict& d) { d.set("k", Value(2)); }},
        {"operator[]", [](List&, Dict& d) { d["k"] = Value(2); }},
        {"writable find", [](List&, Dict& d) { *d.find(u"k") = Value(2); }},
        {"setdefault", [](List&, Dict& d) { d.setdefault("n", Value(2)); }},
        {"update", [](List&, Dict& d) { d.update(Dict{{"k", 2}}); }},
        {"remove", [](List&, Dict& d) { d.remove(u"k"); }},
        {"take", [](List&, Dict& d) { d.take(u"k"); }},
        {"clear", [](List&, Dict& d) { d.clear(); }},
        {"element", [](List& l, Dict&) { l[1] = Value(8); }},
        {"at", [](List& l, Dict&) { l.at(1) = Value(8); }},
        {"begin", [](List& l, Dict&) { *l.begin() = Value(8); }},
        {"end", [](List& l, Dict&) { *(l.end() - 1) = Value(8); }},
        {"items", [](List& l, Dict&) { std::swap(l.items()[0], l.items()[1]); }},
        {"append", [](List& l, Dict&) { l.append(Value(8)); }},
        {"insert", [](List& l, Dict&) { l.insert(0, Value(8)); }},
        {"remove_at", [](List& l, Dict&) { l.remove_at(1); }},
        {"take_at", [](List& l, Dict&) { l.take_at(0); }},
        {"remove_one", [](List& l, Dict&) { l.remove_one(Value(7)); }},
        {"list clear", [](List& l, Dict&) { l.clear(); }},
        {"erase_front", [](List& l, Dict&) { erase_front(l, 1); }},
    };
    for (const auto& [what, edit] : writers) {
        Dict d{{"k", 1}};
        // The list holds a handle on d, so writers that take the dict edit the record inside the
        // list.
        List l{Value(d), Value(7)};
        // Read after the containers are built, so that building them cannot be mistaken for the
        // edit.
        const std::uint64_t before = thread_write_epoch();
        EXPECT_EQ(thread_write_epoch(), before) << what;
        edit(l, d);
        const std::uint64_t after = thread_write_epoch();
        // Only a difference is required, not a step of one, so a writer may move the epoch more
        // than once.
        EXPECT_NE(after, before) << what;
        EXPECT_EQ(thread_write_epoch(), after) << what;
    }
    // Reads through const handles move nothing.
    Dict d{{"k", 1}};
    const List l{Value(d), Value(7)};
    // Calling find on d itself would pick the writable overload and move the epoch; the const
    // reference avoids that.
    const Dict& cd = d;
    const std::uint64_t before = thread_write_epoch();
    cd.find(u"k");
    cd.get(u"k");
    (void)cd.contains(u"k");
    (void)l[0];
    (void)l.at(1);
    for (const Value& v : l)
        (void)v;
    (void)l.index_of_object(Value(d));
    EXPECT_EQ(thread_write_epoch(), before);
    // Another thread's writes are its own.
    std::thread([] { Dict{{"x", 1}}.set("x", Value(2)); }).join();
    EXPECT_EQ(thread_write_epoch(), before);
}

TEST(Value, EraseFrontKeepsTheListAndTheRest)
{
    const Dict a{{"n", 1}}, b{{"n", 2}}, c{{"n", 3}};
    List l{Value(a), Value(b), Value(c)};
    // Trims are made through l and checked through alias, so they must change the shared list in
    // place and not swap in a new one.
    List alias = l;
    erase_front(l, 1);
    ASSERT_EQ(alias.size(), 2);
    EXPECT_TRUE(alias[0].as_dict().same_object(b));
    EXPECT_TRUE(alias[1].as_dict().same_object(c));
    // Zero and negative counts do nothing.
    erase_front(l, 0);
    erase_front(l, -2);
    EXPECT_EQ(l.size(), 2);
    // The list is now b, c, a, so trimming two leaves only a.
    l.append(Value(a));
    erase_front(l, 2);
    ASSERT_EQ(l.size(), 1);
    EXPECT_TRUE(l[0].as_dict().same_object(a));
    // A count above the size empties the list.
    erase_front(l, 5);
    EXPECT_TRUE(alias.empty());
}

TEST(Value, ConstReadsOfATrimmedListLeaveItsElementsWhereTheyAre)
{
    // A reference or iterator into a list stays valid across reads through
    // const handles, also while a trim left dead slots at its front.
    List l{Value(Dict{{"n", 1}}), Value(Dict{{"n", 2}}), Value(Dict{{"n", 3}}), Value(4)};
    erase_front(l, 1);
    const List& cl = l;
    const Value* first = &cl[0];
    const auto it = cl.begin();
    EXPECT_TRUE(records_unchanged(cl, record_stamps(cl)));
    EXPECT_EQ(Value(cl).to_qvariant().toList().size(), 3);
    EXPECT_EQ(Value(cl.deep_copy()), Value(cl));
    EXPECT_EQ(cl.index_of(Value(4)), 2);
    // Addresses are compared, not values: elements moved to close the gap at the front would still
    // be equal but would leave first and it dangling.
    EXPECT_EQ(&cl[0], first);
    EXPECT_EQ(&*it, first);
}

TEST(Value, AListTrimmedFromTheFrontReadsAndEditsAsAPlainOne)
{
    // A log-like list (append one, trim the oldest) against a plain vector,
    // with every way of reading and editing it taken in turn, through many
    // more trims than the list is long.
    std::mt19937 rng(11);
    List l;
    const List alias = l;
    std::vector<std::int64_t> model;
    std::int64_t next = 0;
    for (int step = 0; step < 3000; ++step) {
        l.append(Value(next));
        model.push_back(next++);
        if (model.size() > 20) {
            erase_front(l, 1);
            model.erase(model.begin());
        }
        const qsizetype n = qsizetype(model.size());
        // n is at least 1, because a value was just appended and the trim above runs only past 20,
        // so the modulo is valid and k is a usable index.
        const qsizetype k = qsizetype(rng() % std::uint32_t(n));
        // Seven of each nine steps make a different edit; the other two leave just the append and
        // the trim.
        switch (step % 9) {
        case 0:
            l.insert(k, Value(-1));
            model.insert(model.begin() + k, -1);
            break;
        case 1:
            l.remove_at(k);
            model.erase(model.begin() + k);
            break;
        case 2:
            EXPECT_EQ(l.take_at(k), Value(model[std::size_t(k)]));
            model.erase(model.begin() + k);
            break;
        case 3:
            EXPECT_TRUE(l.remove_one(Value(model[std::size_t(k)])));
            // The inserted -1 and assigned -2 values repeat, so both sides must drop the first
            // match, not the element at k.
            model.erase(std::find(model.begin(), model.end(), model[std::size_t(k)]));
            break;
        case 4:
            l[k] = Value(-2);
            model[std::size_t(k)] = -2;
            break;
        case 5:
            std::reverse(l.items().begin(), l.items().end());
            std::reverse(model.begin(), model.end());
            break;
        case 6:
            erase_front(l, 3);
            // erase_front accepts more than the list holds, but erasing a vector past its end is
            // undefined, hence the minimum.
            model.erase(model.begin(), model.begin() + std::min<qsizetype>(3, n));
            break;
        default:
            break;
        }
        ASSERT_EQ(alias.size(), qsizetype(model.size())) << "step " << step;
        std::vector<std::int64_t> seen;
        // alias is const, so this loop and the indexing below use the reading overloads and leave
        // dead slots in place.
        for (const Value& v : alias)
            seen.push_back(v.as_int());
        ASSERT_EQ(seen, model) << "step " << step;
        for (std::size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(alias[qsizetype(i)].as_int(), model[i]);
            ASSERT_EQ(alias.at(qsizetype(i)).as_int(), model[i]);
        }
        // The writable vector gives the dead slots back: taken now and then
        // only, so that the trims reach their own giving back between.
        if (step % 16 == 15) {
            const std::vector<Value> items = l.items();
            ASSERT_EQ(items, std::vector<Value>(alias.begin(), alias.end()));
        }
        if (!model.empty()) {
            // The last value may also occur earlier, and index_of reports the first match, so the
            // expected index is searched for instead of taken as size - 1.
            const auto first = std::find(model.begin(), model.end(), model.back());
            EXPECT_EQ(alias.index_of(Value(model.back())), qsizetype(first - model.begin()));
        }
        // The limit must be the live size; the vector behind a trimmed list is longer and could
        // otherwise answer this index.
        EXPECT_THROW(alias.at(qsizetype(model.size())), std::out_of_range);
        EXPECT_EQ(Value(alias).truthy(), !model.empty());
        EXPECT_EQ(Value(alias.deep_copy()), Value(alias));
        EXPECT_EQ(Value(alias).to_qvariant().toList().size(), qsizetype(model.size()));
    }
    l.clear();
    EXPECT_TRUE(alias.empty());
    // After a clear the first append must land at index 0, whatever was trimmed before.
    l.append(Value(5));
    ASSERT_EQ(alias.size(), 1);
    EXPECT_EQ(alias[0], Value(5));

    // A log's steady state, read only through const access (the writable
    // vector would give the dead slots back itself): erase_front must give
    // them back on its own, so the vector stays a small multiple of the list
    // (a vector that doubles: at most four times) however long it runs.
    constexpr qsizetype kLive = 50;
    l.clear();
    model.clear();
    for (qsizetype i = 0; i < kLive; ++i) {
        l.append(Value(next));
        model.push_back(next++);
    }
    // A thousand trims on a list of 50, each paired with an append, so the live size stays
    // constant.
    for (int step = 0; step < 20 * kLive; ++step) {
        l.append(Value(next));
        model.push_back(next++);
        erase_front(l, 1);
        model.erase(model.begin());
        ASSERT_EQ(alias.size(), kLive) << "step " << step;
        ASSERT_EQ(alias[0].as_int(), model.front()) << "step " << step;
        ASSERT_EQ(alias.at(kLive - 1).as_int(), model.back()) << "step " << step;
    }
    std::vector<std::int64_t> seen;
    for (const Value& v : alias)
        seen.push_back(v.as_int());
    EXPECT_EQ(seen, model);
    // The bound is 200 slots. Keeping each value appended since the clear would take 50 + 1000 =
    // 1050.
    EXPECT_LE(l.items().capacity(), std::size_t(4 * kLive));
}

}  // namespace
}  // namespace hmi

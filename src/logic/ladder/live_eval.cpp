/*
 * Turns a rung's condition leaves and output records into LiveTest values and answers them against
 * live tags and the block instances of a snapshot. A record passes through compile_condition_leaf
 * or compile_output once; eval_live_test then answers it as often as needed, while eval_condition
 * walks the series and parallel groups around the leaves. Compares meet in apply_opr, which equal
 * and order serve. The table overload keeps tag addresses and its last answer in mutable fields of
 * the test, so even a const LiveTest is written to during evaluation and must not be shared
 * between threads without a lock.
 */
#include "logic/ladder/live_eval.h"

#include "core/pycompat.h"
#include "core/record.h"
#include "logic/codegen/st_names.h"
#include "logic/st/st_value.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace hmi::logic::ladder {

namespace {

using namespace Qt::Literals::StringLiterals;

// A block instance in the snapshot by its name exactly as stored, trying the
// entry of the last lookup first; null when the snapshot holds no such
// instance or the value there is no block (plain variables, arrays and
// structures have no members here).
const FbInstance* find_instance(const LogicSnapshot* snapshot, const QString& name, std::size_t& hint)
{
    if (!snapshot || snapshot->empty())
        return nullptr;
    const auto& entries = snapshot->entries();
    const StValue* v = nullptr;
    // The name is checked as well as the range, so a stale hint costs no more than a search: with
    // a hint of 5 and a snapshot now holding 3 entries, the range test fails and find() takes
    // over.
    if (hint < entries.size() && entries[hint].first == name) {
        v = &entries[hint].second;
    } else if ((v = snapshot->find(name))) {
        // find() points into the entries: the pair's position follows from
        // the distance to the first pair's value.
        const auto offset = reinterpret_cast<const char*>(v) - reinterpret_cast<const char*>(&entries.front().second);
        // The distance between two values is a whole number of pairs, so the division is exact:
        // with pairs of 64 bytes, a distance of 128 gives entry 2.
        hint = std::size_t(offset) / sizeof(entries.front());
    }
    return v && v->is_block() ? &v->as_block() : nullptr;
}

// The truth of a member, empty when the block has no member of that name.
std::optional<bool> member_of(const FbInstance* fb, QStringView name)
{
    if (!fb)
        return std::nullopt;
    const int index = fb->find_member(name);
    // A missing member stays distinct from a false one, because the motion test goes on to Status
    // only when Busy is missing.
    if (index < 0 || !fb->has_member(index))
        return std::nullopt;
    return truth(fb->member(index));
}

QString instance_name(const Value& node)
{
    const Value* inst = node.is_dict() ? node.as_dict().find(u"instance") : nullptr;
    return inst && inst->is_string() ? inst->as_string() : QString();
}

LiveTest member_test(const Value& node, const QString& member)
{
    LiveTest t;
    t.kind = LiveTest::Kind::Member;
    t.name = instance_name(node);
    t.member = member;
    return t;
}

LiveTest::Opr opr_of(QStringView opr)
{
    using O = LiveTest::Opr;
    if (opr == u"=")
        return O::Eq;
    if (opr == u"<>")
        return O::Ne;
    if (opr == u"<")
        return O::Lt;
    if (opr == u">")
        return O::Gt;
    if (opr == u"<=")
        return O::Le;
    if (opr == u">=")
        return O::Ge;
    return O::Unknown;
}

// The literal's value, or the tag to read (see resolve_value).
LiveTest::Operand operand_of(QStringView token)
{
    const QString t = py_strip(token);
    LiveTest::Operand o;
    // The text is stripped before this test, so blanks around an operand change neither the
    // literal test nor the tag name looked up later.
    if (!codegen::is_literal(t)) {
        o.literal = false;
        o.tag = t;
        return o;
    }
    const QString upper = t.toUpper();
    if (upper == u"TRUE") {
        o.value = Value(true);
    } else if (upper == u"FALSE") {
        o.value = Value(false);
    } else {
        bool ok = false;
        // Whole numbers become floats too: "10" is kept as 10.0 and still equals an integer tag of
        // 10, since compare_numbers handles the mixed pair.
        const double d = t.toDouble(&ok);
        if (ok) {
            o.value = Value(d);
        } else {
            qsizetype start = 0;
            qsizetype end = t.size();
            // Every quote at either end goes, not just one pair. For 'ab' start stops at 1 and end
            // at 3, leaving the two characters ab; for two quotes alone start reaches 2 and the
            // text is empty. Quotes inside stay.
            while (start < end && t[start] == u'\'')
                ++start;
            while (end > start && t[end - 1] == u'\'')
                --end;
            o.value = Value(t.mid(start, end - start));
        }
    }
    return o;
}

Value operand_value(const LiveTest::Operand& o, const LiveTagReader& live_tag_value)
{
    if (o.literal)
        return o.value;
    // Calling an empty std::function throws, so without a reader the tag reads as a null value
    // instead.
    return live_tag_value ? live_tag_value(o.tag) : Value();
}

// Three-way order of two numbers (bools as 0 and 1), exact between integers
// and floats; empty when either is no number or a NaN is involved.
std::optional<int> compare_numbers(const Value& a, const Value& b)
{
    // Floats come back empty here, which sends a mixed pair to compare_int_real below instead of
    // rounding the integer to a double.
    const auto integer = [](const Value& v) -> std::optional<std::int64_t> {
        if (v.is_bool())
            return v.as_bool() ? 1 : 0;
        if (v.is_int())
            return v.as_int();
        return std::nullopt;
    };
    const std::optional<std::int64_t> ia = integer(a);
    const std::optional<std::int64_t> ib = integer(b);
    if (ia && ib)
        return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
    if (ia && b.is_float())
        return compare_int_real(*ia, b.as_float());
    if (ib && a.is_float()) {
        const std::optional<int> r = compare_int_real(*ib, a.as_float());
        // The integer is the right-hand operand here, so the sign is turned round: for a = 2.5 and
        // b = 3 the call orders 3 against 2.5 and gives 1, and the result is -1, a below b.
        return r ? std::optional<int>(-*r) : std::nullopt;
    }
    if (a.is_float() && b.is_float()) {
        const double x = a.as_float();
        const double y = b.as_float();
        // Both comparisons below are false for a NaN, so without this test it would come out as
        // equal to any float.
        if (std::isnan(x) || std::isnan(y))
            return std::nullopt;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return std::nullopt;
}

bool is_numeric(const Value& v) { return v.is_bool() || v.is_number(); }

bool equal(const Value& a, const Value& b)
{
    // Numbers are settled before the general comparison, so TRUE equals 1, and a NaN, having no
    // order, equals nothing, itself included.
    if (is_numeric(a) && is_numeric(b)) {
        const std::optional<int> c = compare_numbers(a, b);
        return c && *c == 0;
    }
    // A comparison given up here counts as unequal, which makes "<>" true for the pair.
    try {
        return a == b;
    } catch (const std::runtime_error&) {
        return false;  // nested too deeply to compare
    }
}

// Three-way order, empty for values without an order between them: numbers,
// texts by code point, lists element by element (the first unequal pair
// decides, then the lengths).
std::optional<int> order(const Value& a, const Value& b, int depth)
{
    if (is_numeric(a) && is_numeric(b))
        return compare_numbers(a, b);
    if (a.is_string() && b.is_string()) {
        const int c = compare_code_points(a.as_string(), b.as_string());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // The depth limit bounds the recursion; lists nested beyond it have no order, so every
    // ordering of them is false.
    if (a.is_list() && b.is_list() && depth < kMaxValueDepth) {
        const List la = a.as_list();
        const List lb = b.as_list();
        const qsizetype n = std::min(la.size(), lb.size());
        for (qsizetype i = 0; i < n; ++i) {
            // [1, 2] against [1, 3] is decided by 2 and 3. If the first unequal pair has no order,
            // as with a text against a number, the lists have none either, whatever follows. [1,
            // 2] comes before [1, 2, 0] by length alone.
            if (!equal(la[i], lb[i]))
                return order(la[i], lb[i], depth + 1);
        }
        return la.size() < lb.size() ? -1 : (la.size() > lb.size() ? 1 : 0);
    }
    return std::nullopt;
}

}  // namespace

LiveTest compile_condition_leaf(const Value& node)
{
    LiveTest t;
    const Value* type_v = node.is_dict() ? node.as_dict().find(u"type") : nullptr;
    // The kind is still Never at this point, so a record without a readable type tests false.
    if (!type_v || !type_v->is_string())
        return t;
    const QString& type = type_v->as_string();
    if (type == u"contact") {
        const QString op = str(node, u"op", u"XIC"_s);
        // An edge contact is answered by the Q of its block instance; its tag is not read.
        if (op == u"OSR" || op == u"OSF")
            return member_test(node, u"Q"_s);
        t.kind = op == u"XIC" ? LiveTest::Kind::TagOn : LiveTest::Kind::TagOff;
        t.name = str(node, u"tag");
        return t;
    }
    if (type == u"compare") {
        t.kind = LiveTest::Kind::Compare;
        t.a = operand_of(str(node, u"tag1"));
        t.b = operand_of(str(node, u"tag2"));
        t.opr = opr_of(str(node, u"opr", u"="_s));
        return t;
    }
    if (type == u"fb_bit") {
        const Value* field = node.as_dict().find(u"field");
        // An absent field means Q, but one that is present without being text, a stored null
        // included, leaves the test at Never.
        if (field && !field->is_string())
            return t;
        return member_test(node, field ? field->as_string() : u"Q"_s);
    }
    return t;  // "raw" and anything unrecognised
}

// Shares its kinds with the condition leaves: a coil is tested just like an XIC contact on the
// same tag, and a timer or counter like an edge contact's Q. A type matched by no branch leaves
// Never.
LiveTest compile_output(const Value& out)
{
    const QString type = str(out, u"type");
    LiveTest t;
    if (type == u"coil") {
        t.kind = LiveTest::Kind::TagOn;
        t.name = str(out, u"tag");
    } else if (type == u"timer" || type == u"counter") {
        t = member_test(out, u"Q"_s);
    } else if (type == u"motion") {
        t.kind = LiveTest::Kind::BusyOrStatus;
        t.name = instance_name(out);
    }
    return t;
}

bool eval_live_test(const LiveTest& test, const LiveTagReader& live_tag_value, const LogicSnapshot* snapshot)
{
    using K = LiveTest::Kind;
    switch (test.kind) {
    case K::Never:
        return false;
    case K::TagOn:
    case K::TagOff: {
        // Without a reader the tag counts as false, so TagOn answers false and TagOff true.
        const bool t = live_tag_value ? live_tag_value(test.name).truthy() : false;
        return test.kind == K::TagOn ? t : !t;
    }
    case K::Member:
        // A missing snapshot, instance or member all end as false here.
        return member_of(find_instance(snapshot, test.name, test.hint), test.member).value_or(false);
    case K::BusyOrStatus: {
        const FbInstance* fb = find_instance(snapshot, test.name, test.hint);
        // Busy decides as soon as it exists: Busy false with Status true answers false.
        if (const std::optional<bool> busy = member_of(fb, u"Busy"))
            return *busy;
        return member_of(fb, u"Status").value_or(false);
    }
    case K::Compare: {
        const Value v1 = operand_value(test.a, live_tag_value);
        const Value v2 = operand_value(test.b, live_tag_value);
        return apply_opr(v1, v2, test.opr);
    }
    }
    return false;
}

namespace {

// The result refers into the table or to the shared null value, so it must be used before the
// table moves its entries.
const Value& table_value(const LiveTagTable& table, const QString& tag, LiveTest::Slot& slot)
{
    static const Value none;
    const std::uint64_t moves = table.moves();
    // A null address is kept as well, so an unknown tag is not searched for again until moves()
    // changes. A table must therefore change that number when such a tag gains an entry.
    if (slot.table != &table || slot.moves != moves)
        slot = LiveTest::Slot{&table, moves, table.find(tag)};
    return slot.value ? *slot.value : none;
}

const Value& table_operand(const LiveTest::Operand& o, const LiveTagTable& table)
{
    return o.literal ? o.value : table_value(table, o.tag, o.slot);
}

}  // namespace

bool eval_live_test(const LiveTest& test, const LiveTags& tags, const LogicSnapshot* snapshot)
{
    using K = LiveTest::Kind;
    // Block members come from the snapshot, whose changes stores() does not count, so their
    // answers must not be kept and they take the reader's path.
    if (!tags.table || (test.kind != K::TagOn && test.kind != K::TagOff && test.kind != K::Compare))
        return eval_live_test(test, tags.reader, snapshot);
    const LiveTagTable& table = *tags.table;
    const std::uint64_t stores = table.stores();
    // The table is compared too, since two tables may show the same count. The kept answer also
    // relies on the test's names, operator and operands staying as they were compiled.
    if (test.answered_by == &table && test.answered_at == stores)
        return test.answer;
    bool on = false;
    if (test.kind == K::Compare) {
        on = apply_opr(table_operand(test.a, table), table_operand(test.b, table), test.opr);
    } else {
        const bool t = table_value(table, test.name, test.name_slot).truthy();
        on = test.kind == K::TagOn ? t : !t;
    }
    test.answered_by = &table;
    test.answered_at = stores;
    test.answer = on;
    return on;
}

bool eval_condition(const Value& node, const LiveTagReader& live_tag_value, const LogicSnapshot* snapshot)
{
    if (node.is_null())
        return true;
    if (!node.is_dict())
        return false;
    const Value* type_v = node.as_dict().find(u"type");
    if (type_v && type_v->is_string() && (type_v->as_string() == u"series" || type_v->as_string() == u"parallel")) {
        const Value* items = node.as_dict().find(u"items");
        // Needed for an empty parallel, which would otherwise finish with its starting value,
        // false.
        if (!items || !items->is_list() || items->as_list().empty())
            return true;
        const bool all = type_v->as_string() == u"series";
        // Each group starts from the value that changes nothing: true for "and", false for "or".
        bool acc = all;
        for (const Value& item : items->as_list()) {
            // The item is evaluated before it is combined; written inside the "and" or "or", it
            // would be skipped once the result was settled.
            const bool r = eval_condition(item, live_tag_value, snapshot);
            acc = all ? (acc && r) : (acc || r);
        }
        return acc;
    }
    // The leaf is compiled anew on each call, so the instance hint gains nothing here; it pays off
    // for a caller that keeps its LiveTest.
    return eval_live_test(compile_condition_leaf(node), live_tag_value, snapshot);
}

bool eval_output(const Value& out, const LiveTagReader& live_tag_value, const LogicSnapshot* snapshot)
{
    return eval_live_test(compile_output(out), live_tag_value, snapshot);
}

Value resolve_value(QStringView token, const LiveTagReader& live_tag_value)
{
    return operand_value(operand_of(token), live_tag_value);
}

bool apply_opr(const Value& v1, const Value& v2, QStringView opr) { return apply_opr(v1, v2, opr_of(opr)); }

bool apply_opr(const Value& v1, const Value& v2, LiveTest::Opr opr)
{
    using O = LiveTest::Opr;
    // Equality comes before the ordering because it also has an answer for values without an
    // order: a text against a number is false for "<=" and ">=" yet true for "<>".
    if (opr == O::Eq)
        return equal(v1, v2);
    if (opr == O::Ne)
        return !equal(v1, v2);
    if (opr == O::Unknown)
        return false;
    const std::optional<int> c = order(v1, v2, 0);
    if (!c)
        return false;
    switch (opr) {
    case O::Lt:
        return *c < 0;
    case O::Gt:
        return *c > 0;
    case O::Le:
        return *c <= 0;
    // This can only be Ge: Eq, Ne and Unknown have returned above.
    default:
        return *c >= 0;
    }
}

std::vector<std::pair<int, int>> wrap_breaks(const std::vector<int>& widths, int budget)
{
    std::vector<std::pair<int, int>> breaks;
    int start = 0;
    // The sum is 64 bits wide so that many large widths cannot overflow it.
    std::int64_t used = 0;
    for (int i = 0; i < int(widths.size()); ++i) {
        const int w = widths[std::size_t(i)];
        // Requiring i > start keeps an oversized first child from closing an empty row. Widths 60,
        // 50, 40 with a budget of 100: 60 + 50 is too wide, giving (0, 1); 50 + 40 fits, and the
        // last row is (1, 3).
        if (i > start && used + w > budget) {
            breaks.emplace_back(start, i);
            start = i;
            used = 0;
        }
        used += w;
    }
    breaks.emplace_back(start, int(widths.size()));
    return breaks;
}

}  // namespace hmi::logic::ladder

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

// The truth of a block instance's member, false when the snapshot holds no
// such instance (looked up by its name exactly as stored) or the value there
// is no block with that member: plain variables, arrays and structures have
// no members here.
const FbInstance* find_instance(const LogicSnapshot* snapshot, const Value& node)
{
    if (!snapshot || snapshot->empty())
        return nullptr;
    const Value* inst = node.is_dict() ? node.as_dict().find(u"instance") : nullptr;
    const QString name = inst && inst->is_string() ? inst->as_string() : QString();
    const StValue* v = snapshot->find(name);
    return v && v->is_block() ? &v->as_block() : nullptr;
}

// The truth of a member, empty when the block has no member of that name.
std::optional<bool> member_of(const FbInstance* fb, QStringView name)
{
    if (!fb)
        return std::nullopt;
    const int index = fb->find_member(name);
    if (index < 0 || !fb->has_member(index))
        return std::nullopt;
    return truth(fb->member(index));
}

bool member_truth(const LogicSnapshot* snapshot, const Value& node, const Value& member_name)
{
    if (!member_name.is_string())
        return false;
    return member_of(find_instance(snapshot, node), member_name.as_string()).value_or(false);
}

// Three-way order of two numbers (bools as 0 and 1), exact between integers
// and floats; empty when either is no number or a NaN is involved.
std::optional<int> compare_numbers(const Value& a, const Value& b)
{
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
        return r ? std::optional<int>(-*r) : std::nullopt;
    }
    if (a.is_float() && b.is_float()) {
        const double x = a.as_float();
        const double y = b.as_float();
        if (std::isnan(x) || std::isnan(y))
            return std::nullopt;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return std::nullopt;
}

bool is_numeric(const Value& v) { return v.is_bool() || v.is_number(); }

bool equal(const Value& a, const Value& b)
{
    if (is_numeric(a) && is_numeric(b)) {
        const std::optional<int> c = compare_numbers(a, b);
        return c && *c == 0;
    }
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
    if (a.is_list() && b.is_list() && depth < kMaxValueDepth) {
        const List la = a.as_list();
        const List lb = b.as_list();
        const qsizetype n = std::min(la.size(), lb.size());
        for (qsizetype i = 0; i < n; ++i) {
            if (!equal(la[i], lb[i]))
                return order(la[i], lb[i], depth + 1);
        }
        return la.size() < lb.size() ? -1 : (la.size() > lb.size() ? 1 : 0);
    }
    return std::nullopt;
}

}  // namespace

bool eval_condition(const Value& node, const LiveTagReader& live_tag_value, const LogicSnapshot* snapshot)
{
    if (node.is_null())
        return true;
    if (!node.is_dict())
        return false;
    const Dict& d = node.as_dict();
    const Value* type_v = d.find(u"type");
    if (!type_v || !type_v->is_string())
        return false;
    const QString& type = type_v->as_string();
    if (type == u"contact") {
        const QString op = str(node, u"op", u"XIC"_s);
        if (op == u"OSR" || op == u"OSF")
            return member_truth(snapshot, node, Value(u"Q"_s));
        const bool t = live_tag_value ? live_tag_value(str(node, u"tag")).truthy() : false;
        return op == u"XIC" ? t : !t;
    }
    if (type == u"compare") {
        const Value v1 = resolve_value(str(node, u"tag1"), live_tag_value);
        const Value v2 = resolve_value(str(node, u"tag2"), live_tag_value);
        return apply_opr(v1, v2, str(node, u"opr", u"="_s));
    }
    if (type == u"fb_bit") {
        const Value* field = d.find(u"field");
        return member_truth(snapshot, node, field ? *field : Value(u"Q"_s));
    }
    if (type == u"series" || type == u"parallel") {
        const Value* items = d.find(u"items");
        if (!items || !items->is_list() || items->as_list().empty())
            return true;
        const bool all = type == u"series";
        bool acc = all;
        for (const Value& item : items->as_list()) {
            const bool r = eval_condition(item, live_tag_value, snapshot);
            acc = all ? (acc && r) : (acc || r);
        }
        return acc;
    }
    return false;  // "raw" and anything unrecognised
}

bool eval_output(const Value& out, const LiveTagReader& live_tag_value, const LogicSnapshot* snapshot)
{
    const QString type = str(out, u"type");
    if (type == u"coil")
        return live_tag_value ? live_tag_value(str(out, u"tag")).truthy() : false;
    if (type == u"timer" || type == u"counter")
        return member_truth(snapshot, out, Value(u"Q"_s));
    if (type == u"motion") {
        const FbInstance* fb = find_instance(snapshot, out);
        if (const std::optional<bool> busy = member_of(fb, u"Busy"))
            return *busy;
        return member_of(fb, u"Status").value_or(false);
    }
    return false;
}

Value resolve_value(QStringView token, const LiveTagReader& live_tag_value)
{
    const QString t = py_strip(token);
    if (!codegen::is_literal(t))
        return live_tag_value ? live_tag_value(t) : Value();
    const QString upper = t.toUpper();
    if (upper == u"TRUE")
        return Value(true);
    if (upper == u"FALSE")
        return Value(false);
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok)
        return Value(d);
    qsizetype start = 0;
    qsizetype end = t.size();
    while (start < end && t[start] == u'\'')
        ++start;
    while (end > start && t[end - 1] == u'\'')
        --end;
    return Value(t.mid(start, end - start));
}

bool apply_opr(const Value& v1, const Value& v2, QStringView opr)
{
    if (opr == u"=")
        return equal(v1, v2);
    if (opr == u"<>")
        return !equal(v1, v2);
    const bool lt = opr == u"<";
    const bool gt = opr == u">";
    const bool le = opr == u"<=";
    const bool ge = opr == u">=";
    if (!(lt || gt || le || ge))
        return false;
    const std::optional<int> c = order(v1, v2, 0);
    if (!c)
        return false;
    return lt ? *c < 0 : gt ? *c > 0 : le ? *c <= 0 : *c >= 0;
}

std::vector<std::pair<int, int>> wrap_breaks(const std::vector<int>& widths, int budget)
{
    std::vector<std::pair<int, int>> breaks;
    int start = 0;
    std::int64_t used = 0;
    for (int i = 0; i < int(widths.size()); ++i) {
        const int w = widths[std::size_t(i)];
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

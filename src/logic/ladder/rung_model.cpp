/*
 * Reads, completes, creates and checks the rung records of a ladder routine. The accessors hand
 * out aliases into the shared records, so a change made through a returned list or record shows up
 * in the routine itself. The complete functions write missing structure in place and each repairs
 * one level, so a caller applies complete_routine, complete_rung and complete_group as it
 * descends. The factories turn a palette kind into a record, and check_invariants walks a finished
 * rung without changing it.
 */
#include "logic/ladder/rung_model.h"

#include "logic/stdlib/motion.h"

#include <QRegularExpression>

#include <algorithm>

namespace hmi::logic::ladder {

using namespace Qt::Literals::StringLiterals;

namespace {

template <std::size_t N>
bool among(const std::array<QStringView, N>& set, QStringView v)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

bool is_group_type(const QString& type)
{
    return type == u"series" || type == u"parallel";
}

}  // namespace

bool is_contact_kind(QStringView kind)
{
    return among(PALETTE_CONTACT_KINDS, kind);
}

bool is_coil_kind(QStringView kind)
{
    return among(PALETTE_COIL_KINDS, kind);
}

bool is_condition_kind(QStringView kind)
{
    return is_contact_kind(kind) || kind == u"COMPARE" || kind == u"FBBIT" || kind == u"BRANCH";
}

bool is_output_kind(QStringView kind)
{
    return is_coil_kind(kind) || kind == u"TIMER" || kind == u"COUNTER" || kind == u"MOTION" || kind == u"RAWST";
}

// Wider than node_type and other text reads: a preset stored as the number 500 shows as "500" here
// instead of falling back to the default.
QString shown_key(const Value& rec, QStringView key, const QString& def)
{
    if (!rec.is_dict())
        return def;
    const Dict d = rec.as_dict();
    const Value* v = d.find(key);
    if (!v)
        return def;
    if (v->is_string())
        return v->as_string();
    if (v->is_number() || v->is_bool())
        return v->to_text();
    return def;
}

QString node_type(const Value& node)
{
    return str(node, u"type");
}

List node_items(const Value& node)
{
    return list_of(node, u"items");
}

std::optional<Dict> rung_condition(const Value& rung)
{
    if (!rung.is_dict())
        return std::nullopt;
    const Dict d = rung.as_dict();
    const Value* c = d.find(u"condition");
    if (!c || !c->is_dict())
        return std::nullopt;
    return c->as_dict();
}

List rung_outputs(const Value& rung)
{
    return list_of(rung, u"outputs");
}

List routine_rungs(const Value& routine)
{
    return list_of(routine, u"rungs");
}

namespace {

// The list at `key`, stored as a new empty one when absent or not a list.
List ensure_list(Dict& rec, const QString& key)
{
    // Storing a fresh list and returning the same handle means that whatever the caller appends
    // lands in the record. Returning an unstored list would lose those appends.
    Value* v = rec.find(key);
    if (v && v->is_list())
        return v->as_list();
    List fresh;
    rec.set(key, fresh);
    return fresh;
}

}  // namespace

// Repairs the group's own items and, for a parallel, the form of its direct legs. Deeper groups
// are untouched, so each nested group needs its own call.
void complete_group(Dict& node)
{
    List items = ensure_list(node, u"items"_s);
    if (str(Value(node), u"type") != u"parallel")
        return;
    for (Value& leg : items) {
        // The loop variable is a reference, so assigning to it replaces the entry in the stored
        // list. An entry that is no record cannot be kept as a leg and becomes an empty series.
        if (!leg.is_dict()) {
            leg = new_series();
            continue;
        }
        Dict d = leg.as_dict();
        const Value* t = d.find(u"type");
        if (!t)
            d.set(u"type"_s, u"series"_s);
        else if (!t->is_string() || t->as_string() != u"series") {
            // A contact standing as a leg becomes a series whose items hold that contact. It is
            // appended before the leg is overwritten, because the wrapper must take hold of the
            // old record first.
            Dict wrap = new_series();
            wrap[u"items"_s].as_list().append(leg);
            leg = wrap;
        }
    }
}

// Running it a second time changes nothing: a condition that is already a series is left alone and
// an existing outputs list is kept. A condition that is a lone contact or a parallel becomes the
// single item of a new series.
void complete_rung(Dict& rung)
{
    Value* c = rung.find(u"condition");
    if (!c || !c->is_dict()) {
        rung.set(u"condition"_s, new_series());
    } else if (node_type(*c) != u"series") {
        Dict wrap = new_series();
        wrap[u"items"_s].as_list().append(*c);
        *c = wrap;
    }
    ensure_list(rung, u"outputs"_s);
}

void complete_routine(Dict& routine)
{
    ensure_list(routine, u"rungs"_s);
}

Dict new_series()
{
    return Dict{{u"type"_s, u"series"_s}, {u"items"_s, List()}};
}

Dict new_rung()
{
    return Dict{{u"comment"_s, u""_s}, {u"condition"_s, new_series()}, {u"outputs"_s, List()}};
}

std::optional<Dict> new_condition(QStringView kind)
{
    if (kind == u"XIC" || kind == u"XIO")
        return Dict{{u"type"_s, u"contact"_s}, {u"op"_s, kind.toString()}, {u"tag"_s, u""_s}};
    // Only the edge contacts get an instance key; check_invariants reports one on XIC or XIO.
    if (kind == u"OSR" || kind == u"OSF")
        return Dict{{u"type"_s, u"contact"_s}, {u"op"_s, kind.toString()}, {u"tag"_s, u""_s}, {u"instance"_s, u""_s}};
    if (kind == u"COMPARE")
        return Dict{{u"type"_s, u"compare"_s}, {u"opr"_s, u"="_s}, {u"tag1"_s, u""_s}, {u"tag2"_s, u""_s}};
    if (kind == u"FBBIT")
        return Dict{{u"type"_s, u"fb_bit"_s}, {u"instance"_s, u""_s}, {u"field"_s, u"Q"_s}};
    // The two legs come from separate new_series calls, so an element dropped into one leg does
    // not appear in the other.
    if (kind == u"BRANCH")
        return Dict{{u"type"_s, u"parallel"_s}, {u"items"_s, List{new_series(), new_series()}}};
    return std::nullopt;
}

// The coil test comes first and covers three kinds with one record shape. A counter starts with a
// null reset condition, which is a stored key without a condition record.
std::optional<Dict> new_output(QStringView kind)
{
    if (is_coil_kind(kind))
        return Dict{{u"type"_s, u"coil"_s}, {u"op"_s, kind.toString()}, {u"tag"_s, u""_s}};
    if (kind == u"TIMER")
        return Dict{{u"type"_s, u"timer"_s}, {u"fb_type"_s, u"TON"_s}, {u"instance"_s, u""_s}, {u"preset_ms"_s, 0}};
    if (kind == u"COUNTER")
        return Dict{{u"type"_s, u"counter"_s},
                    {u"fb_type"_s, u"CTU"_s},
                    {u"instance"_s, u""_s},
                    {u"preset"_s, 0},
                    {u"reset_condition"_s, Value()}};
    if (kind == u"MOTION")
        return Dict{{u"type"_s, u"motion"_s},
                    {u"fb_type"_s, stdlib::MOTION_FB_TYPES[0].toString()},
                    {u"instance"_s, u""_s},
                    {u"axis_name"_s, u""_s},
                    {u"axis_tags"_s, Dict()},
                    {u"position"_s, u""_s},
                    {u"velocity"_s, u""_s},
                    {u"acceleration"_s, u""_s},
                    {u"deceleration"_s, u""_s}};
    if (kind == u"RAWST")
        return Dict{{u"type"_s, u"raw_st"_s}, {u"text"_s, u""_s}};
    return std::nullopt;
}

namespace {

// Recursive walk that appends messages to `out`. `path` grows on the way down, so the second item
// of the first leg of a branch reads "condition.items[0].items[0].items[1]"-style, with one index
// per level; `in_parallel` tells a node that its parent requires a series.
void check_node(const Value& node, const QString& path, bool in_parallel, QStringList& out)
{
    if (!node.is_dict()) {
        // Stops here, since the checks below read keys of a record.
        out << path + u": not a record"_s;
        return;
    }
    const QString type = node_type(node);
    if (in_parallel && type != u"series")
        out << path + u": a leg of a parallel is not a series"_s;
    if (is_group_type(type)) {
        const Dict d = node.as_dict();
        const Value* items = d.find(u"items");
        if (items && !items->is_list())
            out << path + u": items is not a list"_s;
        // Gives an empty list when items is absent or of the wrong type, so a parallel whose items
        // is a text yields two messages, while a series without items yields none.
        const List list = node_items(node);
        if (type == u"parallel" && list.empty())
            out << path + u": a parallel without legs"_s;
        for (qsizetype i = 0; i < list.size(); ++i)
            check_node(list[i], path + u".items["_s + QString::number(i) + u']', type == u"parallel", out);
        return;
    }
    if (type == u"contact") {
        // A contact without an op counts as XIC, so an instance on it is reported too.
        const QString op = str(node, u"op", u"XIC"_s);
        if ((op == u"XIC" || op == u"XIO") && node.as_dict().contains(u"instance"))
            out << path + u": an XIC/XIO contact carries an instance"_s;
    }
}

}  // namespace

QStringList check_invariants(const Value& rung)
{
    QStringList out;
    if (!rung.is_dict())
        return {u"rung: not a record"_s};
    const Dict d = rung.as_dict();
    const Value* c = d.find(u"condition");
    if (!c || !c->is_dict() || node_type(*c) != u"series")
        out << u"condition: not a series"_s;
    // A condition record of the wrong type is reported above and still walked, so one call also
    // lists the breaches inside it.
    if (c && c->is_dict())
        check_node(*c, u"condition"_s, false, out);
    const Value* outs = d.find(u"outputs");
    if (!outs || !outs->is_list())
        out << u"outputs: not a list"_s;
    return out;
}

QStringList referenced_tags(const Value& element, const QSet<QString>& known)
{
    // Matches an identifier with an optional bracketed index, followed by further dotted parts of
    // the same form. Numbers and operators between tokens are passed over.
    static const QRegularExpression token_re(
        u"[A-Za-z_][A-Za-z0-9_]*(?:\\[[^\\]]*\\])?(?:\\.[A-Za-z_][A-Za-z0-9_]*(?:\\[[^\\]]*\\])?)*"_s);
    QStringList out;
    const auto add = [&out](const QString& name) {
        if (!name.isEmpty() && !out.contains(name))
            out << name;
    };
    add(str(element, u"tag").trimmed());
    if (!element.is_dict())
        return out;
    // `tag` is skipped because it was already added whole; the other keys hold choices such as an
    // op or a field, not tags.
    static const QStringList skipped{u"type"_s, u"op"_s, u"opr"_s, u"field"_s, u"fb_type"_s, u"tag"_s};
    for (const auto& [key, value] : element.as_dict()) {
        if (skipped.contains(key) || !value.is_string())
            continue;
        auto it = token_re.globalMatch(value.as_string());
        while (it.hasNext()) {
            QString candidate = it.next().captured(0);
            // With only "Motor" known, "Motor.Status.Run" is cut to "Motor.Status" and then to
            // "Motor", which is added. A token with no known leading part ends up empty and is
            // dropped by `add`.
            while (!candidate.isEmpty() && !known.contains(candidate)) {
                const qsizetype dot = candidate.lastIndexOf(u'.');
                candidate = dot < 0 ? QString() : candidate.left(dot);
            }
            add(candidate);
        }
    }
    return out;
}

}  // namespace hmi::logic::ladder

#include "logic/codegen/ladder_codegen.h"

#include "core/pycompat.h"
#include "logic/codegen/array_refs.h"
#include "logic/codegen/raw_text.h"

#include <QStringBuilder>

#include <algorithm>
#include <optional>
#include <tuple>

namespace hmi::logic::codegen {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kType = u"type"_s;
const QString kItems = u"items"_s;
const QString kOp = u"op"_s;
const QString kTag = u"tag"_s;
const QString kInstance = u"instance"_s;
const QString kFbType = u"fb_type"_s;
const QString kRungs = u"rungs"_s;
const QString kOutputs = u"outputs"_s;
const QString kCondition = u"condition"_s;
const QString kResetCondition = u"reset_condition"_s;

// The text of a record field: absent and null are empty, a text as stored,
// anything else (a number) as its text.
QString text_of(const Dict& d, QStringView key)
{
    const Value* v = d.find(key);
    if (!v || v->is_null())
        return QString();
    return v->is_string() ? v->as_string() : v->to_text();
}

// A condition or output node: null for none, its record otherwise. Anything
// else stops generation, since nothing sensible can be written for it.
std::optional<Dict> node_record(const Value& node)
{
    if (node.is_null())
        return std::nullopt;
    if (!node.is_dict())
        throw CodegenError("A rung of the ladder routine holds a condition or output that is not a record.");
    return node.as_dict();
}

// str.strip() of a text, sharing it when there is nothing to strip: most
// names have no blanks around them.
QString stripped(const QString& text)
{
    if (text.isEmpty() || (!is_py_space(text.front().unicode()) && !is_py_space(text.back().unicode())))
        return text;
    return py_strip(text);
}

// The list a field holds; absent, null or any other value is none.
List list_of(const Dict& d, QStringView key)
{
    const Value* v = d.find(key);
    return v && v->is_list() ? v->as_list() : List();
}

bool is_group(const QString& type)
{
    return type == u"series" || type == u"parallel";
}

template <std::size_t N>
bool in_set(const std::array<QStringView, N>& set, QStringView name)
{
    return std::find(set.begin(), set.end(), name) != set.end();
}

// The rungs, each a record.
std::vector<Dict> rungs_of(const Dict& routine)
{
    std::vector<Dict> rungs;
    for (const Value& r : list_of(routine, kRungs)) {
        if (!r.is_dict())
            throw CodegenError("The ladder routine holds a rung that is not a record.");
        rungs.push_back(r.as_dict());
    }
    return rungs;
}


// A free text with its tag references written as local names. The ladder has
// no array groups, so an indirect reference stays as written and nothing has
// to run before the text.
QString substitute(const QString& raw, const LadderContext& ctx)
{
    static const ArrayGroups no_groups;
    static const KnownTags no_types;
    TempAllocator temps(u"Ld"_s);
    GenContext gen{ctx.local_map, no_groups, no_types, temps, ctx.own_names};
    return substitute_raw(raw, gen).text;
}

// The tag references a free text offers: plain paths as written, and the
// index tag of an indirect reference.
void raw_tags(const QString& text, const QSet<QString>& own_names,
              const std::function<void(const QString&)>& add_tag)
{
    for (const RawToken& t : scan_raw_tokens(text, false, own_names)) {
        const QStringView token = QStringView(text).sliced(t.start, t.length);
        if (t.kind == RawTokenKind::Plain) {
            add_tag(token.toString());
        } else if (const auto ref = indirect_ref(token); ref && !is_own_reference(ref->index_tag, own_names)) {
            add_tag(ref->index_tag);
        }
    }
}

// An operand as written: a referenced tag as its local name, anything else
// (a literal, a keyword) unchanged. The map holds only tags the collection
// kept, never a literal, so looking it up first answers as local_name does
// without testing every operand for a literal again.
QString operand(const QString& text, const LadderContext& ctx)
{
    const QString* local = ctx.local_map.find(text);
    return local ? *local : text;
}

QString instance_id(const Dict& node)
{
    return sanitize_instance_name(text_of(node, kInstance));
}

void walk_edge_lines(const Value& node, const LadderContext& ctx, QStringList& out)
{
    const auto rec = node_record(node);
    if (!rec)
        return;
    const QString type = text_of(*rec, kType);
    if (type == u"contact") {
        if (!edge_fb_type(text_of(*rec, kOp)).isEmpty())
            out << instance_id(*rec) % u"(CLK:=("_s % operand(text_of(*rec, kTag), ctx) % u"));"_s;
    } else if (is_group(type)) {
        for (const Value& item : list_of(*rec, kItems))
            walk_edge_lines(item, ctx, out);
    }
}

// A timer preset in whole milliseconds: halves to the even neighbour,
// negatives 0. A preset that has no such value stops generation rather than
// writing a time the engine would read as something else.
std::int64_t timer_preset_ms(const Dict& out)
{
    const Value* v = out.find(u"preset_ms");
    if (!v)
        return 0;
    std::optional<std::int64_t> m;
    if (v->is_bool())
        m = v->as_bool() ? 1 : 0;
    else if (v->is_int())
        m = v->as_int();
    else if (v->is_float())
        m = round_half_even_int(v->as_float());
    if (!m)
        throw CodegenError(QStringLiteral("Timer '%1': the preset %2 ms cannot be written in whole milliseconds.")
                               .arg(single_line(text_of(out, kInstance)), single_line(v->repr()))
                               .toStdString());
    return std::max<std::int64_t>(*m, 0);
}

// A counter preset as a whole number: a fraction cut toward zero, a text of
// a whole decimal number read as it; no bound but the 64 bits of a literal.
std::int64_t counter_preset(const Dict& out)
{
    const Value* v = out.find(u"preset");
    if (!v)
        return 0;
    const auto p = py_int(*v);
    if (!p)
        throw CodegenError(QStringLiteral("Counter '%1': the preset %2 is not a whole number.")
                               .arg(single_line(text_of(out, kInstance)), single_line(v->repr()))
                               .toStdString());
    return *p;
}

// A motion operand: its local name, or `fallback` when it is empty.
QString motion_operand(const QString& text, const LadderContext& ctx, const QString& fallback = u"0"_s)
{
    return text.isEmpty() ? fallback : operand(text, ctx);
}

QStringList motion_lines(const Dict& out, const QString& c, const LadderContext& ctx)
{
    const QString fb = out.contains(kFbType) ? text_of(out, kFbType) : u"MC_Power"_s;
    QStringList args;
    // The axis as declared: its name trimmed, as the collection keys it.
    args << u"Axis:=("_s % sanitize_instance_name(stripped(text_of(out, u"axis_name"))) % u')';
    args << (fb == u"MC_Power" ? u"Enable:=("_s : u"Execute:=("_s) % c % u')';
    if (in_set(MOTION_POSITION_FB_TYPES, fb))
        args << u"Position:=("_s % motion_operand(text_of(out, u"position"), ctx) % u')';
    if (in_set(MOTION_VELOCITY_FB_TYPES, fb))
        args << u"Velocity:=("_s % motion_operand(text_of(out, u"velocity"), ctx) % u')';
    // A stop block has no Acceleration input: named, it would make the block
    // refuse every call with its Error set, so a filled one is left out.
    const bool accel = in_set(MOTION_ACCEL_DECEL_FB_TYPES, fb) && fb != u"MC_Stop";
    const bool decel = in_set(MOTION_ACCEL_DECEL_FB_TYPES, fb);
    for (const auto& [on, key, pin] : {std::tuple{accel, u"acceleration"_s, u"Acceleration"_s},
                                       std::tuple{decel, u"deceleration"_s, u"Deceleration"_s}}) {
        const QString v = stripped(text_of(out, key));
        if (on && !v.isEmpty())
            args << pin % u":=("_s % operand(v, ctx) % u')';
    }
    return {instance_id(out) % u'(' % args.join(u", "_s) % u");"_s};
}

QStringList raw_st_lines(const Dict& out, const QString& c, const LadderContext& ctx)
{
    QString s = py_strip(substitute(text_of(out, u"text"), ctx));
    if (s.isEmpty())
        return {};
    // The ";" goes after the last code, ahead of a trailing comment that
    // would otherwise swallow it.
    const qsizetype code_end = raw_code_end(s);
    if (code_end > 0 && s[code_end - 1] != u';')
        s.insert(code_end, u';');
    QStringList body = s.split(u'\n');
    for (QString& line : body)
        line.prepend(u"    "_s);
    return {u"IF ("_s % c % u") THEN"_s, body.join(u'\n'), u"END_IF;"_s};
}

// Fills the instances and axes of the collection; returns their identifiers.
QSet<QString> collect_fbs(const std::vector<Dict>& rungs, LadderCollection& c)
{
    for (const Dict& rung : rungs) {
        walk_condition_edge_fbs(rung.get(kCondition), c.fb_instances);
        for (const Value& o : list_of(rung, kOutputs)) {
            const auto out = node_record(o);
            if (!out)
                continue;
            const QString type = text_of(*out, kType);
            const auto fb_type = [&](const QString& def) {
                return out->contains(kFbType) ? text_of(*out, kFbType) : def;
            };
            if (type == u"timer") {
                c.fb_instances[text_of(*out, kInstance)] = fb_type(u"TON"_s);
            } else if (type == u"counter") {
                c.fb_instances[text_of(*out, kInstance)] = fb_type(u"CTU"_s);
                walk_condition_edge_fbs(out->get(kResetCondition), c.fb_instances);
            } else if (type == u"motion") {
                c.fb_instances[text_of(*out, kInstance)] = fb_type(u"MC_Power"_s);
                const QString axis = stripped(text_of(*out, u"axis_name"));
                if (axis.isEmpty())
                    continue;
                NameMap<QString>& members = c.axis_members[axis];
                const Value tags = out->get(u"axis_tags");
                if (!tags.is_dict())
                    continue;
                for (const auto& [member, tag] : tags.as_dict()) {
                    const QString t = tag.is_null() ? QString() : py_strip(tag.is_string() ? tag.as_string()
                                                                                           : tag.to_text());
                    if (!t.isEmpty() && !members.contains(member))
                        members[member] = t;
                }
            }
        }
    }
    return own_names(c);
}

}  // namespace

QStringView edge_fb_type(QStringView op)
{
    for (const auto& [edge_op, fb] : EDGE_FB_TYPES)
        if (edge_op == op)
            return fb;
    return {};
}

QSet<QString> own_names(const LadderCollection& collected)
{
    QSet<QString> names;
    for (const auto& [instance, type] : collected.fb_instances.entries())
        names.insert(sanitize_instance_name(instance));
    for (const auto& [axis, members] : collected.axis_members.entries())
        names.insert(sanitize_instance_name(axis));
    return names;
}

void walk_condition_tags(const Value& node, const QSet<QString>& own_names,
                         const std::function<void(const QString&)>& add_tag)
{
    const auto rec = node_record(node);
    if (!rec)
        return;
    const QString type = text_of(*rec, kType);
    if (type == u"contact") {
        add_tag(text_of(*rec, kTag));
    } else if (type == u"compare") {
        add_tag(text_of(*rec, u"tag1"));
        add_tag(text_of(*rec, u"tag2"));
    } else if (type == u"raw") {
        raw_tags(text_of(*rec, u"text"), own_names, add_tag);
    } else if (is_group(type)) {
        for (const Value& item : list_of(*rec, kItems))
            walk_condition_tags(item, own_names, add_tag);
    }
}

void walk_condition_edge_fbs(const Value& node, NameMap<QString>& fb_instances)
{
    const auto rec = node_record(node);
    if (!rec)
        return;
    const QString type = text_of(*rec, kType);
    if (type == u"contact") {
        const QStringView fb = edge_fb_type(text_of(*rec, kOp));
        if (!fb.isEmpty())
            fb_instances[text_of(*rec, kInstance)] = fb.toString();
    } else if (is_group(type)) {
        for (const Value& item : list_of(*rec, kItems))
            walk_condition_edge_fbs(item, fb_instances);
    }
}

QStringList edge_update_lines(const Value& node, const LadderContext& ctx)
{
    QStringList out;
    walk_edge_lines(node, ctx, out);
    return out;
}

QString render_condition(const Value& node, const LadderContext& ctx)
{
    const auto rec = node_record(node);
    if (!rec)
        return u"TRUE"_s;
    const QString type = text_of(*rec, kType);
    if (type == u"contact") {
        const QString op = text_of(*rec, kOp);
        if (!edge_fb_type(op).isEmpty())
            return instance_id(*rec) % u".Q"_s;
        const QString tag = operand(text_of(*rec, kTag), ctx);
        return op == u"XIO" ? QString(u"NOT "_s % tag) : tag;
    }
    if (type == u"compare") {
        const QString opr = rec->contains(u"opr") ? text_of(*rec, u"opr") : u"="_s;
        return u'(' % operand(text_of(*rec, u"tag1"), ctx) % u' ' % opr % u' ' +
               operand(text_of(*rec, u"tag2"), ctx) % u')';
    }
    if (type == u"fb_bit") {
        const QString field = rec->contains(u"field") ? text_of(*rec, u"field") : u"Q"_s;
        return instance_id(*rec) % u'.' % field;
    }
    if (type == u"raw") {
        const QString text = py_strip(substitute(text_of(*rec, u"text"), ctx));
        return text.isEmpty() ? u"(TRUE)"_s : parenthesized_raw(text);
    }
    if (is_group(type)) {
        const List items = list_of(*rec, kItems);
        if (items.empty())
            return u"TRUE"_s;
        const QStringView join = type == u"series" ? u" AND " : u" OR ";
        QString out;
        for (const Value& item : items) {
            if (!out.isEmpty())
                out += join;
            out += u'(';
            out += render_condition(item, ctx);
            out += u')';
        }
        return out;
    }
    return u"TRUE"_s;
}

QStringList output_lines(const Dict& out, const QString& c, const LadderContext& ctx)
{
    const QString type = text_of(out, kType);
    if (type == u"coil") {
        const QString tag = operand(text_of(out, kTag), ctx);
        const QString op = text_of(out, kOp);
        if (op == u"OTL" || op == u"OTU")
            return {u"IF ("_s % c % u") THEN"_s,
                    u"    "_s % tag % (op == u"OTL" ? u" := TRUE;"_s : u" := FALSE;"_s), u"END_IF;"_s};
        return {tag % u" := ("_s % c % u");"_s};
    }
    if (type == u"timer")
        return {instance_id(out) % u"(IN:=("_s % c % u"), PT:=T#"_s % QString::number(timer_preset_ms(out)) +
                u"MS);"_s};
    if (type == u"counter") {
        const QString inst = instance_id(out);
        const Value reset = out.get(kResetCondition);
        const QString r = reset.is_null() ? u"FALSE"_s : render_condition(reset, ctx);
        const QString pv = QString::number(counter_preset(out));
        QStringList lines;
        if (text_of(out, kFbType) == u"CTD")
            lines << inst % u"(CD:=("_s % c % u"), LD:=("_s % r % u"), PV:="_s % pv % u");"_s;
        else
            lines << inst % u"(CU:=("_s % c % u"), R:=("_s % r % u"), PV:="_s % pv % u");"_s;
        const QString acc = stripped(text_of(out, u"acc_tag"));
        if (!acc.isEmpty())
            lines << operand(acc, ctx) % u" := "_s % inst % u".CV;"_s;
        return lines;
    }
    if (type == u"motion")
        return motion_lines(out, c, ctx);
    if (type == u"raw_st")
        return raw_st_lines(out, c, ctx);
    return {};
}

LadderCollection collect(const Dict& ladder_routine)
{
    LadderCollection c;
    const std::vector<Dict> rungs = rungs_of(ladder_routine);
    // Instances and axes first: a free text may read a block placed in a
    // later rung, and such a name is no tag.
    const QSet<QString> own = collect_fbs(rungs, c);

    // Every name decided so far: taken ones and dropped ones, so a name
    // met again is not tested again.
    QSet<QString> seen;
    const std::function<void(const QString&)> add_tag = [&](const QString& name) {
        const QString t = stripped(name);
        if (t.isEmpty() || seen.contains(t))
            return;
        seen.insert(t);
        if (!is_literal(t) && !is_reserved_reference(t))
            c.tag_names << t;
    };
    for (const Dict& rung : rungs) {
        walk_condition_tags(rung.get(kCondition), own, add_tag);
        for (const Value& o : list_of(rung, kOutputs)) {
            const auto out = node_record(o);
            if (!out)
                continue;
            const QString type = text_of(*out, kType);
            if (type == u"coil") {
                add_tag(text_of(*out, kTag));
            } else if (type == u"counter") {
                add_tag(text_of(*out, u"acc_tag"));
                walk_condition_tags(out->get(kResetCondition), own, add_tag);
            } else if (type == u"motion") {
                for (const char16_t* key : {u"position", u"velocity", u"acceleration", u"deceleration"})
                    add_tag(text_of(*out, QStringView(key)));
            } else if (type == u"raw_st") {
                raw_tags(text_of(*out, u"text"), own, add_tag);
            }
        }
    }
    return c;
}

namespace {

// The routine's text from its collection and local names.
QString routine_text(const Dict& ladder_routine, const std::vector<Dict>& rungs, const LadderCollection& c,
                     const LocalNameMap& local_map, const KnownTags& known_tags)
{
    const QSet<QString> own = own_names(c);
    const LadderContext ctx{local_map, own};

    // One text, each line appended with its line feed.
    QString text;
    text.reserve(qsizetype(rungs.size()) * 160 + c.tag_names.size() * 40 + 256);
    const auto line = [&text](const QString& l) {
        text += l;
        text += u'\n';
    };
    line(u"// Auto-generated by Ladder Designer -- routine '"_s % single_line(text_of(ladder_routine, u"name")) +
         u'\'');
    line(u"// Regenerating will overwrite this routine's source."_s);
    line(u"VAR"_s);
    for (const auto& [instance, type] : c.fb_instances.entries())
        line(u"    "_s % sanitize_instance_name(instance) % u" : "_s % type % u';');
    line(u"END_VAR"_s);
    line(u"VAR_IN_OUT"_s);
    for (const QString& tag : c.tag_names) {
        const QString& local = *local_map.find(tag);
        QString decl = u"    "_s % local % u" : "_s % declared_type(known_tags, tag) % u';';
        if (local != tag)
            decl += u"  (* tag: "_s % note_text(tag) % u" *)"_s;
        line(decl);
    }
    for (const auto& [axis, members] : c.axis_members.entries())
        line(u"    "_s % sanitize_instance_name(axis) % u" : AXIS_REF;"_s);
    line(u"END_VAR"_s);
    line(u""_s);

    qsizetype n = 0;
    for (const Dict& rung : rungs) {
        const QString comment = single_line(text_of(rung, u"comment"));
        line(u"// Rung "_s + QString::number(++n) + (comment.isEmpty() ? QString() : u": "_s + comment));
        const Value condition = rung.get(kCondition);
        for (const QString& l : edge_update_lines(condition, ctx))
            line(l);
        const QString cond = render_condition(condition, ctx);
        for (const Value& o : list_of(rung, kOutputs)) {
            const auto out = node_record(o);
            if (!out)
                continue;
            if (text_of(*out, kType) == u"counter")
                for (const QString& l : edge_update_lines(out->get(kResetCondition), ctx))
                    line(l);
            for (const QString& l : output_lines(*out, cond, ctx))
                line(l);
        }
        line(u""_s);
    }
    return text;
}

Dict bindings_of(const LadderCollection& c, const LocalNameMap& local_map)
{
    Dict bindings;
    for (const QString& tag : c.tag_names)
        bindings.set(*local_map.find(tag), Value(tag));
    for (const auto& [axis, members] : c.axis_members.entries()) {
        const QString id = sanitize_instance_name(axis);
        for (const auto& [member, tag] : members.entries())
            bindings.set(id % u'.' % member, Value(tag));
    }
    return bindings;
}

std::vector<Dict> rungs_to_generate(const Dict& ladder_routine)
{
    std::vector<Dict> rungs = rungs_of(ladder_routine);
    if (rungs.empty())
        throw CodegenError("Ladder routine has no rungs -- add at least one rung before generating ST.");
    return rungs;
}

}  // namespace

QString generate_st(const Dict& ladder_routine, const KnownTags& known_tags)
{
    const std::vector<Dict> rungs = rungs_to_generate(ladder_routine);
    const LadderCollection c = collect(ladder_routine);
    return routine_text(ladder_routine, rungs, c, build_local_name_map(c.tag_names), known_tags);
}

Dict build_var_bindings(const Dict& ladder_routine)
{
    const LadderCollection c = collect(ladder_routine);
    return bindings_of(c, build_local_name_map(c.tag_names));
}

GeneratedRoutine generate_routine(const Dict& ladder_routine, const KnownTags& known_tags)
{
    const std::vector<Dict> rungs = rungs_to_generate(ladder_routine);
    const LadderCollection c = collect(ladder_routine);
    const LocalNameMap local_map = build_local_name_map(c.tag_names);
    return GeneratedRoutine{routine_text(ladder_routine, rungs, c, local_map, known_tags), bindings_of(c, local_map)};
}


bool uses_motion_instructions(const Dict& ladder_routine)
{
    const Value rungs = ladder_routine.get(kRungs);
    if (!rungs.is_list())
        return false;
    for (const Value& rung : rungs.as_list()) {
        if (!rung.is_dict())
            continue;
        for (const Value& out : list_of(rung.as_dict(), kOutputs))
            if (out.is_dict() && text_of(out.as_dict(), kType) == u"motion")
                return true;
    }
    return false;
}

}  // namespace hmi::logic::codegen

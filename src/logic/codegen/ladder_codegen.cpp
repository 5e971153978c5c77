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

// Text written on one line of the source, with the line breaks of a free
// statement or expression made bare line feeds.
QString unix_lines(QString text)
{
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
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
        } else if (const auto ref = indirect_ref(token)) {
            add_tag(ref->index_tag);
        }
    }
}

// An operand as written: a referenced tag as its local name, anything else
// (a literal, a keyword) unchanged. The map holds only tags the collection
// kept, never a literal, so looking it up first answers as local_name does
// without testing every operand for a literal again.
const QString& operand(const QString& text, const LadderContext& ctx)
{
    const QString* local = ctx.local_map.find(text);
    return local ? *local : text;
}

// A whole number written on the stack, as QString::number writes it.
class Decimal {
public:
    explicit Decimal(std::int64_t v)
    {
        std::uint64_t m = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
        do {
            buf_[--start_] = char16_t(u'0' + m % 10);
            m /= 10;
        } while (m);
        if (v < 0)
            buf_[--start_] = u'-';
    }
    QStringView view() const { return QStringView(buf_ + start_, kSize - start_); }

private:
    static constexpr qsizetype kSize = 20;  // "-9223372036854775808"
    char16_t buf_[kSize];
    qsizetype start_ = kSize;
};

// One piece of a generated line: a text as it is, or a block or axis name as
// stored, written as its identifier.
struct Part {
    Part(QStringView t) : text(t) {}
    Part(const QString& t) : text(t) {}
    Part(const Decimal& d) : text(d.view()) {}
    template <std::size_t N>
    Part(const char16_t (&literal)[N]) : text(literal, qsizetype(N - 1))
    {
    }
    static Part id(QStringView stored)
    {
        Part p(stored);
        p.is_id = true;
        return p;
    }
    QStringView text;
    bool is_id = false;
};

void append_parts(QString& out, std::initializer_list<Part> parts)
{
    for (const Part& p : parts) {
        if (p.is_id)
            append_sanitized_name(out, p.text);
        else
            out += p.text;
    }
}

// Where the renderers put their lines: straight into the routine's one text,
// each line ended by a line feed, with no text of its own per line or piece
// (the text is rebuilt after every edit)...
struct TextSink {
    QString& text;
    void line(std::initializer_list<Part> parts)
    {
        append_parts(text, parts);
        text += u'\n';
    }
};
// ... or into a list, one entry per line, for a caller that takes them apart.
struct ListSink {
    QStringList& lines;
    void line(std::initializer_list<Part> parts)
    {
        QString l;
        append_parts(l, parts);
        lines << std::move(l);
    }
};

template <typename Sink>
void emit_edge_lines(const Value& node, const LadderContext& ctx, Sink& sink)
{
    const auto rec = node_record(node);
    if (!rec)
        return;
    const QString type = text_of(*rec, kType);
    if (type == u"contact") {
        if (!edge_fb_type(text_of(*rec, kOp)).isEmpty()) {
            const QString instance = text_of(*rec, kInstance);
            const QString tag = text_of(*rec, kTag);
            sink.line({Part::id(instance), u"(CLK:=(", operand(tag, ctx), u"));"});
        }
    } else if (is_group(type)) {
        for (const Value& item : list_of(*rec, kItems))
            emit_edge_lines(item, ctx, sink);
    }
}

// The tree as one boolean expression appended to `out`; "TRUE" for a null tree.
void append_condition(QString& out, const Value& node, const LadderContext& ctx)
{
    const auto rec = node_record(node);
    if (!rec) {
        out += u"TRUE";
        return;
    }
    const QString type = text_of(*rec, kType);
    if (type == u"contact") {
        const QString op = text_of(*rec, kOp);
        if (!edge_fb_type(op).isEmpty()) {
            append_sanitized_name(out, text_of(*rec, kInstance));
            out += u".Q";
            return;
        }
        if (op == u"XIO")
            out += u"NOT ";
        const QString tag = text_of(*rec, kTag);
        out += operand(tag, ctx);
    } else if (type == u"compare") {
        const QString tag1 = text_of(*rec, u"tag1");
        const QString tag2 = text_of(*rec, u"tag2");
        const QString opr = rec->contains(u"opr") ? text_of(*rec, u"opr") : u"="_s;
        append_parts(out, {u"(", operand(tag1, ctx), u" ", opr, u" ", operand(tag2, ctx), u")"});
    } else if (type == u"fb_bit") {
        const QString field = rec->contains(u"field") ? text_of(*rec, u"field") : u"Q"_s;
        append_parts(out, {Part::id(text_of(*rec, kInstance)), u".", field});
    } else if (type == u"raw") {
        const QString text = py_strip(unix_lines(substitute(text_of(*rec, u"text"), ctx)));
        out += text.isEmpty() ? u"(TRUE)"_s : parenthesized_raw(text);
    } else if (is_group(type)) {
        const List items = list_of(*rec, kItems);
        if (items.empty()) {
            out += u"TRUE";
            return;
        }
        const QStringView join = type == u"series" ? u" AND " : u" OR ";
        bool first = true;
        for (const Value& item : items) {
            if (!first)
                out += join;
            first = false;
            out += u'(';
            append_condition(out, item, ctx);
            out += u')';
        }
    } else {
        out += u"TRUE";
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

template <typename Sink>
void emit_motion(const Dict& out, QStringView c, const LadderContext& ctx, Sink& sink)
{
    const QString fb = out.contains(kFbType) ? text_of(out, kFbType) : u"MC_Power"_s;
    const QString instance = text_of(out, kInstance);
    QString line;
    line.reserve(160);
    // The axis as declared: its name trimmed, as the collection keys it.
    append_parts(line, {Part::id(instance), u"(Axis:=(", Part::id(stripped(text_of(out, u"axis_name"))), u"), ",
                        fb == u"MC_Power" ? QStringView(u"Enable:=(") : QStringView(u"Execute:=("), c, u")"});
    if (in_set(MOTION_POSITION_FB_TYPES, fb))
        append_parts(line, {u", Position:=(", motion_operand(text_of(out, u"position"), ctx), u")"});
    if (in_set(MOTION_VELOCITY_FB_TYPES, fb))
        append_parts(line, {u", Velocity:=(", motion_operand(text_of(out, u"velocity"), ctx), u")"});
    // A stop block has no Acceleration input: named, it would make the block
    // refuse every call with its Error set, so a filled one is left out.
    const bool accel = in_set(MOTION_ACCEL_DECEL_FB_TYPES, fb) && fb != u"MC_Stop";
    const bool decel = in_set(MOTION_ACCEL_DECEL_FB_TYPES, fb);
    for (const auto& [on, key, pin] : {std::tuple{accel, u"acceleration"_s, QStringView(u", Acceleration:=(")},
                                       std::tuple{decel, u"deceleration"_s, QStringView(u", Deceleration:=(")}}) {
        const QString v = stripped(text_of(out, key));
        if (on && !v.isEmpty())
            append_parts(line, {pin, operand(v, ctx), u")"});
    }
    line += u");";
    sink.line({line});
}

template <typename Sink>
void emit_raw_st(const Dict& out, QStringView c, const LadderContext& ctx, Sink& sink)
{
    QString s = py_strip(unix_lines(substitute(text_of(out, u"text"), ctx)));
    if (s.isEmpty())
        return;
    // The ";" goes after the last code, ahead of a trailing comment that
    // would otherwise swallow it.
    const qsizetype code_end = raw_code_end(s);
    if (code_end > 0 && s[code_end - 1] != u';')
        s.insert(code_end, u';');
    // Every line of the statement indented under the IF.
    s.replace(u'\n', u"\n    "_s);
    sink.line({u"IF (", c, u") THEN"});
    sink.line({u"    ", s});
    sink.line({u"END_IF;"});
}

template <typename Sink>
void emit_output(const Dict& out, const QString& type, QStringView c, const LadderContext& ctx, Sink& sink)
{
    if (type == u"coil") {
        const QString tag_text = text_of(out, kTag);
        const QString& tag = operand(tag_text, ctx);
        const QString op = text_of(out, kOp);
        if (op == u"OTL" || op == u"OTU") {
            sink.line({u"IF (", c, u") THEN"});
            sink.line({u"    ", tag, op == u"OTL" ? QStringView(u" := TRUE;") : QStringView(u" := FALSE;")});
            sink.line({u"END_IF;"});
        } else {
            sink.line({tag, u" := (", c, u");"});
        }
    } else if (type == u"timer") {
        const QString instance = text_of(out, kInstance);
        const Decimal preset(timer_preset_ms(out));
        sink.line({Part::id(instance), u"(IN:=(", c, u"), PT:=T#", preset, u"MS);"});
    } else if (type == u"counter") {
        const QString instance = text_of(out, kInstance);
        const Value reset = out.get(kResetCondition);
        QString r;
        if (reset.is_null())
            r = u"FALSE"_s;
        else
            append_condition(r, reset, ctx);
        const Decimal pv(counter_preset(out));
        if (text_of(out, kFbType) == u"CTD")
            sink.line({Part::id(instance), u"(CD:=(", c, u"), LD:=(", r, u"), PV:=", pv, u");"});
        else
            sink.line({Part::id(instance), u"(CU:=(", c, u"), R:=(", r, u"), PV:=", pv, u");"});
        const QString acc = stripped(text_of(out, u"acc_tag"));
        if (!acc.isEmpty())
            sink.line({operand(acc, ctx), u" := ", Part::id(instance), u".CV;"});
    } else if (type == u"motion") {
        emit_motion(out, c, ctx, sink);
    } else if (type == u"raw_st") {
        emit_raw_st(out, c, ctx, sink);
    }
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
    ListSink sink{out};
    emit_edge_lines(node, ctx, sink);
    return out;
}

QString render_condition(const Value& node, const LadderContext& ctx)
{
    QString out;
    append_condition(out, node, ctx);
    return out;
}

QStringList output_lines(const Dict& out, const QString& c, const LadderContext& ctx)
{
    QStringList lines;
    ListSink sink{lines};
    emit_output(out, text_of(out, kType), c, ctx, sink);
    return lines;
}

namespace {

// Fills the collection from the rungs; returns the identifiers of its own
// instances and axes.
QSet<QString> collect_rungs(const std::vector<Dict>& rungs, LadderCollection& c)
{
    // Instances and axes first: a free text may read a block placed in a
    // later rung, and such a name is no tag.
    const QSet<QString> own = collect_fbs(rungs, c);

    // Every name decided so far: taken ones and dropped ones, so a name
    // met again is not tested again.
    QSet<QString> seen;
    seen.reserve(qsizetype(rungs.size()) * 4);
    c.tag_names.reserve(qsizetype(rungs.size()) * 4);
    const std::function<void(const QString&)> add_tag = [&](const QString& name) {
        const QString t = stripped(name);
        if (t.isEmpty())
            return;
        const qsizetype before = seen.size();
        seen.insert(t);
        if (seen.size() == before)
            return;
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
    return own;
}

}  // namespace

LadderCollection collect(const Dict& ladder_routine)
{
    LadderCollection c;
    collect_rungs(rungs_of(ladder_routine), c);
    return c;
}

namespace {

// The routine's text from its collection and the local names built from its
// tag names (so the map's entries are those names, in their order).
QString routine_text(const Dict& ladder_routine, const std::vector<Dict>& rungs, const LadderCollection& c,
                     const QSet<QString>& own, const LocalNameMap& local_map, const KnownTags& known_tags)
{
    const LadderContext ctx{local_map, own};

    QString text;
    text.reserve(qsizetype(rungs.size()) * 160 + c.tag_names.size() * 64 + 256);
    TextSink sink{text};
    const QString name = text_of(ladder_routine, u"name");
    text += u"// Auto-generated by Ladder Designer -- routine '";
    append_single_line(text, name);
    text += u"'\n";
    sink.line({u"// Regenerating will overwrite this routine's source."});
    sink.line({u"VAR"});
    for (const auto& [instance, type] : c.fb_instances.entries())
        sink.line({u"    ", Part::id(instance), u" : ", type, u";"});
    sink.line({u"END_VAR"});
    sink.line({u"VAR_IN_OUT"});
    for (const auto& [tag, local] : local_map.entries()) {
        append_parts(text, {u"    ", local, u" : ", declared_type(known_tags, tag), u";"});
        if (local != tag) {
            text += u"  (* tag: ";
            append_note_text(text, tag);
            text += u" *)";
        }
        text += u'\n';
    }
    for (const auto& [axis, members] : c.axis_members.entries())
        sink.line({u"    ", Part::id(axis), u" : AXIS_REF;"});
    sink.line({u"END_VAR"});
    sink.line({});

    // The rung's condition, rendered once for all its outputs into one
    // buffer that keeps its room from rung to rung.
    QString cond;
    std::int64_t n = 0;
    for (const Dict& rung : rungs) {
        const QString comment = text_of(rung, u"comment");
        append_parts(text, {u"// Rung ", Decimal(++n)});
        if (!comment.isEmpty()) {
            text += u": ";
            append_single_line(text, comment);
        }
        text += u'\n';
        const Value condition = rung.get(kCondition);
        emit_edge_lines(condition, ctx, sink);
        cond.truncate(0);
        append_condition(cond, condition, ctx);
        for (const Value& o : list_of(rung, kOutputs)) {
            const auto out = node_record(o);
            if (!out)
                continue;
            const QString type = text_of(*out, kType);
            if (type == u"counter")
                emit_edge_lines(out->get(kResetCondition), ctx, sink);
            emit_output(*out, type, cond, ctx, sink);
        }
        sink.line({});
    }
    return text;
}

Dict bindings_of(const LadderCollection& c, const LocalNameMap& local_map)
{
    std::vector<Dict::Entry> entries;
    entries.reserve(std::size_t(local_map.size()));
    for (const auto& [tag, local] : local_map.entries())
        entries.emplace_back(local, Value(tag));
    for (const auto& [axis, members] : c.axis_members.entries()) {
        const QString id = sanitize_instance_name(axis);
        for (const auto& [member, tag] : members.entries())
            entries.emplace_back(id % u'.' % member, Value(tag));
    }
    return Dict::from_entries(entries.data(), entries.data() + entries.size());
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
    LadderCollection c;
    const QSet<QString> own = collect_rungs(rungs, c);
    return routine_text(ladder_routine, rungs, c, own, build_local_name_map(c.tag_names), known_tags);
}

Dict build_var_bindings(const Dict& ladder_routine)
{
    const LadderCollection c = collect(ladder_routine);
    return bindings_of(c, build_local_name_map(c.tag_names));
}

GeneratedRoutine generate_routine(const Dict& ladder_routine, const KnownTags& known_tags)
{
    const std::vector<Dict> rungs = rungs_to_generate(ladder_routine);
    LadderCollection c;
    const QSet<QString> own = collect_rungs(rungs, c);
    const LocalNameMap local_map = build_local_name_map(c.tag_names);
    return GeneratedRoutine{routine_text(ladder_routine, rungs, c, own, local_map, known_tags),
                            bindings_of(c, local_map)};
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

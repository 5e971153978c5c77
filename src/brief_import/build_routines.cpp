/*
 * Wraps Structured Text bodies in declaration blocks, collects the results as numbered records in
 * s.routines, and writes the first routines of the scan with them. The tags a body reads go
 * through decl(), which sorts them into groups and scalars, and Routines::add() turns these into
 * headers and bindings; generated code goes in through add_raw() instead. Each routine built here
 * also puts its name in s.main_calls, whose order is the scan order. The digital outputs and
 * sequence timeout alarms must be in s before routines_of() runs, since it decides from them which
 * groups count as written.
 */
#include "brief_import/build_routines.h"

#include "brief_import/brief_context.h"
#include "brief_import/brief_values.h"
#include "brief_import/devices.h"
#include "core/dict_changes.h"
#include "core/pycompat.h"
#include "logic/codegen/analog_scale_codegen.h"
#include "logic/codegen/st_names.h"

#include <QRegularExpression>

#include <stdexcept>

namespace hmi::brief {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString VAR_INPUT = u"VAR_INPUT"_s;
const QString VAR_OUTPUT = u"VAR_OUTPUT"_s;
const QString VAR_IN_OUT = u"VAR_IN_OUT"_s;

QString decl_line(const QString& var, const QString& type)
{
    return u"    "_s + var + u" : "_s + type + u';';
}

// The part of an output tag after its first dot; empty for an empty tag.
QString member_of(const QString& tag)
{
    // A tag without a dot has no member either: indexOf() gives -1, and mid(0) would otherwise
    // hand back the whole tag.
    const qsizetype dot = tag.indexOf(u'.');
    return dot < 0 ? QString() : tag.mid(dot + 1);
}

}  // namespace

// Declarations keep the order of first use. With refs INPUTS.A, INPUTS.B and Speed, and INPUTS a
// known group, the result is the one input group INPUTS, plus a scalar Speed if the tag list gives
// it a type.
RoutineDecls decl(const TagList& tags, const QStringList& refs, const QStringList& inouts)
{
    RoutineDecls d;
    d.inouts = inouts;
    for (const QString& t : refs) {
        const qsizetype dot = t.indexOf(u'.');
        const QString g = dot < 0 ? QString() : t.left(dot);
        if (!g.isEmpty() && tags.groups.contains(g)) {
            if (!inouts.contains(g) && !d.inputs.contains(g))
                d.inputs.append(g);
            continue;
        }
        if (!g.isEmpty() || !tags.types.contains(t))
            continue;
        const bool seen = std::any_of(d.scalars.begin(), d.scalars.end(),
                                      [&t](const ScalarDecl& sc) { return sc.var == t; });
        if (!seen)
            d.scalars.push_back({t, VAR_INPUT, tags.types.value(t), t});
    }
    return d;
}

Routines::Routines(const TagList& tags, const Dict& udt_of, List& items) : tags_(tags), udt_of_(udt_of), items_(items)
{
}

std::int64_t Routines::add(const QString& name, const QString& body, const RoutineDecls& decls, bool main,
                           const QString& role, const Dict& extra)
{
    // A written group named as an input or output moves to VAR_IN_OUT.
    QStringList inputs, outputs, inouts = decls.inouts;
    // The pairs hold pointers, so the loop fills the local lists and leaves decls untouched. With
    // STATUS written, the inputs STATUS and INPUTS come out as INPUTS in VAR_INPUT and STATUS in
    // VAR_IN_OUT; a group already among the in-outs is not added again, or the variable would be
    // declared twice.
    for (const auto& [from, to] : {std::pair{&decls.inputs, &inputs}, std::pair{&decls.outputs, &outputs}})
        for (const QString& g : *from) {
            if (!written_.contains(g))
                to->append(g);
            else if (!inouts.contains(g))
                inouts.append(g);
        }

    // groups_of below is matched to these blocks by index, so both must keep the same order.
    std::vector<std::pair<QString, QStringList>> blocks{{VAR_INPUT, {}}, {VAR_OUTPUT, {}}, {VAR_IN_OUT, {}}};
    Dict bind;
    const QStringList* groups_of[] = {&inputs, &outputs, &inouts};
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (const QString& g : *groups_of[b]) {
            if (!tags_.groups.contains(g))
                continue;
            const Value* type = udt_of_.find(g);
            if (!type)
                throw std::logic_error(("tag group " + g + " has no UDT type").toStdString());
            blocks[b].second.append(decl_line(g, type->to_text()));
            bind.update(group_bindings(g, g, tags_));
        }
    for (const ScalarDecl& sc : decls.scalars) {
        const auto it =
            std::find_if(blocks.begin(), blocks.end(), [&sc](const auto& b) { return b.first == sc.block; });
        if (it == blocks.end())
            throw std::logic_error(("scalar " + sc.var + " in unknown block " + sc.block).toStdString());
        it->second.append(decl_line(sc.var, sc.type));
        bind.set(sc.var, sc.tag);
    }

    QStringList header;
    for (const auto& [block, lines] : blocks) {
        if (lines.isEmpty())
            continue;
        header << block << lines << u"END_VAR"_s;
    }
    if (!decls.locals.empty()) {
        header << u"VAR"_s;
        for (const auto& [var, type] : decls.locals)
            header << decl_line(var, type);
        header << u"END_VAR"_s;
    }
    const QString source = header.isEmpty() ? body : header.join(u'\n') + u"\n\n"_s + body;
    // Taken from the list size before the append, so the first id is 1. Ids stay unique only while
    // entries are appended and none is removed.
    const std::int64_t rid = items_.size() + 1;
    items_.append(routine(rid, name, source, bind, main, role, extra));
    return rid;
}

std::int64_t Routines::add_raw(Dict record)
{
    const std::int64_t rid = items_.size() + 1;
    record.set(u"routine_id"_s, Value(static_cast<long long>(rid)));
    items_.append(record);
    return rid;
}

Routines routines_of(BuildState& s)
{
    // Each call makes a fresh collector, but all of them append to s.routines, so the numbering
    // runs on: after three routines the next one gets 4. The collector holds references into s and
    // must not outlive it.
    Routines rt(s.T, s.udt_of, s.routines);
    // The groups the hand-built routines store into (SHUTDOWN writes
    // OUTPUTS; Alarms resets the Alarm_ID of a sequence with timeouts).
    QSet<QString> written{u"STATUS"_s, u"MAN_CMD"_s, u"ALARMS"_s, u"SEQ_OUT"_s};
    if (!s.DOS.empty())
        written.insert(u"OUTPUTS"_s);
    for (const auto& [seq, alarm] : s.seq_timeout_alarms)
        written.insert(seq);
    rt.set_written_groups(std::move(written));
    return rt;
}

const logic::codegen::KnownTags& known_tags(const BuildState& s)
{
    BuildState::KnownTagsCache& c = s.known_cache;
    // A hit needs both the same dictionary and the same change count; either test alone could miss
    // a replaced or an edited s.known. The returned reference leads into this cache, so fetch it
    // again after changing s.known instead of keeping it.
    const std::uint64_t changes = dict_change_count(s.known);
    if (c.tags && c.from.identity() == s.known.identity() && c.changes == changes)
        return *c.tags;
    c.tags = logic::codegen::known_tags_from(s.known);
    c.from = s.known;
    c.changes = changes;
    return *c.tags;
}

QString st_name(const QString& text)
{
    return keep_name(ident(text));
}

QString man_clear(const BuildState& s)
{
    QStringList lines;
    for (const IoPoint& p : s.DOS)
        lines << u"    MAN_CMD."_s + p.member + u" := FALSE;"_s;
    return lines.join(u'\n');
}

void add_scaling_routine(BuildState& s, Routines& rt, const QString& name, const List& rows,
                         const std::vector<IoPoint>& points)
{
    const Dict config{{u"name"_s, name}, {u"inputs"_s, rows}};
    logic::codegen::GeneratedRoutine g;
    try {
        g = logic::codegen::generate_analog_scale_st(config, known_tags(s));
    } catch (const logic::codegen::CodegenError& e) {
        // "Analog Input #<n>" counts the configuration's rows; name the
        // brief row the engineer has to mend.
        const QString message = QString::fromUtf8(e.what());
        static const QRegularExpression number(u"^Analog Input #(\\d+)"_s);
        const QRegularExpressionMatch m = number.match(message);
        // The message counts from 1 and points from 0: "#3" becomes index 2. No match gives -1,
        // and so does a number too big for toLongLong(), which reads as 0; both rethrow the
        // original error.
        const qsizetype i = m.hasMatch() ? m.captured(1).toLongLong() - 1 : -1;
        if (i < 0 || i >= qsizetype(points.size()))
            throw;
        const IoPoint& p = points[std::size_t(i)];
        QString row = text(io_row(s, p), u"tag");
        if (row.isEmpty())
            row = p.tag;
        throw logic::codegen::CodegenError(
            (message + u" (brief I/O row '"_s + row + u"', tag "_s + p.tag + u')').toStdString());
    }
    // The 0 is replaced by add_raw(). A generator error leaves before this point, so neither the
    // routine list nor s.main_calls is touched by a failed routine.
    rt.add_raw(
        routine(0, name, g.source, g.var_bindings, false, QString(), Dict{{u"auto_analog_scale_source"_s, config}}));
    s.main_calls.append(name);
}

void build_io_routines(BuildState& s)
{
    Routines rt = routines_of(s);
    bool mapped = false;
    for (const Value& m : s.modules) {
        const Value fields = m.as_dict().get(u"process_bytes");
        if (!fields.is_list())
            continue;
        for (const Value& f : fields.as_list()) {
            const Dict field = f.as_dict();
            if (field.get(u"bit_mapped_tags").truthy() || field.get(u"array_mapped_tags").truthy())
                mapped = true;
        }
    }
    if (mapped) {
        rt.add_raw(io_mapping_routine(s.modules, known_tags(s), 0));
        s.main_calls.append(u"IO_Mapping"_s);
    }
    // s.scale_in and s.AIS must run in parallel, as the error text looks up the point by row
    // number.
    if (!s.scale_in.empty())
        add_scaling_routine(s, rt, u"Analog_Scaling"_s, s.scale_in, s.AIS);
}

void build_mode_routines(BuildState& s)
{
    Routines rt = routines_of(s);

    // MANUAL is tested after AUTO, so it wins when both buttons rise in one scan. The NOT (...)
    // part catches the first scan, when neither mode is set yet.
    QString modes = u"// AUTO / MANUAL from the HMI buttons (MANUAL after power-up).\n"
                    u"// STOP and MANUAL send every sequence back to its first step (Sequence Designer overrides).\n"
                    u"Md_Auto(CLK := HMI_CMD.Auto_Mode);\n"
                    u"Md_Man(CLK := HMI_CMD.Man_Mode);\n"
                    u"IF Md_Auto.Q THEN\n"
                    u"    STATUS.Auto_Mode := TRUE;\n"
                    u"    STATUS.Man_Mode := FALSE;\n"
                    u"END_IF;\n"
                    u"IF Md_Man.Q OR NOT (STATUS.Auto_Mode OR STATUS.Man_Mode) THEN\n"
                    u"    STATUS.Man_Mode := TRUE;\n"
                    u"    STATUS.Auto_Mode := FALSE;\n"
                    u"END_IF;\n"
                    u"IF STATUS.Auto_Mode THEN\n"
                    u"    STATUS.Mode_No := 2;\n"
                    u"ELSE\n"
                    u"    STATUS.Mode_No := 1;\n"
                    u"END_IF;\n"_s;
    // Outside MANUAL the commands are cleared in each scan, so a toggle left on does not come back
    // when the operator returns to MANUAL.
    if (!s.DOS.empty())
        modes += u"IF NOT STATUS.Man_Mode THEN\n"_s + man_clear(s) + u"\nEND_IF;\n"_s;
    RoutineDecls md;
    md.inouts = QStringList{u"HMI_CMD"_s, u"STATUS"_s, u"MAN_CMD"_s};
    md.locals = {{u"Md_Auto"_s, u"R_TRIG"_s}, {u"Md_Man"_s, u"R_TRIG"_s}};
    rt.add(u"Modes"_s, modes, md);
    s.main_calls.append(u"Modes"_s);

    QString perm = u"// STATUS.Ready: the brief's 'Conditions to start an AUTO cycle'.\n"_s;
    RoutineDecls pd;
    // Only a condition that resolved becomes code and sets built.ready. Plain text is kept as a
    // comment in the routine, and Ready is then constantly TRUE.
    if (s.rdy && s.rdy->ok) {
        s.built.ready = true;
        perm += u"STATUS.Ready := "_s + s.rdy->resolved + u";\n"_s;
        pd = decl(s.T, s.rdy->refs, {u"STATUS"_s});
    } else {
        perm += s.sc_txt.isEmpty() ? u"// None given in the brief.\n"_s
                                   : u"// TODO (brief, plain text): "_s + s.sc_txt + u'\n';
        perm += u"STATUS.Ready := TRUE;\n"_s;
        pd.inouts = QStringList{u"STATUS"_s};
    }
    rt.add(u"Permissives"_s, perm, pd);
    s.main_calls.append(u"Permissives"_s);

    if (s.acts.empty() || s.DOS.empty())
        return;
    QStringList lines;
    std::vector<std::pair<QString, QString>> locals;
    QStringList refs;
    static const QRegularExpression dotted = py_regex(u"[A-Za-z_]\\w*\\.\\w+"_s);
    for (const ActuatorRec& a : s.acts) {
        const QString v = st_name(a.name);
        QStringList mems;
        for (const QString* out : {&a.out_a, &a.out_b})
            if (!out->isEmpty())
                mems << member_of(*out);
        // An actuator without outputs still gets its section when it has timeouts, since the alarm
        // needs no manual command.
        if (mems.isEmpty() && a.timeouts.empty())
            continue;
        ++s.built.actuators;
        lines << u"// \u2500\u2500 "_s + a.name + u" \u2500\u2500"_s;
        // The interlock comes before the edge triggers below, so a blocked command already reads
        // FALSE there and cannot clear the opposite side.
        if (a.interlock && !mems.isEmpty()) {
            ++s.built.interlocks;
            refs << a.interlock->refs;
            lines << u"IF NOT ("_s + a.interlock->resolved + u") THEN      // manual interlock"_s;
            for (const QString& m : mems)
                lines << u"    MAN_CMD."_s + m + u" := FALSE;"_s;
            lines << u"END_IF;"_s;
        }
        // With both outputs present, mems holds A and then B. The side pressed last wins: with A
        // on, a rising B clears A. Both triggers run before either IF, so two commands rising in
        // the same scan clear each other and both end FALSE.
        if (!a.out_a.isEmpty() && !a.out_b.isEmpty()) {
            const QString ma = mems[0];
            const QString mb = mems[1];
            locals.emplace_back(v + u"_A_Edge"_s, u"R_TRIG"_s);
            locals.emplace_back(v + u"_B_Edge"_s, u"R_TRIG"_s);
            lines << v + u"_A_Edge(CLK := MAN_CMD."_s + ma + u");"_s << v + u"_B_Edge(CLK := MAN_CMD."_s + mb + u");"_s
                  << u"IF "_s + v + u"_A_Edge.Q THEN"_s << u"    MAN_CMD."_s + mb + u" := FALSE;"_s << u"END_IF;"_s
                  << u"IF "_s + v + u"_B_Edge.Q THEN"_s << u"    MAN_CMD."_s + ma + u" := FALSE;"_s << u"END_IF;"_s;
        }
        // The side is part of the timer name so that timers for different sides of one actuator
        // stay apart. A time of 5000 ms is written as T#5000MS. The alarm is only set here, not
        // reset.
        for (const ActuatorTimeout& t : a.timeouts) {
            ++s.built.actuator_timeouts;
            const QString tv = v + u'_' + t.side + u"_Tmr"_s;
            locals.emplace_back(tv, u"TON"_s);
            for (auto it = dotted.globalMatch(t.condition); it.hasNext();)
                refs << it.next().captured(0);
            lines << tv + u"(IN := "_s + t.condition + u", PT := T#"_s + QString::number(t.ms) + u"MS);"_s
                  << u"IF "_s + tv + u".Q THEN"_s << u"    ALARMS."_s + t.member + u" := TRUE;"_s << u"END_IF;"_s;
        }
        lines << QString();
    }
    if (lines.isEmpty())
        return;
    RoutineDecls ad = decl(s.T, refs, {u"MAN_CMD"_s, u"ALARMS"_s});
    ad.locals = std::move(locals);
    rt.add(u"Actuators"_s, u"// Generated from the brief's Actuators table.\n"_s + lines.join(u'\n'), ad);
    s.main_calls.append(u"Actuators"_s);
}

}  // namespace hmi::brief

#include "logic/ladder/auto_output.h"

#include "core/background_release.h"
#include "core/record.h"
#include "logic/st/parser.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>

namespace hmi::logic::ladder {

namespace {

using namespace Qt::Literals::StringLiterals;

Value contact(const QString& tag)
{
    return Value(Dict{{u"type"_s, Value(u"contact"_s)}, {u"op"_s, Value(u"XIC"_s)}, {u"tag"_s, Value(tag)}});
}

// The stored form of one output row: output, man_cmd, man_cmd_enabled,
// extras (three-element lists with copies of the nodes) and a blank
// seq_condition.
Value row_record(const QString& output, const QString& man_cmd, bool man_cmd_enabled, const ExtraInterlocks& extras)
{
    // Each container made ahead of what it holds, as the rungs are.
    Dict row;
    row.reserve(5);
    row.set(u"output"_s, Value(output));
    row.set(u"man_cmd"_s, Value(man_cmd));
    row.set(u"man_cmd_enabled"_s, Value(man_cmd_enabled));
    List stored;
    stored.reserve(qsizetype(extras.size()));
    row.set(u"extras"_s, Value(stored));
    for (const ExtraInterlock& e : extras) {
        List entry;
        entry.reserve(3);
        stored.append(Value(entry));
        entry.append(Value(e.position));
        entry.append(Value(e.join));
        entry.append(e.node.deep_copy());
    }
    Dict seq;
    seq.reserve(2);
    row.set(u"seq_condition"_s, Value(seq));
    seq.set(u"sequence"_s, Value(u""_s));
    seq.set(u"rows"_s, Value(List()));
    return Value(row);
}

// The stored record of a program from its rows' records.
Dict source_record(const QString& name, const std::array<std::optional<QString>, 5>& system_tags, List rows)
{
    Dict tags;
    tags.reserve(qsizetype(AUTO_OUTPUT_SYSTEM_KEYS.size()));
    for (std::size_t i = 0; i < AUTO_OUTPUT_SYSTEM_KEYS.size(); ++i)
        tags.set(AUTO_OUTPUT_SYSTEM_KEYS[i].toString(), Value(system_tags[i].value_or(QString())));
    return Dict{{u"name"_s, Value(name)}, {u"system_tags"_s, Value(tags)}, {u"rows"_s, Value(std::move(rows))}};
}

// A Generate builds thousands of rungs and then, when the program is
// replaced, frees them: the builders below make each container ahead of
// what it holds, with its room for exactly that, so that a rung lies in
// memory in the order its freeing reads it (a large program is mostly out
// of cache by then).

// A new group {type, items} and its items list, with room for `room` items.
Dict new_group(const QString& type, List& items, qsizetype room)
{
    Dict g;
    g.reserve(2);
    g.set(u"type"_s, Value(type));
    items.reserve(room);
    g.set(u"items"_s, Value(items));
    return g;
}

// Where an interlock goes; anything but "auto" and "man" is common.
enum class Side : std::uint8_t { Common, Auto, Man };

Side side_of(const ExtraInterlock& e)
{
    return e.position == u"auto" ? Side::Auto : e.position == u"man" ? Side::Man : Side::Common;
}

// The interlocks of one side, in their order, read in place.
struct SideEntries {
    const ExtraInterlocks& all;
    Side side;

    // The index of the side's first entry at or after `i`; all.size() when none.
    std::size_t next(std::size_t i) const
    {
        while (i < all.size() && side_of(all[i]) != side)
            ++i;
        return i;
    }
    // The end of the chain that starts at the side's entry `i`: the side's
    // next entry joined by "OR", or all.size().
    std::size_t chain_end(std::size_t i) const
    {
        std::size_t j = next(i + 1);
        while (j < all.size() && all[j].join != u"OR")
            j = next(j + 1);
        return j;
    }
    qsizetype count(std::size_t from, std::size_t to) const
    {
        qsizetype n = 0;
        for (std::size_t i = next(from); i < to; i = next(i + 1))
            ++n;
        return n;
    }
};

// How many chains group_join_items makes of a side's entries.
qsizetype chains_of(const SideEntries& side)
{
    qsizetype chains = 0;
    for (std::size_t i = side.next(0); i < side.all.size(); i = side.chain_end(i))
        ++chains;
    return chains;
}

// How many nodes group_join_items gives for a side.
qsizetype joined_size(const SideEntries& side)
{
    const qsizetype chains = chains_of(side);
    return chains == 1 ? side.count(0, side.all.size()) : std::min<qsizetype>(chains, 1);
}

// group_join_items of a side, appended to `into`; the nodes copied when
// `copy_nodes`.
void append_joined(List& into, const SideEntries& side, bool copy_nodes)
{
    const auto node = [copy_nodes](const ExtraInterlock& e) { return copy_nodes ? e.node.deep_copy() : e.node; };
    const std::size_t n = side.all.size();
    const qsizetype chains = chains_of(side);
    if (chains == 1) {
        for (std::size_t i = side.next(0); i < n; i = side.next(i + 1))
            into.append(node(side.all[i]));
        return;
    }
    if (chains == 0)
        return;
    List legs;
    into.append(Value(new_group(u"parallel"_s, legs, chains)));
    for (std::size_t i = side.next(0); i < n;) {
        const std::size_t end = side.chain_end(i);
        List leg;
        legs.append(Value(new_group(u"series"_s, leg, side.count(i, end))));
        for (; i < end; i = side.next(i + 1))
            leg.append(node(side.all[i]));
    }
}

// build_auto_output_rung, with copies of the interlock nodes placed instead
// of the nodes themselves when `copy_nodes`.
Dict auto_output_rung(const QString& comm1, const QString& comm2, const QString& comm3, const QString& auto_mode,
                      const QString& man_mode, const QString& man_cmd, const QString& output_tag,
                      const ExtraInterlocks& extra_interlocks, const QString& comment, bool copy_nodes)
{
    const SideEntries common{extra_interlocks, Side::Common}, auto_side{extra_interlocks, Side::Auto},
        man_side{extra_interlocks, Side::Man};
    const qsizetype auto_size = (auto_mode.isEmpty() ? 0 : 1) + joined_size(auto_side);
    const qsizetype man_size = (man_mode.isEmpty() ? 0 : 1) + (man_cmd.isEmpty() ? 0 : 1) + joined_size(man_side);
    const auto fill_auto = [&](List& into) {
        if (!auto_mode.isEmpty())
            into.append(contact(auto_mode));
        append_joined(into, auto_side, copy_nodes);
    };
    const auto fill_man = [&](List& into) {
        if (!man_mode.isEmpty())
            into.append(contact(man_mode));
        if (!man_cmd.isEmpty())
            into.append(contact(man_cmd));
        append_joined(into, man_side, copy_nodes);
    };
    const bool both = auto_size > 0 && man_size > 0;
    qsizetype root_size = joined_size(common) + (both ? 1 : auto_size + man_size);
    for (const QString* tag : {&comm1, &comm2, &comm3})
        root_size += tag->isEmpty() ? 0 : 1;

    Dict rung;
    rung.reserve(3);
    rung.set(u"comment"_s, Value(comment));
    List root;
    rung.set(u"condition"_s, Value(new_group(u"series"_s, root, root_size)));
    for (const QString* tag : {&comm1, &comm2, &comm3}) {
        if (!tag->isEmpty())
            root.append(contact(*tag));
    }
    append_joined(root, common, copy_nodes);
    if (both) {
        List legs, auto_items, man_items;
        root.append(Value(new_group(u"parallel"_s, legs, 2)));
        legs.append(Value(new_group(u"series"_s, auto_items, auto_size)));
        fill_auto(auto_items);
        legs.append(Value(new_group(u"series"_s, man_items, man_size)));
        fill_man(man_items);
    } else {
        fill_auto(root);
        fill_man(root);
    }
    List outputs;
    outputs.reserve(1);
    rung.set(u"outputs"_s, Value(outputs));
    outputs.append(Value(Dict{{u"type"_s, Value(u"coil"_s)}, {u"op"_s, Value(u"OTE"_s)}, {u"tag"_s, Value(output_tag)}}));
    return rung;
}

}  // namespace

Dict build_auto_output_rung(const QString& comm1, const QString& comm2, const QString& comm3,
                            const QString& auto_mode, const QString& man_mode, const QString& man_cmd,
                            const QString& output_tag, const ExtraInterlocks& extra_interlocks,
                            const QString& comment)
{
    return auto_output_rung(comm1, comm2, comm3, auto_mode, man_mode, man_cmd, output_tag, extra_interlocks, comment,
                            false);
}

List group_join_items(const std::vector<std::pair<QString, Value>>& items)
{
    // The rung builder's own rule, over entries of one side.
    ExtraInterlocks entries;
    entries.reserve(items.size());
    for (const auto& [join, node] : items)
        entries.push_back({QString(), join, node});
    List out;
    append_joined(out, SideEntries{entries, Side::Common}, false);
    return out;
}

std::optional<QStringList> find_outputs_udt_members(const List& udt_defs)
{
    for (const Value& def : udt_defs) {
        UdtDecl decl;
        try {
            decl = parse_udt(str(def, u"source"));
        } catch (const ParseError&) {
            continue;
        }
        if (decl.name.toUpper() != u"OUTPUTS")
            continue;
        QStringList members;
        for (const VarDecl& m : decl.members)
            members.append(m.name);
        return members;
    }
    return std::nullopt;
}

std::optional<std::pair<QString, QStringList>> find_outputs_tag_members(const List& tags)
{
    // Compiled once for the process.
    static const QRegularExpression pattern(u"^(?<base>(?:.*[:.])?OUTPUTS)\\.(?<member>[^.\\[\\]]+)$"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList bases;
    QHash<QString, QStringList> members;
    QSet<std::pair<QString, QString>> seen;
    for (const Value& t : tags) {
        const QRegularExpressionMatch m = pattern.match(str(t, u"name"));
        if (!m.hasMatch())
            continue;
        const QString base = m.captured(u"base");
        const QString member = m.captured(u"member");
        if (seen.contains({base, member}))
            continue;
        seen.insert({base, member});
        auto it = members.find(base);
        if (it == members.end()) {
            bases.append(base);
            it = members.insert(base, QStringList());
        }
        it->append(member);
    }
    if (bases.isEmpty())
        return std::nullopt;
    QString best = bases.front();
    for (const QString& b : bases) {
        if (members.value(b).size() > members.value(best).size())
            best = b;
    }
    return std::make_pair(best, members.value(best));
}

QString default_man_cmd_base(const QString& base)
{
    static constexpr QStringView outputs = u"OUTPUTS";
    if (!base.endsWith(outputs, Qt::CaseInsensitive))
        return u"MAN_CMD"_s;
    return base.left(base.size() - outputs.size()) + u"MAN_CMD"_s;
}

std::optional<ExtraInterlock> migrate_extra_entry(const Value& entry)
{
    if (!entry.is_list() || entry.as_list().size() < 2)
        return std::nullopt;
    const List e = entry.as_list();
    const QString position = e.at(0).is_string() ? e.at(0).as_string() : QString();
    if (e.size() != 3)
        return ExtraInterlock{position, u"AND"_s, e.at(1)};
    const Value& join = e.at(1);
    const bool known = join.is_string() && (join.as_string() == u"AND" || join.as_string() == u"OR");
    return ExtraInterlock{position, known ? join.as_string() : u"AND"_s, e.at(2)};
}

AutoOutputSource AutoOutputSource::read(const Value& record)
{
    AutoOutputSource s;
    s.name = str(record, u"name");
    const Dict tags = dict_of(record, u"system_tags");
    for (std::size_t i = 0; i < AUTO_OUTPUT_SYSTEM_KEYS.size(); ++i) {
        const Value* v = tags.find(AUTO_OUTPUT_SYSTEM_KEYS[i]);
        if (v && v->is_string())
            s.system_tags[i] = v->as_string();
    }
    for (const Value& r : list_of(record, u"rows")) {
        // A row that is not a record reads as an empty one, so stored row i
        // still belongs to rung i.
        AutoOutputRow row;
        row.output = str(r, u"output");
        row.man_cmd = str(r, u"man_cmd");
        row.man_cmd_enabled = flag(r, u"man_cmd_enabled", true);
        for (const Value& e : list_of(r, u"extras")) {
            if (std::optional<ExtraInterlock> x = migrate_extra_entry(e))
                row.extras.push_back(std::move(*x));
        }
        s.rows.push_back(std::move(row));
    }
    return s;
}

Dict AutoOutputSource::to_record() const
{
    List rows_out;
    rows_out.reserve(qsizetype(rows.size()));
    for (const AutoOutputRow& r : rows)
        rows_out.append(row_record(r.output, r.man_cmd, r.man_cmd_enabled, r.extras));
    return source_record(name, system_tags, std::move(rows_out));
}

Dict GeneratedOutputProgram::to_result() const
{
    return Dict{{u"name"_s, Value(name)}, {u"rungs"_s, Value(rungs)}, {u"auto_output_source"_s, Value(source)}};
}

std::optional<GeneratedOutputProgram> generate_output_program(const QString& name,
                                                              const std::array<QString, 5>& system_tags,
                                                              const std::vector<AutoOutputFormRow>& rows)
{
    std::array<QString, 5> sys;
    for (std::size_t i = 0; i < sys.size(); ++i)
        sys[i] = system_tags[i].trimmed();
    GeneratedOutputProgram out;
    // The rungs first, then the stored rows, each in its final form: no copy
    // of the rows' interlocks is held in between. Each part then lies in
    // memory in the order it is freed, which a large program's freeing
    // (tens of megabytes, mostly out of cache by then) reads far faster.

    // Each row's trimmed output and MAN_CMD, made once for both parts.
    std::vector<std::pair<QString, QString>> texts;
    texts.reserve(rows.size());
    for (const AutoOutputFormRow& r : rows) {
        auto& [output, man_cmd] = texts.emplace_back(r.output.trimmed(), r.man_cmd.trimmed());
        if (!output.isEmpty() && man_cmd.isEmpty())
            man_cmd = u"MAN_CMD."_s + output;
    }
    out.rungs.reserve(qsizetype(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [output, man_cmd] = texts[i];
        if (output.isEmpty())
            continue;
        // The rung and the stored record each get their own interlock
        // nodes: the designer edits a rung's elements in place, and an edit
        // there must not rewrite what the next Generate starts from.
        out.rungs.append(Value(auto_output_rung(sys[0], sys[1], sys[2], sys[3], sys[4],
                                                rows[i].man_cmd_enabled ? man_cmd : QString(), output, rows[i].extras,
                                                output, true)));
    }
    List stored_rows;
    stored_rows.reserve(out.rungs.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [output, man_cmd] = texts[i];
        if (!output.isEmpty())
            stored_rows.append(row_record(output, man_cmd, rows[i].man_cmd_enabled, rows[i].extras));
    }
    if (out.rungs.empty())
        return std::nullopt;
    const QString trimmed = name.trimmed();
    out.name = trimmed.isEmpty() ? AUTO_OUTPUT_DEFAULT_NAME.toString() : trimmed;
    std::array<std::optional<QString>, 5> stored_sys;
    for (std::size_t i = 0; i < sys.size(); ++i)
        stored_sys[i] = sys[i];
    out.source = source_record(out.name, stored_sys, std::move(stored_rows));
    return out;
}

void install_output_program(Dict& routine, const List& rungs, const Dict& source)
{
    List held = list_of(Value(routine), u"rungs");
    if (!routine.get(u"rungs").is_list())
        routine.set(u"rungs"_s, Value(held));
    // The new program is put in whole before anything of the old one goes
    // to the background, and the old one goes in one hand-over: freeing a
    // large program there holds the allocator for long stretches, and the
    // new rung list's room taken meanwhile would wait for it.
    Value old_rungs;
    if (!held.same_object(rungs)) {
        std::vector<Value> fresh(rungs.begin(), rungs.end());
        // Emptied for every holder as clear() would, but the old rungs go
        // after the new ones are in.
        fresh.swap(held.items());
        old_rungs = Value(List(std::move(fresh)));
    }
    Value old_source = routine.get(u"auto_output_source");
    routine.set(u"auto_output_source"_s, Value(source));
    if (old_source.is_null() && old_rungs.is_null())
        return;
    // Freeing a large program's tree node by node costs more than
    // generating it did. Moved, not copied, into what is handed over: a
    // copy left here could be the last holder, and free it here after all.
    std::vector<Value> gone;
    gone.reserve(2);
    gone.push_back(std::move(old_source));
    gone.push_back(std::move(old_rungs));
    release_later(Value(List(std::move(gone))));
}

}  // namespace hmi::logic::ladder

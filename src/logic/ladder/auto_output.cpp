#include "logic/ladder/auto_output.h"

#include "core/record.h"
#include "logic/st/parser.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>

namespace hmi::logic::ladder {

namespace {

using namespace Qt::Literals::StringLiterals;

Dict group(const QString& type, List items)
{
    return Dict{{u"type"_s, Value(type)}, {u"items"_s, Value(std::move(items))}};
}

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
    for (std::size_t i = 0; i < AUTO_OUTPUT_SYSTEM_KEYS.size(); ++i)
        tags.set(AUTO_OUTPUT_SYSTEM_KEYS[i].toString(), Value(system_tags[i].value_or(QString())));
    return Dict{{u"name"_s, Value(name)}, {u"system_tags"_s, Value(tags)}, {u"rows"_s, Value(std::move(rows))}};
}

// build_auto_output_rung, with copies of the interlock nodes placed instead
// of the nodes themselves when `copy_nodes`.
Dict auto_output_rung(const QString& comm1, const QString& comm2, const QString& comm3, const QString& auto_mode,
                      const QString& man_mode, const QString& man_cmd, const QString& output_tag,
                      const ExtraInterlocks& extra_interlocks, const QString& comment, bool copy_nodes);

}  // namespace

List group_join_items(const std::vector<std::pair<QString, Value>>& items)
{
    if (items.empty())
        return List();
    std::vector<List> chains(1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0 && items[i].first == u"OR")
            chains.emplace_back();
        chains.back().append(items[i].second);
    }
    if (chains.size() == 1)
        return chains.front();
    List legs;
    for (List& chain : chains)
        legs.append(Value(group(u"series"_s, std::move(chain))));
    return List{Value(group(u"parallel"_s, std::move(legs)))};
}

Dict build_auto_output_rung(const QString& comm1, const QString& comm2, const QString& comm3,
                            const QString& auto_mode, const QString& man_mode, const QString& man_cmd,
                            const QString& output_tag, const ExtraInterlocks& extra_interlocks,
                            const QString& comment)
{
    return auto_output_rung(comm1, comm2, comm3, auto_mode, man_mode, man_cmd, output_tag, extra_interlocks, comment,
                            false);
}

namespace {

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

using Side = std::vector<const ExtraInterlock*>;

// How many chains group_join_items makes of a side's entries.
qsizetype chains_of(const Side& side)
{
    qsizetype chains = side.empty() ? 0 : 1;
    for (std::size_t i = 1; i < side.size(); ++i)
        chains += side[i]->join == u"OR" ? 1 : 0;
    return chains;
}

// How many nodes group_join_items gives for a side.
qsizetype joined_size(const Side& side)
{
    const qsizetype chains = chains_of(side);
    return chains == 1 ? qsizetype(side.size()) : std::min<qsizetype>(chains, 1);
}

// group_join_items of a side, appended to `into`; the nodes copied when
// `copy_nodes`.
void append_joined(List& into, const Side& side, bool copy_nodes)
{
    const auto node = [copy_nodes](const ExtraInterlock* e) { return copy_nodes ? e->node.deep_copy() : e->node; };
    const qsizetype chains = chains_of(side);
    if (chains == 1) {
        for (const ExtraInterlock* e : side)
            into.append(node(e));
        return;
    }
    if (chains == 0)
        return;
    List legs;
    into.append(Value(new_group(u"parallel"_s, legs, chains)));
    for (std::size_t i = 0; i < side.size();) {
        std::size_t end = i + 1;
        while (end < side.size() && side[end]->join != u"OR")
            ++end;
        List leg;
        legs.append(Value(new_group(u"series"_s, leg, qsizetype(end - i))));
        for (; i < end; ++i)
            leg.append(node(side[i]));
    }
}

Dict auto_output_rung(const QString& comm1, const QString& comm2, const QString& comm3, const QString& auto_mode,
                      const QString& man_mode, const QString& man_cmd, const QString& output_tag,
                      const ExtraInterlocks& extra_interlocks, const QString& comment, bool copy_nodes)
{
    Side common, auto_side, man_side;
    for (const ExtraInterlock& e : extra_interlocks) {
        Side& into = e.position == u"auto" ? auto_side : e.position == u"man" ? man_side : common;
        into.push_back(&e);
    }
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
    const auto texts = [](const AutoOutputFormRow& r) {
        std::pair<QString, QString> t{r.output.trimmed(), r.man_cmd.trimmed()};
        if (t.second.isEmpty())
            t.second = u"MAN_CMD."_s + t.first;
        return t;
    };
    out.rungs.reserve(qsizetype(rows.size()));
    for (const AutoOutputFormRow& r : rows) {
        const auto [output, man_cmd] = texts(r);
        if (output.isEmpty())
            continue;
        // The rung and the stored record each get their own interlock
        // nodes: the designer edits a rung's elements in place, and an edit
        // there must not rewrite what the next Generate starts from.
        out.rungs.append(Value(auto_output_rung(sys[0], sys[1], sys[2], sys[3], sys[4],
                                                r.man_cmd_enabled ? man_cmd : QString(), output, r.extras, output,
                                                true)));
    }
    List stored_rows;
    stored_rows.reserve(out.rungs.size());
    for (const AutoOutputFormRow& r : rows) {
        const auto [output, man_cmd] = texts(r);
        if (!output.isEmpty())
            stored_rows.append(row_record(output, man_cmd, r.man_cmd_enabled, r.extras));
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

}  // namespace hmi::logic::ladder

#include "logic/ladder/auto_output.h"

#include "core/record.h"
#include "logic/st/parser.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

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

void append_all(List& to, const List& from)
{
    for (const Value& v : from)
        to.append(v);
}

ExtraInterlocks copied(const ExtraInterlocks& extras)
{
    ExtraInterlocks out;
    out.reserve(extras.size());
    for (const ExtraInterlock& e : extras)
        out.push_back({e.position, e.join, e.node.deep_copy()});
    return out;
}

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
    std::vector<std::pair<QString, Value>> common, auto_side, man_side;
    for (const ExtraInterlock& e : extra_interlocks) {
        auto& into = e.position == u"auto" ? auto_side : e.position == u"man" ? man_side : common;
        into.emplace_back(e.join, e.node);
    }
    // Each list gets its room up front: a Generate builds thousands of rungs,
    // and every regrowth of a small list is a free and a malloc more.
    List auto_items;
    auto_items.reserve(1 + qsizetype(auto_side.size()));
    if (!auto_mode.isEmpty())
        auto_items.append(contact(auto_mode));
    append_all(auto_items, group_join_items(auto_side));
    List man_items;
    man_items.reserve(2 + qsizetype(man_side.size()));
    if (!man_mode.isEmpty())
        man_items.append(contact(man_mode));
    if (!man_cmd.isEmpty())
        man_items.append(contact(man_cmd));
    append_all(man_items, group_join_items(man_side));

    List root;
    root.reserve(3 + qsizetype(common.size()) + auto_items.size() + man_items.size());
    for (const QString* tag : {&comm1, &comm2, &comm3}) {
        if (!tag->isEmpty())
            root.append(contact(*tag));
    }
    append_all(root, group_join_items(common));
    if (!auto_items.empty() && !man_items.empty()) {
        root.append(Value(group(u"parallel"_s, List{Value(group(u"series"_s, std::move(auto_items))),
                                                     Value(group(u"series"_s, std::move(man_items)))})));
    } else {
        append_all(root, auto_items);
        append_all(root, man_items);
    }
    const Dict coil{{u"type"_s, Value(u"coil"_s)}, {u"op"_s, Value(u"OTE"_s)}, {u"tag"_s, Value(output_tag)}};
    return Dict{{u"comment"_s, Value(comment)},
                {u"condition"_s, Value(group(u"series"_s, std::move(root)))},
                {u"outputs"_s, Value(List{Value(coil)})}};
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
    Dict tags;
    for (std::size_t i = 0; i < AUTO_OUTPUT_SYSTEM_KEYS.size(); ++i)
        tags.set(AUTO_OUTPUT_SYSTEM_KEYS[i].toString(), Value(system_tags[i].value_or(QString())));
    List rows_out;
    rows_out.reserve(qsizetype(rows.size()));
    for (const AutoOutputRow& r : rows) {
        List extras;
        extras.reserve(qsizetype(r.extras.size()));
        for (const ExtraInterlock& e : r.extras)
            extras.append(Value(List{Value(e.position), Value(e.join), e.node.deep_copy()}));
        const Dict seq{{u"sequence"_s, Value(u""_s)}, {u"rows"_s, Value(List())}};
        rows_out.append(Value(Dict{{u"output"_s, Value(r.output)},
                                   {u"man_cmd"_s, Value(r.man_cmd)},
                                   {u"man_cmd_enabled"_s, Value(r.man_cmd_enabled)},
                                   {u"extras"_s, Value(extras)},
                                   {u"seq_condition"_s, Value(seq)}}));
    }
    return Dict{{u"name"_s, Value(name)}, {u"system_tags"_s, Value(tags)}, {u"rows"_s, Value(rows_out)}};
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
    AutoOutputSource source;
    out.rungs.reserve(qsizetype(rows.size()));
    source.rows.reserve(rows.size());
    for (const AutoOutputFormRow& r : rows) {
        const QString output = r.output.trimmed();
        if (output.isEmpty())
            continue;
        QString man_cmd = r.man_cmd.trimmed();
        if (man_cmd.isEmpty())
            man_cmd = u"MAN_CMD."_s + output;
        // The rung and the stored record each get their own interlock
        // nodes: the designer edits a rung's elements in place, and an edit
        // there must not rewrite what the next Generate starts from.
        out.rungs.append(Value(build_auto_output_rung(sys[0], sys[1], sys[2], sys[3], sys[4],
                                                      r.man_cmd_enabled ? man_cmd : QString(), output,
                                                      copied(r.extras), output)));
        source.rows.push_back({output, man_cmd, r.man_cmd_enabled, r.extras});
    }
    if (out.rungs.empty())
        return std::nullopt;
    const QString trimmed = name.trimmed();
    out.name = trimmed.isEmpty() ? AUTO_OUTPUT_DEFAULT_NAME.toString() : trimmed;
    source.name = out.name;
    for (std::size_t i = 0; i < sys.size(); ++i)
        source.system_tags[i] = sys[i];
    out.source = source.to_record();
    return out;
}

}  // namespace hmi::logic::ladder

/*
 * Collects the project's tags and derives UDT definitions and bindings from their groups, a group
 * being the part of a name before its first dot. add() keeps the tag list, the type table, the
 * groups and the member records in step, while extend_raw() fills only the first two.
 * make_udt_instances and group_bindings read the groups, so the tags of a group must have been
 * added through add() before either is called.
 */
#include "brief_import/tag_list.h"

#include "brief_import/brief_values.h"
#include "core/pycompat.h"
#include "core/record.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace hmi::brief {

QString TagList::add(const QString& name, const QString& dtype, const QString& desc, bool retentive,
                     const Value& init, const Dict& extra)
{
    // One lookup finds a taken name and makes the new one's entry.
    const qsizetype known = types.size();
    // The [] operator makes an entry for an unknown name, so a size that has not grown means the
    // name was taken. The throw comes before any other container is touched.
    QString& type_of = types[name];
    if (types.size() == known)
        throw BriefValueError(QStringLiteral("duplicate tag ") + name);
    type_of = dtype;
    Dict rec;
    // Room for the fields below and the four a UDT instance's member gets.
    rec.reserve(11 + extra.size());
    rec.set(QStringLiteral("name"), name);
    rec.set(QStringLiteral("data_type"), dtype);
    rec.set(QStringLiteral("description"), desc);
    rec.set(QStringLiteral("plc_address"), name);
    rec.set(QStringLiteral("array_dim"), 1);
    // The initial value is stored as text, and a null as empty text.
    rec.set(QStringLiteral("initial_value"), init.is_null() ? QString() : py_str(init));
    if (retentive)
        rec.set(QStringLiteral("retentive"), true);
    // The extra fields go in last and replace those set above. The type table and the groups still
    // take `dtype` from the argument.
    rec.update(extra);
    tags.append(rec);
    // Only the first dot splits: "Valve1.Cfg.Time" is member "Cfg.Time" of group "Valve1". A name
    // without a dot joins no group.
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) {
        const QString group = name.left(dot);
        std::vector<MemberPair>& members = groups[group];
        // An empty member list means the group is new, so its name enters group_order once, in the
        // order of first use.
        if (members.empty())
            group_order.append(group);
        members.emplace_back(name.mid(dot + 1), dtype);
        // The record is moved here, so this has to stay after the append to `tags`, which still
        // needs its contents.
        member_records[group].emplace_back(name, std::move(rec));
    }
    return name;
}

// Takes finished records as they are. Names are not tested for duplicates: a repeated one replaces
// the earlier type. No group is filled, so these tags do not become members of a UDT instance.
void TagList::extend_raw(const List& records)
{
    for (const Value& v : records) {
        const Value name = required(v, u"name");
        const Value dtype = required(v, u"data_type");
        tags.append(v);
        types.insert(name.to_text(), dtype.to_text());
    }
}

namespace {

// A tag description as a member's: the text before "  [" with one leading
// "Op <n>: " removed.
QString member_description(const QString& desc)
{
    // "Op 10: Open valve  [spare]" becomes "Open valve": the cut at the bracket comes first, then
    // the prefix goes.
    static const QRegularExpression op_prefix = py_regex(QStringLiteral("^Op \\d+: "));
    const qsizetype cut = desc.indexOf(u"  [");
    QString d = cut >= 0 ? desc.left(cut) : desc;
    // Most descriptions have no such prefix: the pattern runs only on
    // those that start as it does.
    if (!d.startsWith(u"Op "))
        return d;
    const QRegularExpressionMatch m = op_prefix.match(d);
    if (m.hasMatch())
        d.remove(0, m.capturedLength());
    return d;
}

QStringList member_names(const std::vector<MemberPair>& members)
{
    QStringList names;
    for (const MemberPair& m : members)
        names.append(m.first);
    return names;
}

}  // namespace

// The first instance of a type supplies its definition; later ones are only checked against it.
// The definitions come back in the order in which their types first appear.
List make_udt_instances(TagList& tags, const UdtInstances& instances)
{
    List defs;
    QHash<QString, QStringList> seen;
    for (const auto& [instance, type] : instances) {
        const auto g = tags.groups.constFind(instance);
        if (g == tags.groups.constEnd() || g->empty())
            throw BriefValueError(QStringLiteral("no tags in group ") + instance);
        const std::vector<MemberPair>& members = *g;
        const QStringList names = member_names(members);
        const auto known = seen.constFind(type);
        // The lists are compared in order, so the same member names in another order are refused
        // too.
        if (known != seen.constEnd() && *known != names)
            throw BriefValueError(QStringLiteral("%1: members differ from other %2 instances").arg(instance, type));
        // add() makes a member's record with its pair, so both are in step;
        // a group filled by hand may lack records.
        static const std::vector<std::pair<QString, Dict>> no_records;
        const auto r = tags.member_records.constFind(instance);
        const std::vector<std::pair<QString, Dict>>& records = r == tags.member_records.cend() ? no_records : *r;
        // The error names the first member without a record: with three members and two records,
        // the third. The min keeps the index in range when there are more records than members.
        if (records.size() != members.size())
            throw BriefKeyError(instance + u'.' + members[std::min(records.size(), members.size() - 1)].first);
        if (known == seen.constEnd()) {
            // The insert may move the table's entries, so `known` must not be used after it.
            seen.insert(type, names);
            Dict descriptions;
            for (std::size_t i = 0; i < members.size(); ++i)
                descriptions.set(members[i].first, member_description(str(records[i].second, u"description")));
            Dict def;
            // Taken before the append, so the ids run 1, 2, 3 without gaps.
            def.set(QStringLiteral("udt_id"), Value(static_cast<long long>(defs.size() + 1)));
            def.set(QStringLiteral("name"), type);
            def.set(QStringLiteral("source"), udt_source(type, members, descriptions));
            def.set(QStringLiteral("descriptions"), descriptions);
            defs.append(def);
        }
        // Runs for every instance, also when its type was defined by an earlier one, because these
        // fields name the instance itself.
        for (const auto& [name, record] : records) {
            Dict rec = record;
            rec.set(QStringLiteral("plc_address"), name);
            rec.set(QStringLiteral("udt_type"), type);
            rec.set(QStringLiteral("udt_instance"), instance);
            rec.set(QStringLiteral("udt_base_address"), instance);
        }
    }
    return defs;
}

QString udt_source(const QString& type_name, const std::vector<MemberPair>& members, const Dict& descriptions)
{
    // Written into one text: a type of a group of 800 members has as many
    // lines.
    QString out;
    out.reserve(32 + type_name.size() + qsizetype(members.size()) * 48);
    out.append(u"TYPE ").append(type_name).append(u" :\nSTRUCT");
    for (const auto& [member, dtype] : members) {
        out.append(u"\n    ").append(member).append(u" : ").append(dtype).append(u';');
        const Value* d = descriptions.find(member);
        if (d && d->truthy()) {
            // A // comment ends with its line, so a line feed left in the description would turn
            // the rest into code. A description of blanks only adds no comment.
            const QString desc = py_strip(d->to_text().replace(u'\n', u' '));
            if (!desc.isEmpty())
                out.append(u"  // ").append(desc);
        }
    }
    out.append(u"\nEND_STRUCT\nEND_TYPE");
    return out;
}

// Without descriptions, the member lines carry no comments.
QString udt_source_plain(const QString& type_name, const std::vector<MemberPair>& members)
{
    return udt_source(type_name, members);
}

Dict group_bindings(const QString& var, const QString& group, const TagList& tags)
{
    const auto g = tags.groups.constFind(group);
    // An unknown group throws instead of giving an empty set of bindings. For variable V and group
    // Valve1, member Open gives "V.Open" bound to "Valve1.Open".
    if (g == tags.groups.constEnd())
        throw BriefKeyError(group);
    Dict out;
    for (const MemberPair& m : *g)
        out.set(var + u'.' + m.first, group + u'.' + m.first);
    return out;
}

}  // namespace hmi::brief

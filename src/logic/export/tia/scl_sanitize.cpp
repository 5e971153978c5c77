#include "logic/export/tia/scl_sanitize.h"

#include "logic/export/tia/scl_names.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;
using studio5000::FlatTag;
using studio5000::UdtGroups;
using studio5000::UdtMember;

namespace {

bool needs_new_name(const QString& name) { return !is_valid_scl_identifier(name) || is_scl_reserved(name); }

// The declared form of `name` in a scope whose taken names are held folded:
// unchanged when legal, unreserved and free; else a safe name.
QString declared_name(const QString& name, QSet<QString>& taken)
{
    QString folded = name.toCaseFolded();
    if (!needs_new_name(name) && !taken.contains(folded)) {
        taken.insert(std::move(folded));
        return name;
    }
    QString out = make_scl_safe_name(name, taken, true);
    taken.insert(out.toCaseFolded());
    return out;
}

// The same for the few members of one group: compared in place, without a
// folded copy of each.
QString declared_member_name(const QString& name, std::vector<QString>& taken)
{
    const auto is_taken = [&](const QString& n) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const QString& t) { return t.size() == n.size() && t.compare(n, Qt::CaseInsensitive) == 0; });
    };
    if (!needs_new_name(name) && !is_taken(name)) {
        taken.push_back(name);
        return name;
    }
    QSet<QString> folded;
    for (const QString& t : taken)
        folded.insert(t.toCaseFolded());
    taken.push_back(make_scl_safe_name(name, folded, true));
    return taken.back();
}

// Of two names that fold alike, the first keeps the folded entry and a
// later one is kept by its exact spelling.
template <class Map, class V>
void put(Map& folded, Map& exact, const QString& folded_key, const QString& key, const V& value)
{
    if (!folded.contains(folded_key))
        folded.insert(folded_key, value);
    else
        exact.insert(key, value);
}

template <class Map>
const typename Map::mapped_type* lookup(const Map& exact, const Map& folded, const QString& key)
{
    if (const auto it = exact.constFind(key); it != exact.cend())
        return &*it;
    if (const auto it = folded.constFind(key.toCaseFolded()); it != folded.cend())
        return &*it;
    return nullptr;
}

// The declared name of member `name` (exact spelling first, then any case),
// or the name as written.
QString member_name(const NameRenames::Group& group, const QString& name)
{
    const std::pair<QString, QString>* any_case = nullptr;
    for (const auto& m : group.members) {
        if (m.first == name)
            return m.second;
        if (!any_case && m.first.compare(name, Qt::CaseInsensitive) == 0)
            any_case = &m;
    }
    return any_case ? any_case->second : name;
}

}  // namespace

SanitizedNames sanitize_project_names(const UdtGroups& udts, const std::vector<FlatTag>& flat_tags,
                                      QStringList& warnings)
{
    SanitizedNames out;
    NameRenames& r = out.renames;
    QSet<QString> group_names;
    r.groups.reserve(udts.size());
    for (const auto& [group, members] : udts) {
        const QString new_group = declared_name(group, group_names);
        if (new_group != group)
            warnings.append(u"UDT group '"_s + group
                            + u"' isn't a legal/available SCL identifier (reserved word or invalid character) -- "
                              u"renamed to '"_s
                            + new_group + u"' throughout the export."_s);
        put(r.group_index, r.group_index_exact, group.toCaseFolded(), group, qsizetype(r.groups.size()));
        NameRenames::Group& renamed = r.groups.emplace_back();
        renamed.declared = new_group;
        renamed.members.reserve(members.size());
        std::vector<QString> member_names;
        member_names.reserve(members.size());
        std::vector<UdtMember> new_members;
        new_members.reserve(members.size());
        for (const UdtMember& m : members) {
            UdtMember copy = m;
            copy.name = declared_member_name(m.name, member_names);
            if (copy.name != m.name)
                warnings.append(u"UDT '"_s + group + u"' member '"_s + m.name
                                + u"' isn't a legal/available SCL identifier -- renamed to '"_s + copy.name
                                + u"' throughout the export."_s);
            renamed.members.emplace_back(m.name, copy.name);
            new_members.push_back(std::move(copy));
        }
        out.udts.emplace_back(new_group, std::move(new_members));
    }
    QSet<QString> flat_names = group_names;
    out.flat_tags.reserve(flat_tags.size());
    for (const FlatTag& t : flat_tags) {
        FlatTag copy = t;
        copy.name = declared_name(t.name, flat_names);
        if (copy.name != t.name)
            warnings.append(u"Tag '"_s + t.name + u"' isn't a legal/available SCL identifier -- renamed to '"_s
                            + copy.name + u"' throughout the export."_s);
        put(r.flat, r.flat_exact, t.name.toCaseFolded(), t.name, copy.name);
        out.flat_tags.push_back(std::move(copy));
    }
    return out;
}

QString rename_resolved_path(const QString& stripped, const NameRenames& renames)
{
    if (studio5000::local_io_alias_re().match(stripped).hasMatch())
        return stripped;
    const QRegularExpressionMatch m = studio5000::alias_target_form_re().match(stripped);
    if (!m.hasMatch())
        return stripped;
    const QString index = m.hasCaptured(3) ? u'[' + m.captured(3) + u']' : QString();
    const QString name = m.captured(1);
    if (!m.hasCaptured(2)) {
        const QString* flat = lookup(renames.flat_exact, renames.flat, name);
        return (flat ? *flat : name) + index;
    }
    const QString member = m.captured(2);
    const qsizetype* g = lookup(renames.group_index_exact, renames.group_index, name);
    if (!g)
        return name + u'.' + member + index;
    const NameRenames::Group& group = renames.groups[static_cast<std::size_t>(*g)];
    return group.declared + u'.' + member_name(group, member) + index;
}

}  // namespace hmi::logic::tia

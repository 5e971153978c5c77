#include "logic/export/tia/scl_sanitize.h"

#include "logic/export/tia/scl_names.h"

#include <QRegularExpression>
#include <QSet>

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;
using studio5000::FlatTag;
using studio5000::UdtGroups;
using studio5000::UdtMember;

namespace {

// The declared form of `name` in a scope whose taken names are held folded:
// unchanged when legal, unreserved and free; else a safe name.
QString declared_name(const QString& name, QSet<QString>& taken)
{
    QString out = name;
    if (!is_valid_scl_identifier(name) || is_scl_reserved(name) || taken.contains(name.toCaseFolded()))
        out = make_scl_safe_name(name, taken, true);
    taken.insert(out.toCaseFolded());
    return out;
}

// Of two names that fold alike, the first keeps the folded entry.
template <class Map, class Key>
void put_first(Map& map, const Key& key, const QString& value)
{
    if (!map.contains(key))
        map.insert(key, value);
}

template <class Map, class Key>
QString lookup(const Map& exact, const Map& folded, const Key& key, const Key& folded_key, const QString& fallback)
{
    if (const auto it = exact.constFind(key); it != exact.cend())
        return *it;
    return folded.value(folded_key, fallback);
}

}  // namespace

SanitizedNames sanitize_project_names(const UdtGroups& udts, const std::vector<FlatTag>& flat_tags,
                                      QStringList& warnings)
{
    SanitizedNames out;
    NameRenames& r = out.renames;
    QSet<QString> group_names;
    for (const auto& [group, members] : udts) {
        const QString new_group = declared_name(group, group_names);
        if (new_group != group)
            warnings.append(u"UDT group '"_s + group
                            + u"' isn't a legal/available SCL identifier (reserved word or invalid character) -- "
                              u"renamed to '"_s
                            + new_group + u"' throughout the export."_s);
        const QString group_key = group.toLower();
        put_first(r.group, group_key, new_group);
        r.group_exact.insert(group, new_group);
        QSet<QString> member_names;
        std::vector<UdtMember> new_members;
        new_members.reserve(members.size());
        for (const UdtMember& m : members) {
            UdtMember copy = m;
            copy.name = declared_name(m.name, member_names);
            if (copy.name != m.name)
                warnings.append(u"UDT '"_s + group + u"' member '"_s + m.name
                                + u"' isn't a legal/available SCL identifier -- renamed to '"_s + copy.name
                                + u"' throughout the export."_s);
            put_first(r.member, std::pair{group_key, m.name.toLower()}, copy.name);
            r.member_exact.insert({group, m.name}, copy.name);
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
        put_first(r.flat, t.name.toLower(), copy.name);
        r.flat_exact.insert(t.name, copy.name);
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
    if (!m.hasCaptured(2))
        return lookup(renames.flat_exact, renames.flat, name, name.toLower(), name) + index;
    const QString member = m.captured(2);
    const QString group = lookup(renames.group_exact, renames.group, name, name.toLower(), name);
    const std::pair<QString, QString> exact{name, member};
    const std::pair<QString, QString> folded{name.toLower(), member.toLower()};
    return group + u'.' + lookup(renames.member_exact, renames.member, exact, folded, member) + index;
}

}  // namespace hmi::logic::tia

/*
 * Finds type, member and tag names that the given rules refuse or that clash when letter case is
 * ignored, replaces them, and carries the replacements into tag paths. names_need_renames is a
 * check that changes nothing; sanitize_names does the renaming and returns the new lists with a
 * NameRenames record of old and declared names. renamed_path then uses that record to rewrite
 * paths still written with the old names. Types and tags share one scope, with types served first,
 * while the members of each type have a scope of their own. The rules come in as a NameRules
 * value, and studio_name_rules supplies the set for Studio 5000.
 */
#include "logic/export/studio5000/name_renames.h"

#include "logic/export/studio5000/l5x_elements.h"
#include "logic/export/studio5000/studio_names.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace hmi::logic::studio5000 {

using namespace Qt::Literals::StringLiterals;

namespace {

// Up to this many names of one scope are compared pairwise; past it a set
// keeps the work linear.
constexpr std::size_t kScannedNames = 16;

// Folds only A to Z, so "Pump_1" and "PUMP_1" hash alike while letters outside ASCII stay distinct
// by case. It has to fold at least whatever ascii_case_equal treats as equal, or equal names would
// land in different buckets and a clash would go unseen.
size_t case_blind_hash(QStringView name, size_t seed) noexcept
{
    size_t h = seed ^ 0x9e3779b97f4a7c15ULL;
    for (QChar c : name) {
        char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            u = char16_t(u + 32);
        h = (h ^ u) * 0x100000001b3ULL;
    }
    return h;
}

// The declared form of `name` in a scope of case-blind taken names:
// unchanged when accepted and free; else a safe name.
QString declared_name(const QString& name, QSet<CaseBlindName>& taken, const NameRules& rules)
{
    if (!rules.refused(name) && !taken.contains(CaseBlindName{name})) {
        // Recorded even though it is unchanged, so that a later "PUMP" finds "Pump" taken and is
        // the one renamed.
        taken.insert(CaseBlindName{name});
        return name;
    }
    QString out = rules.safe_name(name, [&](const QString& c) { return taken.contains(CaseBlindName{c}); });
    taken.insert(CaseBlindName{out});
    return out;
}

// The declared member names of one group: the few of most groups compared
// in place, a set once there are more.
class MemberScope {
public:
    // The seed is fixed at 0 because these hashes are stored and compared with each other; the set
    // hashes its names separately through qHash.
    static size_t hash(const QString& name) { return case_blind_hash(name, 0); }
    bool taken(const QString& name) const { return taken(name, hash(name)); }
    // `h` is hash(name).
    bool taken(const QString& name, size_t h) const
    {
        // Once the set has an entry it holds all the names, so the array is no longer consulted.
        if (!set_.isEmpty())
            return set_.contains(CaseBlindName{name});
        for (std::size_t i = 0; i < count_; ++i) {
            if (hashes_[i] == h && ascii_case_equal(names_[i], name))
                return true;
        }
        return false;
    }
    void add(const QString& name) { add(name, hash(name)); }
    void add(const QString& name, size_t h)
    {
        if (!set_.isEmpty()) {
            set_.insert(CaseBlindName{name});
            return;
        }
        if (count_ < kScannedNames) {
            names_[count_] = name;
            hashes_[count_++] = h;
            return;
        }
        // Reached once, by the 17th name: the 16 in the array move over and the new one follows.
        // Skipping the copy would make taken() forget the first 16, as it then looks only in the
        // set.
        for (std::size_t i = 0; i < count_; ++i)
            set_.insert(CaseBlindName{names_[i]});
        set_.insert(CaseBlindName{name});
    }

private:
    // The first names, each with its case-blind hash; a set once they are
    // more.
    std::array<QString, kScannedNames> names_;
    std::array<size_t, kScannedNames> hashes_{};
    std::size_t count_ = 0;
    QSet<CaseBlindName> set_;
};

// The same for the members of one group.
QString declared_member_name(const QString& name, MemberScope& scope, const NameRules& rules)
{
    // The hash is worked out once and serves both the search and the insertion.
    if (const size_t h = MemberScope::hash(name); !rules.refused(name) && !scope.taken(name, h)) {
        scope.add(name, h);
        return name;
    }
    QString out = rules.safe_name(name, [&](const QString& n) { return scope.taken(n); });
    scope.add(out);
    return out;
}

// Of two names that fold alike, the first keeps the folded entry and a
// later one is kept by its exact spelling.
template <class Folded, class Exact, class V>
void put(Folded& folded, Exact& exact, const QString& key, const V& value)
{
    if (!folded.contains(CaseBlindName{key}))
        folded.insert(CaseBlindName{key}, value);
    else
        exact.insert(key, value);
}

// Exact spelling is tried first. If "Pump" and then "PUMP" were put in, "PUMP" finds its own value
// and "pump" gets that of "Pump". The result points into the container, so it holds only until
// that is modified; null means the name is unknown.
template <class Exact, class Folded>
const typename Exact::mapped_type* lookup(const Exact& exact, const Folded& folded, const QString& key)
{
    if (const auto it = exact.constFind(key); it != exact.cend())
        return &*it;
    if (const auto it = folded.constFind(CaseBlindName{key}); it != folded.cend())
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
        // Remembers only the first match and goes on, since an exact spelling further down still
        // has precedence.
        if (!any_case && m.first.compare(name, Qt::CaseInsensitive) == 0)
            any_case = &m;
    }
    return any_case ? any_case->second : name;
}

}  // namespace

bool operator==(const CaseBlindName& a, const CaseBlindName& b) noexcept { return ascii_case_equal(a.name, b.name); }

size_t qHash(const CaseBlindName& key, size_t seed) noexcept { return case_blind_hash(key.name, seed); }

// Returns at the first name that is refused or repeated in its scope. False means sanitize_names
// would leave every name as it is, so the two must keep the same scopes and tests.
bool names_need_renames(const UdtGroups& udts, const std::vector<FlatTag>& flat_tags, const NameRules& rules)
{
    QSet<CaseBlindName> scope;
    scope.reserve(qsizetype(udts.size() + flat_tags.size()));
    QSet<CaseBlindName> members;
    for (const auto& [group, list] : udts) {
        if (rules.refused(group) || scope.contains(CaseBlindName{group}))
            return true;
        scope.insert(CaseBlindName{group});
        for (const UdtMember& m : list) {
            if (rules.refused(m.name))
                return true;
        }
        // The members of most types are few: each compared with those
        // before it by a case-blind hash first, without a set to fill.
        if (list.size() <= kScannedNames) {
            // Left uninitialised: only entries below i are read, and those are already filled.
            // Sixteen members take at most 120 comparisons.
            std::array<size_t, kScannedNames> hashes;
            for (std::size_t i = 0; i < list.size(); ++i) {
                hashes[i] = case_blind_hash(list[i].name, 0);
                for (std::size_t j = 0; j < i; ++j) {
                    if (hashes[j] == hashes[i] && ascii_case_equal(list[i].name, list[j].name))
                        return true;
                }
            }
            continue;
        }
        // Emptied for each type, because different types may use the same member names.
        members.clear();
        for (const UdtMember& m : list) {
            if (members.contains(CaseBlindName{m.name}))
                return true;
            members.insert(CaseBlindName{m.name});
        }
    }
    for (const FlatTag& t : flat_tags) {
        // The scope already holds the type names, so a tag "motor" clashes with a type "Motor".
        if (rules.refused(t.name) || scope.contains(CaseBlindName{t.name}))
            return true;
        scope.insert(CaseBlindName{t.name});
    }
    return false;
}

// Takes both lists by value and hands them back renamed in the result. Warnings are appended, each
// type's own before those of its members, and the tags' last. In a clash the earlier name stays
// and the later one changes.
SanitizedNames sanitize_names(UdtGroups udts, std::vector<FlatTag> flat_tags, const NameRules& rules,
                              QStringList& warnings)
{
    // The lists are renamed in place: most names stay, and nothing else of
    // a member changes.
    SanitizedNames out;
    NameRenames& r = out.renames;
    QSet<CaseBlindName> group_names;
    r.groups.reserve(udts.size());
    for (auto& [group, members] : udts) {
        QString new_group = declared_name(group, group_names, rules);
        if (new_group != group) {
            warnings.append(rules.group_warning.arg(group, new_group));
            r.any = true;
        }
        // The size before the append is the index the new group is about to get, so this has to
        // come before emplace_back. It is keyed by the old name, which is overwritten at the end
        // of the loop body.
        put(r.group_index, r.group_index_exact, group, qsizetype(r.groups.size()));
        NameRenames::Group& renamed = r.groups.emplace_back();
        renamed.declared = new_group;
        renamed.members.reserve(members.size());
        MemberScope member_names;
        for (UdtMember& m : members) {
            QString name = declared_member_name(m.name, member_names, rules);
            if (name != m.name) {
                warnings.append(rules.member_warning.arg(group, m.name, name));
                r.any = true;
            }
            // Stores old and declared name for unchanged members too, and must run before m.name
            // is replaced.
            renamed.members.emplace_back(m.name, name);
            m.name = std::move(name);
        }
        group = std::move(new_group);
    }
    out.udts = std::move(udts);
    // Starts from the declared type names, so a tag can't take one of them.
    QSet<CaseBlindName> flat_names = group_names;
    for (FlatTag& t : flat_tags) {
        QString name = declared_name(t.name, flat_names, rules);
        if (name != t.name) {
            warnings.append(rules.flat_warning.arg(t.name, name));
            r.any = true;
        }
        put(r.flat, r.flat_exact, t.name, name);
        t.name = std::move(name);
    }
    out.flat_tags = std::move(flat_tags);
    return out;
}

// Rebuilds the path from its captures: name, optional member, optional index. With "Motor",
// "Speed" and "3", and Motor declared as "Motor_1", the result is "Motor_1.Speed[3]". Without a
// member the name is looked up among the tags, otherwise among the types. Local I/O aliases, other
// forms and unknown names keep their spelling.
QString rename_resolved_path(const QString& stripped, const NameRenames& renames)
{
    if (local_io_alias_re().match(stripped).hasMatch())
        return stripped;
    const QRegularExpressionMatch m = alias_target_form_re().match(stripped);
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

QString renamed_path(const QString& stripped, const NameRenames& renames)
{
    if (!renames.any)
        return stripped;
    QString out = rename_resolved_path(stripped, renames);
    // A result that differs only in letter case is dropped: "pump" for an unchanged tag "Pump"
    // stays as the user wrote it.
    return out.compare(stripped, Qt::CaseInsensitive) == 0 ? stripped : out;
}

bool studio_refuses(const QString& name)
{
    return !is_valid_studio_identifier(name) || is_reserved_word(name) || is_studio_data_type(name);
}

// Each UTF-16 unit other than an ASCII letter, digit or underscore becomes one underscore, so
// "Pump-é" turns into "Pump__". make_safe_name then gets the length limit and a test that turns
// down taken names, reserved words and built-in types.
QString studio_safe_name(const QString& name, const TakenName& taken)
{
    QString cleaned = name;
    for (QChar& c : cleaned) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'))
            c = u'_';
    }
    return make_safe_name(cleaned, kMaxStudioNameLen, [&](const QString& candidate) {
        return taken(candidate) || is_reserved_word(candidate) || is_studio_data_type(candidate);
    });
}

// The set must hold names already passed through toCaseFolded(); an entry "Pump" would never
// match, as the candidate is looked up as "pump".
QString studio_safe_name(const QString& name, const QSet<QString>& folded_taken)
{
    return studio_safe_name(name, [&](const QString& c) { return folded_taken.contains(c.toCaseFolded()); });
}

// Built once on first use and valid until the program ends. The placeholders follow the arg()
// calls in sanitize_names: old and new name for types and tags; type, old member and new member
// for members.
const NameRules& studio_name_rules()
{
    static const NameRules rules{
        studio_refuses,
        [](const QString& name, const TakenName& taken) { return studio_safe_name(name, taken); },
        u"UDT '%1' isn't a data type name Studio 5000 accepts (a reserved word or built-in type name, or another "
        u"type's name in other letter case) -- renamed to '%2' throughout the export."_s,
        u"UDT '%1' member '%2' isn't a member name Studio 5000 accepts (a reserved word, or another member's name in "
        u"other letter case) -- renamed to '%3' throughout the export."_s,
        u"Tag '%1' isn't a tag name Studio 5000 accepts (a reserved word, or another controller tag's or data type's "
        u"name in other letter case) -- renamed to '%2' throughout the export."_s,
    };
    return rules;
}

}  // namespace hmi::logic::studio5000

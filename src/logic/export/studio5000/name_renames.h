// Data type, member and tag names made acceptable and unique for a target
// before anything is generated from them, and tag paths translated into the
// names the target declares. Both PLC exports run it, each with its own
// naming rules.
#pragma once

#include "logic/export/studio5000/xml_text.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

// A name as a key compared and hashed without ASCII letter case: the names
// the inference keeps are ASCII identifiers, so no folded copy is made.
struct CaseBlindName {
    QString name;
    friend bool operator==(const CaseBlindName& a, const CaseBlindName& b) noexcept;
};
size_t qHash(const CaseBlindName& key, size_t seed = 0) noexcept;

// Whether a candidate name is taken in its scope.
using TakenName = std::function<bool(const QString&)>;

// Every group, member and flat tag name of one export as declared, found
// by the inferred name in any case (bindings may spell it so). Of names that
// differ in case only, the exact spelling wins, else the first.
struct NameRenames {
    struct Group {
        QString declared;
        std::vector<std::pair<QString, QString>> members;  // (inferred, declared), in order
    };
    std::vector<Group> groups;
    QHash<CaseBlindName, qsizetype> group_index;  // inferred name in any case -> first group
    QHash<QString, qsizetype> group_index_exact;  // the later groups of such a name
    QHash<CaseBlindName, QString> flat;           // inferred name in any case -> first tag's declared name
    QHash<QString, QString> flat_exact;           // the later tags of such a name
    bool any = false;                             // some name was changed
};

struct SanitizedNames {
    UdtGroups udts;
    std::vector<FlatTag> flat_tags;
    NameRenames renames;
};

// What a target refuses and how a refused name is replaced; the warnings
// take the old name and the new one (a member's: the group, the member, the
// new name) as %1, %2 (and %3).
struct NameRules {
    std::function<bool(const QString&)> refused;
    // A name the rules accept that is not taken.
    std::function<QString(const QString&, const TakenName&)> safe_name;
    QString group_warning;
    QString member_warning;
    QString flat_warning;
};

// Names the rules refuse or that are already taken in their scope (case
// folded: both targets compare names so) are replaced by a safe name with a
// warning each. Groups share one scope, each group's members one, and flat
// tags share the group names' scope. The lists are taken by value: a
// caller done with them moves them in, and nothing is copied.
SanitizedNames sanitize_names(UdtGroups udts, std::vector<FlatTag> flat_tags, const NameRules& rules,
                              QStringList& warnings);

// Whether sanitize_names would change any name: one the rules refuse, or
// two of one scope alike but for letter case. Reads the names in place.
bool names_need_renames(const UdtGroups& udts, const std::vector<FlatTag>& flat_tags, const NameRules& rules);

// A path that resolved against the inferred tags ("Group.Member[3]",
// "Flat[2]") in the declared names; a local I/O path or any other shape
// unchanged, a name without an entry as written.
QString rename_resolved_path(const QString& stripped, const NameRenames& renames);

// The same, but a path whose declared form differs from it in letter case
// only stays as written: both targets read either spelling.
QString renamed_path(const QString& stripped, const NameRenames& renames);

// Whether Studio 5000 refuses `name` for a tag, member, data type or
// routine: not a legal identifier, a reserved word or a built-in type name.
bool studio_refuses(const QString& name);
// A name Studio 5000 accepts whose folded form is not in `folded_taken`:
// every character that is no ASCII letter, digit or "_" as "_", then the
// safe-name rule with its 40 characters and "_1", "_2", ...
QString studio_safe_name(const QString& name, const QSet<QString>& folded_taken);
// The same with the taken names asked one by one.
QString studio_safe_name(const QString& name, const TakenName& taken);
// The rules of the Studio 5000 export.
const NameRules& studio_name_rules();

}  // namespace hmi::logic::studio5000

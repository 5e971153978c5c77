// Data type, member and tag names made legal and unique for SCL before
// anything is generated from them, and tag paths translated into the names
// the tag data block declares.
#pragma once

#include "logic/export/studio5000/xml_text.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace hmi::logic::tia {

// Every group, member and flat tag name of one export as declared, found
// by the inferred name in any case (bindings may spell it so). Of names that
// differ in case only, the exact spelling wins, else the first.
struct NameRenames {
    struct Group {
        QString declared;
        std::vector<std::pair<QString, QString>> members;  // (inferred, declared), in order
    };
    std::vector<Group> groups;
    QHash<QString, qsizetype> group_index;        // folded inferred name -> first group
    QHash<QString, qsizetype> group_index_exact;  // the later groups of a folded name
    QHash<QString, QString> flat;                 // folded inferred name -> first tag's declared name
    QHash<QString, QString> flat_exact;           // the later tags of a folded name
};

struct SanitizedNames {
    studio5000::UdtGroups udts;
    std::vector<studio5000::FlatTag> flat_tags;
    NameRenames renames;
};

// Names that fail the SCL identifier rule, are reserved or are already
// taken in their scope (case folded: SCL names are) are replaced by a safe
// name with a warning each. Groups share one scope, each group's members
// one, and flat tags share the group names' scope (one data block holds
// both). The inputs are not changed.
SanitizedNames sanitize_project_names(const studio5000::UdtGroups& udts,
                                      const std::vector<studio5000::FlatTag>& flat_tags, QStringList& warnings);

// A path that resolved against the inferred tags ("Group.Member[3]",
// "Flat[2]") in the declared names; a local I/O path or any other shape
// unchanged, a name without an entry as written.
QString rename_resolved_path(const QString& stripped, const NameRenames& renames);

}  // namespace hmi::logic::tia

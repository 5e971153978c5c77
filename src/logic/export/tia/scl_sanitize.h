// Data type, member and tag names made legal and unique for SCL before
// anything is generated from them, and tag paths translated into the names
// the tag data block declares.
#pragma once

#include "logic/export/studio5000/name_renames.h"

#include <QStringList>

namespace hmi::logic::tia {

using studio5000::NameRenames;
using studio5000::rename_resolved_path;
using studio5000::SanitizedNames;

// Names that fail the SCL identifier rule, are reserved or are already
// taken in their scope (case folded: SCL names are) are replaced by a safe
// name with a warning each. Groups share one scope, each group's members
// one, and flat tags share the group names' scope (one data block holds
// both). The lists are taken by value: a caller done with them moves them
// in.
SanitizedNames sanitize_project_names(studio5000::UdtGroups udts, std::vector<studio5000::FlatTag> flat_tags,
                                      QStringList& warnings);

}  // namespace hmi::logic::tia

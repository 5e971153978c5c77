// The PLC data type of one inferred group and the global data block that
// holds every exported tag, as SCL text (LF line ends, no final break).
#pragma once

#include "logic/export/studio5000/xml_text.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace hmi::logic::tia {

// TYPE "<group>_Type" with one member line per member; starting values of
// scalar members as SCL literals where the type has one.
QString build_type_block(const QString& group_name, const std::vector<studio5000::UdtMember>& members,
                         QStringList& warnings);
// DATA_BLOCK "<db_name>": one member per group (typed "<group>_Type"), then
// one per flat tag; its BEGIN section is empty.
QString build_hmi_tags_db(const studio5000::UdtGroups& udts, const std::vector<studio5000::FlatTag>& flat_tags,
                          const QString& db_name, QStringList& warnings);

}  // namespace hmi::logic::tia

#include "logic/export/tia/scl_sanitize.h"

#include "logic/export/tia/scl_names.h"

namespace hmi::logic::tia {

using namespace Qt::Literals::StringLiterals;

SanitizedNames sanitize_project_names(studio5000::UdtGroups udts, std::vector<studio5000::FlatTag> flat_tags,
                                      QStringList& warnings)
{
    static const studio5000::NameRules rules{
        [](const QString& name) { return !is_valid_scl_identifier(name) || is_scl_reserved(name); },
        [](const QString& name, const studio5000::TakenName& taken) { return make_scl_safe_name_if(name, taken); },
        u"UDT group '%1' isn't a legal/available SCL identifier (reserved word or invalid character) -- renamed to "
        u"'%2' throughout the export."_s,
        u"UDT '%1' member '%2' isn't a legal/available SCL identifier -- renamed to '%3' throughout the export."_s,
        u"Tag '%1' isn't a legal/available SCL identifier -- renamed to '%2' throughout the export."_s,
    };
    return studio5000::sanitize_names(std::move(udts), std::move(flat_tags), rules, warnings);
}

}  // namespace hmi::logic::tia

// The project-wide IO_Mapping routine: one statement per device mapping that
// copies a raw device tag into its plain bridge tag (an input) or the bridge
// tag into the raw tag (an output) on every scan. The mapping records come
// from the Data Exchange devices (comms::collect_all_mappings) or from a tag
// workbook (build_mappings); each holds raw_tag, bridge_tag and optionally
// direction and device_name. Pure functions: callable from any thread.
#pragma once

#include "core/value.h"
#include "logic/codegen/generated_routine.h"
#include "logic/codegen/known_tags.h"

#include <QString>
#include <QStringView>

namespace hmi::logic::codegen {

// The name of the routine every IO_Mapping command writes.
inline constexpr const char16_t IO_MAPPING_ROUTINE[] = u"IO_Mapping";
// Its whole source once no device field is mapped any more.
inline constexpr const char16_t IO_MAPPING_EMPTY_SOURCE[] =
    u"// IO_Mapping: no Data Exchange field is mapped to a tag.\n";

// A tag name as identifier characters: "." becomes "__", a final "[digits]"
// becomes "_digits", every other character that is no ASCII letter, digit or
// "_" becomes "_" ("Remote_IO_1.DI.Bit3" gives "Remote_IO_1__DI__Bit3").
QString sanitize_var_name(QStringView tag_name);

// The routine of the mappings, in their order: every raw and bridge tag
// declared once in VAR_IN_OUT (typed from `known_tags`, BOOL when unknown)
// and bound to its tag. A local that would spell a keyword in any letter
// case ("Exit", "If") takes a "_2" suffix as a clash would, so the routine
// always loads. Throws CodegenError for an empty list ("No field is mapped
// ...") and for a mapping without a raw or bridge tag (naming its row).
GeneratedRoutine generate_io_mapping_st(const List& mappings, const KnownTags& known_tags = {});

}  // namespace hmi::logic::codegen

// The analog scaling routine: every input row of an AnalogScaleConfig
// ({name, inputs: [{raw_tag, raw_min, raw_max, eu_min, eu_max, scaled_tag}]})
// scaled linearly from its raw range onto its engineering-unit range on every
// scan, nothing clamped. Pure: callable from any thread.
#pragma once

#include "core/value.h"
#include "logic/codegen/generated_routine.h"
#include "logic/codegen/known_tags.h"

#include <QString>
#include <QStringList>

namespace hmi::logic::codegen {

// The routine name the scaling window proposes.
inline constexpr const char16_t ANALOG_SCALE_DEFAULT_NAME[] = u"Auto_Analog_Scaling";

// The tags the routine references, trimmed, in row order (raw before
// scaled), each once; literals and names whose first part is a reserved word
// are left out.
QStringList analog_scale_tags(const Dict& config);

// The routine text and bindings. Throws CodegenError with the first fault, in
// row order: no rows, a blank raw or scaled tag, a tag that is a literal or a
// reserved word, a limit that is no finite number, equal raw limits.
GeneratedRoutine generate_analog_scale_st(const Dict& config, const KnownTags& known_tags = {});

}  // namespace hmi::logic::codegen

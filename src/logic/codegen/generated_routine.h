// What a generator of Structured Text from a design returns: the routine's
// text and the bindings of its locals to project tags, as a designer stores
// them into a routine record.
#pragma once

#include "core/value.h"

#include <QString>

namespace hmi::logic::codegen {

struct GeneratedRoutine {
    // The routine text, lines joined by line feeds.
    QString source;
    // Local name to project tag name for every referenced tag, in declaration
    // order (a tag declared under its own name included). The routine's own
    // variables and the outputs left for the user to bind are not in it.
    Dict var_bindings;
};

}  // namespace hmi::logic::codegen

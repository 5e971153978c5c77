// One client-side tool offered to a model on the Messages API: the record
// {name, description, input_schema {type "object", properties, required}},
// with `required` always present (an empty list when nothing is). The Logic and
// Ladder AI panels and the AI Project Builder build their tool lists from it.
#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

namespace hmi {

Value tool_definition(const QString& name, const QString& description, Dict properties = Dict(),
                      const QStringList& required = {});

}  // namespace hmi

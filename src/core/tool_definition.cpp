/*
 * Assembles one tool's record from the inside out: the required names, then the schema around
 * them, then the outer dict.
 */
#include "core/tool_definition.h"

namespace hmi {

Value tool_definition(const QString& name, const QString& description, Dict properties, const QStringList& required)
{
    // Names keep the caller's order and are not checked against the keys of properties.
    List names;
    for (const QString& key : required)
        names.append(Value(key));
    Dict schema{{QStringLiteral("type"), Value(QStringLiteral("object"))},
                {QStringLiteral("properties"), Value(std::move(properties))},
                {QStringLiteral("required"), Value(names)}};
    return Value(Dict{{QStringLiteral("name"), Value(name)},
                      {QStringLiteral("description"), Value(description)},
                      {QStringLiteral("input_schema"), Value(schema)}});
}

}  // namespace hmi

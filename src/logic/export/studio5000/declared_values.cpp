#include "logic/export/studio5000/declared_values.h"

#include "logic/st/interpreter.h"
#include "logic/st/parser.h"

#include <QHash>

namespace hmi::logic::studio5000 {

namespace {

std::vector<DeclaredValue> initial_values_of(std::initializer_list<const std::vector<VarDecl>*> blocks)
{
    std::vector<DeclaredValue> out;
    QHash<QString, std::size_t> index_of;  // a name declared again takes its first place
    try {
        const Types types;
        for (const auto* decls : blocks) {
            for (const VarDecl& d : *decls) {
                const auto* scalar = node_cast<ScalarType>(d.type_spec);
                if (!d.init || !scalar)
                    continue;
                StValue v = initial_value(d, types);
                const auto same = index_of.constFind(d.name);
                if (same != index_of.cend()) {
                    out[*same] = {d.name, scalar->name(), std::move(v)};
                } else {
                    index_of.insert(d.name, out.size());
                    out.push_back({d.name, scalar->name(), std::move(v)});
                }
            }
        }
    } catch (const std::exception&) {
        // The parser has made the same evaluation; a fault here would be a
        // disagreement between the two, and no value is better than a guess.
        return {};
    }
    return out;
}

}  // namespace

std::vector<DeclaredValue> declared_initial_values(const RoutineAst& routine)
{
    return initial_values_of({&routine.var_input, &routine.var_output, &routine.var_local, &routine.var_inout});
}

std::vector<DeclaredValue> declared_initial_values(const FunctionBlockAst& block)
{
    return initial_values_of({&block.var_input, &block.var_output, &block.var_local});
}

std::vector<DeclaredValue> declared_initial_values(QStringView source, bool function_block)
{
    try {
        if (function_block)
            return declared_initial_values(parse_function_block(source));
        return declared_initial_values(parse_routine(source));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace hmi::logic::studio5000

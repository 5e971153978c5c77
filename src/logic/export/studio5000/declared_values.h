// The starting values a routine's or function block's declarations give,
// evaluated and converted by the soft PLC's own rules.
#pragma once

#include "logic/st/ast_nodes.h"
#include "logic/st/st_value.h"

#include <QString>
#include <QStringView>

#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

struct DeclaredValue {
    QString name;
    QString type;  // "BOOL", "INT", "DINT", "REAL", "LREAL", "STRING", "TIME", "DT"
    StValue value;
};

// Every scalar declaration with a ":= value" initializer, in the block order
// VAR_INPUT, VAR_OUTPUT, VAR, VAR_IN_OUT (a name declared again keeps its
// first place and takes the later value). Source the parser refuses gives
// an empty list.
std::vector<DeclaredValue> declared_initial_values(QStringView source, bool function_block = false);
// The same from trees already parsed.
std::vector<DeclaredValue> declared_initial_values(const RoutineAst& routine);
std::vector<DeclaredValue> declared_initial_values(const FunctionBlockAst& block);

}  // namespace hmi::logic::studio5000

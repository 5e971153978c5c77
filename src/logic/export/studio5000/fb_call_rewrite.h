// Keyword calls of function block instances as the positional Add-On
// Instruction calls Studio 5000 takes.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/parsed_source.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

// Instance name to function block type, in declaration order.
using FbInstances = std::vector<std::pair<QString, QString>>;

// Rewrites each "Inst(P := v, ...);" line of an instance in `fb_instances`
// into "Type(Inst,in1,...,out1,...);": unset inputs as "Inst.P", each output
// as the destination of a "Dest := Inst.Out;" line that follows the call
// directly (that line is folded in, while the order in which the call
// writes its operands cannot matter: no destination of the instance, none
// written or read by another folded line), else "Inst.Out". `function_blocks` are
// the project's records (name, source). A type whose source does not parse
// keeps its calls as written, with a warning. An empty map gives the body
// untouched.
QString rockwellize_fb_calls(const QString& body, const FbInstances& fb_instances,
                             const List& function_blocks, const QString& routine_name,
                             QStringList& warnings);
// The same with the function blocks' parameters already read (a type not
// in `parameters` is one that does not parse).
QString rockwellize_fb_calls(const QString& body, const FbInstances& fb_instances, const FbParameterTable& parameters,
                             const QString& routine_name, QStringList& warnings);

}  // namespace hmi::logic::studio5000

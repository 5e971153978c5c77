// Routine and function block sources parsed once per export: every pass
// that needs a tree or the declared names reads the same one.
#pragma once

#include "core/value.h"
#include "logic/st/ast_nodes.h"
#include "logic/st/parser.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace hmi::logic::studio5000 {

// A routine's source: its tree, or the parser's complaint when it has none.
// With `keep_tokens`, a source that spells TRUE or FALSE in any letter case
// keeps its tokens too, as source_tokens gives them, and the text they are
// of: the literal pass reads them rather than the source again.
struct ParsedRoutine {
    std::optional<RoutineAst> ast;
    QString error;
    QString source;                   // with tokens: the text they are of
    std::vector<SourceToken> tokens;  // none: not kept
};
ParsedRoutine parse_routine_source(QStringView source, bool keep_tokens = false);
// The array type a routine's tree declares `name` with (its first
// declaration), none for another type or a name it does not declare.
const ArrayType* declared_array(const ParsedRoutine& routine, const QString& name);

// A function block record (name, source) with its tree or the complaint.
struct ParsedFunctionBlock {
    QString name;
    QString source;
    std::optional<FunctionBlockAst> ast;
    QString error;
};
// The name the soft PLC knows the block by, which its instances declare:
// the one its source gives ("FUNCTION_BLOCK Valve_Ctl" for a record named
// "Valve Ctl"); the record's own for a source that does not parse.
QString soft_plc_block_name(const ParsedFunctionBlock& function_block);
ParsedFunctionBlock parse_function_block_record(const Value& function_block);
ParsedFunctionBlock parse_function_block_record(const QString& name, const QString& source);
std::vector<ParsedFunctionBlock> parse_function_block_records(const List& function_blocks);

// A function block's parameter names in declaration order.
struct FbParameters {
    QStringList inputs;
    QStringList outputs;
};
// Function block name to its parameters (the first record of a name),
// none for a source that does not parse; a block's soft PLC name that no
// record has leads to its parameters too.
using FbParameterTable = QHash<QString, std::optional<FbParameters>>;
FbParameterTable fb_parameter_table(const std::vector<ParsedFunctionBlock>& function_blocks);

}  // namespace hmi::logic::studio5000

// A user function block as a Studio 5000 add-on instruction definition:
// inputs and outputs as visible parameters, VAR declarations as local tags,
// the body copied line by line into its one ST routine "Logic".
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/parsed_source.h"
#include "logic/export/studio5000/pass_support.h"
#include "logic/st/ast_nodes.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

inline constexpr int kDefaultMajorRev = 34;

// (DataType, Dimension): TIME as DINT, timers and counters as TIMER and
// COUNTER, an array as its innermost element type with the outer element
// count; dimension 0 for anything else. Studio 5000 counts an array from 0:
// an array from 1 (or any bound not below 0) gets its upper bound plus one
// elements, so that every index the soft PLC uses names the same element.
std::pair<QString, int> type_spec_to_studio(const TypeSpecPtr& type_spec);
// What the L5X cannot hold of the array `name`, each warning after `lead`
// ("Routine 'Main': "): one declared from below 0 keeps its element count,
// but Studio 5000 has no element for a negative index; one of arrays is
// declared with one dimension of its innermost elements. Empty for any
// other type.
QStringList array_warnings(const QString& lead, const QString& name, const TypeSpecPtr& type_spec);
// The text between the last "END_VAR" and the first "END_FUNCTION_BLOCK"
// the soft PLC reads as those keywords (none in a string or a comment;
// plain searches where it refuses the source), line feeds trimmed from
// both ends.
QString fb_body_text(QStringView source);
// One Parameter element on one line, named as declared or `name`.
QString aoi_param_xml(const VarDecl& decl, const QString& usage);
QString aoi_param_xml(const VarDecl& decl, const QString& name, const QString& usage);
// One LocalTag element on one line, named as declared or `name`.
QString aoi_local_tag_xml(const VarDecl& decl);
QString aoi_local_tag_xml(const VarDecl& decl, const QString& name);

// The names an add-on instruction is declared with: its own, and its
// parameters' and local tags' where Studio 5000 refuses the block's.
struct AoiNames {
    QString name;
    std::vector<std::pair<QString, QString>> renames;  // (declared in the block, exported), in order
};
// Function block name -> its instruction's names (the first record of a
// name; a block's soft PLC name that no record has leads there too).
using AoiNameTable = QHash<QString, AoiNames>;

// A block name Studio 5000 refuses (an invalid identifier, a reserved word
// or built-in type name) or that another instruction or a data type of
// `folded_type_names` has in any letter case, and each parameter or local
// name it refuses or that the instruction already has in any letter case
// (EnableIn and EnableOut included), renamed with a warning each.
AoiNameTable aoi_name_table(const std::vector<ParsedFunctionBlock>& function_blocks,
                            const QSet<QString>& folded_type_names, QStringList& warnings);

// The indexes of `function_blocks` in the order their add-on instructions
// are written: Studio 5000 reads an instruction's local tag of another
// instruction's type only once that one is defined, so each block comes
// after the blocks whose instances it holds (found by record or source
// name), and otherwise as listed. Blocks that hold themselves, directly or
// through others, have no such order: a warning names them.
std::vector<std::size_t> aoi_definition_order(const std::vector<ParsedFunctionBlock>& function_blocks,
                                              QStringList& warnings);

// `body` of a routine whose `instances` (name -> function block name) are
// of the blocks of `table`: each "<instance>.<member>" and each converted
// call "<block>(" at a line's start under the instruction's names; strings
// and comments untouched.
QString rename_aoi_uses(const QString& body, const QHash<QString, QString>& instances, const AoiNameTable& table);

struct AoiResult {
    QString name;
    QString xml;
    QStringList warnings;
};
// `function_block` is a record (name, source). Source the parser refuses
// gives an instruction with EnableIn and EnableOut only, and a warning. A
// TON local becomes its DINT accumulator "<name>ACC", its calls and reads
// rewritten as a routine's are (for a task of `scan_ms`); a local of
// another standard block Studio 5000's Structured Text cannot call is
// declared with a warning, as in a routine.
AoiResult build_aoi(const Value& function_block, int scan_ms = 10);
// The same from the record already parsed; with `names`, under those names.
// With the project's blocks' `parameters` and `table`, a local instance of
// another block is called and read as a routine's instances are: its calls
// positional, its members and its instruction under their exported names.
AoiResult build_aoi(const ParsedFunctionBlock& function_block, const AoiNames* names = nullptr, int scan_ms = 10,
                    const FbParameterTable* parameters = nullptr, const AoiNameTable* table = nullptr);

}  // namespace hmi::logic::studio5000

// A user function block as a Studio 5000 add-on instruction definition:
// inputs and outputs as visible parameters, VAR declarations as local tags,
// the body copied line by line into its one ST routine "Logic".
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/parsed_source.h"
#include "logic/st/ast_nodes.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

namespace hmi::logic::studio5000 {

inline constexpr int kDefaultMajorRev = 34;

// (DataType, Dimension): TIME as DINT, timers and counters as TIMER and
// COUNTER, an array as its innermost element type with the outer element
// count; dimension 0 for anything else.
std::pair<QString, int> type_spec_to_studio(const TypeSpecPtr& type_spec);
// The text between the last "END_VAR" and the first "END_FUNCTION_BLOCK"
// (plain, case-sensitive searches), line feeds trimmed from both ends.
QString fb_body_text(QStringView source);
// One Parameter element on one line.
QString aoi_param_xml(const VarDecl& decl, const QString& usage);
// One LocalTag element on one line.
QString aoi_local_tag_xml(const VarDecl& decl);

struct AoiResult {
    QString name;
    QString xml;
    QStringList warnings;
};
// `function_block` is a record (name, source). Source the parser refuses
// gives an instruction with EnableIn and EnableOut only, and a warning.
AoiResult build_aoi(const Value& function_block);
// The same from the record already parsed.
AoiResult build_aoi(const ParsedFunctionBlock& function_block);

}  // namespace hmi::logic::studio5000

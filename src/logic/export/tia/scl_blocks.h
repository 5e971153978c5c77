// One SCL FUNCTION_BLOCK per Structured Text routine (no interface: bound
// tags reached in the tag data block, everything else static, routine calls
// as instance calls) and per project function block (its interface copied
// with SCL types, its body with "#" before its own names).
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/alias_index.h"
#include "logic/export/studio5000/parsed_source.h"
#include "logic/export/studio5000/studio_names.h"
#include "logic/export/tia/scl_sanitize.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace hmi::logic::tia {

struct SclBlockResult {
    QString name;  // as declared after FUNCTION_BLOCK; what other blocks depend on
    QString text;  // LF line ends, no final break
    QStringList called_routines;
    QStringList depends_on;  // each once, in character-code order
    QStringList warnings;
};

// The final block name of every project function block and exported
// routine of one export: the one map that declarations, instance types and
// dependencies all read, so a block is never declared under one name and
// used under another.
struct BlockNames {
    QHash<QString, QString> function_blocks;  // function block name -> block name
    QHash<QString, QString> routines;         // exported routine name -> block name
    // A spaced routine name's call form (routine_call_form) -> block name.
    QHash<QString, QString> routine_call_forms;
    // Function block name -> its declarations SCL refuses, each to the
    // name the block declares instead (scl_declaration_renames).
    QHash<QString, QHash<QString, QString>> fb_renames;
    // The block a "call <target>;" instantiates: the routine or function
    // block of that name, else the routine whose name with its blanks as
    // "_" the target is (as the soft PLC reaches it), else the routine or
    // function block of the name "FB_<target>", else the function block
    // whose "FB_" form the target is; none when no project routine or
    // function block answers to it (the final names are not searched).
    std::optional<QString> call_target(const QString& target) const;
};

// The declarations (inputs, outputs, locals) of a parsed function block
// that SCL refuses, each to the name its block declares instead: an
// illegal identifier, a reserved word other than a standard block's
// parameter name (IN, Q, PT, ...), or a name declared before it in other
// letter case. A declaration that keeps its name beside another of it in
// other letter case maps to itself. Empty when the source does not parse.
QHash<QString, QString> scl_declaration_renames(const studio5000::ParsedFunctionBlock& fb);

// "FB_" + name, made legal (a safe name when the name fails the identifier
// rule, cut to 128 characters). *illegal tells whether the name failed it.
QString legal_block_name(const QString& name, bool* illegal = nullptr);

// A block's own name as the export settled it, and whether its record's
// name failed the identifier rule (the builder warns then).
struct OwnBlockName {
    QString name;
    bool illegal = false;
};

// The code's line ends as LF: a CR LF or lone CR would reach the file as
// CR CR LF. A carriage return inside a string literal is a character of
// its text and stays (the literal writes it as "$R").
QString lf_only(const QString& text);

// A "call <target>;" statement of a routine's body, outside its comments
// and strings: [from, to) of the body, and the target as written.
struct RoutineCall {
    qsizetype from = 0;
    qsizetype to = 0;
    QString target;
};

// One routine record's source as every pass of an export reads it, read
// once: the block builder, the shared scope and the instance count all
// take it from here.
struct RoutineSource {
    QString source;  // LF line ends
    studio5000::ParsedRoutine parsed;
    studio5000::StrippedSource stripped;  // the VAR sections out
    std::vector<RoutineCall> calls;       // in `stripped.body`, in order
};
RoutineSource read_routine_source(const Value& routine);

// One routine record (name, source, var_bindings), declared as block
// `own`. `tags` indexes the exported tags as inferred, `renames` their
// declared names; `function_blocks` are the project's function blocks as
// parsed once for the export, `names` the final name of each of them and
// of every exported routine. `shared` holds the variables the routine
// shares with others (share_routine_variables): each one's uses become its
// path, and the block declares none of them. Content never stops it.
SclBlockResult build_scl_routine(const Value& routine, const OwnBlockName& own, const QString& prefix,
                                 const studio5000::AliasTargetIndex& tags,
                                 const std::vector<studio5000::ParsedFunctionBlock>& function_blocks,
                                 const BlockNames& names, const QString& db_name, const NameRenames& renames,
                                 const QHash<QString, QString>& shared = {});
// The same with the record's source as read_routine_source gave it.
SclBlockResult build_scl_routine(const Value& routine, const RoutineSource& read, const OwnBlockName& own,
                                 const QString& prefix, const studio5000::AliasTargetIndex& tags,
                                 const std::vector<studio5000::ParsedFunctionBlock>& function_blocks,
                                 const BlockNames& names, const QString& db_name, const NameRenames& renames,
                                 const QHash<QString, QString>& shared);

// One function block record as parsed (source with LF line ends), declared
// as block `own`. A local whose type is a project function block (or an
// array of one) is typed by that block's final name and makes it a
// dependency. Source the parser refuses gives an empty shell.
SclBlockResult build_scl_function_block(const studio5000::ParsedFunctionBlock& fb, const OwnBlockName& own,
                                        const BlockNames& names = {});

}  // namespace hmi::logic::tia

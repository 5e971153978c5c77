// One SCL FUNCTION_BLOCK per Structured Text routine (no interface: bound
// tags reached in the tag data block, everything else static, routine calls
// as instance calls) and per project function block (its interface copied
// with SCL types, its body with "#" before its own names).
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/alias_index.h"
#include "logic/export/tia/scl_sanitize.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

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
    // The block a "call <target>;" instantiates: the routine of that name,
    // else the function block, else a block already named "FB_<target>";
    // none when the export emits no such block.
    std::optional<QString> call_target(const QString& target) const;
};

// "FB_" + name, made legal (a safe name when the name fails the identifier
// rule, cut to 128 characters). *illegal tells whether the name failed it.
QString legal_block_name(const QString& name, bool* illegal = nullptr);

// Line ends as LF: a CR LF or lone CR would reach the file as CR CR LF.
QString lf_only(const QString& text);

// One routine record (name, source, var_bindings). `tags` indexes the
// exported tags as inferred, `renames` their declared names; `names` gives
// this routine's own block name (computed when it has none) and every
// block a call or instance may name. Content never stops it.
SclBlockResult build_scl_routine(const Value& routine, const QString& prefix, const studio5000::AliasTargetIndex& tags,
                                 const List& function_blocks, const BlockNames& names, const QString& db_name,
                                 const NameRenames& renames);

// One function block record (name, source). A local whose type is a
// project function block is typed by that block's final name and makes it
// a dependency. Source the parser refuses gives an empty shell.
SclBlockResult build_scl_function_block(const Value& fb_def, const BlockNames& names = {});

}  // namespace hmi::logic::tia

// The routine variables that the soft PLC holds once for several routines.
//
// Every routine of a project runs in one flat variable scope: a name that
// two routines declare, or that one declares and another uses or binds, is
// one variable there. An SCL routine block's statics are its own, so such a
// name leaves the blocks: bound anywhere, every block reaches its tag in the
// tag data block; else every block reaches one member of a global data
// block of shared routine variables.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/alias_index.h"
#include "logic/export/tia/scl_sanitize.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace hmi::logic::tia {

struct SharedRoutineVariables {
    // The soft PLC's name (exact case) -> what every routine block writes
    // for it: "<tag data block>".<tag path> or "<shared block>".<member>.
    QHash<QString, QString> paths;
    // The global data block of the members; empty when there are none.
    QString block_text;
};

// The shared variables of `routines` (the exported routine records, in
// project order), judged as the soft PLC loads them: routines whose source
// does not parse take no part; the first declaration of a name gives its
// type and start; of several bindings of a name the last one counts.
// `tags`, `renames`, `prefix` and `db_name` resolve bindings as the tag
// data block declares them; `shared_block_name` is asked once, when the
// first member needs the block. A shared name the block cannot hold (a
// function block instance or another named type), two types, two
// bindings and a member renamed are warned of, naming the variable and
// each routine.
SharedRoutineVariables share_routine_variables(const List& routines, const QString& prefix,
                                               const studio5000::AliasTargetIndex& tags, const NameRenames& renames,
                                               const QString& db_name, const QHash<QString, QString>& fb_blocks,
                                               const std::function<QString()>& shared_block_name,
                                               QStringList& warnings);

}  // namespace hmi::logic::tia

// The routine variables that the soft PLC holds once for several routines.
//
// Every routine of a project runs in one flat variable scope: a name that
// two routines declare, or that one declares and another uses or binds, is
// one variable there. An SCL routine block's statics are its own, so such a
// name leaves the blocks: bound anywhere, every block reaches its tag in the
// tag data block; else every block reaches one member of a global data
// block of shared routine variables. So do the variables of a routine whose
// block has more than one instance (two callers, or the main routine that
// is also called): the soft PLC holds them once, however often it runs.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/alias_index.h"
#include "logic/export/tia/scl_blocks.h"
#include "logic/export/tia/scl_sanitize.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace hmi::logic::tia {

struct SharedRoutineVariables {
    // The soft PLC's name (exact case) -> what every routine block writes
    // for it: "<tag data block>".<tag path> or "<shared block>".<member>.
    QHash<QString, QString> paths;
    // The global data block of the members; empty when there are none.
    QString block_text;
};

// Where the instances of one routine's block are.
struct RoutineInstances {
    QString block;       // the routine's block name
    bool several = false;  // more than one instance can run
    // Each place, for warnings: "its own instance as the main routine",
    // "one in 'Main'", "one in each instance of 'Mid'".
    QStringList places;
};

// The instances of each of `routines` (the exported routine records, in
// project order; `read` their sources as read_routine_source gave them,
// `block_names` their blocks): the main and the system
// routines run by one of their own, and every routine whose block
// declares a call of another holds one of it in each of its own instances,
// however many calls it makes (a call inside a comment or a string calls
// nothing). A routine that nothing calls and that does not run by itself
// counts as holding one.
std::vector<RoutineInstances> routine_instances(const List& routines, const std::vector<RoutineSource>& read,
                                                const BlockNames& names, const std::vector<OwnBlockName>& block_names);

// The shared variables of `routines` (the exported routine records, in
// project order; `read` their sources), judged as the soft PLC loads them: routines whose source
// does not parse take no part; the first declaration of a name gives its
// type and start; of several bindings of a name the last one counts.
// `tags`, `renames`, `prefix` and `db_name` resolve bindings as the tag
// data block declares them; `shared_block_name` is asked once, when the
// first member needs the block. A shared name the block cannot hold (a
// function block instance or another named type), two types, two
// bindings and a member renamed are warned of, naming the variable and
// each routine. A routine whose `instances` are several shares every
// variable it declares; an instance of a function block among them is
// warned of, naming the routine and its instances' places.
SharedRoutineVariables share_routine_variables(const List& routines, const std::vector<RoutineSource>& read,
                                               const std::vector<RoutineInstances>& instances,
                                               const QString& prefix, const studio5000::AliasTargetIndex& tags,
                                               const NameRenames& renames, const QString& db_name,
                                               const QHash<QString, QString>& fb_blocks,
                                               const std::function<QString()>& shared_block_name,
                                               QStringList& warnings);

}  // namespace hmi::logic::tia

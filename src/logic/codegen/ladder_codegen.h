// A ladder routine of the designer as Structured Text the soft PLC runs, and
// the variable bindings that tie the routine's local names to project tags.
//
// A ladder routine is a record with a "name" and a list of "rungs"; a rung has
// a "comment", a "condition" tree (contacts, comparisons, block bits and free
// expressions in series and parallel; null is always true) and a list of
// "outputs" (coils, timers, counters, motion instructions, free statements).
// A block bit, a free expression or a free statement may name the blocks it
// reads in "blocks_read" (instance -> block type): those the routine runs
// not are declared all the same, so that a routine reading a block another
// routine runs loads with or without that routine (the soft PLC has one
// instance of a name for all routines).
// Every function here is pure: it reads its arguments and the constants below,
// keeps no state and changes nothing, so it may run on any thread.
#pragma once

#include "core/value.h"
#include "logic/codegen/generated_routine.h"
#include "logic/codegen/known_tags.h"
#include "logic/codegen/name_map.h"
#include "logic/stdlib/motion.h"
#include "logic/codegen/st_names.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace hmi::logic::codegen {

// The edge contacts and the block behind each: its previous input has to
// survive from one scan to the next, so each is a declared instance.
inline constexpr std::array<std::pair<QStringView, QStringView>, 2> EDGE_FB_TYPES{{
    {u"OSR", u"R_TRIG"},
    {u"OSF", u"F_TRIG"},
}};
// The block type behind an edge contact's op, or empty when the op is no edge.
QStringView edge_fb_type(QStringView op);

// Motion blocks given a Position, a Velocity, and whose Acceleration and
// Deceleration fields are looked at (the motion editor shows the same fields).
using stdlib::MOTION_ACCEL_DECEL_FB_TYPES;
using stdlib::MOTION_POSITION_FB_TYPES;
using stdlib::MOTION_VELOCITY_FB_TYPES;

// Everything a routine references, in the orders its declarations follow.
struct LadderCollection {
    // Distinct tag names (trimmed, case-sensitive), in order of first reference.
    QStringList tag_names;
    // Instance name as stored to block type: where it first appeared, with
    // the type of its last appearance.
    NameMap<QString> fb_instances;
    // Trimmed axis name to its AXIS_REF member tags; the first tag set for a
    // member wins, so members left blank on one box come from another.
    NameMap<NameMap<QString>> axis_members;
};

// The routine's tags, block instances and axes. Throws CodegenError only for
// a rung, condition or output that is not a record.
LadderCollection collect(const Dict& ladder_routine);

// A block or axis declared under another identifier than its sanitized
// name, and why (the note its declaration carries).
struct BlockRename {
    QString id;
    QString why;
};

// The identifiers of the routine's own instances and axes. A name whose
// identifier would not load is declared under the first free "_2", "_3", ...
// form of it: a reserved word ("IF : TON;" is no declaration), or an
// identifier an earlier instance or axis holds already ("Pump 1" and
// "Pump_1"; the earlier keeps it). Older records can hold such names; the
// editors refuse them.
struct BlockNames {
    NameMap<BlockRename> instances;  // stored instance name: only the renamed
    NameMap<BlockRename> axes;       // trimmed axis name: only the renamed
    QSet<QString> ids;               // every identifier declared for them
};
BlockNames block_names(const LadderCollection& collected);

// The identifiers of the routine's own instances and axes: a free text's name
// that starts with one of them reads the block or axis, not a tag.
QSet<QString> own_names(const LadderCollection& collected);

// What the renderers of one routine share. Without `blocks`, every instance
// is written as its sanitized name. `tag_locals` is the generator's own: the
// local names in the order of its collection's tag names, for the nodes that
// collection read.
struct LadderContext {
    const LocalNameMap& local_map;
    const QSet<QString>& own_names;
    const BlockNames* blocks = nullptr;
    const std::vector<const QString*>* tag_locals = nullptr;
};

// Offers every tag operand of a condition tree to `add_tag`, depth first: a
// contact's tag, a compare's two operands, the tag references of a free
// expression; a block bit reads no tag.
void walk_condition_tags(const Value& node, const QSet<QString>& own_names,
                         const std::function<void(const QString&)>& add_tag);
// Enters every edge contact's instance (as stored) with its block type.
void walk_condition_edge_fbs(const Value& node, NameMap<QString>& fb_instances);
// "Inst(CLK:=(tag));" for every edge contact of a tree, in walk order.
QStringList edge_update_lines(const Value& node, const LadderContext& ctx);
// The tree as one boolean expression; "TRUE" for a null tree.
QString render_condition(const Value& node, const LadderContext& ctx);

// The statement lines of one output driven by the rung's condition text.
// Throws CodegenError for a timer or counter preset that is no number or
// cannot be written as one (NaN, infinite, beyond 64 bits).
QStringList output_lines(const Dict& out, const QString& cond_expr, const LadderContext& ctx);

// The routine's Structured Text source. Throws CodegenError with a message
// for the user: no rungs, a preset that cannot be written, a UDT tag.
QString generate_st(const Dict& ladder_routine, const KnownTags& known_tags = KnownTags());

// The routine's frame with no rung in it (the header and empty declaration
// blocks): what a routine whose last rung went runs, so nothing it drove
// before is driven any more. Never fails.
QString empty_routine_st(const Dict& ladder_routine);

// Local variable path to project tag: every referenced tag under its local
// name, every bound axis member as "Axis.Member".
Dict build_var_bindings(const Dict& ladder_routine);

// The text and the bindings together, from one collection: what a designer
// stores after each edit, the same as generate_st and build_var_bindings.
GeneratedRoutine generate_routine(const Dict& ladder_routine, const KnownTags& known_tags = KnownTags());

// Whether any output of any rung is a motion instruction.
bool uses_motion_instructions(const Dict& ladder_routine);

}  // namespace hmi::logic::codegen

// Ladder routines rendered as Studio 5000 RLL: condition trees and outputs as
// rung text, free-form Structured Text terms turned into instructions where
// they have an RLL form, and the RLLContent and Routine elements.
//
// Nothing here fails: a construct without an RLL form becomes the always-false
// "EQU(1,0)" on the condition side or "NOP()" on the output side, each with a
// warning beginning "Ladder: ".
#pragma once

#include "core/value.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace hmi::logic {
struct Expr;
}

namespace hmi::logic::studio5000 {

struct NameRenames;

// What the export decided about the names a ladder's rungs use: tags it
// declares under another name, tags it left out, instances it renamed in
// this routine, and the routine's exported name for the warnings.
struct RllNames {
    const NameRenames* renames = nullptr;
    const QSet<QString>* excluded = nullptr;  // names without the namespace
    const QSet<QString>* dropped = nullptr;   // scalars left out for a type of their name
    // Stored instance name -> its fb_type, for the instances other
    // routines declare (a rung's own timers and counters are found in it).
    const QHash<QString, QString>* instance_types = nullptr;
    // block_spellings of instance_types.
    const QHash<QString, QStringList>* instance_spellings = nullptr;
    QHash<QString, QString> instances;        // stored instance name -> exported name
    QString routine;
    qsizetype rung = 0;
    // The routine's own timers and counters (stored instance -> fb_type);
    // build_rll_routine fills it.
    QHash<QString, QString> routine_types;
    // block_spellings of routine_types; build_rll_routine fills it.
    QHash<QString, QStringList> routine_spellings;
    // The output bits of the routine's edge contacts (stored names), which a
    // block read of the edge's Q reads; build_rll_routine fills it.
    QSet<QString> edge_outputs;
    // Edge instance (stored) -> the one-shot its block is in the soft PLC:
    // its routine's last contact on it gives the block its type, which every
    // contact on it runs; build_rll_routine fills it.
    QHash<QString, QString> edge_ops;
    // Every ladder's edge instances as the user named them, folded (see
    // collect_edge_instances): a bit the export names for a one-shot takes
    // none of them, which would make it that instance's block.
    const QSet<QString>* edge_instances = nullptr;
    // False: operands are written as they stand, and only the instance
    // types are read.
    bool check_operands = true;
    // Every tag name the document declares, folded (controller and program
    // tags, the ladders' instances among them); null: not known, and an
    // operand is not checked against it.
    const QSet<QString>* declared = nullptr;
    // The Structured Text routines' instances of the standard blocks
    // (name -> type), which the document declares in other forms.
    const QHash<QString, QString>* st_instances = nullptr;
    // The tags with_export_tags moved into the namespace under a new name
    // (step tags, unprefixed tags a routine is bound to): stored name ->
    // new name with the namespace. A rung names such a tag by its new
    // name, which then takes the renames above as any tag's does, just as
    // the bindings of the Structured Text routines follow it.
    const QHash<QString, QString>* moved = nullptr;
};

// The member of a Studio 5000 TIMER or COUNTER that stands for a block
// output of the soft PLC: "DN" for Q, "ACC" for a timer's ET and a
// counter's CV; none for any other field (the blocks' PT and PV are
// inputs, which no one reads back as the preset) or type. Rung operands,
// free terms and Structured Text all map through it.
std::optional<QString> studio_fb_member(const QString& fb_type, const QString& field);
// The same, with any field it has no member for unchanged.
QString studio_fb_field(const QString& fb_type, const QString& field);

// The function block instances the rungs use, in the order first met:
// instance name (as stored, no prefix removed) to its fb_type and preset
// (the timer's preset_ms or the counter's preset as stored, null when absent;
// motion boxes carry "MOTION_INSTRUCTION" and null). Entering a name again
// replaces its pair and keeps its place.
class InstanceTags {
public:
    struct Entry {
        QString name;
        QString fb_type;
        Value preset;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    void enter(const QString& name, const QString& fb_type, const Value& preset);
    // The entry of `name`; null when none.
    const Entry* find(const QString& name) const;
    const std::vector<Entry>& entries() const noexcept { return entries_; }

private:
    std::vector<Entry> entries_;
    QHash<QString, std::size_t> index_;
};

// The warning for an instance given preset `other` in one rung and `kept`
// (which its tag holds) in another.
QString presets_differ_warning(const QString& instance, const QString& fb_type, const Value& kept, const Value& other);

// The RLL instruction of a Structured Text comparison ("=" to "EQU", "<>" to
// "NEQ", "<" "LES", ">" "GRT", "<=" "LEQ", ">=" "GEQ"); empty for any other.
QString compare_instruction(QStringView opr);

// A parsed expression as rung text: AND in series, OR as a two-way branch,
// the six comparisons, NOT on a tag, tags; empty (no RLL form) for anything
// else or a tag with a non-literal index.
QString render_parsed_expr_as_rll(const Expr& expr, QStringView prefix);
// A free-form term (already trimmed) parsed as a Structured Text condition
// and rendered as above; empty when it does not parse or has no RLL form.
QString raw_condition_to_rll(const QString& text, QStringView prefix);

// The rungs an edge contact needs ahead of its own: one per contact, the
// contact's tag into a one-shot whose output bit the contact's place reads
// ("XIC(Start)OSR(E1_Storage,E1);" and then "XIC(E1)"), and the two bits
// as stored names, which the caller declares as BOOL tags.
struct EdgeRungs {
    QStringList rungs;
    QStringList bits;
    // The rising edges' storage bits as written, which the controller's
    // prescan sets.
    QStringList rising_storage;
    // The bits of `bits` whose names the export made up (the storage bits,
    // an output bit of a contact without an instance), as stored.
    QStringList added;
};

// A condition node (null: none) as rung text, possibly empty. An edge
// contact reads its one-shot's output bit; the one-shot's rung goes to
// `edges` when given.
QString render_rll_condition(const Value& node, QStringView prefix, QStringList& warnings,
                             const RllNames* names = nullptr, EdgeRungs* edges = nullptr);
// One instruction text per output node; enters timers, counters and motion
// boxes into `instance_tags` (a timer or counter given another preset than
// the one entered before is warned of: its tag holds one). A timer or counter is written with its three
// operands (instance, preset, accumulator 0).
// Instance tags are entered under their stored names.
QStringList render_rll_outputs(const List& outputs, QStringView prefix, QStringList& warnings,
                               InstanceTags& instance_tags, const RllNames* names = nullptr);

// One output as the routine writes it: its instruction, the rungs of their
// own that follow its rung at once (they run every scan, as the soft PLC
// runs what its output statement does after the block call), and the tags
// it writes (their root names, folded).
struct RenderedOutput {
    QString text;
    QStringList after;
    QSet<QString> writes;
    // A counter's count-up or count-down bit as written ("C1.CU"), which
    // the controller's prescan sets.
    QString prescan_bit;
};
std::vector<RenderedOutput> render_rll_output_parts(const List& outputs, QStringView prefix, QStringList& warnings,
                                                   InstanceTags& instance_tags, const RllNames* names = nullptr);

// The routine's timers and counters: stored instance name -> fb_type (TON
// or CTU where the rung gives none), the last rung's type for a name met
// again.
void collect_instance_types(const Value& ladder_routine, QHash<QString, QString>& types);
// Folded name -> every spelling of that name among the timers and counters
// of `types` (stored instance -> fb_type), for finding a block named in
// another letter case by one look-up.
QHash<QString, QStringList> block_spellings(const QHash<QString, QString>& types);
// The instances (folded) the routine's edge contacts name.
void collect_edge_instances(const Value& ladder_routine, QSet<QString>& folded);

// A ladder's timer or counter as the program declares it: its exported
// name and its block type.
struct LadderInstance {
    QString exported;
    QString fb_type;
};
// A Structured Text routine's reads of the ladders' timers and counters
// (folded stored name -> instance; the routine's own names left out) under
// the members the target has: Q as DN, ET and CV as ACC.
// What the target holds otherwise (an off-delay's elapsed time, which it
// keeps at the preset once timed out; any other member) is warned of,
// naming `routine`. Strings and comments are left alone.
QString ladder_members_in_st(const QString& body, const QHash<QString, LadderInstance>& instances,
                             const QString& routine, QStringList& warnings);

struct RllRoutine {
    QString rll_content_xml;
    InstanceTags instance_tags;
    QStringList warnings;
    // The bits the controller's prescan sets that the first scan clears
    // (counters' CU or CD, rising one-shots' storage bits), as written.
    QStringList prescan_bits;
    // The one-shots' bits whose names the export made up (EdgeRungs::added),
    // as stored: the program keeps them apart from every name of the user's.
    QStringList added_bits;
    // (comment, text) of every rung after the first scan's.
    std::vector<std::pair<QString, QString>> rungs;
};

// The rung that clears `bits` on the first scan. With a `guard` bit it
// clears them the first time it runs after the prescan, on whichever scan:
// a ladder that runs twice in a scan (two calls) or a counter that two
// ladders run is cleared once, before any of them runs the counter, and a
// ladder first called on a later scan still has them cleared before its
// first run, as the soft PLC's blocks start from a FALSE input once.
QString first_scan_rung(const QStringList& bits, const QString& guard = QString());
// The routine's RLLContent again, its first rung clearing `bits` under
// `guard` (see first_scan_rung) where it has bits of its own to clear.
void set_first_scan_rung(RllRoutine& routine, const QStringList& bits, const QString& guard);

// The routine's rungs as the RLLContent element, one rung element per line
// numbered from 0; `prefix` followed by ":" is removed from comments. With
// `names`, operands follow the export's renames, and an operand on a tag the
// export left out makes its instruction the always-false EQU(1,0) (a
// condition) or NOP() (an output), with a warning naming the rung.
RllRoutine build_rll_routine(const Value& ladder_routine, QStringView prefix, const RllNames* names = nullptr);
// The Routine element of type "RLL" around the content; `use` ("Target" in a
// routine-context export) comes first when given.
QString build_rll_routine_xml(const QString& name, const QString& rll_content_xml, const QString& use = QString());

}  // namespace hmi::logic::studio5000

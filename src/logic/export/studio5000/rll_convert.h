// Imported RLL rungs turned back into ladder rung records: the trailing run
// of output instructions becomes the outputs, the rest the condition tree.
// What the ladder records cannot hold becomes a "raw" condition term (for
// an instruction the soft PLC cannot run, FALSE with the instruction's text
// in a note, so that its routine loads) or a "raw_st" output with a warning
// beginning "Rung N: "; nothing is dropped unwarned.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/rung_text.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace hmi::logic::studio5000 {

// Instance name (the first argument of an output instruction that a rung
// the conversion makes runs) to that instruction's name, over every rung
// of a routine; a later one wins.
using RllInstanceMap = QHash<QString, QString>;
// Instance name to its integer preset (milliseconds for timers).
using RllPresetMap = QHash<QString, std::int64_t>;
// Instance name to the timer and counter instructions that run it among
// their rung's outputs, in the order first met.
using RllBlockRuns = QHash<QString, QStringList>;

// The field a contact may read on an instance of `fb_type`, canonical
// ("DN" on a timer reads "Q"); none for coils and unknown fields.
std::optional<QString> fb_field_for_read(const QString& fb_type, const QString& field);

// A decimal number (sign, fraction, exponent, surrounding white space)
// truncated toward zero; none when it is not finite or beyond 64 bits.
std::optional<std::int64_t> read_preset_number(QStringView text);

// Every run of white space (line breaks included) as one blank, ends trimmed.
QString sanitize_comment(QStringView text);

// One rung's text parsed, or the parser's message when it is refused.
struct ParsedRung {
    RungSeries items;
    bool ok = true;
    QString error;
};
ParsedRung parse_rung(QStringView text);
// The blocks each rung runs among its outputs, (instance, instruction) in
// the order they run: reported by the conversion itself, which makes each
// rung's rungs as append_parsed_rung does with `forms` (a one-shot's
// rungs, the rungs of an output branch's legs) and converts none of them.
// A rung that `forms` leaves out runs none. Without `forms`, every
// one-shot whose rung's form allows it is read by its meaning. The
// instance map and the block runs are read from it.
struct ExportForms;
using RungBlocks = std::vector<std::vector<std::pair<QString, QString>>>;
RungBlocks rung_blocks(const std::vector<ParsedRung>& rungs, const ExportForms* forms = nullptr);
// Instance name -> the instruction of its last run in `blocks`.
RllInstanceMap instance_map(const RungBlocks& blocks);
// The instance map of the rungs' conversion without the export's forms; a
// refused rung counts as empty.
RllInstanceMap instance_map(const std::vector<ParsedRung>& rungs);
// Every timer and counter that the rungs run, by the outputs the instance
// map reads, with each instruction that runs it.
RllBlockRuns block_runs(const RungBlocks& blocks);
// Every timer and counter instruction the rungs name, wherever it stands
// (in any leg, behind any other instruction), with each instruction that
// names it: what the controller runs, which runs every one of them.
RllBlockRuns named_block_runs(const std::vector<ParsedRung>& rungs);

// The rungs the export writes for what the soft PLC does within one
// contact or one output, found again: an edge contact's one-shot rung
// ("XIC(tag)OSR(storage,output);", read back where a rung reads the output
// bit), a counter's accumulator copy ("MOV(C.ACC,tag);" after the
// counter's rung), a count-down's two rungs that keep its count at 0 and
// its done bit as the soft PLC's Q, and the first scan's rung that clears
// what the controller's prescan set ("XIC(S:FS)OTU(C1.CU)...", or under a
// guard bit), only as the routine's first rung, where the export writes it.
// Those rungs are left out of the routine.
struct ExportForms {
    struct Edge {
        QString op, tag, storage;
        std::size_t rung = 0;  // the one-shot's rung
        // The rung right after the run of one-shot rungs that holds it: the
        // rung whose read of the output bit is the contact.
        std::size_t reader = 0;
        // Whether the reader took its output bit back as the contact: every
        // other read of the bit reads the same edge block's Q, which a
        // second contact would run again.
        mutable bool placed = false;
    };
    // Output bit -> its one-shots in rung order, only where the routine and
    // the rest of the document use its bits as the export does (see
    // one_shot_bits_used_otherwise): an edge instance that two contacts run
    // has a one-shot rung ahead of each, and each is the contact of a read
    // of the bit in the rung right after its run of one-shot rungs.
    QHash<QString, std::vector<Edge>> edges;
    // The export's one-shot rungs that no read of their output bit in that
    // rung takes as its contact: rung -> (output bit, one-shot), each a rung
    // of its edge contact alone.
    QHash<std::size_t, std::pair<QString, Edge>> lone_edges;
    // Rungs of the one-shot rung's shape whose bits are not proven the
    // export's: rung -> (output bit, one-shot), each read as the controller
    // runs it, its two bits tags of the routine.
    QHash<std::size_t, std::pair<QString, Edge>> native_shots;
    // The storage bits (folded) of those one-shots that a first-run rung
    // clears but that something may read before it does (the rest of the
    // document, a rung ahead of it): the controller's prescan has set them.
    QSet<QString> storage_read_early;
    std::vector<char> folded;       // per rung: one of those rungs
    QSet<QString> guards;           // the first scan's guard bits
    // The bits (folded) the export's first rung clears on the routine's
    // first run: a counter's CU or CD or a rising one-shot's storage bit
    // that it does not clear is the prescan's, which stops a count or an
    // edge already true on the first scan.
    QSet<QString> cleared;
    // Every instance's name folded -> as declared (of the instance map the
    // rungs are converted with, which the caller fills in): a member read
    // in other letter case is that instance's, as the controller reads it.
    QHash<QString, QString> folded_instances;
    // The TIMER and COUNTER tags (folded) that no rung of the file runs: the
    // controller's members of one hold what the file and its coils give
    // them, which the soft PLC has no block for.
    QSet<QString> idle_blocks;
    // Their names' hashes in any letter case (comms::logix::folded_name_hash),
    // by which an operand is told none of them without a folded copy.
    QSet<std::size_t> idle_block_keys;
    // Of those, the timers (folded) that a ladder of the file times with an
    // RTO, which the soft PLC has no block for: -> that ladder, as the
    // warnings name it.
    QHash<QString, QString> idle_retentive;
    // The first rung has the first-run form on S:FS but the ladder does not
    // surely run on the controller's first scan: the rung is the routine's.
    bool first_scan_kept = false;
    // The first rung, read as a first-run rung, clears only while S:FS is on.
    bool first_rung_on_first_scan = false;
    // The routine may first run after the controller's first scan (its
    // caller's set by the import): until then, the bits the prescan set
    // read as the prescan left them.
    bool may_first_run_later = false;
    // Count-downs the export's rungs do not follow: the target's own.
    QSet<QString> native_ctd;
    // The soft PLC's blocks for one TIMER or COUNTER that instructions of
    // two kinds run (in this ladder or another), by its instance as
    // declared and the instruction: each runs a block of its own. An
    // up/down counter's CTD runs a count-up block of the count-down's
    // edges, whose count every read of the counter subtracts from the
    // CTU's; of the timer instructions, each but the first of TON, TOF, TP
    // that runs the TIMER runs a block named after it.
    QHash<QString, QHash<QString, QString>> renamed_blocks;
    // The up/down counters (CTU and CTD on one COUNTER) and their presets:
    // their done bit is the controller's, ACC >= PRE, on ACC, the CTU
    // block's count less the CTD block's.
    QHash<QString, std::int64_t> up_down;
    // The timers of more than one kind of instruction, and what runs them
    // ("TON and TOF"), for the warning of each rung that runs one.
    QHash<QString, QString> mixed_timers;
    // The soft PLC's blocks of the timers and counters this ladder reads
    // and another ladder runs, not this one. A read of one declares the block, so that the routine loads
    // and reads it with or without that ladder, and is warned of.
    struct RunElsewhere {
        QString type;    // the block's
        QString ladder;  // that runs it
        QString what;    // what it is, for the warning ("TON 'T1'")
    };
    QHash<QString, RunElsewhere> run_elsewhere;
    // The timers and counters this ladder runs that another ladder runs too
    // by the same instruction: instance -> the first such ladder. Imported
    // with it, both run the one block, as the controller's run one set of
    // members; without it, this ladder's block misses what that ladder's
    // rungs do.
    QHash<QString, QString> also_run_by;
    // Rung index of a counter's rung -> (counter, accumulator tag): the
    // accumulator tag of that rung's last output, the counter the copy
    // follows.
    std::vector<std::pair<std::size_t, std::pair<QString, QString>>> acc_tags;
};
// Every operand naming a member of a timer or counter of `instances` in
// other letter case ("t2.tt") named as the instance is declared, its member
// in capitals ("T2.TT"): the controller's names know no letter case, and
// the readings of the export's forms go by the names as declared.
void name_members_as_declared(std::vector<ParsedRung>& rungs, const RllInstanceMap& instances);

// A number in any form the controller writes one ("16#FF", "2#1010_0101",
// "8#17", "-16#10", "1_000", "+3", "1.5e1", "1.0E+01", ".5", "5.") in the
// plain decimal form the ladder records take ("-?digits" or
// "-?digits.digits"); a radix number of up to 32 bits is the DINT the
// controller reads (16#FFFF_FFFF is -1). None for any other text.
// `beyond_dint` tells a radix number of more than 32 bits, which comes in
// as its whole value.
std::optional<QString> plain_number(QStringView text, bool* beyond_dint = nullptr);
// Every operand of the rungs that is a number in another form written in
// the plain decimal one, so that a compare reads its value and not a tag of
// its spelling; what the plain form cannot hold as the controller does is
// warned of ("Rung N: ...").
QStringList write_numbers_plainly(std::vector<ParsedRung>& rungs);
// What the rest of the document (other ladders, Structured Text) does with
// the one-shot bits (folded) of a routine's one-shot rungs.
// A rung of the export's one-shot shape, "XIC(tag)OSR(storage,output);"
// (or OSF): its one-shot and its bits as written.
struct OneShotPair {
    QString op, storage, output;
};
struct OneShotBitsElsewhere {
    QSet<QString> used_otherwise;  // used otherwise than the export does
    QSet<QString> named;           // named at all
    // The one-shot rungs of the other ladders that name those bits: the
    // routine's own rungs use their bits too (an edge's input that is
    // another ladder's storage bit, one storage bit for two outputs).
    std::vector<OneShotPair> foreign;
};
// `storage`: the storage bits of every one-shot of the document, which the
// export's first rung of any of its ladders clears. `named_elsewhere`: the
// names (folded) that the rest of the document names (other ladders' rungs,
// Structured Text, sequences, diagrams), apart from other ladders' first
// rungs of the guarded first-run form.
// `written_elsewhere`: the bits (folded) that other ladders write (a
// one-shot's storage bit, a counter's CU or CD, a coil's bit), apart from
// their own first rung of the "XIC(S:FS)OTU(..)" form: the export writes
// that form with the ladder's own bits only, so a ladder that may run
// first and write one of them has used it before the rung clears it.
// `runs_on_first_scan`: whether the routine surely runs on the controller's
// first scan; a first rung that clears only while S:FS is on is the
// export's only then.
// `up_down`: the up/down counters, whose rungs are none of the export's
// forms of a counter's. `instances`: every timer and counter the rungs
// name, wherever it stands, and those of other ladders they reach. The
// forms are read before the conversion reports what the rungs run (they
// tell it which rungs it makes), so a counter's CU or CD bit is told by
// the counters the controller runs.
ExportForms read_export_forms(const std::vector<ParsedRung>& rungs, const RllInstanceMap& instances,
                              const QSet<QString>& storage = {}, const QSet<QString>& named_elsewhere = {},
                              const OneShotBitsElsewhere& one_shot_bits_elsewhere = {},
                              const QSet<QString>& written_elsewhere = {}, bool runs_on_first_scan = true,
                              const QSet<QString>& up_down = {});

// The one-shots of the rungs of that shape in `rungs`, in rung order.
std::vector<OneShotPair> one_shot_pairs(const std::vector<ParsedRung>& rungs);
// Whether the rung has the shape of the export's first-run rung that clears
// what the prescan set: "XIC(S:FS)OTU(..)..", or "[XIO(G)OTU(..)..,OTE(G)]"
// with or without "XIC(S:FS)" ahead.
bool has_first_run_shape(const ParsedRung& rung);
// The bits (folded, each one-shot's two) of the one-shot rungs of `rungs`
// and of `foreign` (another routine's) that `rungs` use otherwise than the
// export's own forms do, so that no edge block may stand for them. The
// export writes an edge contact's one-shot rung right ahead of the rung
// that reads it, after the one-shot rungs of that rung's other contacts:
// its output bit is read by XIC in that rung (and by XIC anywhere as its
// edge block's Q), written by no other instruction; its storage bit is
// named by nothing but its one-shot and an OTU of a first-run rung
// (`clear_rungs`, per rung); one output bit has one storage bit and one
// kind of one-shot; each bit is a tag of its own, no member or element of
// another; the edge's input is none of the one-shots' bits. A bit
// of `foreign` that `rungs` name without a one-shot rung of their own on it
// is used otherwise too: their import would read it as a tag.
QSet<QString> one_shot_bits_used_otherwise(const std::vector<ParsedRung>& rungs, const std::vector<char>& clear_rungs,
                                           const std::vector<OneShotPair>& foreign = {});

// One rung record (comment, condition, outputs) from its text; appends the
// rung's warnings, numbered `rung_no` (1-based).
Value convert_rung(int rung_no, const QString& comment, const QString& text, const RllInstanceMap& instances,
                   const RllPresetMap& presets, QStringList& warnings);
// The same from the text parsed once already (the import parses every rung
// before it converts any).
// With `forms`, rungs are converted in their order: the first read of an
// edge's output bit after its one-shot's rung becomes the edge contact.
Value convert_parsed_rung(int rung_no, const QString& comment, const QString& text, const ParsedRung& parsed,
                          const RllInstanceMap& instances, const RllPresetMap& presets, QStringList& warnings,
                          const ExportForms* forms = nullptr);
// The records of that rung appended to `out`: its record, or for a rung of
// the one-shot rung's shape that `forms` does not prove the export's, the
// two rungs the controller's one-shot is: its output bit set while the
// input is on and the storage bit off (OSR; off and on for OSF), then the
// storage bit set to the input.
void append_parsed_rung(List& out, int rung_no, const QString& comment, const QString& text, const ParsedRung& parsed,
                        const RllInstanceMap& instances, const RllPresetMap& presets, QStringList& warnings,
                        const ExportForms& forms);

}  // namespace hmi::logic::studio5000

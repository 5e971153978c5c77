// One Structured Text routine as a Studio 5000 routine: the body rewritten
// into Rockwell ST, its bindings as alias tags (or substituted by their
// targets where the export writes them), its own variables as local tags
// with their starting values, and its Routine element.
#pragma once

#include "core/value.h"
#include "logic/export/studio5000/alias_index.h"
#include "logic/export/studio5000/bool_simplify.h"
#include "logic/export/studio5000/dispatch_collapse.h"
#include "logic/export/studio5000/parsed_source.h"
#include "logic/export/studio5000/string_rewrite.h"
#include "logic/export/studio5000/timer_rewrite.h"
#include "logic/export/studio5000/xml_text.h"
#include "logic/st/st_value.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace hmi::logic::studio5000 {

struct NameRenames;

inline constexpr int kDefaultScanMs = 10;

// A declared starting value of a scalar local: its type ("BOOL", "SINT",
// "INT", "DINT", "REAL" or "LREAL") and the value the soft PLC starts from.
struct ScalarInitial {
    QString type;
    StValue value;
};
using ScalarInitials = std::vector<std::pair<QString, ScalarInitial>>;

struct StRoutineResult {
    QString name;
    QString body;
    AliasTags alias_tags;     // (local, target without the export namespace)
    NewTags local_tags;       // (tag, data type)
    QStringList called_routines;
    InitialValues string_initial_values;
    ScalarInitials scalar_initial_values;
    std::vector<std::pair<QString, QString>> alias_declared_types;
    // The literal tags this routine made (also among `local_tags`): later
    // routines of the same export must not make another tag by these names.
    QStringList generated_tags;
    // The locals renamed for names Studio 5000 refuses: (declared, new).
    std::vector<std::pair<QString, QString>> renamed_locals;
    // The body before any binding's target went in, with the bindings it
    // then held: what st_routine_body_renamed finishes under other names.
    QString unbound_body;
    AliasTags unbound_aliases;
    QStringList warnings;
};

// What a project's routines write, for the STRING literal rewrite: the
// record name of the routine the soft PLC runs each scan
// (main_routine_index), which routines' code write each name (case-folded,
// as code_writes gives them), the names a routine binds to a tag and the
// project's STRING variables. Over every enabled routine record of
// `routines`; the code is read on the first question about it, as only a
// project that declares a STRING asks.
class ProjectWrites {
public:
    explicit ProjectWrites(const List& routines);
    const QString& main_routine() const { return main_routine_; }
    // Whether the code of a routine other than the one at `routine` (its
    // index in the list) writes the name.
    bool written_by_others(const QString& folded, qsizetype routine) const;
    bool bound(const QString& folded) const;
    // The names whose first declaration, in whichever routine, is a STRING:
    // every routine that uses one uses that variable.
    const QSet<QString>& strings() const;

private:
    void read_code() const;
    List routines_;
    QString main_routine_;
    mutable bool read_ = false;
    mutable std::vector<QSet<QString>> writes_;  // each routine's code_writes
    mutable QHash<QString, int> writers_;
    mutable QSet<QString> bound_;
    mutable QSet<QString> typed_;    // every name declared
    mutable QSet<QString> strings_;  // of those, the STRINGs
    mutable std::optional<bool> spells_string_;  // some source holds the word STRING
};

// What the routine may use beyond its own names: the export's tag structure
// (null: not known, no binding is resolved) and the project's function
// blocks (records with name and source).
struct StRoutineContext {
    const UdtGroups* udts = nullptr;
    const std::vector<FlatTag>* flat_tags = nullptr;
    List function_blocks;
    // Names earlier routines of the same export gave their generated tags:
    // a new literal tag never takes one of them.
    const QSet<QString>* reserved_names = nullptr;
    // The controller's tag names as declared: no local is renamed to one.
    const QSet<QString>* controller_names = nullptr;
    // The export's index over `udts` and `flat_tags`; null: each binding is
    // looked up in the lists themselves.
    const AliasTargetIndex* alias_index = nullptr;
    // The parameters of `function_blocks`, read once for the export; null:
    // read from the records by each routine.
    const FbParameterTable* fb_parameters = nullptr;
    // The names the export declares for the tags of `udts` and `flat_tags`
    // where they differ from the inferred ones; null: none differ.
    const NameRenames* renames = nullptr;
    // A called name to the exported name of the routine the call runs; a
    // name without an entry is written as called.
    const QHash<QString, QString>* routine_names = nullptr;
    // A set holding exactly `reserved_names` and `controller_names`, lent
    // to the routine as its set of names taken (it leaves the set as it
    // found it): the export builds it once rather than each routine
    // copying both. Null: the routine makes its own.
    QSet<QString>* taken_names = nullptr;
    // The project's writes: a literal becomes a STRING tag's start only in
    // the main routine, of a name no other routine writes and none binds.
    // Null: the routine stands alone, as the main one.
    const ProjectWrites* project_writes = nullptr;
    // The names earlier routines gave their refused locals: all routines
    // share one variable per name, so the same local takes the same name.
    const QHash<QString, QString>* earlier_renames = nullptr;
    // Each name's first declaring routine, by its index among the export's
    // routines, and this routine's index: the first declaration gives the
    // variable its start, so a later routine's starts are not exported.
    const QHash<QString, qsizetype>* first_declared_by = nullptr;
    qsizetype routine_index = -1;
    // The TON instances the export's routines declare, one timer of a
    // name for every routine: each with the preset of its last call the
    // rewrite converts, or an empty text where no routine calls it. A
    // routine reads these under their accumulators, the ones it only uses
    // as well.
    const QHash<QString, QString>* timers = nullptr;
    // For each of those timers, the routines (by index, as
    // `routine_index`) whose code calls it in the form the rewrite
    // converts: a timer called by several counts per call.
    const QHash<QString, QSet<qsizetype>>* timer_callers = nullptr;
    // The tags each of those timers stands as, chosen once for the program
    // (timer_tag_names) against every name it has; null, or a timer it has
    // none for: chosen by the routine against the names it knows.
    const TimerTagTable* timer_tags = nullptr;
    // How the code spells its keywords (another letter case where a
    // variable of the project is spelt like one); null: as written.
    const detail::KeywordSpelling* keywords = nullptr;
};

// `routine` is a routine record (name, source, var_bindings). Bad source
// never stops it: the parser's complaint becomes the first warning and the
// text is translated as written.
StRoutineResult build_st_routine(const Value& routine, const QString& prefix, int scan_ms = kDefaultScanMs,
                                 const StRoutineContext& context = {});
// The same with the routine's source already parsed.
StRoutineResult build_st_routine(const Value& routine, const ParsedRoutine& parsed, const QString& prefix,
                                 int scan_ms = kDefaultScanMs, const StRoutineContext& context = {});

// The body of the routine `built` (by build_st_routine, with `context`)
// with `renames` (its names -> those the program declares for them) applied
// before any binding's target goes in, so that a renamed local never
// captures a controller tag a binding names; the routine's warnings were
// given when it was built.
QString st_routine_body_renamed(const StRoutineResult& built, const std::vector<std::pair<QString, QString>>& renames,
                                const StRoutineContext& context);

// The warning, after `lead` ("Routine 'Main': "), for `name`, an instance
// of a standard block Studio 5000's Structured Text cannot call (CTU, CTD,
// TOF, TP, R_TRIG, F_TRIG) declared as a `declared_as` ("tag", "local
// tag") with its calls left as written; empty for any other type.
QString uncallable_block_warning(const QString& lead, const QString& name, const QString& type,
                                 QStringView declared_as);

// The Routine element: one numbered CDATA line per body line (an empty body
// is one empty line 0); `use` ("Target" in a routine-context export) comes
// before Name when given.
QString build_st_routine_xml(const QString& name, const QString& body, const QString& use = QString());

// One "<Line Number="n">" element per line of `body` (an empty body is one
// empty line 0), the line in CDATA, the elements joined by LF.
QString numbered_st_lines(const QString& body);

// Every "$" inside a '...' string literal of `body` doubled: the soft PLC
// reads a literal's text as it stands, Studio 5000 reads "$" as the start
// of an escape.
QString studio_string_escapes(const QString& body);
// The same, and each line-end character inside a literal (line feed,
// carriage return, VT, FF, FS, GS, RS, NEL, the line and paragraph
// separators) written as its escape, so that the literal stays on its
// line and keeps it.
QString studio_literals_written(const QString& body);

// Every whole-word occurrence of a key of `replacements` (letter case
// significant) by its value, in one pass: an occurrence right after a "."
// (a member of something else), inside a string literal, as a call's
// keyword argument ("PT := ..." after "(" or ",") or, with
// `keep_jsr_targets`, as the routine operand of a JSR stays; comments are
// rewritten like code.
QString replace_names(const QString& body, const std::vector<std::pair<QString, QString>>& replacements,
                      bool keep_jsr_targets = false);

}  // namespace hmi::logic::studio5000

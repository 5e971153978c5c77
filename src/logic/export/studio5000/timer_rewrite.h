// TON instances as DINT scan accumulators: Studio 5000 takes TON as a tag
// type only with a project-wide option an export cannot promise.
#pragma once

#include "logic/export/studio5000/pass_support.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace hmi::logic::studio5000 {

// The tags a converted timer stands as: its DINT accumulator and its BOOL
// enable; for a timer some call gives a preset that is no number (a
// variable or an expression, which may change between calls), also the
// DINT time its enable
// has been on (`run`, which runs on past the preset) and the BOOL Q its last
// call gave (`q`), so that a read sees what the call computed with the
// preset it took. `run` and `q` are empty for a timer whose presets are all
// numbers.
struct TimerTags {
    QString acc;
    QString en;
    QString run;
    QString q;
};
// Timer name -> its tags.
using TimerTagTable = QHash<QString, TimerTags>;

// The tags of each timer of `timers`, chosen once for a scope and handed to
// every routine that calls or reads them: "<name>ACC" and "<name>EN" where
// no name of `taken_folded` has them as Logix compares names (letter case
// aside) and Studio 5000 takes them; else the name cut to leave room and
// "ACC_1", "EN_1", "ACC_2", ... up to the first that is free. Each is a
// valid identifier of at most 40 characters and no reserved word (a
// character no identifier holds becomes "_"). The timers are taken in
// code-point order, and each name chosen goes into `taken_folded` (folded),
// so that no two timers share a tag. A timer of `variable_presets` also
// gets "<name>RUN" and "<name>Q" (or "RUN_1", "Q_1", ...) chosen the same
// way; no such name is ever one another timer's ACC or EN tag would take,
// so the others' tags are the same with or without them.
TimerTagTable timer_tag_names(const QSet<QString>& timers, QSet<QString>& taken_folded,
                              const QSet<QString>& variable_presets = {});

// Gives each timer of `timers` that `table` has no tags for the ones
// timer_tag_names chooses against the names `add_taken` puts into the set
// it is handed (case-folded) and every tag already in `table`. `add_taken`
// is called only when some timer lacks tags. Those of `variable_presets`
// among them get their RUN and Q tags too.
void add_missing_timer_tags(TimerTagTable& table, const QSet<QString>& timers,
                            const std::function<void(QSet<QString>& taken_folded)>& add_taken,
                            const QSet<QString>& variable_presets = {});

// Rewrites each "N(IN:=..., PT:=T#<n>MS|name|expression);" call (an
// expression of names and numbers with "+", "-", "*" and parentheses,
// taken at each call as a name is) of a timer in
// `timer_names` into statements on its accumulator (0 on the call that finds the
// enable on after one that found it off, then `scan_ms` more per call up
// to the preset, 0 while the enable is off) and on its enable tag (whether
// the last call found the enable on), each "N.Q" read into "(NACC >=
// preset)" (with "NEN AND " before the comparison where the preset is no
// positive number; NACC and NEN its tags) and each "N.ET" into "NACC", every call and read wherever it
// stands on its line (beside other calls and reads, or a read in a call's
// enable), in the order the statements run: a timer called once every
// scan runs as the soft PLC's. A read before the first call of its
// instance compares with the last call's preset (what the previous scan
// left), one after a call with that call's. An empty set gives the body
// untouched. The body is read once, however many calls and reads it holds.
// `called_elsewhere` holds the timers other routines call, each with the
// preset of its last call (an empty preset: called nowhere): one timer of
// a name serves every routine, so a routine that only reads it compares
// with that preset and is not warned that nothing advances it. An enable
// TRUE or FALSE in any letter case, in parentheses or under NOT, counts
// always or stays 0 with no IF on the literal. A timer called more than
// once in the body, under an IF, CASE or loop or after a RETURN, or also
// by a routine of `called_by_others`, is warned of by name: it counts per
// call, not by the time that passes. The tags are those of `tags`; a
// timer it has none for (or all of them, without it) takes the ones
// timer_tag_names chooses against the names the body uses and the tags of
// `tags`, RUN and Q too where a call here gives it a preset that is no
// number. A timer with RUN and Q tags runs as the soft PLC's whatever its
// preset does between calls: each call counts RUN (0 on the call that
// starts it, one scan period more on each later one that finds it enabled,
// held at the largest DINT), sets Q to whether RUN has reached the preset
// the call takes and the accumulator to the smaller of the two (the soft
// PLC's ET), and a call finding it off sets all four to 0 and FALSE; its
// ".Q" reads NQ and its ".ET" NACC. A timer without them that a call gives
// a variable preset is warned of by name: it runs apart from the soft PLC's
// once the preset changes.
QString rockwellize_timers(const QString& body, const QSet<QString>& timer_names, int scan_ms,
                           const QString& routine_name, QStringList& warnings,
                           const QHash<QString, QString>* called_elsewhere = nullptr,
                           const QSet<QString>* called_by_others = nullptr, const TimerTagTable* tags = nullptr);

// The timers of `timer_names` that `body` calls in the form the rewrite
// converts, each with the preset of its last such call, written into `out`
// (over what an earlier body put there), and their names into `called`.
void collect_timer_calls(const QString& body, const QSet<QString>& timer_names, QHash<QString, QString>& out,
                         QSet<QString>* called = nullptr);

// Whether `code` may give a timer a variable preset: a "PT :=" before
// anything but plain decimal digits or a TIME literal. Code it refuses
// gives none; what it lets through, collect_variable_presets decides.
bool names_a_preset(QStringView code);

// The timers of `timer_names` that `body` calls, in the form the rewrite
// converts, with a preset that is no number (a variable or an
// expression), added to `out`.
// Callers ask names_a_preset of the code first: most code, with every
// preset a number or TIME literal, need not be read.
void collect_variable_presets(const QString& body, const QSet<QString>& timer_names, QSet<QString>& out);

// Where the enable of the call at `at` in `code` stands (from after its
// ":=" to its comma) when the call is one of a timer of `timer_names` the
// rewrite converts and the enable a literal it takes out (TRUE or FALSE in
// parentheses or under NOT); none otherwise.
std::optional<std::pair<qsizetype, qsizetype>> literal_timer_enable(QStringView code, qsizetype at,
                                                                    const QSet<QString>& timer_names);

}  // namespace hmi::logic::studio5000

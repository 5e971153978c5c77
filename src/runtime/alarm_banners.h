// AlarmBanners: the project-wide evaluation of every alarm banner and the
// store of their occurrence logs.
//
// In Run mode every banner of the project (on any screen, master template or
// popup dialog, shown or not) is evaluated whenever a value of one of its row
// tags is received or written, and its occurrences are logged into the list
// kept for its widget id. The store is the document's `alarm_log_store` map
// itself, so a save writes the logs as they stand. A banner on the main
// canvas adopts its list from here and evaluates nothing itself.
//
// Rows are identified by (tag, condition) across edits, so a message,
// priority or group edit keeps the alarm's state; reordered and duplicate
// rows keep theirs, paired in order. Nothing is evaluated outside Run mode.
//
// The banner records come from a walk over the project's widget records
// (WidgetRecordWalk); the default is the session's widget walk (screens, the
// live screen and master from the canvas, master templates, popup dialogs,
// report pages). The walk is read again
// by rebuild(), at every entry into Run mode and, once it has been read the
// first time, on every tag list change (before that nothing is watched); a
// banner never evaluated, or whose rows were edited since, is evaluated at
// the next check of any banner tag, a banner's own tags evaluate it always.
//
// A value is cheap while nothing but the banners' own writes (to logs, their
// entries and the store) happened on the GUI thread since the last one, as
// the thread's write epoch tells (core/dict_changes.h): the rows are then as
// last seen without visiting them: a value that leaves its rows' states as
// they are changes nothing and reaches no banner, and one that changes some
// raises or clears just those rows, with no other check of the banner. Any
// other write has the next value check the rows one by one, as it did before.
//
// Each session has one, attached at its construction. GUI thread only.
#pragma once

#include "core/dict_changes.h"
#include "core/value.h"
#include "project/alarm_records.h"
#include "project/display_value_rules.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hmi {

class WidgetWalk;

// Calls `visit` with every widget record of the project, in walk order.
using WidgetRecordWalk = std::function<void(const std::function<void(const Dict&)>& visit)>;
// The records of the session's widget walk.
WidgetRecordWalk session_widget_walk(WidgetWalk& walk);

class AlarmBanners : public SessionPart, public TagTrigger {
public:
    explicit AlarmBanners(ProjectSession& session);
    ~AlarmBanners() override;

    // --- the store ----------------------------------------------------------
    // The logs by widget id (the document's member, when it is a map).
    const Dict& log_store() const { return store_; }
    // The list kept for a banner, made (empty) when there is none yet.
    List log_for(const QString& widget_id);

    // --- the walk -----------------------------------------------------------
    void set_walk(WidgetRecordWalk walk);
    // Reads the banner records again and indexes their row tags. A new
    // session reads them first when it enters Run mode, or when the tags
    // are asked for before: until then nothing is evaluated, and the
    // walk's records would be read again at that entry anyway.
    void rebuild();
    // The distinct row tags of every banner, in walk order (the polled set).
    QStringList banner_tags() const;

    // --- evaluation ---------------------------------------------------------
    // The edge check for one received or written tag.
    void _check_alarm_banner_transitions(const QString& tag_name);
    // How many times a banner was passed by because the value left the
    // states held for its tag as they were.
    std::uint64_t held_skips() const noexcept { return held_skips_; }
    // How many times a banner's rows were raised or cleared straight from
    // the states held for the tag, without the rows' check.
    std::uint64_t held_steps() const noexcept { return held_steps_; }
    // The timestamp of an evaluation; the local clock unless a test sets one
    // (an empty function sets the local clock back).
    void set_now_text(std::function<QString()> now) { now_text_ = std::move(now); }

    // TagTrigger
    QSet<QString> watched_tags() const override { return watched_; }
    void on_tag_value(const QString& tag, const Value& value) override;
    void on_routed_value(const RoutedValue& routed) override;

    // SessionPart
    void run_starting(ProjectSession& session) override;
    void tags_changed(ProjectSession& session) override;
    void detach(ProjectSession& session) override;

private:
    struct Tracking {
        std::vector<bool> prev_active;
        // The open entry or null: a record, or a handle into open_log's
        // compact entries (project/alarm_log.h).
        std::vector<Value> current_entry;
        List open_log;
        std::vector<std::pair<QString, QString>> keys;
        // Grows whenever `keys` is read anew: what was derived from the
        // positions in `keys` is current while it shows the same number.
        std::uint64_t keys_generation = 0;
        // The rows as they stood when `keys` was last confirmed: while the
        // same rows show the same change counts, their identities are
        // unchanged without reading them.
        RecordStamps row_stamps;
        // The list the stamps were confirmed on, held, and the quiet count
        // (AlarmBanners::quiet_) as of then: while both stand, nothing but
        // the evaluation's own writes happened since and the rows are as
        // stamped, without visiting them.
        List rows_list;
        std::uint64_t rows_quiet = 0;
        // Per row, the compiled condition of a row that can be active, and
        // what its occurrences take from it.
        std::vector<std::optional<MatchTarget>> targets;
        std::vector<std::shared_ptr<const AlarmOccurrenceFields>> fields;
        bool tracked = false;
        bool written = false;
        QString written_text;
    };
    // One banner of the walk, with what a check reads of it kept at hand.
    struct Banner {
        AlarmBannerSummary summary;
        // The record's change count when the summary was read; an unset count
        // has the summary read again at the next check.
        std::optional<std::uint64_t> record_changes;
        // The quiet count when the summary was last found current.
        std::uint64_t record_quiet = 0;
        bool alarms_malformed = false;  // its `alarms` is no list
        bool pending = false;           // due at the next check whatever its tag
        Tracking* tracking = nullptr;   // the state kept for its widget id
        List log;                       // its list in the store, as of `log_epoch`
        std::uint64_t log_epoch = 0;
        // The quiet count and log epoch when an evaluation left `log` within
        // the cap: while both stand, it still is.
        std::uint64_t trimmed_quiet = 0;
        std::uint64_t trimmed_log_epoch = 0;
    };
    // A banner that has rows on a tag, and the positions of those rows in its
    // tracking's keys as of `keys_generation` (read again when that moved on).
    // Held in place: most tags have one or two rows in a banner, and a value
    // reads them without another allocation to fetch.
    using RowPositions = QVarLengthArray<std::size_t, 3>;
    // What every value of the tag reads comes first, in one cache line of
    // its own; the rows' positions, read when a state changes, in the next.
    // The canvas beside the check is the larger working set: each line less
    // that a value touches is one more of the canvas's left in the caches.
    struct alignas(64) TagUse {
        // The states of the rows below as this tag's last evaluation left
        // them (bit k for rows[k]), current while the hold count (hold_epoch_)
        // is as noted: nothing but the evaluations' own writes happened since
        // and no banner was evaluated whole, so the rows and their conditions
        // (the tracking's compiled ones) are as they were, and a value whose
        // truth leaves every state as it is changes nothing: the banner is
        // not visited. A tag with more rows than bits in one banner is never
        // held.
        std::uint64_t held_at = 0;
        std::uint64_t held_active = 0;
        int banner = 0;
        // While the states are held, the number each row's condition stands
        // for (NaN for a row that is never active), when every row's is a
        // number: a numeric value is then checked here, without the
        // tracking's rows, which a busy canvas has long pushed out of the
        // caches.
        bool held_numeric = false;
        QVarLengthArray<double, 2> held_numbers;
        std::optional<std::uint64_t> keys_generation;
        RowPositions rows;
    };

    // The edge check, with what the router found for the tag when it has.
    void check(const QString& tag_name, const RoutedValue* routed);
    // The banners with rows on the tag; empty when none has.
    std::span<TagUse> uses_of(const QString& tag, const RoutedValue* routed);
    // Moves the banner's rows on the tag from the held states to `states`:
    // what evaluate() does on a banner whose held states are current, with
    // every check of the rows, the log and the record already answered by
    // them.
    void step_held(Banner& banner, TagUse& use, std::uint64_t states);
    // The check of one banner from the states `use` holds, while they are
    // current (nothing but the evaluations' own writes happened since they
    // were noted, and no banner was evaluated whole meanwhile): a value that
    // leaves them as they are is passed by (nothing would change), one that
    // changes some is stepped. False, with nothing done, when they are not
    // current: the banner is then evaluated.
    bool held_step(TagUse& use, const QString& tag, const RoutedValue* routed);
    // held_step for a tag on one banner while nothing else is due; false
    // when the general check has to run.
    bool step_if_held(std::span<TagUse> hit, const QString& tag, const RoutedValue* routed);
    // Notes in `use` the states its rows are left in.
    void hold_states(TagUse& use, const Tracking& t) const;
    // Whether the row's compiled condition holds for the value.
    static bool row_matches(const Tracking& t, std::size_t row, const Value& value,
                            const std::optional<double>& number) noexcept;
    // Evaluates the rows `use` names, or every row when there is none or the
    // rows changed identity since the last evaluation.
    void evaluate(Banner& banner, TagUse* use, const QString& changed_tag, const RoutedValue* routed);
    // A row's raise (a new occurrence logged, the log trimmed to the cap; the
    // stamp made at the evaluation's first raise) and its clear (its open
    // occurrence closed), for every path that evaluates a row.
    void raise_row(Banner& banner, Tracking& t, std::size_t row, QString& stamp);
    static void clear_row(Banner& banner, Tracking& t, std::size_t row);
    // Writes the newest open alarm's message to the banner's output tag when
    // it changed. Runs others' code: nothing of the banner may be read after.
    void write_active_message(Banner& banner);
    static std::vector<std::pair<QString, QString>> keys_of(const List& alarms);
    // The positions of the rows on `tag` (never the empty tag's rows).
    static RowPositions rows_on(const std::vector<std::pair<QString, QString>>& keys, const QString& tag);
    // keys_of(alarms) == keys, without building the list.
    static bool keys_match(const List& alarms, const std::vector<std::pair<QString, QString>>& keys);
    // The banner's list in the store, read again only when the store or the
    // document's members may have changed since.
    List& banner_log(Banner& banner);
    // Brackets around the evaluation's own writes (to logs, their entries and
    // the store, never to a banner record or its rows): noting moves the
    // quiet count on when anything else wrote a record or list on this
    // thread since the last bracket; absorbing takes the writes made since
    // noting as the evaluation's own.
    void note_foreign_writes();
    void absorb_own_writes();

    ProjectSession& session_;
    Dict store_;
    WidgetRecordWalk walk_;
    std::function<QString()> now_text_;  // empty: local_now_text()
    // The local clock's text, and the second it was formatted for.
    const QString& local_now_text();
    std::int64_t now_secs_ = -1;
    QString now_secs_text_;

    bool session_walk_ = true;  // walk_ is the session's widget walk

    // Whether a rebuild has read the walk; until one has, no tag is watched.
    bool built_ = false;
    // Rebuilds when none has yet (the index is read through this first).
    void build_once() const;

    std::vector<Banner> banners_;               // walk order, one per widget id
    QHash<QString, std::vector<TagUse>> by_tag_;  // row tag -> banners
    // by_tag_'s lists by the router's watch number, as of the router's
    // generation and our rebuild count below (a list stays where it is
    // until the next rebuild); their elements themselves, one fetch less.
    std::vector<std::span<TagUse>> by_watch_;
    std::uint64_t by_watch_generation_ = 0;
    std::uint64_t by_watch_rebuilds_ = 0;
    std::uint64_t rebuilds_ = 0;
    std::uint64_t held_skips_ = 0;
    std::uint64_t held_steps_ = 0;
    int pending_count_ = 0;
    // The thread's write epoch as last accounted for, and the count of times
    // a write not our own was seen (from 1: 0 is never current).
    std::uint64_t seen_write_epoch_ = 0;
    std::uint64_t quiet_ = 1;
    // Grows whenever held states may have gone stale: with the quiet count,
    // and with every evaluation of a banner's every row (from 1: a state
    // never held shows 0).
    std::uint64_t hold_epoch_ = 1;
    QSet<QString> watched_;
    // By widget id; a node map, so that each banner keeps a pointer to its own.
    std::unordered_map<QString, Tracking> tracking_;
    QSet<QString> reported_malformed_;
    // What the banners' lists were read against: the document's members and
    // the store as they stood, by identity and change count.
    std::uint64_t log_epoch_ = 1;
    Dict seen_members_;
    std::uint64_t seen_members_changes_ = 0;
    std::uint64_t seen_store_changes_ = 0;
};

}  // namespace hmi

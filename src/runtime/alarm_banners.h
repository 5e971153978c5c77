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
// by rebuild(), at every entry into Run mode and on every tag list change; a
// banner never evaluated, or whose rows were edited since, is evaluated at
// the next check of any banner tag, a banner's own tags evaluate it always.
//
// Each session has one, attached at its construction. GUI thread only.
#pragma once

#include "core/value.h"
#include "project/alarm_records.h"
#include "project/display_value_rules.h"
#include "runtime/project_session.h"
#include "runtime/tag_router.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

#include <functional>
#include <optional>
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
    // Reads the banner records again and indexes their row tags.
    void rebuild();
    // The distinct row tags of every banner, in walk order (the polled set).
    QStringList banner_tags() const;

    // --- evaluation ---------------------------------------------------------
    // The edge check for one received or written tag.
    void _check_alarm_banner_transitions(const QString& tag_name);
    // The timestamp of an evaluation; the local clock unless a test sets one.
    void set_now_text(std::function<QString()> now) { now_text_ = std::move(now); }

    // TagTrigger
    QSet<QString> watched_tags() const override { return watched_; }
    void on_tag_value(const QString& tag, const Value& value) override;

    // SessionPart
    void run_starting(ProjectSession& session) override;
    void tags_changed(ProjectSession& session) override;
    void detach(ProjectSession& session) override;

private:
    struct RowStamps {
        std::vector<Value> rows;
        std::vector<Dict> dicts;  // the rows that are records (others: an empty dict)
        std::vector<std::uint64_t> changes;
    };
    struct Tracking {
        std::vector<bool> prev_active;
        std::vector<Value> current_entry;  // the open entry (a Dict) or null
        std::vector<std::pair<QString, QString>> keys;
        // Each row (a handle) and its dict's change count when `keys` was
        // last confirmed: while the same rows show the same counts, their
        // identities are unchanged without reading them.
        RowStamps row_stamps;
        // Per row, the compiled condition of a row that can be active.
        std::vector<std::optional<MatchTarget>> targets;
        // The rows on each tag, by position in `keys`.
        QHash<QString, std::vector<std::size_t>> rows_of_tag;
        bool tracked = false;
        bool written = false;
        QString written_text;
    };

    // Evaluates the rows on `changed_tag`, or every row when it is empty or
    // the rows changed identity since the last evaluation.
    void evaluate(const AlarmBannerSummary& banner, const QString& changed_tag);
    static std::vector<std::pair<QString, QString>> keys_of(const List& alarms);
    // keys_of(alarms) == keys, without building the list.
    static bool keys_match(const List& alarms, const std::vector<std::pair<QString, QString>>& keys);
    static RowStamps row_stamps(const List& alarms);
    // Whether the rows are those stamped, none changed since.
    static bool stamps_match(const List& alarms, const RowStamps& stamps);
    Tracking& tracking_for(const QString& widget_id) { return tracking_[widget_id]; }

    ProjectSession& session_;
    Dict store_;
    WidgetRecordWalk walk_;
    std::function<QString()> now_text_;

    std::vector<AlarmBannerSummary> banners_;    // walk order, one per widget id
    // The record's change count when its summary was read; an unset count
    // has the summary read again at the next check.
    std::vector<std::optional<std::uint64_t>> record_changes_;
    QHash<QString, std::vector<int>> by_tag_;    // row tag -> banners
    std::vector<bool> pending_;                  // due at the next check whatever its tag
    int pending_count_ = 0;
    QSet<QString> watched_;
    QHash<QString, Tracking> tracking_;
    QSet<QString> reported_malformed_;
};

}  // namespace hmi

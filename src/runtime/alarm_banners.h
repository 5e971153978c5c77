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
#include "runtime/project_session.h"
#include "runtime/tag_router.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace hmi {

class WidgetWalk;

// Calls `visit` with every widget record of the project, in walk order.
using WidgetRecordWalk = std::function<void(const std::function<void(const Value&)>& visit)>;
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
    struct Tracking {
        std::vector<bool> prev_active;
        std::vector<Value> current_entry;  // the open entry (a Dict) or null
        std::vector<std::pair<QString, QString>> keys;
        bool tracked = false;
        bool written = false;
        QString written_text;
    };

    void evaluate(const AlarmBannerSummary& banner);
    static std::vector<std::pair<QString, QString>> keys_of(const List& alarms);
    // keys_of(alarms) == keys, without building the list.
    static bool keys_match(const List& alarms, const std::vector<std::pair<QString, QString>>& keys);
    Tracking& tracking_for(const QString& widget_id) { return tracking_[widget_id]; }

    ProjectSession& session_;
    Dict store_;
    WidgetRecordWalk walk_;
    std::function<QString()> now_text_;

    std::vector<AlarmBannerSummary> banners_;    // walk order, one per widget id
    QHash<QString, std::vector<int>> by_tag_;    // row tag -> banners
    std::vector<bool> pending_;                  // due at the next check whatever its tag
    QSet<QString> watched_;
    QHash<QString, Tracking> tracking_;
    QSet<QString> reported_malformed_;
};

}  // namespace hmi

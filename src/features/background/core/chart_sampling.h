// What the trend and the stored X-Y chart sampling share: when a chart is
// due, and the session part that samples on a session tick from the scanner
// map of the project widget walk.
//
// The scanner map is derived from the walk and rebuilt only when the walk was
// rebuilt (its generation moved), not on every tick.
#pragma once

#include "runtime/project_session.h"
#include "runtime/session_connections.h"
#include "runtime/tag_subscriptions.h"
#include "runtime/widget_walk.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace hmi {

// The charts of every record of type `type` with a non-empty widget id, in
// walk order of each id's first record; a later record with the same id
// replaces the values. `scan_of` gives a record's values, none to pass the
// record over.
template <class Scan, class ScanOf>
std::vector<std::pair<QString, Scan>> scan_chart_records(const WidgetWalk::Records& records, const char* type,
                                                         ScanOf scan_of)
{
    std::vector<std::pair<QString, Scan>> charts;
    QHash<QString, std::size_t> index;
    // Made once: a scan passes by thousands of records of other types.
    const Value wanted(type);
    for (const Dict& record : records) {
        const Value* record_type = record.find(u"type");
        if (!record_type || *record_type != wanted)
            continue;
        const Value id = record.get(u"widget_id");
        if (!id.is_string() || id.as_string().isEmpty())
            continue;
        std::optional<Scan> scan = scan_of(record);
        if (!scan)
            continue;
        const QString& key = id.as_string();
        const auto it = index.constFind(key);
        if (it != index.cend()) {
            charts[*it].second = std::move(*scan);
        } else {
            index.insert(key, charts.size());
            charts.emplace_back(key, std::move(*scan));
        }
    }
    return charts;
}

// When each chart was last due. `now` readings are monotonic seconds.
class ChartSampleTimes {
public:
    // How early a tick may come and still count as due: the 100 ms timer may
    // fire a few milliseconds early, which must not push an interval that
    // is a whole number of ticks to the next tick.
    static constexpr double DUE_TOLERANCE_S = 0.005;

    void reset() { last_ = QHash<QString, double>(); }
    // Whether chart `id` with an interval of `interval_ms` (50 ms at the
    // least) is due at `now`. A due chart's interval restarts at `now`, even
    // when no value turns out usable.
    bool take_due(const QString& id, double now, double interval_ms)
    {
        const double interval = std::max(0.05, interval_ms / 1000.0);
        const auto last = last_.constFind(id);
        if (last != last_.cend() && now - *last < interval - DUE_TOLERANCE_S)
            return false;
        last_.insert(id, now);
        return true;
    }
    // Whether chart `id` is due at `now`, keeping the interval's cadence on
    // average: the next due time is the last one plus the interval, not the
    // tick that took it plus the interval, so a tick that comes late does
    // not delay the due times after it (a 250 ms interval on the 100 ms tick
    // samples four times a second, not every third tick). Due times that a
    // stall left behind are skipped, not caught up in a burst: the chart then
    // samples once and goes on from the last due time it passed. The first
    // call for a chart finds it due at `now`.
    bool take_due_on_cadence(const QString& id, double now, double interval_ms)
    {
        const double interval = std::max(0.05, interval_ms / 1000.0);
        const auto last = last_.find(id);
        if (last == last_.end()) {
            last_.insert(id, now);
            return true;
        }
        double due = *last + interval;
        if (now < due - DUE_TOLERANCE_S)
            return false;
        if (now - due >= interval)
            due += std::floor((now - due) / interval) * interval;
        *last = due;
        return true;
    }
    // The last due time of a chart, none when it was never due.
    std::optional<double> last(const QString& id) const
    {
        const auto it = last_.constFind(id);
        return it == last_.cend() ? std::nullopt : std::optional<double>(*it);
    }

private:
    QHash<QString, double> last_;
};

// A map derived from the project widget walk, kept until the walk is
// rebuilt (its generation moves). A rebuild makes a new map and leaves the
// old one to whoever still holds it: a pass over the map may write tags, and
// a write can rebuild the walk (a screen switch) while the pass goes on.
// The scan is given the walk's records of the widget types it reads.
template <class Map>
class WalkDerived {
public:
    using Scan = Map (*)(const WidgetWalk::Records&);
    WalkDerived(Scan scan, QStringList types) : scan_(scan), types_(std::move(types)) {}

    std::shared_ptr<const Map> of(WidgetWalk& walk) const
    {
        // Built (and its generation moved) before the generation is read.
        const std::shared_ptr<const WidgetWalk::Records> records = walk.records();
        if (!map_ || generation_ != walk.generation()) {
            map_ = std::make_shared<const Map>(scan_(walk.records_of_type(types_)));
            generation_ = walk.generation();
        }
        return map_;
    }

private:
    const Scan scan_;
    const QStringList types_;
    mutable std::shared_ptr<const Map> map_;
    mutable std::optional<std::uint64_t> generation_;
};

// The session part under `Store`: while Run mode lasts, `Sampler` samples the
// charts of the scanner map on the session tick `tick`; the map's tags feed
// the tag subscription as `source`, whichever screen a chart is on.
template <class Store, class Sampler, class Map>
class ChartSamplingPart : public Store {
public:
    using Scan = Map (*)(const WidgetWalk::Records&);

    void run_starting(ProjectSession& session) override
    {
        sampler_.reset();
        tick_ = session.subscribe_tick(tick_kind_, [this] { sample_now(); });
    }
    void run_stopping(ProjectSession&) override { tick_.reset(); }
    void detach(ProjectSession& session) override
    {
        session.connections().subscriptions().set_source(source_, {});
        tick_.reset();
    }

    // The scanner map of the current walk (rebuilt when the walk was).
    const Map& scanner_map() { return *map_.of(session_.widget_walk()); }
    const Sampler& sampler() const noexcept { return sampler_; }

protected:
    // `scan` reads the records of `type` alone.
    ChartSamplingPart(ProjectSession& session, SubscriptionSource source, SessionTick tick, Scan scan,
                      const char* type)
        : session_(session), source_(source), tick_kind_(tick), map_(scan, {QString::fromLatin1(type)})
    {
        session.connections().subscriptions().set_source(source_, [this] { return scanner_map().tags; });
    }

    // One sampling pass now.
    void sample_now()
    {
        const double now = std::chrono::duration<double>(session_.clock()->now().time_since_epoch()).count();
        const std::shared_ptr<const Map> map = map_.of(session_.widget_walk());
        sampler_.tick(now, *map, session_.tag_cache());
    }

    Sampler sampler_;

private:
    ProjectSession& session_;
    const SubscriptionSource source_;
    const SessionTick tick_kind_;
    WalkDerived<Map> map_;
    TickSubscription tick_;
};

}  // namespace hmi

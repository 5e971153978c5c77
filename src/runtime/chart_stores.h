// The background chart stores' read side: what the trend chart widgets and
// the report export read of the samples that the background trend sampling
// collects for every trend chart of the project, shown or not.
//
// The store is a session part attached under the type TrendStore, so a
// widget finds it through CanvasInterface::store<TrendStore>() on a screen
// and in a popup alike. Its entries are emptied at every entry into Run mode
// and kept when Run mode ends; a reader looks the store up each time it reads.
// GUI thread only.
#pragma once

#include "runtime/project_session.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>

namespace hmi {

// The samples of one curve tag of one chart, oldest first; appending to a
// full buffer drops the oldest sample.
class TrendBuffer {
public:
    explicit TrendBuffer(int capacity = 2) : capacity_(capacity < 1 ? 1 : capacity) {}
    int capacity() const noexcept { return capacity_; }
    const std::deque<double>& samples() const noexcept { return samples_; }
    void append(double v)
    {
        samples_.push_back(v);
        while (int(samples_.size()) > capacity_)
            samples_.pop_front();
    }
    // A new capacity keeps the order and, when it shrinks, the newest samples.
    void set_capacity(int capacity)
    {
        capacity_ = capacity < 1 ? 1 : capacity;
        while (int(samples_.size()) > capacity_)
            samples_.pop_front();
    }

private:
    int capacity_;
    std::deque<double> samples_;
};

// One chart's entry: a buffer per curve tag (curves on the same tag share
// one) and the change counter, kept apart from the tag names.
struct TrendEntry {
    QHash<QString, TrendBuffer> buffers;
    // The number of ticks that appended at least one sample; 0 until the
    // first such tick. It never decreases while the entry exists.
    std::int64_t seq = 0;
};

class TrendStore : public SessionPart {
public:
    using Entries = QHash<QString, TrendEntry>;
    // Every chart's entry by its widget id.
    virtual const Entries& trend_entries() const = 0;
    // A chart's entry; null before its first due tick.
    const TrendEntry* trend_entry(const QString& widget_id) const
    {
        const Entries& all = trend_entries();
        const auto it = all.constFind(widget_id);
        return it == all.cend() ? nullptr : &*it;
    }
    // Forgets a chart's samples; its next due tick starts a new entry.
    virtual void clear_trend_entry(const QString& widget_id) = 0;
};

}  // namespace hmi

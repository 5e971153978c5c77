// The background chart stores' read side: what the trend chart and stored
// X-Y chart widgets and the report export read of the samples that the
// background sampling collects for every such chart of the project, shown
// or not.
//
// Each store is a session part attached under its type (TrendStore,
// XYChartStore), so a widget finds it through CanvasInterface::store<T>() on
// a screen and in a popup alike. Its entries are emptied at every entry into Run mode
// and kept when Run mode ends; a reader looks the store up each time it reads.
// GUI thread only.
#pragma once

#include "runtime/project_session.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>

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

// One stored X-Y sample: the second Y is none without a second series or
// when its tag had no usable value.
struct XYSample {
    double x = 0.0;
    double y1 = 0.0;
    std::optional<double> y2;
    bool operator==(const XYSample&) const = default;
};

// One stored X-Y chart's samples, oldest first; appending to a full entry
// drops the oldest sample, so its length alone cannot tell that it moved on.
// `seq` does: the store's running count at the entry's last append, unique
// across the session (it survives a Run entry's reset), 0 before any.
class XYChartEntry {
public:
    explicit XYChartEntry(int capacity = 2) : capacity_(capacity < 1 ? 1 : capacity) {}
    int capacity() const noexcept { return capacity_; }
    const std::deque<XYSample>& samples() const noexcept { return samples_; }
    std::uint64_t seq() const noexcept { return seq_; }
    void append(const XYSample& s, std::uint64_t seq)
    {
        samples_.push_back(s);
        while (int(samples_.size()) > capacity_)
            samples_.pop_front();
        seq_ = seq;
    }
    // A new capacity keeps the order and, when it shrinks, the newest samples.
    void set_capacity(int capacity)
    {
        capacity_ = capacity < 1 ? 1 : capacity;
        while (int(samples_.size()) > capacity_)
            samples_.pop_front();
    }
    // Empties the entry in place: capacity and seq stay.
    void clear() { samples_.clear(); }

private:
    int capacity_;
    std::deque<XYSample> samples_;
    std::uint64_t seq_ = 0;
};

class XYChartStore : public SessionPart {
public:
    using Entries = QHash<QString, XYChartEntry>;
    virtual const Entries& xy_entries() const = 0;
    // A chart's entry; null before its first sample.
    const XYChartEntry* xy_entry(const QString& widget_id) const
    {
        const Entries& all = xy_entries();
        const auto it = all.constFind(widget_id);
        return it == all.cend() ? nullptr : &*it;
    }
    // Empties a chart's entry in place when it has one (none is created);
    // the sampler goes on appending to it.
    virtual void clear_xy_entry(const QString& widget_id) = 0;
};

}  // namespace hmi

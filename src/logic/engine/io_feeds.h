// Simulated I/O feeds: running logic without field devices.
//
// The generated routine "IO_Mapping" copies every device input tag into its
// plain input tag on every scan, and a generated analog scaling routine turns
// a raw analog tag into its scaled tag. Without the device, a value forced
// into the plain input would be overwritten by the next scan. Simulating a
// device therefore makes the device tag report the value of the input it
// feeds: the mapping routine copies it straight back, and every routine sees
// it. This module works out, from the routine records alone, which tags the
// generated routines fill from a device tag and how a value of a fed tag is
// turned back into what the device would have to report.
//
// Only plain copies of one variable into another, standing first on their
// line, are read from the mapping routine; comments are no statements, so a
// copy inside a comment feeds nothing.
#pragma once

#include "core/value.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hmi::logic {

// The failures of a range value or an inverse: the kind of value cannot be
// read as a number at all (TypeError), or a text is not a number / a result
// is not a number (ValueError).
class FeedError : public std::runtime_error {
public:
    enum class Kind { Type, Value };
    FeedError(Kind kind, const QString& message);
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// How a value of a fed tag turns back into its source's value: the identity
// (an I/O mapping copy), or the inverse of an analog scaling row, whose
// result is always an integer.
class FeedInverse {
public:
    static FeedInverse identity() { return FeedInverse(); }
    static FeedInverse analog(double raw_min, double raw_max, double eu_min, double eu_max);

    bool is_identity() const noexcept { return identity_; }
    // Throws FeedError.
    Value apply(const Value& v) const;

private:
    FeedInverse() = default;
    bool identity_ = true;
    double raw_min_ = 0, raw_max_ = 0, eu_min_ = 0, eu_max_ = 0;
};

struct FeedLink {
    QString tag;  // the source of an InputFeedMap entry, the fed tag of a FeedSourceMap entry
    FeedInverse inverse;
};

// A map that remembers the order in which its keys were first inserted.
class FeedMap {
public:
    bool contains(const QString& tag) const { return index_.contains(tag); }
    const FeedLink* find(const QString& tag) const;
    // Adds the entry unless the key is there.
    void add(const QString& tag, FeedLink link);
    // Sets the entry, replacing an earlier one in its place.
    void set(const QString& tag, FeedLink link);
    const std::vector<std::pair<QString, FeedLink>>& entries() const noexcept { return entries_; }
    bool empty() const noexcept { return entries_.empty(); }

private:
    std::vector<std::pair<QString, FeedLink>> entries_;
    QHash<QString, int> index_;
};

// Fed tag -> (source tag, inverse).
using InputFeedMap = FeedMap;
// Source tag -> (fed tag, inverse).
using FeedSourceMap = FeedMap;

// The feeds of a project: `routines` are the routine records, `device_tags`
// the names of the tags that carry a device. Throws FeedError for a range
// value of an accepted analog row that is not a number.
InputFeedMap input_feeds(const List& routines, const QSet<QString>& device_tags);

// The feeds reversed; where fed tags share a source, the last one inserted
// wins.
FeedSourceMap sources(const InputFeedMap& feeds);

// What a simulated source tag reports: for a source, the value of the tag at
// the end of its chain of feeds (at most five links, so a cycle ends), put
// back through each inverse; for any other tag, read(tag). Null when the end
// of the chain has no value or an inverse fails.
Value source_value(const QString& tag, const FeedSourceMap& by_source,
                   const std::function<Value(const QString&)>& read, int depth = 0);

}  // namespace hmi::logic

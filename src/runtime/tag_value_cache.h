// TagValueCache: the last value of every tag of the open project, as the
// receive and write paths left it.
//
// The cache belongs to the ProjectSession and lives on the session's thread
// (the GUI thread in both executables): drivers never touch it directly, their
// values reach it in batches through the session. Readers (screens, logic,
// servers, diagnosis) read it on the same thread. Values are scalar Values
// (bool, int64, double, string; arrays as List).
//
// Each tag's entry also carries what the router compiled for that tag (its
// route, the bit it shows, whether anything needs its values, which services
// watch it), so that one hash probe serves a value's whole trip.
#pragma once

#include "core/value.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include <bit>
#include <cstdint>

namespace hmi {

struct RoutedTag;

// One value as a driver delivered it, under the project's tag name.
struct TagUpdate {
    QString tag;
    Value value;
};
// Values in the order they arrived.
using TagUpdates = QList<TagUpdate>;

class TagValueCache {
public:
    static constexpr std::int8_t NOT_BIT = -2;
    struct Entry {
        Value value;
        bool has_value = false;
        bool relevant = false;       // screens, monitors and services need its values
        bool exposed = false;        // the OPC UA server serves it
        std::int8_t bit = NOT_BIT;   // the bit a bit tag shows; -1: an unreadable index
        std::uint16_t triggers = 0;  // bit i: the service in trigger slot i watches it
        std::int32_t watch = -1;     // its place among the router's watched tags, -1: none
        const RoutedTag* route = nullptr;  // the project tag of the name, if any
    };

    // The tag's last value; null when none was received (or stored) yet.
    Value value(const QString& tag) const
    {
        const Value* v = find(tag);
        return v ? *v : Value();
    }
    const Value* find(const QString& tag) const
    {
        const auto it = entries_.constFind(tag);
        return it == entries_.constEnd() || !it->has_value ? nullptr : &it->value;
    }
    bool contains(const QString& tag) const { return find(tag) != nullptr; }
    void set(const QString& tag, const Value& value) { store(entry(tag), value); }
    void remove(const QString& tag)
    {
        unshare();
        const auto it = entries_.find(tag);
        if (it != entries_.end() && it->has_value) {
            it->value = Value();
            it->has_value = false;
            --count_;
            ++stores_;
            ++changes_;
        }
    }
    // Forgets every value; what was compiled for the tags stays.
    void clear()
    {
        unshare();
        for (Entry& e : entries_) {
            e.value = Value();
            e.has_value = false;
        }
        count_ = 0;
        ++stores_;
        ++changes_;
    }
    qsizetype size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // A copy of every tag that has a value.
    QHash<QString, Value> snapshot() const
    {
        QHash<QString, Value> out;
        out.reserve(count_);
        for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
            if (it->has_value)
                out.insert(it.key(), it->value);
        return out;
    }

    // --- the router's side ---------------------------------------------------
    // The entry of a name, created when missing.
    Entry& entry(const QString& tag)
    {
        unshare();
        const qsizetype before = entries_.size();
        Entry& e = entries_[tag];
        if (entries_.size() != before)
            ++moves_;  // a new name may have moved every entry
        return e;
    }
    Entry* find_entry(const QString& tag)
    {
        unshare();
        const auto it = entries_.find(tag);
        return it == entries_.end() ? nullptr : &*it;
    }
    const Entry* find_entry(const QString& tag) const
    {
        const auto it = entries_.constFind(tag);
        return it == entries_.constEnd() ? nullptr : &*it;
    }
    void store(Entry& e, const Value& value)
    {
        ++stores_;
        if (!e.has_value) {
            e.has_value = true;
            ++count_;
        } else if (same_scalar(e.value, value)) {
            return;  // a poll that read what it read last time changes nothing
        }
        e.value = value;
        ++changes_;
    }
    // Whoever takes the table may grow or rehash it: counted as a move.
    QHash<QString, Entry>& entries()
    {
        ++moves_;
        return entries_;
    }
    // False while the table is shared with a copy: an entry's address read
    // then may not be written through (find_entry and entry unshare first).
    bool detached() const { return entries_.isDetached(); }
    // Grows whenever the entries may have moved in memory (a new name, the
    // table handed out): an entry's address read while it shows the same
    // number is still good.
    std::uint64_t moves() const { return moves_; }
    // Grows with every value stored or forgotten: while it shows the same
    // number, every value is as it was when it was read.
    std::uint64_t stores() const { return stores_; }
    // Grows only when a value stored differs from the one it replaced (or
    // one is forgotten): while it shows the same number, every value reads
    // as it did, though the same values may have been stored again.
    std::uint64_t changes() const { return changes_; }

private:
    // The same scalar of the same type: a bool and the integer 1 show
    // differently, floats compare by bits (0.0 and -0.0 show differently, a
    // NaN stays itself). Lists and dicts always count as changed: one may
    // be the very object stored before, changed in place.
    static bool same_scalar(const Value& a, const Value& b)
    {
        if (a.type() != b.type())
            return false;
        switch (a.type()) {
        case Value::Type::Null: return true;
        case Value::Type::Bool: return a.as_bool() == b.as_bool();
        case Value::Type::Int: return a.as_int() == b.as_int();
        case Value::Type::Float:
            return std::bit_cast<std::uint64_t>(a.as_float()) == std::bit_cast<std::uint64_t>(b.as_float());
        case Value::Type::String: return a.as_string() == b.as_string();
        case Value::Type::List:
        case Value::Type::Dict: return false;
        }
        return false;
    }

    // A table shared with a copy moves when it is written: counted first.
    void unshare()
    {
        if (!entries_.isDetached())
            ++moves_;
    }

    QHash<QString, Entry> entries_;
    qsizetype count_ = 0;
    std::uint64_t stores_ = 0;
    std::uint64_t changes_ = 0;
    std::uint64_t moves_ = 0;
};

}  // namespace hmi

Q_DECLARE_METATYPE(hmi::TagUpdates)

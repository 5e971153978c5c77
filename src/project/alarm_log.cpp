#include "project/alarm_log.h"

#include "core/list_tail.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <typeinfo>
#include <cstdint>
#include <utility>
#include <vector>

namespace hmi {

namespace {

// A handle names its tail and the occurrence's number in it: a handle
// never matches an entry of another log's tail.
constexpr int kSeqBits = 40;
constexpr std::uint64_t kSeqMask = (std::uint64_t(1) << kSeqBits) - 1;
constexpr std::uint64_t kIdMask = (std::uint64_t(1) << 22) - 1;

std::uint64_t next_tail_id()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed) & kIdMask;
}

// The compact occurrences of one log, oldest first, in a ring: entry k is
// occurrence number first_seq + k. The records built from entries that were
// still active are kept by number, so that a later clear writes the record.
//
// An entry is four bytes: every raise writes one and every trim past the cap
// drops the oldest, and on a busy panel both run beside the canvas's own
// work, whose data a larger ring would push out of the caches. So an entry
// names its row's fields by a slot of the tail's own, and holds no handle
// whose count a raise or a trim would write; and its stamp is that of the
// run of entries it belongs to (a stamp changes once a second, so a full log
// holds few runs). What a raise, a trim and a clear read of the tail itself
// is its first cache line.
class alignas(64) AlarmLogTail final : public ListTail {
public:
    struct Entry {
        std::uint32_t slot : 31;
        std::uint32_t active : 1;
    };

    const std::uint64_t id = next_tail_id();
    std::uint64_t first_seq = 0;
    std::uint32_t front = 0;
    std::uint32_t count = 0;

    std::int64_t handle(std::uint64_t seq) const noexcept { return std::int64_t((id << kSeqBits) | (seq & kSeqMask)); }

    // The entry of a handle while it is compact, or nullptr.
    Entry* entry(std::int64_t h) noexcept
    {
        const std::uint64_t u = std::uint64_t(h);
        if ((u >> kSeqBits) != id)
            return nullptr;
        const std::uint64_t seq = u & kSeqMask;
        if (seq < first_seq || seq - first_seq >= count)
            return nullptr;
        return &ring_[(front + std::size_t(seq - first_seq)) & ring_mask_];
    }

    // The position of a handle's compact entry among the compact entries, or -1.
    qsizetype rank(std::int64_t h) noexcept
    {
        const Entry* e = entry(h);
        return e ? qsizetype((std::uint64_t(h) & kSeqMask) - first_seq) : -1;
    }

    const Dict* built(std::int64_t h) const noexcept
    {
        for (const auto& [seq, record] : built_open)
            if (std::int64_t(seq) == h)
                return &record;
        return nullptr;
    }

    std::int64_t push(const std::shared_ptr<const AlarmOccurrenceFields>& fields, const QString& stamp)
    {
        const std::uint32_t s = slot_of(fields);
        const std::size_t size = ring_ ? std::size_t(ring_mask_) + 1 : 0;
        if (count == size) {
            const std::size_t grown_size = std::max<std::size_t>(16, size * 2);
            auto grown = std::make_unique<Entry[]>(grown_size);
            for (std::size_t k = 0; k < count; ++k)
                grown[k] = ring_[(front + k) & ring_mask_];
            ring_ = std::move(grown);
            ring_mask_ = std::uint32_t(grown_size - 1);
            front = 0;
        }
        const std::uint64_t seq = first_seq + count;
        // The same text is mostly the same string: its data is compared first
        // (the newest run holds it, so no other string has it meanwhile; a
        // string over the same data may still be shorter).
        if (runs_.empty() || stamp.constData() != last_stamp_ || stamp.size() != runs_.back().second.size()) {
            if (runs_.empty() || runs_.back().second != stamp)
                runs_.emplace_back(seq, stamp);
            last_stamp_ = runs_.back().second.constData();
        }
        ring_[(front + count) & ring_mask_] = Entry{s, 1};
        ++count;
        return handle(seq);
    }

    void pop(std::size_t n) noexcept
    {
        front = std::uint32_t((front + n) & ring_mask_);
        count -= std::uint32_t(n);
        first_seq += n;
        drop_passed_runs();
    }

    void build(std::vector<Value>& out) override
    {
        out.reserve(out.size() + count);
        while (count > 0) {
            // The entry is given up only once its record is made and held:
            // a build that runs out of memory leaves the rest to build again.
            const Entry e = ring_[front];
            Dict record = make_alarm_occurrence(*slots_[e.slot], runs_.front().second, e.active);
            if (e.active)
                built_open.emplace_back(std::uint64_t(handle(first_seq)), record);
            out.emplace_back(std::move(record));  // room reserved above
            front = (front + 1) & ring_mask_;
            --count;
            ++first_seq;
            drop_passed_runs();
        }
    }

private:
    // Where the fields' slot is found: open addressing on their address.
    struct Key {
        const AlarmOccurrenceFields* fields = nullptr;  // null where free
        std::uint32_t slot = 0;
    };

    std::unique_ptr<Entry[]> ring_;  // ring_mask_ + 1 long, a power of two
    std::uint32_t ring_mask_ = 0;
    std::uint32_t key_mask_ = 0;
    std::unique_ptr<Key[]> keys_;  // key_mask_ + 1 long, at least twice slots_
    // The data of the newest run's stamp, or null while there is no run.
    const QChar* last_stamp_ = nullptr;

    // The runs of entries sharing a stamp, oldest first, from the number of
    // the first entry of each: the first holds the oldest entry, and there
    // is none while the tail holds no entry.
    std::deque<std::pair<std::uint64_t, QString>> runs_;
    // The fields of the rows logged, by slot, and how many of them compact
    // entries named when the slots were last given up.
    std::vector<std::shared_ptr<const AlarmOccurrenceFields>> slots_;
    std::size_t slots_kept_ = 0;

    void drop_passed_runs() noexcept
    {
        if (count == 0) {
            runs_.clear();
            last_stamp_ = nullptr;
            return;
        }
        while (runs_.size() > 1 && runs_[1].first <= first_seq)
            runs_.pop_front();
    }

    std::size_t bucket(const void* p) const noexcept
    {
        const std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ULL;
        return std::size_t(h >> 32) & key_mask_;
    }

    std::uint32_t slot_of(const std::shared_ptr<const AlarmOccurrenceFields>& fields)
    {
        if (keys_) {
            for (std::size_t b = bucket(fields.get());; b = (b + 1) & key_mask_) {
                const Key& k = keys_[b];
                if (k.fields == fields.get())
                    return k.slot;
                if (!k.fields)
                    break;
            }
        }
        // New fields (a row edited since, or first logged): once the slots
        // have doubled since they were last given up, those no entry names
        // any more go, so that edits over a long run keep no old rows' fields.
        if (slots_.size() >= 2 * slots_kept_ + 16)
            drop_unused_slots();
        slots_.push_back(fields);
        if (!keys_ || std::size_t(key_mask_) + 1 < slots_.size() * 2)
            index_slots();
        else
            insert_key(slots_.size() - 1);
        return std::uint32_t(slots_.size() - 1);
    }

    void insert_key(std::size_t slot) noexcept
    {
        std::size_t b = bucket(slots_[slot].get());
        while (keys_[b].fields)
            b = (b + 1) & key_mask_;
        keys_[b] = Key{slots_[slot].get(), std::uint32_t(slot)};
    }

    void index_slots()
    {
        std::size_t size = 16;
        while (size < slots_.size() * 4)
            size *= 2;
        keys_ = std::make_unique<Key[]>(size);
        key_mask_ = std::uint32_t(size - 1);
        for (std::size_t k = 0; k < slots_.size(); ++k)
            insert_key(k);
    }

    void drop_unused_slots()
    {
        std::vector<bool> named(slots_.size(), false);
        for (std::size_t k = 0; k < count; ++k)
            named[ring_[(front + k) & ring_mask_].slot] = true;
        std::vector<std::uint32_t> renumbered(slots_.size(), 0);
        std::vector<std::shared_ptr<const AlarmOccurrenceFields>> kept;
        for (std::size_t k = 0; k < slots_.size(); ++k)
            if (named[k]) {
                renumbered[k] = std::uint32_t(kept.size());
                kept.push_back(std::move(slots_[k]));
            }
        for (std::size_t k = 0; k < count; ++k) {
            Entry& e = ring_[(front + k) & ring_mask_];
            e.slot = renumbered[e.slot] & 0x7FFFFFFFU;
        }
        slots_ = std::move(kept);
        slots_kept_ = slots_.size();
        index_slots();
    }

public:
    std::vector<std::pair<std::uint64_t, Dict>> built_open;
};

AlarmLogTail* tail_of(const List& log) noexcept
{
    // Only this file gives a list a tail of this kind: its type is checked
    // without a walk of the class tree (every raise, clear and trim asks).
    ListTail* t = list_tail(log);
    return t && typeid(*t) == typeid(AlarmLogTail) ? static_cast<AlarmLogTail*>(t) : nullptr;
}

AlarmLogTail* tail_for_raise(List& log)
{
    AlarmLogTail* tail = tail_of(log);
    if (!tail) {
        auto made = std::make_unique<AlarmLogTail>();
        tail = made.get();
        set_list_tail(log, std::move(made));
    }
    return tail;
}

// Drops the oldest entries past the cap, the built ones first; whether any
// compact one went (the caller tells the list).
bool trim_to(List& log, AlarmLogTail* tail, qsizetype cap)
{
    const qsizetype built = built_size(log);
    const qsizetype compact = tail ? qsizetype(tail->count) : 0;
    const qsizetype extra = built + compact - std::max<qsizetype>(0, cap);
    if (extra <= 0)
        return false;
    const qsizetype from_built = std::min(extra, built);
    if (from_built > 0)
        erase_front_built(log, from_built);
    if (extra == from_built)
        return false;
    tail->pop(std::size_t(extra - from_built));
    return true;
}

}  // namespace

Value alarm_log_raise(List& log, const std::shared_ptr<const AlarmOccurrenceFields>& fields,
                      const QString& occurred_at)
{
    AlarmLogTail* tail = tail_for_raise(log);
    const std::int64_t h = tail->push(fields, occurred_at);
    list_tail_changed(log, true);
    return Value(static_cast<long long>(h));
}

Value alarm_log_raise_within(List& log, const std::shared_ptr<const AlarmOccurrenceFields>& fields,
                             const QString& occurred_at, qsizetype cap)
{
    AlarmLogTail* tail = tail_for_raise(log);
    const std::int64_t h = tail->push(fields, occurred_at);
    trim_to(log, tail, cap);
    list_tail_changed(log, tail->count > 0);
    return Value(static_cast<long long>(h));
}

void alarm_log_clear(List& log, const Value& open)
{
    if (open.is_dict()) {
        open.as_dict().set(QStringLiteral("active"), Value(false));
        return;
    }
    AlarmLogTail* tail = open.is_int() ? tail_of(log) : nullptr;
    if (!tail)
        return;
    const std::int64_t h = open.as_int();
    if (AlarmLogTail::Entry* e = tail->entry(h)) {
        e->active = false;
    } else {
        const auto it = std::find_if(tail->built_open.begin(), tail->built_open.end(),
                                     [h](const auto& b) { return std::int64_t(b.first) == h; });
        if (it != tail->built_open.end()) {
            Dict record = std::move(it->second);
            tail->built_open.erase(it);
            record.set(QStringLiteral("active"), Value(false));
            return;
        }
    }
    // A record trimmed out while compact is reached by no one: only the
    // write is seen, as setting its flag would be.
    list_tail_changed(log, tail->count > 0);
}

void alarm_log_trim(List& log, qsizetype cap)
{
    AlarmLogTail* tail = tail_of(log);
    if (trim_to(log, tail, cap))
        list_tail_changed(log, tail->count > 0);
}

qsizetype alarm_log_position(const List& log, const Value& open)
{
    if (open.is_dict())
        return built_index_of_object(log, open);
    AlarmLogTail* tail = open.is_int() ? tail_of(log) : nullptr;
    if (!tail)
        return -1;
    const std::int64_t h = open.as_int();
    if (const qsizetype r = tail->rank(h); r >= 0)
        return built_size(log) + r;
    const Dict* record = tail->built(h);
    return record ? built_index_of_object(log, Value(*record)) : -1;
}

Value alarm_log_record(List& log, const Value& open)
{
    if (!open.is_int())
        return open;
    (void)log.size();  // builds the compact entries
    const AlarmLogTail* tail = tail_of(log);
    if (const Dict* record = tail ? tail->built(open.as_int()) : nullptr)
        return Value(*record);
    return Value(Dict());
}

}  // namespace hmi

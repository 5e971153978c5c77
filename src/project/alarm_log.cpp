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
// holds few runs).
class AlarmLogTail final : public ListTail {
public:
    struct Entry {
        std::uint32_t slot : 31;
        std::uint32_t active : 1;
    };
    // The fields of the rows logged, and how many compact entries name each.
    struct Slot {
        std::shared_ptr<const AlarmOccurrenceFields> fields;
        std::size_t uses = 0;
    };

    const std::uint64_t id = next_tail_id();
    std::vector<Entry> ring;  // a power of two long
    std::size_t front = 0;
    std::size_t count = 0;
    std::uint64_t first_seq = 0;
    std::vector<std::pair<std::uint64_t, Dict>> built_open;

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
        return &ring[(front + std::size_t(seq - first_seq)) & (ring.size() - 1)];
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
        if (count == ring.size()) {
            std::vector<Entry> grown(std::max<std::size_t>(16, ring.size() * 2));
            for (std::size_t k = 0; k < count; ++k)
                grown[k] = ring[(front + k) & (ring.size() - 1)];
            ring = std::move(grown);
            front = 0;
        }
        const std::uint64_t seq = first_seq + count;
        // The same text is mostly the same string: its data is compared first.
        if (runs_.empty() || (runs_.back().second.constData() != stamp.constData() && runs_.back().second != stamp))
            runs_.emplace_back(seq, stamp);
        ring[(front + count) & (ring.size() - 1)] = Entry{s, 1};
        ++slots_[s].uses;
        ++count;
        return handle(seq);
    }

    void pop(std::size_t n) noexcept
    {
        for (std::size_t k = 0; k < n; ++k) {
            --slots_[ring[front].slot].uses;
            front = (front + 1) & (ring.size() - 1);
        }
        count -= n;
        first_seq += n;
        drop_passed_runs();
    }

    void build(std::vector<Value>& out) override
    {
        out.reserve(out.size() + count);
        while (count > 0) {
            // The entry is given up only once its record is made and held:
            // a build that runs out of memory leaves the rest to build again.
            const Entry e = ring[front];
            Dict record = make_alarm_occurrence(*slots_[e.slot].fields, runs_.front().second, e.active);
            if (e.active)
                built_open.emplace_back(std::uint64_t(handle(first_seq)), record);
            out.emplace_back(std::move(record));  // room reserved above
            --slots_[e.slot].uses;
            front = (front + 1) & (ring.size() - 1);
            --count;
            ++first_seq;
            drop_passed_runs();
        }
    }

private:
    // The runs of entries sharing a stamp, oldest first, from the number of
    // the first entry of each: the first holds the oldest entry, and there
    // is none while the tail holds no entry.
    std::deque<std::pair<std::uint64_t, QString>> runs_;
    std::vector<Slot> slots_;
    // Open addressing on the fields' address: a slot's number plus one, 0
    // where free; at least twice as long as slots_.
    std::vector<std::uint32_t> slot_index_;

    void drop_passed_runs() noexcept
    {
        if (count == 0) {
            runs_.clear();
            return;
        }
        while (runs_.size() > 1 && runs_[1].first <= first_seq)
            runs_.pop_front();
    }

    std::size_t bucket(const void* p) const noexcept
    {
        const std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ULL;
        return std::size_t(h >> 32) & (slot_index_.size() - 1);
    }

    std::uint32_t slot_of(const std::shared_ptr<const AlarmOccurrenceFields>& fields)
    {
        if (!slot_index_.empty()) {
            for (std::size_t b = bucket(fields.get());; b = (b + 1) & (slot_index_.size() - 1)) {
                const std::uint32_t k = slot_index_[b];
                if (k == 0)
                    break;
                if (slots_[k - 1].fields == fields)
                    return k - 1;
            }
        }
        // New fields (a row edited since, or first logged): the slots no
        // entry names any more are given up once they are as many as the
        // rest, so that edits over a long run keep no old rows' fields.
        std::size_t unused = 0;
        for (const Slot& s : slots_)
            unused += s.uses == 0 ? 1 : 0;
        if (unused > 8 && unused * 2 > slots_.size())
            drop_unused_slots();
        slots_.push_back(Slot{fields, 0});
        if (slot_index_.size() < slots_.size() * 2)
            index_slots();
        else
            insert_index(slots_.size() - 1);
        return std::uint32_t(slots_.size() - 1);
    }

    void insert_index(std::size_t slot) noexcept
    {
        std::size_t b = bucket(slots_[slot].fields.get());
        while (slot_index_[b] != 0)
            b = (b + 1) & (slot_index_.size() - 1);
        slot_index_[b] = std::uint32_t(slot + 1);
    }

    void index_slots()
    {
        std::size_t size = 16;
        while (size < slots_.size() * 4)
            size *= 2;
        slot_index_.assign(size, 0);
        for (std::size_t k = 0; k < slots_.size(); ++k)
            insert_index(k);
    }

    void drop_unused_slots()
    {
        std::vector<std::uint32_t> renumbered(slots_.size(), 0);
        std::vector<Slot> kept;
        for (std::size_t k = 0; k < slots_.size(); ++k)
            if (slots_[k].uses > 0) {
                renumbered[k] = std::uint32_t(kept.size());
                kept.push_back(std::move(slots_[k]));
            }
        for (std::size_t k = 0; k < count; ++k) {
            Entry& e = ring[(front + k) & (ring.size() - 1)];
            e.slot = renumbered[e.slot] & 0x7FFFFFFFU;
        }
        slots_ = std::move(kept);
        index_slots();
    }
};

AlarmLogTail* tail_of(const List& log) noexcept
{
    // Only this file gives a list a tail of this kind: its type is checked
    // without a walk of the class tree (every raise, clear and trim asks).
    ListTail* t = list_tail(log);
    return t && typeid(*t) == typeid(AlarmLogTail) ? static_cast<AlarmLogTail*>(t) : nullptr;
}

}  // namespace

Value alarm_log_raise(List& log, const std::shared_ptr<const AlarmOccurrenceFields>& fields,
                      const QString& occurred_at)
{
    AlarmLogTail* tail = tail_of(log);
    if (!tail) {
        auto made = std::make_unique<AlarmLogTail>();
        tail = made.get();
        set_list_tail(log, std::move(made));
    }
    const std::int64_t h = tail->push(fields, occurred_at);
    list_tail_changed(log, true);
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
    const qsizetype built = built_size(log);
    const qsizetype compact = tail ? qsizetype(tail->count) : 0;
    const qsizetype extra = built + compact - std::max<qsizetype>(0, cap);
    if (extra <= 0)
        return;
    const qsizetype from_built = std::min(extra, built);
    if (from_built > 0)
        erase_front_built(log, from_built);
    if (extra > from_built) {
        tail->pop(std::size_t(extra - from_built));
        list_tail_changed(log, tail->count > 0);
    }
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

#include "project/alarm_log.h"

#include "core/list_tail.h"

#include <algorithm>
#include <atomic>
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
class AlarmLogTail final : public ListTail {
public:
    struct Entry {
        std::shared_ptr<const AlarmOccurrenceFields> fields;
        QString stamp;
        bool active = true;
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

    std::int64_t push(std::shared_ptr<const AlarmOccurrenceFields> fields, const QString& stamp)
    {
        if (count == ring.size()) {
            std::vector<Entry> grown(std::max<std::size_t>(16, ring.size() * 2));
            for (std::size_t k = 0; k < count; ++k)
                grown[k] = std::move(ring[(front + k) & (ring.size() - 1)]);
            ring = std::move(grown);
            front = 0;
        }
        Entry& e = ring[(front + count) & (ring.size() - 1)];
        e.fields = std::move(fields);
        e.stamp = stamp;
        e.active = true;
        ++count;
        return handle(first_seq + count - 1);
    }

    void pop(std::size_t n) noexcept
    {
        for (std::size_t k = 0; k < n; ++k) {
            ring[front] = Entry();
            front = (front + 1) & (ring.size() - 1);
        }
        count -= n;
        first_seq += n;
    }

    void build(std::vector<Value>& out) override
    {
        out.reserve(out.size() + count);
        while (count > 0) {
            // The entry is given up only once its record is made and held:
            // a build that runs out of memory leaves the rest to build again.
            Entry& e = ring[front];
            Dict record = make_alarm_occurrence(*e.fields, e.stamp, e.active);
            if (e.active)
                built_open.emplace_back(std::uint64_t(handle(first_seq)), record);
            out.emplace_back(std::move(record));  // room reserved above
            e = Entry();
            front = (front + 1) & (ring.size() - 1);
            --count;
            ++first_seq;
        }
    }
};

AlarmLogTail* tail_of(const List& log) noexcept
{
    return dynamic_cast<AlarmLogTail*>(list_tail(log));
}

}  // namespace

Value alarm_log_raise(List& log, std::shared_ptr<const AlarmOccurrenceFields> fields, const QString& occurred_at)
{
    AlarmLogTail* tail = tail_of(log);
    if (!tail) {
        auto made = std::make_unique<AlarmLogTail>();
        tail = made.get();
        set_list_tail(log, std::move(made));
    }
    const std::int64_t h = tail->push(std::move(fields), occurred_at);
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

#include "runtime/tag_inbox.h"

#include "core/error_log.h"

#include <QHash>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>

namespace hmi {

namespace {

// What an item costs while it waits: the item itself and the text it alone
// holds (a tag name is the subscriber's, shared by every value of the tag).
std::size_t item_bytes(const TagInbox::Item& item)
{
    std::size_t bytes = sizeof(TagInbox::Item) + std::size_t(item.address.size()) * sizeof(QChar);
    if (item.value.is_string())
        bytes += std::size_t(item.value.as_string().size()) * sizeof(QChar);
    return bytes;
}

// A lane's items are kept in blocks of this many: a delivery takes whole
// blocks, so the lock it shares with the posting threads is held for a few
// swaps, never for a walk over the items; one block is a lane's turn.
constexpr std::size_t BLOCK_ITEMS = 256;
// Emptied blocks kept for reuse, so that a steady stream allocates nothing.
constexpr std::size_t SPARE_BLOCKS = 64;

}  // namespace

struct TagInbox::Queue {
    struct Lane {
        std::deque<Block> blocks;
        Held held, peak;
    };

    mutable std::mutex mutex;  // guards everything below
    std::condition_variable room;
    std::vector<std::unique_ptr<Lane>> lanes;  // never removed: callbacks point into them
    QHash<QString, Lane*> by_source;
    std::vector<std::vector<Item>> spare;
    std::size_t next_lane = 0;  // whose turn opens the next slice
    Held held, peak;
    int waiters = 0;
    bool asked = false;  // a delivery is queued or running
    TagInbox* target = nullptr;  // null once the inbox is gone

    Lane* lane(const QString& source)
    {
        std::lock_guard lk(mutex);
        Lane*& l = by_source[source];
        if (!l) {
            lanes.push_back(std::make_unique<Lane>());
            l = lanes.back().get();
        }
        return l;
    }

    bool has_room(const Lane& l) const
    {
        return l.held.items < SHARE_ITEMS && l.held.bytes < SHARE_BYTES && held.items < TOTAL_ITEMS &&
               held.bytes < TOTAL_BYTES;
    }

    void push(Lane& l, Item&& item)
    {
        const std::size_t bytes = item_bytes(item);
        std::lock_guard lk(mutex);
        if (!target)
            return;
        if (l.blocks.empty() || l.blocks.back().items.size() >= BLOCK_ITEMS) {
            Block& b = l.blocks.emplace_back();
            if (!spare.empty()) {
                b.items.swap(spare.back());
                spare.pop_back();
            } else {
                b.items.reserve(BLOCK_ITEMS);
            }
        }
        Block& b = l.blocks.back();
        b.items.push_back(std::move(item));
        b.bytes += bytes;
        l.held.items += 1;
        l.held.bytes += bytes;
        held.items += 1;
        held.bytes += bytes;
        l.peak.items = std::max(l.peak.items, l.held.items);
        l.peak.bytes = std::max(l.peak.bytes, l.held.bytes);
        peak.items = std::max(peak.items, held.items);
        peak.bytes = std::max(peak.bytes, held.bytes);
        if (!asked) {  // the first of a burst asks for one delivery
            asked = true;
            QMetaObject::invokeMethod(target, &TagInbox::deliver, Qt::QueuedConnection);
        }
    }

    bool wait_for_room(const Lane& l, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lk(mutex);
        if (!target || has_room(l) || QThread::currentThread() == target->thread())
            return true;  // the owner's thread never waits for itself
        ++waiters;
        const bool ok = room.wait_until(lk, deadline, [&] { return !target || has_room(l); });
        --waiters;
        return ok;
    }

    // Hands back the emptied blocks of `out` and moves whole blocks into it,
    // about `max` items, one block from each lane in turn.
    void take(std::vector<Block>& out, std::size_t max)
    {
        for (Block& b : out)
            b.items.clear();  // the items die on the owner's thread, outside the lock
        std::lock_guard lk(mutex);
        for (Block& b : out)
            if (spare.size() < SPARE_BLOCKS && b.items.capacity() > 0)
                spare.push_back(std::move(b.items));
        out.clear();
        const std::size_t n = lanes.size();
        std::size_t taken = 0;
        bool any = true;
        while (any && taken < max) {
            any = false;
            for (std::size_t k = 0; k < n && taken < max; ++k) {
                Lane& l = *lanes[(next_lane + k) % n];
                if (l.blocks.empty())
                    continue;
                any = true;
                Block& b = out.emplace_back(std::move(l.blocks.front()));
                l.blocks.pop_front();
                l.held.items -= b.items.size();
                l.held.bytes -= b.bytes;
                held.items -= b.items.size();
                held.bytes -= b.bytes;
                taken += b.items.size();
            }
        }
        if (n > 0)
            next_lane = (next_lane + 1) % n;
        if (waiters > 0)
            room.notify_all();
    }

    // What waits now (or the most that ever waited) in a source's lane, or
    // (no source) in all of them.
    Held figure(const QString* source, bool most) const
    {
        std::lock_guard lk(mutex);
        if (!source)
            return most ? peak : held;
        const Lane* l = by_source.value(*source);
        return !l ? Held{} : most ? l->peak : l->held;
    }

    void clear()
    {
        std::deque<Block> dropped;
        {
            std::lock_guard lk(mutex);
            target = nullptr;
            for (const auto& l : lanes) {
                for (Block& b : l->blocks)
                    dropped.push_back(std::move(b));
                l->blocks.clear();
                l->held = {};
            }
            held = {};
            room.notify_all();
        }
    }
};

TagInbox::TagInbox(Handler handler, QObject* parent)
    : QObject(parent), queue_(std::make_shared<Queue>()), handler_(std::move(handler))
{
    queue_->target = this;
    queue_->lane(QString());
}

TagInbox::~TagInbox()
{
    close();
}

void TagInbox::close()
{
    queue_->clear();
}

void TagInbox::post(const QString& tag, const Value& value)
{
    queue_->push(*queue_->lane(QString()), Item{tag, value, QString(), false});
}

void TagInbox::post_soft_plc(const QString& tag, const QString& address)
{
    queue_->push(*queue_->lane(QString()), Item{tag, Value(), address, true});
}

std::function<void(const Value&)> TagInbox::value_callback(const QString& tag) const
{
    return [q = queue_, l = queue_->lane(QString()), tag](const Value& v) { q->push(*l, Item{tag, v, QString(), false}); };
}

std::function<void(const Value&)> TagInbox::soft_plc_callback(const QString& tag, const QString& address) const
{
    return [q = queue_, l = queue_->lane(QString()), tag, address](const Value&) {
        q->push(*l, Item{tag, Value(), address, true});
    };
}

std::function<void(const QString&, const Value&)> TagInbox::device_callback(const QString& source) const
{
    return [q = queue_, l = queue_->lane(source)](const QString& tag, const Value& v) {
        q->push(*l, Item{tag, v, QString(), false});
    };
}

TagInbox::RoomGate TagInbox::room_gate(const QString& source) const
{
    return [q = queue_, l = queue_->lane(source)](std::chrono::steady_clock::time_point deadline) {
        return q->wait_for_room(*l, deadline);
    };
}

void TagInbox::deliver()
{
    if (delivery_)
        delivery_();
    else
        drain_slice();
    // A backlog goes on in a later turn of the event loop: timers, sockets
    // and a stop signal are served in between. (A slice takes whole blocks:
    // it may have taken the queue's last values and not handed out all.)
    const std::size_t left = left_in_batch();
    std::lock_guard lk(queue_->mutex);
    if (queue_->target && (queue_->held.items > 0 || left > 0))
        QMetaObject::invokeMethod(this, &TagInbox::deliver, Qt::QueuedConnection);
    else
        queue_->asked = false;
}

void TagInbox::drain_slice()
{
    // Values that keep coming while the slice is delivered belong to it, up
    // to its size: a turn of the event loop per handful of values would cost
    // more than the values.
    const std::size_t until = delivered_ + SLICE_ITEMS;
    while (delivered_ < until) {
        // A handler may run a nested event loop (a message box) that drains
        // again: it goes on with this same batch, so values keep their order.
        if (block_ >= batch_.size()) {
            block_ = 0;
            next_ = 0;
            queue_->take(batch_, until - delivered_);
            if (batch_.empty())
                return;
        }
        std::vector<Item>& items = batch_[block_].items;
        if (next_ >= items.size()) {
            ++block_;
            next_ = 0;
            continue;
        }
        const Item item = std::move(items[next_++]);
        ++delivered_;
        // A slot boundary: nothing escapes into the event loop, and one bad
        // value does not lose the rest of the batch.
        try {
            handler_(item);
        } catch (const std::exception& e) {
            get_logger(u"tags").error("Delivering tag '%s' failed: %s", item.tag, e.what());
        } catch (...) {
            get_logger(u"tags").error("Delivering tag '%s' failed", item.tag);
        }
    }
}

void TagInbox::drain()
{
    const std::size_t until = delivered_ + pending();
    while (delivered_ < until) {
        const std::size_t before = delivered_;
        drain_slice();
        if (delivered_ == before)
            return;
    }
}

std::size_t TagInbox::left_in_batch() const
{
    std::size_t left = 0;
    for (std::size_t b = block_; b < batch_.size(); ++b)
        left += batch_[b].items.size() - (b == block_ ? next_ : 0);
    return left;
}

std::size_t TagInbox::pending() const
{
    const std::size_t left = left_in_batch();
    std::lock_guard lk(queue_->mutex);
    return queue_->held.items + left;
}

TagInbox::Held TagInbox::held(const QString& source) const
{
    return queue_->figure(&source, false);
}

TagInbox::Held TagInbox::held() const
{
    return queue_->figure(nullptr, false);
}

TagInbox::Held TagInbox::peak(const QString& source) const
{
    return queue_->figure(&source, true);
}

TagInbox::Held TagInbox::peak() const
{
    return queue_->figure(nullptr, true);
}

}  // namespace hmi

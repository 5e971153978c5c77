#include "runtime/tag_inbox.h"

#include "core/error_log.h"

#include <QHash>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>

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

// Items taken from one lane before the next lane's turn.
constexpr std::size_t TURN_ITEMS = 256;

}  // namespace

struct TagInbox::Queue {
    struct Lane {
        std::vector<Item> items;
        std::size_t head = 0;  // items before it were taken
        Held held, peak;
    };

    mutable std::mutex mutex;  // guards everything below
    std::condition_variable room;
    std::vector<std::unique_ptr<Lane>> lanes;  // never removed: callbacks point into them
    QHash<QString, Lane*> by_source;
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
        l.items.push_back(std::move(item));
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
        if (!target || has_room(l))
            return true;
        ++waiters;
        const bool ok = room.wait_until(lk, deadline, [&] { return !target || has_room(l); });
        --waiters;
        return ok;
    }

    // Moves up to `max` items into `out`, TURN_ITEMS from each lane in turn.
    void take(std::vector<Item>& out, std::size_t max)
    {
        std::lock_guard lk(mutex);
        const std::size_t n = lanes.size();
        bool any = true;
        while (any && out.size() < max) {
            any = false;
            for (std::size_t k = 0; k < n && out.size() < max; ++k) {
                Lane& l = *lanes[(next_lane + k) % n];
                const std::size_t count = std::min({TURN_ITEMS, l.items.size() - l.head, max - out.size()});
                if (count == 0)
                    continue;
                any = true;
                std::size_t bytes = 0;
                for (std::size_t i = l.head; i < l.head + count; ++i) {
                    bytes += item_bytes(l.items[i]);
                    out.push_back(std::move(l.items[i]));
                }
                l.head += count;
                if (l.head == l.items.size()) {
                    l.items.clear();
                    l.head = 0;
                }
                l.held.items -= count;
                l.held.bytes -= bytes;
                held.items -= count;
                held.bytes -= bytes;
            }
            if (n > 0)
                next_lane = (next_lane + 1) % n;
        }
        for (const auto& l : lanes)
            if (l->head > 0 && l->head >= l->items.size() / 2) {
                l->items.erase(l->items.begin(), l->items.begin() + std::ptrdiff_t(l->head));
                l->head = 0;
            }
        if (waiters > 0)
            room.notify_all();
    }

    void clear()
    {
        std::lock_guard lk(mutex);
        target = nullptr;
        for (const auto& l : lanes) {
            l->items.clear();
            l->head = 0;
            l->held = {};
        }
        held = {};
        room.notify_all();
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
    // and a stop signal are served in between.
    std::lock_guard lk(queue_->mutex);
    if (queue_->target && queue_->held.items > 0)
        QMetaObject::invokeMethod(this, &TagInbox::deliver, Qt::QueuedConnection);
    else
        queue_->asked = false;
}

void TagInbox::drain_slice()
{
    // A handler may run a nested event loop (a message box) that drains
    // again: it goes on with this same batch, so values keep their order.
    if (next_ >= batch_.size()) {
        batch_.clear();
        next_ = 0;
        queue_->take(batch_, SLICE_ITEMS);
    }
    while (next_ < batch_.size()) {
        const Item item = std::move(batch_[next_++]);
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

std::size_t TagInbox::pending() const
{
    std::lock_guard lk(queue_->mutex);
    return queue_->held.items + (batch_.size() - next_);
}

TagInbox::Held TagInbox::held(const QString& source) const
{
    std::lock_guard lk(queue_->mutex);
    const Queue::Lane* l = queue_->by_source.value(source);
    return l ? l->held : Held{};
}

TagInbox::Held TagInbox::held() const
{
    std::lock_guard lk(queue_->mutex);
    return queue_->held;
}

TagInbox::Held TagInbox::peak(const QString& source) const
{
    std::lock_guard lk(queue_->mutex);
    const Queue::Lane* l = queue_->by_source.value(source);
    return l ? l->peak : Held{};
}

TagInbox::Held TagInbox::peak() const
{
    std::lock_guard lk(queue_->mutex);
    return queue_->peak;
}

}  // namespace hmi

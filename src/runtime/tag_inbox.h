// TagInbox: hands tag values from the drivers' poll threads to the owner's
// thread in batches.
//
// A driver callback calls post() (any thread); the values queue up, and one
// queued call per burst delivers them, each source's in the order it posted
// them, to the handler on the inbox's thread. A poll cycle of a thousand tags thus costs one
// event, not a thousand.
//
// Bounds. Each source (a Data Exchange device; the main connection is the
// source "") has a lane of its own. A delivery hands out at most
// SLICE_ITEMS, taken from the lanes in turn, and then yields to the event
// loop, so one device's backlog neither holds the owner's thread nor delays
// another device's values. What a lane may hold is its share (SHARE_ITEMS,
// SHARE_BYTES; all lanes together TOTAL_ITEMS, TOTAL_BYTES): a post never
// waits and is never dropped, but a driver that gets ahead asks room_gate()
// before it reads or polls again and waits there until its lane has room, so
// what it holds stays within its share plus what one read or cycle makes.
// (The slice being delivered is no longer counted: a few blocks at most.)
//
// The callbacks keep only the inbox's queue alive (callback()), never the
// inbox: after the inbox is destroyed, values posted by a poll thread that is
// still finishing its cycle are dropped.
#pragma once

#include "core/value.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace hmi {

class TagInbox : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t SHARE_ITEMS = 8192;
    static constexpr std::size_t SHARE_BYTES = std::size_t(4) << 20;
    static constexpr std::size_t TOTAL_ITEMS = 65536;
    static constexpr std::size_t TOTAL_BYTES = std::size_t(32) << 20;
    static constexpr std::size_t SLICE_ITEMS = 4096;

    // One posted item: a value, or a soft-PLC change notice (address set,
    // value unused).
    struct Item {
        QString tag;
        Value value;
        QString address;
        bool soft_plc = false;
    };
    using Handler = std::function<void(const Item& item)>;
    // Whether the source may go on: true at once while its lane has room,
    // else once it has; false when `deadline` came first.
    using RoomGate = std::function<bool(std::chrono::steady_clock::time_point deadline)>;
    // What waits in a lane (or in all of them): items, and their estimated
    // bytes.
    struct Held {
        std::size_t items = 0;
        std::size_t bytes = 0;
    };

    explicit TagInbox(Handler handler, QObject* parent = nullptr);
    // What the queued delivery runs instead of drain_slice() (an owner that
    // wants to act around each batch calls drain_slice() itself).
    void set_delivery(std::function<void()> delivery) { delivery_ = std::move(delivery); }
    ~TagInbox() override;

    // Thread-safe; the main connection's lane.
    void post(const QString& tag, const Value& value);
    void post_soft_plc(const QString& tag, const QString& address);

    // A callback for BaseDriver::subscribe that posts under `tag`.
    std::function<void(const Value&)> value_callback(const QString& tag) const;
    // A callback for a soft-PLC main driver: posts a change notice.
    std::function<void(const Value&)> soft_plc_callback(const QString& tag, const QString& address) const;
    // A callback for DeviceIOManager::subscribe_and_poll, into `source`'s lane.
    std::function<void(const QString&, const Value&)> device_callback(const QString& source = {}) const;
    // The wait of `source`'s driver for room in its lane.
    RoomGate room_gate(const QString& source = {}) const;

    // Drops what is queued and everything posted from now on (the owner is
    // closing); a driver waiting for room goes on.
    void close();
    // Delivers everything queued so far, now (the owner's thread).
    void drain();
    // Delivers one slice (at most SLICE_ITEMS, the lanes in turn).
    void drain_slice();
    // Items waiting for delivery.
    std::size_t pending() const;
    // What waits now, and the most that ever waited, in `source`'s lane or
    // (no source) in all of them.
    Held held(const QString& source) const;
    Held held() const;
    Held peak(const QString& source) const;
    Held peak() const;

private:
    void deliver();
    // Items of the batch being delivered not handed out yet.
    std::size_t left_in_batch() const;

    struct Queue;
    struct Block {
        std::vector<Item> items;
        std::size_t bytes = 0;
    };
    std::shared_ptr<Queue> queue_;
    Handler handler_;
    std::function<void()> delivery_;
    std::vector<Block> batch_;  // being delivered: batch_[block_].items[next_] is next
    std::size_t block_ = 0;
    std::size_t next_ = 0;
    std::size_t delivered_ = 0;  // items handed to the handler, ever
};

}  // namespace hmi

// LiveLogicFeed: the one road from the soft PLC to the windows that show its
// state running (the Logic Diagnosis window and the sequence and ladder live
// views).
//
// At the tail of every scan, and only while somebody listens, the scan makes
// one LiveLogicState (the engine's snapshot, or the one rebuilt from the tag
// value cache while the engine is off, with the scan time and the errors)
// and hands that same state to every listener by reference: the views share
// it, none copies it, and a view that wants to keep it keeps the shared
// pointer. The scalars of a state that a view still holds are never changed
// (arrays, structures and block instances are the engine's own objects, one
// level deep as in every engine snapshot, so they show the latest scan); a
// state that only the feed holds is brought up to date in place by the next
// scan (the engine's values written over the last ones, no name copied). current()
// makes one at once, for a view's first fill before the next scan.
//
// Listening: subscribe() returns a LiveLogicSubscription, and the listener
// is called until the subscription is destroyed or reset, or the feed goes
// (a subscription that outlives its feed is inert). Listeners run in
// subscription order on the feed's thread (the session's); one that throws
// is logged and the others still hear the state. A listener may subscribe
// or unsubscribe others while it runs: who hears a state is fixed when its
// publication starts.
#pragma once

#include "core/subscription.h"
#include "core/value.h"
#include "logic/engine/engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace hmi {

// What one scan left for the views.
struct LiveLogicState {
    logic::LogicSnapshot values;
    double scan_ms = 0.0;  // the engine's last scan time; 0.0 while it is off
    Dict errors;           // the engine's error map (LogicEngine::last_errors)
    // The scan's number, counted from 1 over the session's published scans;
    // 0 for a state made by current() outside a scan.
    std::uint64_t scan = 0;
    // The scan's time on the soft PLC's clock, in seconds.
    double time_s = 0.0;
};

using LiveLogicSubscription = Subscription;

class LiveLogicFeed {
public:
    using Listener = std::function<void(const std::shared_ptr<const LiveLogicState>& state)>;
    // Brings a state to now (all but its scan number): a new one, or the
    // last published one that no view holds any more. The soft PLC sets it.
    using Source = std::function<void(LiveLogicState& state)>;

    LiveLogicFeed();
    LiveLogicFeed(const LiveLogicFeed&) = delete;
    LiveLogicFeed& operator=(const LiveLogicFeed&) = delete;

    void set_source(Source source) { source_ = std::move(source); }
    LiveLogicSubscription subscribe(Listener listener);
    // Somebody listens: the scan publishes.
    bool wanted() const noexcept;
    // A state made now (scan 0); an empty one without a source.
    std::shared_ptr<const LiveLogicState> current() const;
    // The last state published, or null.
    std::shared_ptr<const LiveLogicState> latest() const noexcept { return latest_; }
    // The tail of a scan: makes one state, numbers it and hands it to every
    // listener. Nothing is made while nobody listens.
    void publish_scan();

private:
    Source source_;
    struct Listeners;
    std::shared_ptr<Listeners> listeners_;
    std::shared_ptr<LiveLogicState> latest_;
    std::uint64_t scans_ = 0;
};

}  // namespace hmi

// The 500 ms blink rhythm of the widgets that flash (numeric display
// background, multi-state lamp).
//
// Each blinking widget is a client with a rhythm of its own: started, it gets
// its first tick one full interval later (so its first phase is a whole on
// phase) and one every interval after that, until stopped. One clock serves
// every client with a single Qt timer set to the earliest due tick, so a
// screen of blinking widgets costs one timer, not one per widget.
//
// Clients use the application's clock unless given another one: tests give
// them a ManualBlinkClock and move its time by hand. A clock that goes away
// first leaves its clients on the application's clock, stopped. GUI thread
// only.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace hmi::widgets {

class BlinkClock;

class BlinkClient {
public:
    // One interval of the client's rhythm has passed; the phase has turned.
    virtual void _on_blink_tick() = 0;

    // The phase: true for the on phase. On while stopped.
    bool blink_on() const { return _blink_on; }

    // Blinks by `clock` from now on (nullptr: the application's); a running
    // rhythm starts over on it.
    void set_blink_clock(BlinkClock* clock);
    bool blink_running() const;

protected:
    BlinkClient() = default;
    ~BlinkClient();
    BlinkClient(const BlinkClient&) = delete;
    BlinkClient& operator=(const BlinkClient&) = delete;

    // Starts the rhythm (when `run` and not running) or stops it (when
    // neither); both leave the phase on, and a running rhythm keeps its
    // phase. True when it was stopped in an off phase (the look changes).
    bool blink_follow(bool run);

private:
    friend class BlinkClock;
    BlinkClock& clock() const;
    void blink_stop();
    void tick();

    BlinkClock* _clock = nullptr;  // none: the application's
    bool _blink_on = true;
};

class BlinkClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds INTERVAL{500};

    virtual ~BlinkClock();

    void start(BlinkClient* client);
    // Nothing for a client that is not running.
    void stop(BlinkClient* client);
    bool active(const BlinkClient* client) const { return _due_of.count(client) != 0; }
    int active_count() const { return int(_due_of.size()); }

    // The application's clock (real time), made on first use.
    static BlinkClock& standard();

protected:
    virtual time_point now() const = 0;
    // Asks to have run_due() called at `when` (none: nothing is due).
    virtual void wake_at(std::optional<time_point> when) = 0;
    // Ticks every client whose tick is due, earliest first. A client that
    // fell more than an interval behind gets one tick and its rhythm goes on
    // from now.
    void run_due();

private:
    friend class BlinkClient;
    static BlinkClock* standard_if_any();
    void reschedule();

    std::multimap<time_point, BlinkClient*> _due;
    std::unordered_map<const BlinkClient*, std::multimap<time_point, BlinkClient*>::iterator> _due_of;
    // Clients that chose this clock (the application's clock has none).
    std::unordered_set<BlinkClient*> _attached;
};

// Real time through one Qt timer.
class TimerBlinkClock final : public QObject, public BlinkClock {
public:
    explicit TimerBlinkClock(QObject* parent = nullptr);

protected:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void wake_at(std::optional<time_point> when) override;

private:
    QTimer _timer;
};

// Time that moves only when advanced, for tests.
class ManualBlinkClock final : public BlinkClock {
public:
    // Moves time on and delivers every tick that falls due on the way, in
    // order.
    void advance(std::chrono::milliseconds d);

protected:
    time_point now() const override { return _now; }
    void wake_at(std::optional<time_point> when) override { _wake = when; }

private:
    time_point _now = time_point{} + std::chrono::hours(1000);
    std::optional<time_point> _wake;
};

}  // namespace hmi::widgets

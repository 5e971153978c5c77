// The ticks of the animated equipment widgets (conveyor chevrons, pipe
// dashes, motor spokes, piston strokes).
//
// Each animated widget is a client with its own cadence. Started, it gets its
// first tick one full interval later and one every interval after that, until
// stopped; stopping leaves the widget's phase alone, so a restarted animation
// goes on from where it stood. Only running clients cost anything: a still
// widget has no timer armed.
//
// Clients use the application's clock unless given another one: tests give
// them a ManualAnimClock and move its time by hand. A clock that goes away
// first leaves its clients on the application's clock, stopped. GUI thread
// only.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace hmi::widgets {

class AnimClock;

class AnimClient {
public:
    // One interval has passed while running.
    virtual void _on_tick() = 0;

    std::chrono::milliseconds anim_interval() const { return _interval; }
    // Ticks by `clock` from now on (nullptr: the application's); a running
    // animation starts over on it.
    void set_anim_clock(AnimClock* clock);
    bool anim_running() const;

protected:
    explicit AnimClient(std::chrono::milliseconds interval) : _interval(interval) {}
    ~AnimClient();
    AnimClient(const AnimClient&) = delete;
    AnimClient& operator=(const AnimClient&) = delete;

    // Starts the ticks when `run` and not running; stops them when neither.
    // A running animation keeps its rhythm.
    void anim_follow(bool run);

private:
    friend class AnimClock;
    AnimClock* current() const;

    std::chrono::milliseconds _interval;
    AnimClock* _clock = nullptr;  // none: the application's
};

class AnimClock {
public:
    virtual ~AnimClock();

    virtual void start(AnimClient* client) = 0;
    // Nothing for a client that is not running.
    virtual void stop(AnimClient* client) = 0;
    virtual bool active(const AnimClient* client) const = 0;
    virtual int active_count() const = 0;

    // The application's clock (real time), made on first use.
    static AnimClock& standard();

private:
    friend class AnimClient;
    static AnimClock* standard_if_any();
    // Clients that chose this clock (the application's clock has none).
    std::unordered_set<AnimClient*> _attached;
};

// Real time: one Qt timer per running client, at the client's interval.
class TimerAnimClock final : public QObject, public AnimClock {
public:
    explicit TimerAnimClock(QObject* parent = nullptr) : QObject(parent) {}
    ~TimerAnimClock() override;

    void start(AnimClient* client) override;
    void stop(AnimClient* client) override;
    bool active(const AnimClient* client) const override { return _timer_of.count(client) != 0; }
    int active_count() const override { return int(_timer_of.size()); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    std::unordered_map<const AnimClient*, int> _timer_of;
    std::unordered_map<int, AnimClient*> _client_of;
};

// Time that moves only when advanced, for tests.
class ManualAnimClock final : public AnimClock {
public:
    ~ManualAnimClock() override;

    void start(AnimClient* client) override;
    void stop(AnimClient* client) override;
    bool active(const AnimClient* client) const override { return _due_of.count(client) != 0; }
    int active_count() const override { return int(_due_of.size()); }

    // Moves time on and delivers every tick that falls due on the way, in
    // time order (clients due at the same moment in the order they started).
    void advance(std::chrono::milliseconds d);
    std::chrono::milliseconds now() const { return _now; }

private:
    using Key = std::pair<std::chrono::milliseconds, std::uint64_t>;  // due, start order
    std::map<Key, AnimClient*> _due;
    std::unordered_map<const AnimClient*, Key> _due_of;
    std::chrono::milliseconds _now{0};
    std::uint64_t _order = 0;
};

}  // namespace hmi::widgets

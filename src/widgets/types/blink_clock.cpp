#include "widgets/types/blink_clock.h"

#include <QCoreApplication>
#include <QPointer>

#include <vector>

namespace hmi::widgets {

namespace {
QPointer<TimerBlinkClock>& standard_clock()
{
    // Owned by the application, so that its timer ends before the event loop
    // it belongs to.
    static QPointer<TimerBlinkClock> clock;
    return clock;
}
}  // namespace

// ---------------------------------------------------------------- client

BlinkClient::~BlinkClient()
{
    if (_clock) {
        _clock->stop(this);
        _clock->_attached.erase(this);
    } else if (BlinkClock* standard = BlinkClock::standard_if_any()) {
        standard->stop(this);
    }
}

BlinkClock& BlinkClient::clock() const
{
    return _clock ? *_clock : BlinkClock::standard();
}

void BlinkClient::set_blink_clock(BlinkClock* c)
{
    const bool running = blink_running();
    blink_stop();
    if (_clock)
        _clock->_attached.erase(this);
    _clock = c;
    if (_clock)
        _clock->_attached.insert(this);
    if (running) {
        _blink_on = true;
        clock().start(this);
    }
}

bool BlinkClient::blink_running() const
{
    if (_clock)
        return _clock->active(this);
    const BlinkClock* standard = BlinkClock::standard_if_any();
    return standard && standard->active(this);
}

bool BlinkClient::blink_follow(bool run)
{
    const bool running = blink_running();
    const bool was_off = !_blink_on;
    if (run && !running) {
        _blink_on = true;
        clock().start(this);
    } else if (!run && running) {
        blink_stop();
        _blink_on = true;
        return was_off;
    }
    return false;
}

void BlinkClient::tick()
{
    _blink_on = !_blink_on;
    _on_blink_tick();
}

void BlinkClient::blink_stop()
{
    if (_clock)
        _clock->stop(this);
    else if (BlinkClock* standard = BlinkClock::standard_if_any())
        standard->stop(this);
}

// ----------------------------------------------------------------- clock

BlinkClock::~BlinkClock()
{
    for (BlinkClient* c : _attached) {
        c->_clock = nullptr;
        c->_blink_on = true;
    }
}

void BlinkClock::start(BlinkClient* client)
{
    stop(client);
    _due_of.emplace(client, _due.emplace(now() + INTERVAL, client));
    reschedule();
}

void BlinkClock::stop(BlinkClient* client)
{
    const auto it = _due_of.find(client);
    if (it == _due_of.end())
        return;
    _due.erase(it->second);
    _due_of.erase(it);
    reschedule();
}

void BlinkClock::run_due()
{
    const time_point t = now();
    // The clients due now, taken before any is ticked: a tick may start or
    // stop others (or itself), which then counts from now.
    std::vector<BlinkClient*> due;
    while (!_due.empty() && _due.begin()->first <= t) {
        const auto first = _due.begin();
        BlinkClient* client = first->second;
        time_point next = first->first + INTERVAL;
        if (next <= t)
            next = t + INTERVAL;
        _due.erase(first);
        _due_of[client] = _due.emplace(next, client);
        due.push_back(client);
    }
    reschedule();
    for (BlinkClient* client : due) {
        // Stopped (or gone) meanwhile: no tick.
        if (_due_of.count(client))
            client->tick();
    }
}

void BlinkClock::reschedule()
{
    wake_at(_due.empty() ? std::nullopt : std::optional<time_point>(_due.begin()->first));
}

BlinkClock& BlinkClock::standard()
{
    QPointer<TimerBlinkClock>& clock = standard_clock();
    if (!clock)
        clock = new TimerBlinkClock(QCoreApplication::instance());
    return *clock;
}

BlinkClock* BlinkClock::standard_if_any()
{
    return standard_clock().data();
}

// ---------------------------------------------------------------- timer

TimerBlinkClock::TimerBlinkClock(QObject* parent) : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, this, [this] { run_due(); });
}

void TimerBlinkClock::wake_at(std::optional<time_point> when)
{
    if (!when) {
        _timer.stop();
        return;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*when - now()).count();
    _timer.start(int(std::max<long long>(0, ms)));
}

// --------------------------------------------------------------- manual

void ManualBlinkClock::advance(std::chrono::milliseconds d)
{
    const time_point end = _now + d;
    while (_wake && *_wake <= end) {
        _now = std::max(_now, *_wake);
        run_due();
    }
    _now = end;
}

}  // namespace hmi::widgets

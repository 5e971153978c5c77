/*
 * Books the ticks of animated widgets, on Qt timers in the running application or on a hand-moved
 * time line. A client asks its own clock, or the application's if it has none, to start or stop
 * it, and the clock calls back into the client's tick. Each clock keeps two maps that mirror each
 * other, one by client and one by timer or due time, so start, stop and rebooking change both
 * together.
 */
#include "widgets/types/anim_clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimerEvent>

namespace hmi::widgets {

namespace {
QPointer<TimerAnimClock>& standard_clock()
{
    // Owned by the application, so that its timers end before the event
    // loop they belong to.
    static QPointer<TimerAnimClock> clock;
    return clock;
}
}  // namespace

// ---------------------------------------------------------------- client

AnimClient::~AnimClient()
{
    if (AnimClock* c = current()) {
        c->stop(this);
        c->_attached.erase(this);
    }
}

AnimClock* AnimClient::current() const
{
    // Uses the lookup that never creates, so asking whether a still widget runs, or destroying it,
    // makes no application clock.
    return _clock ? _clock : AnimClock::standard_if_any();
}

void AnimClient::set_anim_clock(AnimClock* c)
{
    // Read before the old clock lets go: after the stop below it would be false, and the animation
    // would not resume.
    const bool running = anim_running();
    if (AnimClock* old = current()) {
        old->stop(this);
        old->_attached.erase(this);
    }
    _clock = c;
    if (_clock)
        _clock->_attached.insert(this);
    if (running)
        (_clock ? *_clock : AnimClock::standard()).start(this);
}

bool AnimClient::anim_running() const
{
    const AnimClock* c = current();
    return c && c->active(this);
}

void AnimClient::anim_follow(bool run)
{
    const bool running = anim_running();
    if (run && !running)
        (_clock ? *_clock : AnimClock::standard()).start(this);
    else if (!run && running)
        current()->stop(this);
}

// ----------------------------------------------------------------- clock

AnimClock::~AnimClock()
{
    // The derived clock's bookings are already destroyed here, so clients are only detached, not
    // stopped through it.
    for (AnimClient* c : _attached)
        c->_clock = nullptr;
}

AnimClock& AnimClock::standard()
{
    QPointer<TimerAnimClock>& clock = standard_clock();
    // The pointer goes null once the application deletes the clock, so a later call makes a new
    // one.
    if (!clock)
        clock = new TimerAnimClock(QCoreApplication::instance());
    return *clock;
}

AnimClock* AnimClock::standard_if_any()
{
    return standard_clock().data();
}

// ---------------------------------------------------------------- timer

TimerAnimClock::~TimerAnimClock()
{
    for (const auto& [id, client] : _client_of)
        killTimer(id);
}

void TimerAnimClock::start(AnimClient* client)
{
    // A second start replaces the first, leaving one timer per client.
    stop(client);
    const int id = startTimer(client->anim_interval(), Qt::PreciseTimer);
    _timer_of.emplace(client, id);
    _client_of.emplace(id, client);
}

void TimerAnimClock::stop(AnimClient* client)
{
    const auto it = _timer_of.find(client);
    if (it == _timer_of.end())
        return;
    killTimer(it->second);
    _client_of.erase(it->second);
    _timer_of.erase(it);
}

void TimerAnimClock::timerEvent(QTimerEvent* event)
{
    const auto it = _client_of.find(event->timerId());
    if (it != _client_of.end())
        it->second->_on_tick();
}

// --------------------------------------------------------------- manual

ManualAnimClock::~ManualAnimClock() = default;

void ManualAnimClock::start(AnimClient* client)
{
    stop(client);
    // The start number breaks ties: at equal due times the client started earlier sorts first.
    const Key key{_now + client->anim_interval(), _order++};
    _due.emplace(key, client);
    _due_of.emplace(client, key);
}

void ManualAnimClock::stop(AnimClient* client)
{
    const auto it = _due_of.find(client);
    if (it == _due_of.end())
        return;
    _due.erase(it->second);
    _due_of.erase(it);
}

void ManualAnimClock::advance(std::chrono::milliseconds d)
{
    // The end counts as due. With A every 40 ms and B every 60, both started at 0, advancing 120
    // ticks A at 40, B at 60, A at 80, then A and B at 120.
    const std::chrono::milliseconds end = _now + d;
    while (!_due.empty() && _due.begin()->first.first <= end) {
        const auto first = _due.begin();
        AnimClient* client = first->second;
        _now = first->first.first;
        // The next tick is booked before this one runs, so a client that
        // stops (or restarts) itself in its tick is left as it asked.
        const Key next{_now + client->anim_interval(), first->first.second};
        _due.erase(first);
        _due.emplace(next, client);
        _due_of[client] = next;
        client->_on_tick();
    }
    _now = end;
}

}  // namespace hmi::widgets

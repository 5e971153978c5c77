#include "comms/modbus/modbus_poller.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace hmi::comms {

struct ModbusPoller::Member {
    std::weak_ptr<BaseDriver> driver;
    std::shared_ptr<PollRun> run;
    Step step;
    Clock::time_point due;  // guarded by the poller's mutex, as is `ended`
    bool ended = false;
};

struct ModbusPoller::State {
    const std::shared_ptr<const Clock> clock;
    mutable std::mutex mutex;  // guards the fields below and each member's due and ended
    std::vector<std::shared_ptr<Member>> members;  // in the order their runs started
    std::shared_ptr<StopSignal> nap;  // the thread's current sleep; stopped to wake it early
    std::shared_ptr<Member> in_cycle;
    bool thread_running = false;
    bool closed = false;
    std::uint64_t generation = 0;
    static constexpr Clock::duration::rep NEVER = std::numeric_limits<Clock::duration::rep>::min();
    std::atomic<Clock::duration::rep> progress_at{NEVER};

    explicit State(std::shared_ptr<const Clock> c) : clock(c ? std::move(c) : Clock::steady()) {}

    // The caller holds the mutex.
    void wake_locked()
    {
        if (nap)
            nap->stop();
    }
    void end_locked(const std::shared_ptr<Member>& m)
    {
        m->run->stop();
        m->ended = true;
        members.erase(std::remove(members.begin(), members.end(), m), members.end());
    }

    void run()
    {
        bool deadline_reached = false;
        for (;;) {
            std::shared_ptr<Member> next;
            std::shared_ptr<StopSignal> sleep_on;
            Clock::time_point until;
            {
                std::lock_guard lk(mutex);
                if (closed)
                    while (!members.empty())
                        end_locked(members.front());
                for (std::size_t i = 0; i < members.size();)
                    if (!members[i]->run->running())
                        end_locked(members[i]);
                    else
                        ++i;
                if (members.empty()) {
                    thread_running = false;
                    nap.reset();
                    return;
                }
                // The earliest due; among equals, the first started.
                next = *std::min_element(members.begin(), members.end(),
                                         [](const auto& a, const auto& b) { return a->due < b->due; });
                // A sleep that reached its deadline runs the cycle that was
                // due then, whatever the clock says now (a clock may end its
                // sleeps early on purpose).
                if (!deadline_reached && next->due > clock->now()) {
                    nap = std::make_shared<StopSignal>();
                    sleep_on = nap;
                    until = next->due;
                } else {
                    in_cycle = next;
                }
            }
            if (sleep_on) {
                deadline_reached = clock->sleep_until(*sleep_on, until);
                continue;
            }
            deadline_reached = false;
            std::optional<double> pause;
            std::shared_ptr<BaseDriver> driver = next->driver.lock();
            if (driver)
                pause = next->step(*next->run);
            {
                std::lock_guard lk(mutex);
                in_cycle.reset();
                if (pause && next->run->running())
                    next->due = Clock::add(clock->now(), Clock::from_seconds(*pause));
                else
                    end_locked(next);
            }
            // Released with the lock free: this may be the driver's last
            // owner, and its destructor stops its run on the poller.
            driver.reset();
        }
    }
};

ModbusPoller::ModbusPoller(std::shared_ptr<const Clock> clock) : state_(std::make_shared<State>(std::move(clock))) {}

ModbusPoller::~ModbusPoller()
{
    std::lock_guard lk(state_->mutex);
    state_->closed = true;
    for (const auto& m : state_->members)
        m->run->stop();
    state_->wake_locked();
}

const std::shared_ptr<const Clock>& ModbusPoller::clock() const noexcept
{
    return state_->clock;
}

std::shared_ptr<ModbusPoller::Member> ModbusPoller::start(const std::weak_ptr<BaseDriver>& driver, Step step)
{
    State& st = *state_;
    auto m = std::make_shared<Member>();
    m->driver = driver;
    m->step = std::move(step);
    std::lock_guard lk(st.mutex);
    m->run = std::make_shared<PollRun>(st.clock, ++st.generation);
    m->due = st.clock->now();
    if (!st.thread_running) {
        std::thread([s = state_] { s->run(); }).detach();  // throws std::system_error, as LoopThread does
        st.thread_running = true;
    }
    st.members.push_back(m);
    st.wake_locked();
    return m;
}

void ModbusPoller::stop(const std::shared_ptr<Member>& member)
{
    if (!member)
        return;
    std::lock_guard lk(state_->mutex);
    member->run->stop();
    // A run between cycles ends here; one in its cycle ends when the cycle returns.
    if (state_->in_cycle != member && !member->ended)
        state_->end_locked(member);
    state_->wake_locked();
}

bool ModbusPoller::alive(const std::shared_ptr<Member>& member) const
{
    if (!member)
        return false;
    std::lock_guard lk(state_->mutex);
    return !member->ended;
}

void ModbusPoller::note_progress() noexcept
{
    state_->progress_at.store(state_->clock->now().time_since_epoch().count(), std::memory_order_release);
}

std::optional<double> ModbusPoller::seconds_since_progress() const
{
    const auto at = state_->progress_at.load(std::memory_order_acquire);
    if (at == State::NEVER)
        return std::nullopt;
    return state_->clock->seconds_since(Clock::time_point(Clock::duration(at)));
}

int ModbusPoller::runs() const
{
    std::lock_guard lk(state_->mutex);
    return int(state_->members.size());
}

}  // namespace hmi::comms

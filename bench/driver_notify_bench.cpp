// Notify fan-out of one poll cycle: every polled address hands its value to
// its subscribers. Compares the driver's two notify paths (by address text,
// and through slots resolved when polling starts) with two baselines run on
// the same data in the same process:
//   naive  - a std::map under a mutex, copying the subscriber list per value
//            (the simplest thread-safe way);
//   floor  - calling the same callbacks from a flat vector, no lookup, no lock.
// Also counts heap allocations per cycle.
#include "comms/kit/base_driver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace {
// Relaxed increments are enough here: the counter orders no other data, and allocations_per_cycle
// needs only the difference between two loads.
std::atomic<long long> g_allocations{0};
}

// Replaces the program-wide operator new, so allocations made through it inside the driver, the
// callbacks and the vectors count too. Memory taken directly from malloc does not.
void* operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory, so a zero-byte request
    // asks for one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Blocks come from malloc above, so both delete forms, plain and sized, have to hand them to free.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace hmi::comms;
using hmi::Value;

// Stub driver: the overrides touch no device, leaving only the base class's subscriber handling to
// measure. The using lines make the two notify members callable from main.
class BenchDriver : public BaseDriver {
public:
    BenchDriver() : BaseDriver(QStringLiteral("BenchDriver")) {}
    bool connect(const Settings&) override { return true; }
    void disconnect() override {}
    Value read_tag(const QString&) override { return {}; }
    WriteAck write_tag(const QString&, const Value&) override { return WriteAck::sent(); }
    void start_polling(const QStringList&, int) override {}
    void stop_polling() override {}
    using BaseDriver::_notify;
    using BaseDriver::_subscriber_slot;
};

constexpr int kAddresses = 200;
constexpr int kCallbacksPerAddress = 2;
constexpr int kCycles = 20000;

// Divides by values, not by callback calls: 20,000 cycles of 200 addresses are 4,000,000 values,
// so a 40 ms run gives 10 ns, which covers both subscribers of the value.
template <class F>
double ns_per_value(F&& cycle)
{
    for (int i = 0; i < 200; ++i)  // warm-up
        cycle();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCycles; ++i)
        cycle();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / (double(kCycles) * kAddresses);
}

// Averages over 1,000 cycles, so a single one-off allocation adds 0.001 and prints as 0.0.
template <class F>
double allocations_per_cycle(F&& cycle)
{
    const long long before = g_allocations.load();
    for (int i = 0; i < 1000; ++i)
        cycle();
    return double(g_allocations.load() - before) / 1000.0;
}

}  // namespace

int main()
{
    // Gives every callback a visible effect. The callbacks hold a reference to it, so it is
    // declared before the driver and the containers and outlives them.
    std::atomic<long long> sink{0};
    auto make_callback = [&](int k) { return ValueCallback([&sink, k](const Value& v) { sink += k + v.is_float(); }); };

    QStringList addresses;
    std::vector<Value> values;
    for (int i = 0; i < kAddresses; ++i) {
        addresses << QStringLiteral("HR:%1").arg(40001 + i);
        values.emplace_back(double(i) * 0.5);
    }

    auto driver = std::make_shared<BenchDriver>();
    std::map<QString, std::vector<ValueCallback>> naive_map;
    std::mutex naive_mutex;
    std::vector<ValueCallback> flat;
    for (int i = 0; i < kAddresses; ++i) {
        for (int k = 0; k < kCallbacksPerAddress; ++k) {
            // All three stores get equal callbacks in the same order. In flat, subscriber k of
            // address i sits at i * 2 + k: address 3, subscriber 1 is element 7.
            driver->subscribe(addresses[i], make_callback(k));
            naive_map[addresses[i]].push_back(make_callback(k));
            flat.push_back(make_callback(k));
        }
    }
    // Resolved once, after subscribing and outside the timed code; slots_[i] belongs to
    // addresses[i].
    std::vector<SubscriberSlot> slots_;
    for (const QString& a : addresses)
        slots_.push_back(driver->_subscriber_slot(a));

    auto by_address = [&] {
        for (int i = 0; i < kAddresses; ++i)
            driver->_notify(addresses[i], values[size_t(i)]);
    };
    auto by_slot = [&] {
        for (int i = 0; i < kAddresses; ++i)
            driver->_notify(slots_[size_t(i)], values[size_t(i)]);
    };
    auto naive = [&] {
        for (int i = 0; i < kAddresses; ++i) {
            // The list is copied under the lock and called after its release, so no callback runs
            // with the mutex held. The price is at least one vector allocation per value.
            std::vector<ValueCallback> copy;
            {
                std::lock_guard lk(naive_mutex);
                auto it = naive_map.find(addresses[i]);
                if (it == naive_map.end())
                    continue;
                copy = it->second;
            }
            for (const auto& cb : copy)
                cb(values[size_t(i)]);
        }
    };
    auto floor = [&] {
        for (int i = 0; i < kAddresses; ++i)
            for (int k = 0; k < kCallbacksPerAddress; ++k)
                flat[size_t(i * kCallbacksPerAddress + k)](values[size_t(i)]);
    };

    std::printf("notify fan-out: %d addresses x %d subscribers, %d cycles\n", kAddresses, kCallbacksPerAddress,
                kCycles);
    std::printf("  %-22s %8s %18s\n", "path", "ns/value", "allocations/cycle");
    // The std::function adds one indirect call per cycle, spread over 200 values. The lambdas
    // capture by reference, so copying them here duplicates no data.
    const struct {
        const char* name;
        std::function<void()> cycle;
    } rows[] = {
        {"_notify(address)", by_address},
        {"_notify(slot)", by_slot},
        {"baseline: naive map", naive},
        {"baseline: flat floor", floor},
    };
    for (const auto& row : rows)
        std::printf("  %-22s %8.1f %18.1f\n", row.name, ns_per_value(row.cycle), allocations_per_cycle(row.cycle));
    return sink.load() == 0 ? 1 : 0;
}

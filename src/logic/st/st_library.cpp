/*
 * Keeps functions, block factories and clocks behind one mutex, and publishes the current clock
 * through an atomic pointer so that reading it takes no lock. Registering a new name also appends
 * it to an order list, since the maps sort by name. Function entries and clocks are only ever
 * added, so raw pointers handed out earlier stay valid until destruction.
 */
#include "logic/st/st_library.h"

#include "core/clock.h"

#include <QStringBuilder>

#include <chrono>
#include <cmath>
#include <limits>

namespace hmi::logic {

Library::Library()
{
    clocks_.push_back(Clock::steady());
    clock_.store(clocks_.back().get(), std::memory_order_release);
}

Library::~Library() = default;

const FunctionEntry* Library::find_function(QStringView upper_name) const
{
    std::lock_guard lock(mutex_);
    const auto it = functions_.find(upper_name.toString());
    return it == functions_.end() ? nullptr : it->second.get();
}

void Library::set_function(const QString& upper_name, NativeFunction fn)
{
    std::lock_guard lock(mutex_);
    // A new name yields a null pointer here; an existing entry is updated in place because callers
    // may hold its address.
    auto& entry = functions_[upper_name];
    if (entry) {
        entry->fn_.store(fn, std::memory_order_release);
    } else {
        entry = std::make_unique<FunctionEntry>(upper_name, fn);
        function_order_.push_back(upper_name);
    }
}

std::vector<QString> Library::function_names() const
{
    std::lock_guard lock(mutex_);
    return function_order_;
}

bool Library::has_block_type(QStringView name) const
{
    std::lock_guard lock(mutex_);
    return blocks_.find(name.toString()) != blocks_.end();
}

Ref<FbInstance> Library::create_block(QStringView name) const
{
    FbFactory factory = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto it = blocks_.find(name.toString());
        if (it == blocks_.end())
            return {};
        factory = it->second;
    }
    // Called after the lock is released: the mutex is not recursive, so a factory that looks
    // something up in the library would otherwise deadlock.
    return factory(*this);
}

void Library::add_block_type(const QString& name, FbFactory factory)
{
    std::lock_guard lock(mutex_);
    auto [it, added] = blocks_.insert_or_assign(name, factory);
    if (added)
        block_order_.push_back(name);
}

std::vector<QString> Library::block_type_names() const
{
    std::lock_guard lock(mutex_);
    return block_order_;
}

std::shared_ptr<const Clock> Library::shared_clock() const
{
    std::lock_guard lock(mutex_);
    return clocks_.back();
}

void Library::set_clock(std::shared_ptr<const Clock> clock)
{
    // Null is ignored, so clock() can always dereference its pointer.
    if (!clock)
        return;
    std::lock_guard lock(mutex_);
    clocks_.push_back(std::move(clock));
    clock_.store(clocks_.back().get(), std::memory_order_release);
}

std::int64_t Library::monotonic_ms() const
{
    using namespace std::chrono;
    // Truncates, so 1999.9 ms gives 1999.
    return duration_cast<milliseconds>(clock().now().time_since_epoch()).count();
}

}  // namespace hmi::logic

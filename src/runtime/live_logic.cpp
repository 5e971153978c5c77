#include "runtime/live_logic.h"

#include "core/error_log.h"

#include <algorithm>
#include <utility>

namespace hmi {

struct LiveLogicFeed::Listeners {
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<const LiveLogicFeed::Listener> listener;
    };
    std::vector<Entry> entries;
    std::uint64_t next_id = 1;

    static void remove(void* list, std::uint64_t id)
    {
        std::erase_if(static_cast<Listeners*>(list)->entries, [id](const Entry& e) { return e.id == id; });
    }
};

LiveLogicFeed::LiveLogicFeed() : listeners_(std::make_shared<Listeners>()) {}

LiveLogicSubscription LiveLogicFeed::subscribe(Listener listener)
{
    const std::uint64_t id = listeners_->next_id++;
    listeners_->entries.push_back({id, std::make_shared<const Listener>(std::move(listener))});
    return LiveLogicSubscription(listeners_, id, &Listeners::remove);
}

bool LiveLogicFeed::wanted() const noexcept
{
    return !listeners_->entries.empty();
}

std::shared_ptr<const LiveLogicState> LiveLogicFeed::current() const
{
    auto state = std::make_shared<LiveLogicState>();
    if (source_)
        source_(*state);
    return state;
}

void LiveLogicFeed::publish_scan()
{
    if (!wanted())
        return;
    // The last state is written over only when no view kept it.
    if (!latest_ || latest_.use_count() > 1)
        latest_ = std::make_shared<LiveLogicState>();
    if (source_)
        source_(*latest_);
    latest_->scan = ++scans_;
    // Who hears this state is fixed now: the listeners up to the last id
    // given; one that goes meanwhile is skipped, one that comes hears the
    // next scan. Ids only grow along the list, so each next listener is
    // found by its id without copying the list (this runs on every scan).
    const std::shared_ptr<Listeners> listeners = listeners_;
    const std::uint64_t last = listeners->next_id - 1;
    const std::shared_ptr<const LiveLogicState> published = latest_;
    for (std::uint64_t heard = 0;;) {
        const auto& entries = listeners->entries;
        const auto next = std::upper_bound(entries.begin(), entries.end(), heard,
                                           [](std::uint64_t id, const auto& e) { return id < e.id; });
        if (next == entries.end() || next->id > last)
            break;
        heard = next->id;
        const std::shared_ptr<const Listener> listener = next->listener;
        try {
            (*listener)(published);
        } catch (...) {
            get_logger(u"logic").error("A live view's refresh failed:\n%s", describe_current_exception());
        }
    }
}

}  // namespace hmi

// Subscription: a listener's place in a list of listeners that its owner
// keeps (a session's shared ticks, the live logic feed). The listener is
// called until the subscription is destroyed or reset, or the list goes;
// one that outlives its list is inert. Move-only.
//
// The owner keeps its list behind a shared pointer and hands out the list,
// the entry's id and the function that removes an entry by id, so the list's
// type stays the owner's own. GUI thread only, as the lists are.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace hmi {

class Subscription {
public:
    // Removes the entry of `id` from the list `list` points to.
    using Remove = void (*)(void* list, std::uint64_t id);

    Subscription() = default;
    Subscription(std::weak_ptr<void> list, std::uint64_t id, Remove remove) noexcept
        : list_(std::move(list)), id_(id), remove_(remove)
    {
    }
    Subscription(Subscription&& other) noexcept
        : list_(std::move(other.list_)), id_(std::exchange(other.id_, 0)), remove_(other.remove_)
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            list_ = std::move(other.list_);
            id_ = std::exchange(other.id_, 0);
            remove_ = other.remove_;
        }
        return *this;
    }
    ~Subscription() { reset(); }

    void reset() noexcept
    {
        if (const std::shared_ptr<void> list = list_.lock(); list && remove_)
            remove_(list.get(), id_);
        list_.reset();
        id_ = 0;
    }
    explicit operator bool() const noexcept { return id_ != 0 && !list_.expired(); }

private:
    std::weak_ptr<void> list_;
    std::uint64_t id_ = 0;
    Remove remove_ = nullptr;
};

}  // namespace hmi

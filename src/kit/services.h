// FeatureServices: what the features (and the window's own parts) offer each
// other, looked up by interface type.
//
// A service is an interface declared in src/kit (or lower), below both the
// feature that implements it and the one that uses it, so neither links nor
// includes the other. The implementer publishes it once the window is built
// (FeatureModule::connect_services; a window part through the window's
// host); the user looks it up when it needs it, in the registry its module
// was handed by that same call. The registry is not part of FeatureHost:
// what a feature needs of another is never a call on the window. Until its feature is built there is
// no implementation: find() answers null and get() throws FeatureUnavailable
// with the interface's feature_title(), the same not-available answer the
// window gives for its own queries, so a caller either shows its control
// disabled (mark_not_available) or lets the message reach the user.
//
// Each interface names itself with
//     static QString feature_title();   // "The tag cross reference"
// which starts the not-available message.
//
// The registry keeps what it is given by reference: a publisher lives as
// long as the window (a module, a window part), whose teardown clears the
// registry before any of them goes. One implementation per
// interface; a second publish is a programming error. Everything runs on the
// GUI thread.
#pragma once

#include "dialogs/not_available.h"

#include <QString>

#include <stdexcept>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace hmi {

class FeatureServices {
public:
    FeatureServices() = default;
    FeatureServices(const FeatureServices&) = delete;
    FeatureServices& operator=(const FeatureServices&) = delete;

    // `service` implements Service from now on; it must outlive the registry.
    template <class Service>
    void publish(Service& service)
    {
        if (!services_.emplace(std::type_index(typeid(Service)), &service).second)
            throw std::logic_error(std::string("a second implementation of ") + typeid(Service).name() +
                                   " was published");
    }

    // The implementation of Service, or null while none is published.
    template <class Service>
    Service* find() const
    {
        const auto it = services_.find(std::type_index(typeid(Service)));
        return it == services_.end() ? nullptr : static_cast<Service*>(it->second);
    }

    // The implementation of Service; throws FeatureUnavailable naming it
    // while none is published.
    template <class Service>
    Service& get() const
    {
        if (Service* service = find<Service>())
            return *service;
        throw FeatureUnavailable(Service::feature_title());
    }

    template <class Service>
    bool available() const
    {
        return find<Service>() != nullptr;
    }

    // Every service is withdrawn: the window's teardown calls it first, so
    // nothing looks up a publisher that is already gone.
    void clear() noexcept { services_.clear(); }

private:
    std::unordered_map<std::type_index, void*> services_;
};

}  // namespace hmi

// The dependency-injection container that each program fills at launch and through which any code finds a
// service: one entry per service interface, keyed by the interface's type alone.
//
// An entry holds a factory and a scope. In the shared scope the factory runs at the first lookup, exactly once
// even when several threads look the entry up at the same moment, and every lookup returns the instance it
// built. In the per-lookup scope the factory runs at every lookup and nothing is kept. Registering an interface
// that already has an entry replaces that entry. A lookup of an interface without an entry yields nullptr.
//
// The container may be used from any thread: registrations and lookups take a short lock on the table; a
// factory runs outside that lock, so a factory may itself look up other entries.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

enum class ObjectScope { shared, perLookup };

class HEARTHCORE_EXPORT ServiceContainer {
public:
    ServiceContainer() = default;
    ServiceContainer(const ServiceContainer &) = delete;
    ServiceContainer &operator=(const ServiceContainer &) = delete;

    template <class Interface>
    using Factory = std::function<std::shared_ptr<Interface>()>;

    // Registers `factory` for `Interface`, replacing an earlier entry of the same interface.
    template <class Interface>
    void registerFactory(Factory<Interface> factory, ObjectScope scope = ObjectScope::shared) {
        auto erased = [factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); };
        put(std::type_index(typeid(Interface)), std::make_shared<Entry>(std::move(erased), scope));
    }

    // Registers an instance that already exists (the shared scope; the container keeps it alive).
    template <class Interface>
    void registerInstance(std::shared_ptr<Interface> instance) {
        registerFactory<Interface>([instance = std::move(instance)] { return instance; });
    }

    // The instance of `Interface`, or nullptr when it has no entry (or its factory yields nothing).
    template <class Interface>
    std::shared_ptr<Interface> resolve() const {
        return std::static_pointer_cast<Interface>(lookup(std::type_index(typeid(Interface))));
    }

    template <class Interface>
    bool hasEntry() const {
        return contains(std::type_index(typeid(Interface)));
    }

private:
    struct Entry {
        Entry(std::function<std::shared_ptr<void>()> f, ObjectScope s) : factory(std::move(f)), scope(s) {}
        std::function<std::shared_ptr<void>()> factory;
        ObjectScope scope;
        std::once_flag built;
        std::shared_ptr<void> instance;
    };

    void put(std::type_index key, std::shared_ptr<Entry> entry);
    std::shared_ptr<void> lookup(std::type_index key) const;
    bool contains(std::type_index key) const;

    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<Entry>> entries_;
};

}  // namespace hearthcore

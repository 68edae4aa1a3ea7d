#include "Hearthcore/Core/Catalogue/ServiceContainer.h"

namespace hearthcore {

void ServiceContainer::put(std::type_index key, std::shared_ptr<Entry> entry) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, std::move(entry));
}

std::shared_ptr<void> ServiceContainer::lookup(std::type_index key) const {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(key);
        if (found == entries_.end()) return nullptr;
        entry = found->second;
    }
    if (entry->scope == ObjectScope::perLookup) return entry->factory();
    // A factory that throws leaves the flag unset, so the next lookup tries again.
    std::call_once(entry->built, [&] { entry->instance = entry->factory(); });
    return entry->instance;
}

bool ServiceContainer::contains(std::type_index key) const {
    std::lock_guard lock(mutex_);
    return entries_.count(key) != 0;
}

}  // namespace hearthcore

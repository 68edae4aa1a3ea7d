// An expiring cache in the shared preferences suite: a value kept with the moment after which it is no longer
// used. Each entry is the preference named by its key, a dictionary {"expires": date, "data": value}. Entries
// live until they are read after their expiry (which removes them), removed, or overwritten.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Model/UserDefaultKey.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT CacheService {
public:
    virtual ~CacheService();

    // Stores `value` until `expiry` seconds from now.
    virtual Result<Unit> persist(UserDefaultKey key, const PropertyList &value, double expiry) = 0;

    // The cached value, of whatever type it has. Fails with keyNotFound when nothing is stored,
    // gettingNoneExpirableItem when the preference is not a cache entry, expiredItem (and removes the entry)
    // when its expiry lies before now, malformedData when it has no "data".
    virtual Result<PropertyList> getValue(UserDefaultKey key) = 0;

    // The cached value as a T (any alternative of the property-list value; a double accepts integers too);
    // malformedData, with the entry left in place, when it is of another type.
    template <class T>
    Result<T> getValue(UserDefaultKey key);

    virtual Result<Unit> remove(UserDefaultKey key) = 0;
};

class HEARTHCORE_EXPORT CacheServiceImpl final : public CacheService {
public:
    using Now = std::function<archive::Date()>;

    // `now` tells the current time (the system clock unless a test gives its own).
    explicit CacheServiceImpl(std::shared_ptr<PersistenceService> persistenceService, Now now = {});

    using CacheService::getValue;
    Result<Unit> persist(UserDefaultKey key, const PropertyList &value, double expiry) override;
    Result<PropertyList> getValue(UserDefaultKey key) override;
    Result<Unit> remove(UserDefaultKey key) override;

private:
    std::shared_ptr<PersistenceService> persistenceService_;
    Now now_;
};

template <class T>
Result<T> CacheService::getValue(UserDefaultKey key) {
    Result<PropertyList> value = getValue(key);
    if (value.hasError()) return value.error();
    if constexpr (std::is_same_v<T, PropertyList>) {
        return value.value();
    } else if constexpr (std::is_same_v<T, double>) {
        if (auto number = value.value().number()) return *number;
    } else {
        if (const T *typed = value.value().template get<T>()) return *typed;
    }
    return SharedError::persistenceError(PersistenceError::malformedData);
}

}  // namespace hearthcore

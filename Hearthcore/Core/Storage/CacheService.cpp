#include "Hearthcore/Core/Storage/CacheService.h"

#include <string>
#include <utility>

namespace hearthcore {
namespace {

constexpr const char *kExpiresKey = "expires";
constexpr const char *kDataKey = "data";

archive::Date systemNow() {
    return archive::Date(std::chrono::system_clock::now());
}

}  // namespace

CacheService::~CacheService() = default;

CacheServiceImpl::CacheServiceImpl(std::shared_ptr<PersistenceService> persistenceService, Now now)
    : persistenceService_(std::move(persistenceService)), now_(now ? std::move(now) : Now(systemNow)) {}

Result<Unit> CacheServiceImpl::persist(UserDefaultKey key, const PropertyList &value, double expiry) {
    // An expiry beyond the dates the suite can hold (or not a number) fails the write with persistFailed.
    archive::Dictionary entry;
    entry.emplace_back(kExpiresKey, archive::Value(now_() + std::chrono::duration<double>(expiry)));
    entry.emplace_back(kDataKey, value);
    return persistenceService_->persistToDefaults(key, PropertyList(std::move(entry)));
}

Result<PropertyList> CacheServiceImpl::getValue(UserDefaultKey key) {
    Result<PropertyList> stored = persistenceService_->getFromDefaults(key);
    if (stored.hasError()) return stored.error();

    const archive::Dictionary *entry = stored.value().get<archive::Dictionary>();
    const archive::Value *expires = entry ? archive::find(*entry, kExpiresKey) : nullptr;
    const archive::Date *expiry = expires ? expires->get<archive::Date>() : nullptr;
    if (!expiry) return SharedError::persistenceError(PersistenceError::gettingNoneExpirableItem);

    // Valid up to and including the moment of expiry.
    if (*expiry < now_()) {
        persistenceService_->deleteFromDefaults(key);
        return SharedError::persistenceError(PersistenceError::expiredItem);
    }

    const archive::Value *data = archive::find(*entry, kDataKey);
    if (!data) return SharedError::persistenceError(PersistenceError::malformedData);
    return *data;
}

Result<Unit> CacheServiceImpl::remove(UserDefaultKey key) {
    return persistenceService_->deleteFromDefaults(key);
}

}  // namespace hearthcore

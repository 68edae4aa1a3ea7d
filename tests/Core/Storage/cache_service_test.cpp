// The expiring cache over the persistence service, with the time set by hand.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Storage/CacheService.h"
#include "tests/Core/Storage/storage_support.h"

using namespace hearthcore;
using namespace storagetest;

namespace {

archive::Date at(double seconds) {
    return archive::Date(std::chrono::duration<double>(seconds));
}

template <class T>
std::optional<PersistenceError> failure(const Result<T> &result) {
    if (!result.hasError()) return std::nullopt;
    return result.error().template area<PersistenceError>();
}

class CacheServiceTest : public ::testing::Test {
protected:
    static constexpr double kStart = 1700000000;

    bool stored(UserDefaultKey key) {
        return sharedSuite(folder.path()).get(std::string(rawValue(key))).status == PreferencesStatus::success;
    }

    ScratchFolder folder;
    LogCapture logs;
    std::shared_ptr<PersistenceServiceImpl> persistence = std::make_shared<PersistenceServiceImpl>(
        std::make_shared<FakeEncryptionService>(),
        std::make_shared<KeychainWrapper>(std::make_shared<FakeKeychainBackend>()), sharedSuite(folder.path()),
        standardSuite(folder.path()));
    archive::Date now = at(kStart);
    CacheServiceImpl cache{persistence, [this] { return now; }};
    // Dictionaries come back from the suite with their keys sorted.
    const archive::Dictionary exceptions = {{"count", PropertyList(2)}, {"example.com", PropertyList("never")}};
};

TEST_F(CacheServiceTest, AnEntryIsItsValueWithTheMomentItExpires) {
    ASSERT_TRUE(cache.persist(UserDefaultKey::exceptions, PropertyList(exceptions), 21600).isSuccess());

    const nlohmann::json entry = sharedSuite(folder.path()).get("exceptions").value;
    EXPECT_EQ(dateFromPreference(entry["expires"]),
              std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<long>(kStart) + 21600)));
    EXPECT_EQ(entry["data"], (nlohmann::json{{"count", 2}, {"example.com", "never"}}));
    EXPECT_EQ(cache.getValue<archive::Dictionary>(UserDefaultKey::exceptions).value(), exceptions);
}

TEST_F(CacheServiceTest, ValidUpToAndAtItsExpiryThenExpiredOnceAndGone) {
    ASSERT_TRUE(cache.persist(UserDefaultKey::weights, PropertyList(exceptions), 60).isSuccess());
    now = at(kStart + 60);
    EXPECT_TRUE(cache.getValue(UserDefaultKey::weights).isSuccess());

    now = at(kStart + 60.001);
    EXPECT_EQ(failure(cache.getValue(UserDefaultKey::weights)), PersistenceError::expiredItem);
    EXPECT_FALSE(stored(UserDefaultKey::weights));
    EXPECT_EQ(failure(cache.getValue(UserDefaultKey::weights)), PersistenceError::keyNotFound);
}

TEST_F(CacheServiceTest, ZeroAndNegativeExpiriesAreExpiredOnceTimeHasMoved) {
    ASSERT_TRUE(cache.persist(UserDefaultKey::exceptions, PropertyList(1), 0).isSuccess());
    EXPECT_TRUE(cache.getValue(UserDefaultKey::exceptions).isSuccess());  // same instant: not yet earlier
    now = at(kStart + 0.001);
    EXPECT_EQ(failure(cache.getValue(UserDefaultKey::exceptions)), PersistenceError::expiredItem);

    ASSERT_TRUE(cache.persist(UserDefaultKey::exceptions, PropertyList(1), -5).isSuccess());
    EXPECT_EQ(failure(cache.getValue(UserDefaultKey::exceptions)), PersistenceError::expiredItem);
    EXPECT_FALSE(stored(UserDefaultKey::exceptions));

    // An expiry beyond any date the suite can hold is refused rather than stored as an entry that never reads.
    EXPECT_EQ(failure(cache.persist(UserDefaultKey::exceptions, PropertyList(1), 1e300)),
              PersistenceError::persistFailed);
}

TEST_F(CacheServiceTest, AValueOfAnotherTypeIsMalformedAndTheEntryStays) {
    ASSERT_TRUE(cache.persist(UserDefaultKey::exceptions, PropertyList(exceptions), 60).isSuccess());
    EXPECT_EQ(failure(cache.getValue<std::string>(UserDefaultKey::exceptions)), PersistenceError::malformedData);
    EXPECT_EQ(failure(cache.getValue<archive::Array>(UserDefaultKey::exceptions)), PersistenceError::malformedData);
    EXPECT_TRUE(stored(UserDefaultKey::exceptions));
    EXPECT_EQ(cache.getValue<archive::Dictionary>(UserDefaultKey::exceptions).value(), exceptions);

    ASSERT_TRUE(cache.persist(UserDefaultKey::weights, PropertyList(3), 60).isSuccess());
    EXPECT_EQ(cache.getValue<double>(UserDefaultKey::weights).value(), 3.0);
    EXPECT_EQ(cache.getValue<std::int64_t>(UserDefaultKey::weights).value(), 3);
}

TEST_F(CacheServiceTest, PreferencesThatAreNoCacheEntriesAreTold) {
    archive::Dictionary noData = {{"expires", PropertyList(at(kStart + 60))}};
    archive::Dictionary textExpiry = {{"expires", PropertyList("tomorrow")}, {"data", PropertyList(1)}};
    struct Case {
        PropertyList stored;
        PersistenceError expected;
    };
    const std::vector<Case> cases = {
        {PropertyList("a plain preference"), PersistenceError::gettingNoneExpirableItem},
        {PropertyList(archive::Dictionary{{"data", PropertyList(1)}}), PersistenceError::gettingNoneExpirableItem},
        {PropertyList(textExpiry), PersistenceError::gettingNoneExpirableItem},
        {PropertyList(noData), PersistenceError::malformedData},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(persistence->persistToDefaults(UserDefaultKey::exceptions, c.stored).isSuccess());
        EXPECT_EQ(failure(cache.getValue(UserDefaultKey::exceptions)), c.expected);
        EXPECT_TRUE(stored(UserDefaultKey::exceptions));
    }
    EXPECT_TRUE(cache.remove(UserDefaultKey::exceptions).isSuccess());
    EXPECT_EQ(failure(cache.getValue(UserDefaultKey::exceptions)), PersistenceError::keyNotFound);
}

}  // namespace

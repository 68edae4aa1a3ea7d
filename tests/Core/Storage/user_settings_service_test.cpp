#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Storage/UserSettingsServiceImpl.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_preferences.h"

namespace {

using namespace hearthcore;
using hearthcore::testing::FakeAccountService;
using hearthcore::testing::FakePreferences;
using std::chrono::milliseconds;
using Key = UserDefaultKey;

class FakeSleepMonitor : public SystemSleepMonitor {
public:
    struct Registration : Disposable {
        explicit Registration(FakeSleepMonitor *m) : monitor(m) {}
        void dispose() override { monitor->handler = nullptr; }
        FakeSleepMonitor *monitor;
    };
    std::shared_ptr<Disposable> onSleep(Handler h) override {
        handler = std::move(h);
        return std::make_shared<Registration>(this);
    }
    void sleep() {
        if (handler) handler();
    }
    Handler handler;
};

template <class T>
Result<T> resultOf(const Future<T> &future) {
    auto result = future.result();
    EXPECT_TRUE(result.has_value()) << "future not complete";
    return result.value_or(Result<T>(SharedError::generalError(std::string("incomplete"))));
}

class UserSettingsTest : public ::testing::Test {
protected:
    std::shared_ptr<FakePreferences> preferences = std::make_shared<FakePreferences>();
    std::shared_ptr<FakeAccountService> account = std::make_shared<FakeAccountService>();
    std::shared_ptr<FakeSleepMonitor> sleepMonitor = std::make_shared<FakeSleepMonitor>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<UserSettingsServiceImpl> service =
        UserSettingsServiceImpl::create(preferences, account, sleepMonitor, clock);

    void store(Key key, PropertyList value) { preferences->values[key] = std::move(value); }
};

TEST_F(UserSettingsTest, ReadsGiveTheDefaultsUntilSomethingIsStored) {
    const std::vector<std::pair<Key, PropertyList>> expected{
        {Key::launchOnStartup, true},    {Key::addToMenuBar, false},
        {Key::alertNotifications, true}, {Key::appUpdateNotifications, true},
        {Key::lockVaultAfterIdle, true}, {Key::lockVaultAfterIdleTimeoutSeconds, int64_t{32400}},
        {Key::lockVaultOnSleep, false},  {Key::lockAfterAppWindowClosed, false},
    };
    for (const auto &[key, value] : expected) {
        auto read = resultOf(service->getValue(key));
        ASSERT_TRUE(read.isSuccess()) << rawValue(key);
        EXPECT_EQ(read.value(), value) << rawValue(key);
    }
    store(Key::launchOnStartup, false);
    EXPECT_EQ(resultOf(service->getValue(Key::launchOnStartup)).value(), PropertyList(false));
}

TEST_F(UserSettingsTest, ReadFailuresOtherThanAMissingValuePassThrough) {
    preferences->readError = SharedError::persistenceError(PersistenceError::persistFailed);
    auto read = resultOf(service->getValue(Key::launchOnStartup));
    ASSERT_TRUE(read.hasError());
    EXPECT_TRUE(read.error().isExactly(SharedError::persistenceError(PersistenceError::persistFailed)));
}

TEST_F(UserSettingsTest, SetDefaultsFillsInMissingValuesAndForceOverwrites) {
    store(Key::launchOnStartup, false);
    ASSERT_TRUE(resultOf(service->setDefaults(false)).isSuccess());
    EXPECT_EQ(preferences->values[Key::launchOnStartup], PropertyList(false));
    EXPECT_EQ(preferences->values[Key::lockVaultOnSleep], PropertyList(false));
    EXPECT_EQ(preferences->values[Key::lockVaultAfterIdleTimeoutSeconds], PropertyList(int64_t{32400}));
    // The three settings this service cannot change are never stored.
    EXPECT_EQ(preferences->values.count(Key::addToMenuBar), 0u);
    EXPECT_EQ(preferences->values.count(Key::alertNotifications), 0u);
    EXPECT_EQ(preferences->values.count(Key::appUpdateNotifications), 0u);
    EXPECT_EQ(account->timeouts, (std::vector<std::int32_t>{32400, 32400}));
    EXPECT_EQ(account->persisted, (std::vector<bool>{true, true}));

    ASSERT_TRUE(resultOf(service->setDefaults(true)).isSuccess());
    EXPECT_EQ(preferences->values[Key::launchOnStartup], PropertyList(true));
}

TEST_F(UserSettingsTest, LosingTheAccountResetsTheSettings) {
    store(Key::lockVaultOnSleep, true);
    account->changeStatus(VaultStatus::locked);
    EXPECT_EQ(preferences->values[Key::lockVaultOnSleep], PropertyList(true));
    account->changeStatus(VaultStatus::accountDataMissing);
    EXPECT_EQ(preferences->values[Key::lockVaultOnSleep], PropertyList(false));
    store(Key::lockVaultOnSleep, true);
    account->changeStatus(VaultStatus::noAccount);
    EXPECT_EQ(preferences->values[Key::lockVaultOnSleep], PropertyList(false));
}

TEST_F(UserSettingsTest, RefusedSettingsAreNotStored) {
    auto set = resultOf(service->setValue(true, Key::addToMenuBar));
    ASSERT_TRUE(set.hasError());
    EXPECT_TRUE(set.error().isExactly(SharedError::persistenceError(PersistenceError::persistFailed)));
    EXPECT_EQ(resultOf(service->getValue(Key::addToMenuBar)).value(), PropertyList(false));
    EXPECT_TRUE(preferences->writes.empty());
    EXPECT_TRUE(resultOf(service->setValue(true, Key::lockVaultOnSleep)).isSuccess());
    EXPECT_EQ(preferences->values[Key::lockVaultOnSleep], PropertyList(true));
}

TEST_F(UserSettingsTest, IdleSettingsSetTheKeyringTimeout) {
    struct Case {
        const char *what;
        PropertyList storedFlag, storedTimeout;
        Key key;
        PropertyList value;
        std::int32_t timeout;
    };
    const Case cases[] = {
        {"new timeout, idle lock on", true, int64_t{600}, Key::lockVaultAfterIdleTimeoutSeconds, int64_t{300}, 300},
        {"new timeout, idle lock off", false, int64_t{600}, Key::lockVaultAfterIdleTimeoutSeconds, int64_t{300},
         2419200},
        {"timeout 0", true, int64_t{600}, Key::lockVaultAfterIdleTimeoutSeconds, int64_t{0}, 2419200},
        {"negative timeout", true, int64_t{600}, Key::lockVaultAfterIdleTimeoutSeconds, int64_t{-5}, 2419200},
        {"timeout beyond 32 bits", true, int64_t{600}, Key::lockVaultAfterIdleTimeoutSeconds, int64_t{1} << 40,
         2147483647},
        {"idle lock turned on", false, int64_t{600}, Key::lockVaultAfterIdle, true, 600},
        {"idle lock turned off", true, int64_t{600}, Key::lockVaultAfterIdle, false, 2419200},
        {"idle lock on over a stored 0", false, int64_t{0}, Key::lockVaultAfterIdle, true, 2419200},
        {"flag of the wrong kind", false, int64_t{600}, Key::lockVaultAfterIdle, "yes", 2419200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        account->timeouts.clear();
        store(Key::lockVaultAfterIdle, c.storedFlag);
        store(Key::lockVaultAfterIdleTimeoutSeconds, c.storedTimeout);
        ASSERT_TRUE(resultOf(service->setValue(c.value, c.key)).isSuccess());
        EXPECT_EQ(account->timeouts, std::vector<std::int32_t>{c.timeout});
        EXPECT_EQ(preferences->values[c.key], c.value);
    }
}

TEST_F(UserSettingsTest, IdleSettingIsRefusedWhenTheOtherCannotBeRead) {
    preferences->readError = SharedError::persistenceError(PersistenceError::keychainError);
    EXPECT_TRUE(resultOf(service->setValue(int64_t{60}, Key::lockVaultAfterIdleTimeoutSeconds)).hasError());
    EXPECT_TRUE(account->timeouts.empty());
    EXPECT_TRUE(preferences->values.empty());
}

TEST_F(UserSettingsTest, ActivityRenewsTheTimeoutAtMostEveryTenSeconds) {
    store(Key::lockVaultAfterIdleTimeoutSeconds, int64_t{900});
    service->userDidInteract();  // the first report always renews
    clock->advance(milliseconds(5000));
    service->userDidInteract();
    EXPECT_EQ(account->timeouts, std::vector<std::int32_t>{900});
    clock->advance(milliseconds(5000));  // exactly 10.0 s after the renewal
    service->userDidInteract();
    EXPECT_EQ(account->timeouts.size(), 1u);
    clock->advance(milliseconds(500));  // 10.5 s
    service->userDidInteract();
    EXPECT_EQ(account->timeouts, (std::vector<std::int32_t>{900, 900}));
    EXPECT_EQ(account->persisted, (std::vector<bool>{true, true}));
}

TEST_F(UserSettingsTest, RenewalUsesTheLargeTimeoutWithoutIdleLockOrWithTimeoutZero) {
    service->userDidInteract();  // nothing stored: the defaults
    store(Key::lockVaultAfterIdle, false);
    clock->advance(milliseconds(10500));
    service->userDidInteract();
    store(Key::lockVaultAfterIdle, true);
    store(Key::lockVaultAfterIdleTimeoutSeconds, int64_t{0});
    clock->advance(milliseconds(10500));
    service->userDidInteract();
    EXPECT_EQ(account->timeouts, (std::vector<std::int32_t>{32400, 2419200, 2419200}));
}

TEST_F(UserSettingsTest, SleepAndWindowCloseLockOnlyWhenTheirSettingIsStoredTrue) {
    sleepMonitor->sleep();
    service->userDidCloseWindow();
    EXPECT_EQ(account->locks, 0) << "defaults are not consulted";
    ASSERT_TRUE(resultOf(service->setDefaults(true)).isSuccess());
    sleepMonitor->sleep();
    service->userDidCloseWindow();
    EXPECT_EQ(account->locks, 0);
    store(Key::lockVaultOnSleep, true);
    sleepMonitor->sleep();
    EXPECT_EQ(account->locks, 1);
    store(Key::lockAfterAppWindowClosed, true);
    service->userDidCloseWindow();
    EXPECT_EQ(account->locks, 2);
}

// The automatic lock fails closed: a setting that cannot be read (other than not stored) locks, and an idle
// renewal that cannot read its settings leaves the timeout set last in place.
TEST_F(UserSettingsTest, UnreadableLockSettingsLockAndDoNotRenewTheTimeout) {
    struct Case {
        const char *name;
        std::optional<SharedError> readError;
        int expectedLocks;
    };
    const std::vector<Case> cases{
        {"not stored", SharedError::persistenceError(PersistenceError::keyNotFound), 0},
        {"unreadable", SharedError::persistenceError(PersistenceError::keychainError), 2},
        {"refused", SharedError::persistenceError(PersistenceError::persistFailed), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        account->locks = 0;
        account->timeouts.clear();
        preferences->readError = c.readError;
        sleepMonitor->sleep();
        service->userDidCloseWindow();
        EXPECT_EQ(account->locks, c.expectedLocks);
        clock->advance(milliseconds(11000));
        service->userDidInteract();
        if (c.expectedLocks == 0) {
            EXPECT_EQ(account->timeouts, std::vector<std::int32_t>{32400}) << "the defaults apply";
        } else {
            EXPECT_TRUE(account->timeouts.empty());
        }
    }
}

TEST_F(UserSettingsTest, DestroyingTheServiceEndsItsSubscriptions) {
    store(Key::lockVaultOnSleep, true);
    service.reset();
    EXPECT_FALSE(sleepMonitor->handler);
    account->changeStatus(VaultStatus::noAccount);
    EXPECT_TRUE(preferences->writes.empty());
}

}  // namespace

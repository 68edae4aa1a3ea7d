// One device as the helper builds it around the account service: a keychain in memory, preference files and the
// vault database in a scratch folder, the crypto core, the web service client (the real one pointed at the local
// web service, or a fake) and recording stand-ins for the sync, health events, achievements and biometric store.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Account/AccountServiceImpl.h"
#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "Hearthcore/Core/WebService/AccountInfoServiceImpl.h"
#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"
#include "Hearthcore/Core/WebService/TLEApiServiceImpl.h"
#include "tests/Core/Storage/storage_support.h"

namespace accounttest {

using namespace hearthcore;

template <class T>
Result<T> await(const Future<T> &future) {
    auto r = future.wait(std::chrono::seconds(180));
    if (!r) return SharedError::generalError(std::string("timed out"));
    return *r;
}

// Waits (with a generous bound) until the condition holds.
inline bool eventually(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until the queue has run everything handed to it before this call.
inline void drain(const std::shared_ptr<Queue> &queue) {
    Promise<Unit> done;
    queue->async([done]() mutable { done.success(Unit{}); });
    ASSERT_TRUE(done.future().wait(std::chrono::seconds(120)));
}

class RecordingSync final : public AccountSyncControl {
public:
    Future<Unit> sync() override {
        ++syncs;
        return Future<Unit>::succeeded(Unit{});
    }
    void cancelSync() override { ++cancels; }
    void startListener() override { ++listeners; }
    std::atomic<int> syncs{0}, cancels{0}, listeners{0};
};

class RecordingHealth final : public HealthMonitorService {
public:
    Future<Unit> postEvent(const std::string &title, const std::optional<std::string> &body) override {
        return record(title, body);
    }
    Future<Unit> postUnauthenticatedEvent(const std::string &title, const std::optional<std::string> &body) override {
        return record(title, body);
    }
    std::vector<std::string> titles() {
        std::lock_guard lock(mutex);
        return posted;
    }
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex);
        return postedBodies;
    }

private:
    Future<Unit> record(const std::string &title, const std::optional<std::string> &body) {
        std::lock_guard lock(mutex);
        posted.push_back(title);
        postedBodies.push_back(body.value_or(""));
        return Future<Unit>::succeeded(Unit{});
    }
    std::mutex mutex;
    std::vector<std::string> posted, postedBodies;
};

class NullAchievements final : public InternalAchievementService {
public:
    template <class T>
    static Future<T> none() {
        return Future<T>::failed(SharedError::generalError(std::string("no achievements here")));
    }
    Future<std::int64_t> getCompletedAchievementsCount() override { return none<std::int64_t>(); }
    Future<std::vector<AchievementPtr>> getAllAchievements() override { return none<std::vector<AchievementPtr>>(); }
    Future<bool> isAchievementCompleted(AchievementID) override { return none<bool>(); }
    Future<std::vector<AchievementPtr>> getViewableAchievements() override {
        return none<std::vector<AchievementPtr>>();
    }
    Future<Unit> syncAchievements() override { return none<Unit>(); }
    Future<Unit> obtain(AchievementID, bool) override { return none<Unit>(); }
    Future<Unit> seenCompletedAchievement(AchievementID) override { return none<Unit>(); }
    Future<std::vector<AchievementPtr>> getUnseenAchievements() override { return none<std::vector<AchievementPtr>>(); }
    Future<Unit> postAchievementObtained(AchievementID) override { return none<Unit>(); }
    Future<Unit> postAchievementRevealed(AchievementID) override { return none<Unit>(); }
    std::shared_ptr<Event<Unit>> achievementsChangedEvent() override { return event; }
    void setAchievementsChangedEvent(std::shared_ptr<Event<Unit>> e) override { event = std::move(e); }
    AchievementDictionary achievements() override { return {}; }
    void wipeLocalAchievements() override { ++wipes; }

    std::shared_ptr<Event<Unit>> event = std::make_shared<Event<Unit>>();
    std::atomic<int> wipes{0};
};

// A biometric store without biometry (as on Linux) that records what it is asked to delete.
class RecordingTouchID final : public TouchIDService {
public:
    bool isAvailable() override { return false; }
    Future<Unit> set(const std::string &, const std::string &key) override { return record("set " + key); }
    Future<std::string> get(const std::string &) override {
        return Future<std::string>::failed(SharedError::biometricIDError(BiometricIDError::unavailable));
    }
    Future<Unit> deleteValue(const std::string &key) override { return record("delete " + key); }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex);
        return asked;
    }

protected:
    Biometrics &biometrics() override { return none; }

private:
    Future<Unit> record(const std::string &call) {
        std::lock_guard lock(mutex);
        asked.push_back(call);
        return Future<Unit>::failed(SharedError::biometricIDError(BiometricIDError::unavailable));
    }
    NoBiometrics none;
    std::mutex mutex;
    std::vector<std::string> asked;
};

// The statuses an account service raised, and whether each came on the service's own queue.
struct StatusLog {
    void record(VaultStatus status, bool onServiceQueue) {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
        if (!onServiceQueue) ++offQueue;
    }
    std::vector<VaultStatus> all() {
        std::lock_guard lock(mutex);
        return statuses;
    }
    std::mutex mutex;
    std::vector<VaultStatus> statuses;
    int offQueue = 0;
};

struct Device {
    // A device whose web service client is the real one, talking to `settings`.
    explicit Device(const ServiceSettings &settings)
        : Device([&](Device &d) -> std::shared_ptr<ApiClientService> {
              return ApiClientServiceImpl::create(settings, d.info, d.tle, SerialQueue::create("api-client"));
          }) {}
    // A device with the client that `makeClient` gives; with `makeCodec`, its vault store reads and writes items.
    explicit Device(const std::function<std::shared_ptr<ApiClientService>(Device &)> &makeClient,
                    std::shared_ptr<Clock> clock = Clock::system(),
                    const std::function<std::shared_ptr<VaultItemRowCodec>(Device &)> &makeCodec = {}) {
        client = makeClient(*this);
        srp = std::make_shared<SRPAuthServiceImpl>(client, encryption);
        vault = makeCodec ? VaultServiceImpl::create(persistence, makeCodec(*this), {folder.path(), {}})
                          : VaultServiceImpl::create(persistence, {folder.path(), {}});
        AccountServiceImpl::Services services;
        services.srpAuth = srp;
        services.apiClient = client;
        services.persistence = persistence;
        services.accountInfo = info;
        services.encryption = encryption;
        services.vaultService = vault;
        services.syncService = sync;
        services.tleApiService = tle;
        services.healthMonitorService = health;
        services.passwordService = passwords;
        services.achievementService = achievements;
        services.touchID = touchID;
        services.clock = std::move(clock);
        account = AccountServiceImpl::create(services);
        subscription = account->vaultLockEvent().addHandler(
            log, [queue = account->queue()](StatusLog &l, const VaultStatus &s) { l.record(s, queue->isCurrent()); });
    }

    std::optional<std::string> keychainText(const std::string &key) const { return keychain->text(key); }
    bool keyringOpen() const { return encryption->checkInitialised().isSuccess(); }

    storagetest::ScratchFolder folder;
    std::shared_ptr<storagetest::FakeKeychainBackend> keychain = std::make_shared<storagetest::FakeKeychainBackend>();
    std::shared_ptr<EncryptionServiceImpl> encryption = std::make_shared<EncryptionServiceImpl>();
    std::shared_ptr<PersistenceServiceImpl> persistence = std::make_shared<PersistenceServiceImpl>(
        encryption, std::make_shared<KeychainWrapper>(keychain), storagetest::sharedSuite(folder.path()),
        storagetest::standardSuite(folder.path()));
    std::shared_ptr<InternalAccountInfoServiceImpl> info =
        std::make_shared<InternalAccountInfoServiceImpl>(persistence);
    std::shared_ptr<TLEApiServiceImpl> tle = TLEApiServiceImpl::create(SerialQueue::create("tle"));
    std::shared_ptr<ApiClientService> client;
    std::shared_ptr<SRPAuthServiceImpl> srp;
    std::shared_ptr<VaultServiceImpl> vault;
    std::shared_ptr<RecordingSync> sync = std::make_shared<RecordingSync>();
    std::shared_ptr<RecordingHealth> health = std::make_shared<RecordingHealth>();
    std::shared_ptr<PasswordServiceImpl> passwords = std::make_shared<PasswordServiceImpl>(persistence);
    std::shared_ptr<NullAchievements> achievements = std::make_shared<NullAchievements>();
    std::shared_ptr<RecordingTouchID> touchID = std::make_shared<RecordingTouchID>();
    std::shared_ptr<AccountServiceImpl> account;
    std::shared_ptr<StatusLog> log = std::make_shared<StatusLog>();
    std::shared_ptr<Disposable> subscription;
};

}  // namespace accounttest

// The services the sign-up screens use, as fakes that record what they are asked: the account service and the
// vault's database creation answer as the test scripts them (at once, with a failure, or held until the test
// answers), the health monitor and the analytics service keep every event, the preferences keep what is stored,
// and the password service rates a password by its length.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Quenlock/Screens/SignUp/SignUpScreens.h"
#include "tests/support/fake_account_service.h"
#include "tests/support/fake_preferences.h"

namespace quenlock::testing {

using hearthcore::Future;
using hearthcore::Promise;
using hearthcore::SharedError;
using hearthcore::Unit;

// One call into the account or vault service: "createAccount", "login", "createDB" or "loginVault", with what it
// was given.
struct SignUpCall {
    std::string name;
    std::string email;
    std::string password;
    std::optional<std::string> newDeviceKey;
    bool triggerSync = false;
};

// Answers the calls in order: a call named in `failures` fails with its error (for as long as it stays there);
// while `holds` is set every call waits for answerHeld().
struct SignUpScript {
    std::vector<SignUpCall> calls;
    std::map<std::string, SharedError> failures;
    bool holds = false;
    std::deque<std::pair<std::string, Promise<Unit>>> held;

    Future<Unit> answer(SignUpCall call) {
        const std::string name = call.name;
        calls.push_back(std::move(call));
        if (holds) return held.emplace_back(name, Promise<Unit>()).second.future();
        if (auto failure = failures.find(name); failure != failures.end()) return Future<Unit>::failed(failure->second);
        return Future<Unit>::succeeded(Unit{});
    }
    // Answers the oldest held call as scripted.
    void answerHeld() {
        if (held.empty()) return;
        auto [name, promise] = std::move(held.front());
        held.pop_front();
        if (auto failure = failures.find(name); failure != failures.end()) {
            promise.failure(failure->second);
        } else {
            promise.success(Unit{});
        }
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &call : calls) out.push_back(call.name);
        return out;
    }
};

class ScriptedAccountService final : public hearthcore::testing::FakeAccountService {
public:
    explicit ScriptedAccountService(std::shared_ptr<SignUpScript> script) : script_(std::move(script)) {
        status = hearthcore::VaultStatus::noAccount;
    }
    Future<Unit> createAccount(const std::string &email, const std::string &pass) override {
        return script_->answer({"createAccount", email, pass, std::nullopt, false});
    }
    Future<Unit> login(const std::string &email, const std::string &pass,
                       const std::optional<std::string> &key) override {
        return script_->answer({"login", email, pass, key, false});
    }
    Future<Unit> loginVault(const std::string &pass, bool triggerSync) override {
        return script_->answer({"loginVault", "", pass, std::nullopt, triggerSync});
    }

private:
    std::shared_ptr<SignUpScript> script_;
};

class ScriptedVaultService final : public hearthcore::VaultService {
public:
    explicit ScriptedVaultService(std::shared_ptr<SignUpScript> script) : script_(std::move(script)) {}
    Future<Unit> createDB() override { return script_->answer({"createDB", "", "", std::nullopt, false}); }

    std::string getName() const override { return "VaultService"; }
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &) override { return no<std::string>(); }
    Future<hearthcore::VaultItemPtr> getVaultItem(const std::string &) override {
        return no<hearthcore::VaultItemPtr>();
    }
    Future<std::vector<hearthcore::VaultItemPtr>> getVaultItems() override {
        return no<std::vector<hearthcore::VaultItemPtr>>();
    }
    Future<std::vector<hearthcore::VaultItemPtr>> getTrashedItems() override {
        return no<std::vector<hearthcore::VaultItemPtr>>();
    }
    Future<hearthcore::VaultItemPtr> updateVaultItem(const hearthcore::VaultItemPtr &, const hearthcore::VaultItemPtr &,
                                                     bool) override {
        return no<hearthcore::VaultItemPtr>();
    }
    Future<hearthcore::VaultItemPtr> trashVaultItem(const hearthcore::VaultItemPtr &, bool) override {
        return no<hearthcore::VaultItemPtr>();
    }
    Future<hearthcore::VaultItemPtr> restoreVaultItem(const hearthcore::VaultItemPtr &, bool) override {
        return no<hearthcore::VaultItemPtr>();
    }
    Future<std::vector<hearthcore::VaultItemPtr>> bulkInsertVaultItems(
        const std::vector<hearthcore::VaultItemPtr> &) override {
        return no<std::vector<hearthcore::VaultItemPtr>>();
    }
    Future<Unit> deleteVaultItem(const hearthcore::VaultItemPtr &, bool) override { return no<Unit>(); }
    Future<std::vector<std::string>> getBrowsers() override { return no<std::vector<std::string>>(); }
    hearthcore::Event<hearthcore::LocalVaultItemChange> &vaultItemChangedEvent() override { return changed_; }
    hearthcore::Event<hearthcore::VaultItemSynced> &vaultItemSyncedEvent() override { return synced_; }

private:
    template <class T>
    static Future<T> no() {
        return Future<T>::failed(SharedError::expectedError());
    }
    std::shared_ptr<SignUpScript> script_;
    hearthcore::Event<hearthcore::LocalVaultItemChange> changed_;
    hearthcore::Event<hearthcore::VaultItemSynced> synced_;
};

struct HealthEvent {
    std::string title;
    std::string body;
    bool authenticated = false;
};

class RecordingHealthMonitor final : public hearthcore::HealthMonitorService {
public:
    Future<Unit> postEvent(const std::string &title, const std::optional<std::string> &body) override {
        events.push_back({title, body.value_or(""), true});
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> postUnauthenticatedEvent(const std::string &title, const std::optional<std::string> &body) override {
        events.push_back({title, body.value_or(""), false});
        return Future<Unit>::succeeded(Unit{});
    }
    std::vector<HealthEvent> events;
};

class RecordingOrvenel final : public hearthcore::OrvenelService {
public:
    Future<Unit> postFeatureUsed(const std::string &) override { return done(); }
    Future<Unit> postDeviceAdded(hearthcore::OVClientType type) override {
        devicesAdded.push_back(type);
        return done();
    }
    Future<Unit> postAchievementObtained(const std::string &) override { return done(); }
    Future<Unit> postVaultSnapshot(std::int64_t, std::int64_t, std::int64_t) override { return done(); }
    Future<bool> shouldSendSnapshot() override { return Future<bool>::succeeded(false); }
    Future<Unit> viewedStage(hearthcore::OVStageName stage, std::optional<bool> isNewAccount,
                             std::optional<bool> isLogin) override {
        stages.push_back({stage, isNewAccount, isLogin});
        return done();
    }
    Future<Unit> sendPendingEvents() override { return done(); }

    struct Stage {
        hearthcore::OVStageName stage;
        std::optional<bool> isNewAccount, isLogin;
    };
    std::vector<Stage> stages;
    std::vector<hearthcore::OVClientType> devicesAdded;

private:
    static Future<Unit> done() { return Future<Unit>::succeeded(Unit{}); }
};

// Six points a character, up to 100; counts the ratings asked for.
class LengthPasswords final : public hearthcore::PasswordService {
public:
    int getPasswordStrength(const std::string &password, int scale) override {
        ++ratings;
        return std::min(scale, static_cast<int>(password.size()) * 6);
    }
    std::optional<hearthcore::Password> generatePassword(std::int32_t, std::int32_t, std::int32_t,
                                                         std::int32_t) override {
        return std::nullopt;
    }
    std::optional<hearthcore::Password> generatePassphrase(std::int32_t, const std::string &) override {
        return std::nullopt;
    }
    hearthcore::CharacterPasswordProperties getCharacterPasswordProperties(const std::string &) override { return {}; }
    hearthcore::WordPasswordProperties getWordPasswordProperties(const std::string &) override { return {}; }
    void persist(hearthcore::UserDefaultKey, const std::optional<hearthcore::PropertyList> &) override {}
    std::optional<hearthcore::PropertyList> getValue(hearthcore::UserDefaultKey) override { return std::nullopt; }
    void persist(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void persist(std::int32_t, const std::string &) override {}
    void resetDefaults() override {}
    int ratings = 0;
};

// Every fake, wired into the services of the flow.
struct SignUpWorld {
    std::shared_ptr<SignUpScript> script = std::make_shared<SignUpScript>();
    std::shared_ptr<ScriptedAccountService> account = std::make_shared<ScriptedAccountService>(script);
    std::shared_ptr<ScriptedVaultService> vault = std::make_shared<ScriptedVaultService>(script);
    std::shared_ptr<RecordingHealthMonitor> health = std::make_shared<RecordingHealthMonitor>();
    std::shared_ptr<hearthcore::testing::FakePreferences> preferences =
        std::make_shared<hearthcore::testing::FakePreferences>();
    std::shared_ptr<RecordingOrvenel> orvenel = std::make_shared<RecordingOrvenel>();
    std::shared_ptr<LengthPasswords> passwords = std::make_shared<LengthPasswords>();

    AccountCreationServices creation() const { return {account, vault, health, preferences}; }
    SignUpServices services() const { return {creation(), orvenel, passwords}; }
};

}  // namespace quenlock::testing

// The services of the new-device login's screens as fakes: the sign-up's scripted calls (login, createDB,
// loginVault, and here verifyPassword), the stored key and address the helper hands out (or a refusal), and
// the recording analytics service; plus the main window as the screens see it, recording what they ask.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreen.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_fakes.h"

namespace quenlock::testing {

inline constexpr const char *kKey = "ABCDE12345FGHIJ67890KLMNP";

class NewDeviceAccountService final : public hearthcore::testing::FakeAccountService {
public:
    explicit NewDeviceAccountService(std::shared_ptr<SignUpScript> script) : script_(std::move(script)) {}
    Future<Unit> login(const std::string &email, const std::string &pass,
                       const std::optional<std::string> &key) override {
        return script_->answer({"login", email, pass, key, false});
    }
    Future<Unit> loginVault(const std::string &pass, bool triggerSync) override {
        return script_->answer({"loginVault", "", pass, std::nullopt, triggerSync});
    }
    Future<Unit> verifyPassword(const std::string &pass) override {
        return script_->answer({"verifyPassword", "", pass, std::nullopt, false});
    }
    Future<std::string> getNewDeviceKey() override {
        ++keyReads;
        if (keyRefusal) return Future<std::string>::failed(*keyRefusal);
        return Future<std::string>::succeeded(storedKey);
    }
    Future<std::string> getEmailAndNewDeviceKeyAsJsonString() override {
        ++keyReads;
        if (keyRefusal) return Future<std::string>::failed(*keyRefusal);
        return Future<std::string>::succeeded(R"({"email":"me@example.com","new_device_key":")" + storedKey + "\"}");
    }

    std::string storedKey = kKey;
    std::optional<SharedError> keyRefusal;
    int keyReads = 0;

private:
    std::shared_ptr<SignUpScript> script_;
};

class FixedAccountInfo final : public hearthcore::AccountInfoService {
public:
    Future<bool> hasAccount() override { return Future<bool>::succeeded(email.has_value()); }
    Future<std::optional<std::string>> currentAccount() override {
        return Future<std::optional<std::string>>::succeeded(email);
    }
    std::optional<std::string> email = std::string("me@example.com");
};

struct NewDeviceWorld {
    std::shared_ptr<SignUpScript> script = std::make_shared<SignUpScript>();
    std::shared_ptr<NewDeviceAccountService> account = std::make_shared<NewDeviceAccountService>(script);
    std::shared_ptr<FixedAccountInfo> info = std::make_shared<FixedAccountInfo>();
    std::shared_ptr<ScriptedVaultService> vault = std::make_shared<ScriptedVaultService>(script);
    std::shared_ptr<RecordingOrvenel> orvenel = std::make_shared<RecordingOrvenel>();
    std::shared_ptr<hearthcore::testing::FakePreferences> preferences =
        std::make_shared<hearthcore::testing::FakePreferences>();

    // A call held unanswered keeps what waits on it, the vault fake among it, which keeps the script: let go.
    ~NewDeviceWorld() { script->held.clear(); }

    NewDeviceLoginServices services() const { return {account, info, vault, orvenel, preferences, nullptr}; }
};

// The main window: keeps the screens pushed and says what was asked.
class RecordingWindow final : public QObject, public NewDeviceLoginDelegate {
public:
    void popViewController() override { asked.push_back("pop"); }
    void pushNewDeviceLoginScreen(const std::shared_ptr<ViewController> &screen) override {
        asked.push_back("push");
        pushed.push_back(screen);
    }
    void newDeviceKeyDetailsCapturedControllerDidLogIn(NewDeviceKeyDetailsCapturedController &) override {
        asked.push_back("logged in");
    }
    void newDeviceKeyDetailsCapturedControllerDidFailToOpenVault() override { asked.push_back("vault not opened"); }

    template <class T>
    std::shared_ptr<T> last() const {
        return pushed.empty() ? nullptr : std::dynamic_pointer_cast<T>(pushed.back());
    }

    std::vector<std::string> asked;
    std::vector<std::shared_ptr<ViewController>> pushed;
};

}  // namespace quenlock::testing

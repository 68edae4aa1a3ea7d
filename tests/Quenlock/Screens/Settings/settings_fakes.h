// The services the settings screens use, as fakes: an account that keeps its e-mail address and master password
// and changes them only when a change succeeds (a call named in `failures` fails with its error, and while
// `holds` is set every call waits for answerHeld()), the account's e-mail as the helper reports it, and user
// settings kept in a map with the helper's defaults (a key in `unreadable` fails to read).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/Storage/UserSettingsServiceImpl.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "tests/support/fake_account_service.h"

namespace quenlock::testing {

using hearthcore::Future;
using hearthcore::Promise;
using hearthcore::PropertyList;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::UserDefaultKey;

struct AccountCall {
    std::string name;  // "verifyPassword", "changeEmail" or "changePassword"
    std::string first, second;
    std::optional<std::string> newDeviceKey;
};

class KeptAccount final : public hearthcore::testing::FakeAccountService {
public:
    Future<Unit> verifyPassword(const std::string &pass) override {
        const bool right = pass == password;
        return answer({"verifyPassword", pass, "", std::nullopt}, [right] {
            return right ? std::optional<SharedError>()
                         : SharedError::encryptionError(hearthcore::EncryptionError::other);
        });
    }
    Future<Unit> changeEmail(const std::string &newEmail, const std::string &pass) override {
        return answer({"changeEmail", newEmail, pass, std::nullopt},
                      [this, newEmail, pass]() -> std::optional<SharedError> {
                          if (pass != password) return SharedError::apiError(hearthcore::ApiError::forbidden);
                          email = newEmail;
                          return std::nullopt;
                      });
    }
    Future<Unit> changePassword(const std::string &old, const std::string &next,
                                const std::optional<std::string> &key) override {
        return answer({"changePassword", old, next, key}, [this, old, next]() -> std::optional<SharedError> {
            if (old != password) return SharedError::apiError(hearthcore::ApiError::forbidden);
            password = next;
            return std::nullopt;
        });
    }

    // Answers the oldest held call.
    void answerHeld() {
        if (held.empty()) return;
        auto [outcome, promise] = std::move(held.front());
        held.pop_front();
        if (auto error = outcome()) {
            promise.failure(*error);
        } else {
            promise.success(Unit{});
        }
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto &call : calls) out.push_back(call.name);
        return out;
    }

    std::string email = "me@example.com";
    std::string password = "old password 1";
    std::map<std::string, SharedError> failures;
    bool holds = false;
    std::vector<AccountCall> calls;
    std::deque<std::pair<std::function<std::optional<SharedError>()>, Promise<Unit>>> held;

private:
    Future<Unit> answer(AccountCall call, std::function<std::optional<SharedError>()> outcome) {
        const std::string name = call.name;
        calls.push_back(std::move(call));
        if (auto failure = failures.find(name); failure != failures.end()) {
            const SharedError error = failure->second;
            outcome = [error] { return std::optional<SharedError>(error); };
        }
        if (holds) return held.emplace_back(std::move(outcome), Promise<Unit>()).second.future();
        if (auto error = outcome()) return Future<Unit>::failed(*error);
        return Future<Unit>::succeeded(Unit{});
    }
};

class KeptAccountInfo final : public hearthcore::AccountInfoService {
public:
    Future<bool> hasAccount() override { return Future<bool>::succeeded(email.has_value()); }
    Future<std::optional<std::string>> currentAccount() override {
        ++reads;
        if (fails) return Future<std::optional<std::string>>::failed(SharedError::expectedError());
        return Future<std::optional<std::string>>::succeeded(email);
    }
    std::optional<std::string> email = std::string("me@example.com");
    bool fails = false;
    int reads = 0;
};

class StoredSettings final : public hearthcore::UserSettingsService {
public:
    Future<Unit> setDefaults(bool) override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> setValue(const PropertyList &value, UserDefaultKey key) override {
        written.emplace_back(key, value);
        values[key] = value;
        return Future<Unit>::succeeded(Unit{});
    }
    Future<PropertyList> getValue(UserDefaultKey key) override {
        if (unreadable.contains(key)) return Future<PropertyList>::failed(SharedError::expectedError());
        if (auto found = values.find(key); found != values.end()) return Future<PropertyList>::succeeded(found->second);
        return Future<PropertyList>::succeeded(
            hearthcore::UserSettingsServiceImpl::defaultValue(key).value_or(PropertyList()));
    }
    Future<Unit> userDidInteract() override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> userDidCloseWindow() override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> userDidQuitApplication() override { return Future<Unit>::succeeded(Unit{}); }

    std::map<UserDefaultKey, PropertyList> values;
    std::set<UserDefaultKey> unreadable;
    std::vector<std::pair<UserDefaultKey, PropertyList>> written;
};

}  // namespace quenlock::testing

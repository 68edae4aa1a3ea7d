// Fakes for the analytics, health and achievement tests: a client environment with a hand-set time and
// versions, the web-service sides those services post through, and the landed persistence service over a
// private folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Platform/FileKeychain.h"
#include "Hearthcore/Core/Platform/KeychainWrapper.h"
#include "Hearthcore/Core/Platform/Preferences.h"
#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"

namespace engagementtest {

using namespace hearthcore;

inline Date dateAt(double seconds) {
    return Date(std::chrono::duration<double>(seconds));
}

class FakeEnvironment final : public ClientEnvironment {
public:
    Date now() const override {
        std::lock_guard lock(mutex);
        ++nowCalls;
        return nowValue;
    }
    std::string osDisplayVersion() const override { return "Debian GNU/Linux 12 (bookworm)"; }
    std::optional<std::string> shortVersion() const override {
        std::lock_guard lock(mutex);
        return version;
    }
    void set(Date d) {
        std::lock_guard lock(mutex);
        nowValue = d;
    }
    void setVersion(std::optional<std::string> v) {
        std::lock_guard lock(mutex);
        version = std::move(v);
    }

    mutable std::mutex mutex;
    mutable int nowCalls = 0;
    Date nowValue = dateAt(1700000000.0);
    std::optional<std::string> version = "1.4.0";
};

// Completes each post with the next scripted result (success when the script is empty), or holds it when the
// scripted entry is empty, for the test to complete later.
class ScriptedPoster {
public:
    Future<Unit> next() {
        std::lock_guard lock(mutex);
        Promise<Unit> promise;
        std::optional<Result<Unit>> step = Result<Unit>(Unit{});
        if (!script.empty()) {
            step = script.front();
            script.pop_front();
        }
        if (step) {
            promise.tryComplete(*step);
        } else {
            held.push_back(promise);
        }
        return promise.future();
    }
    std::mutex mutex;
    std::deque<std::optional<Result<Unit>>> script;
    std::vector<Promise<Unit>> held;
};

struct SentAnalytics {
    std::string json;
    std::string eventType;
    bool authenticated;
    std::shared_ptr<const Orvenelable> event;
};

class FakeAnalyticsSender final : public AnalyticsEventSender {
public:
    Future<Unit> postAnalyticsEvent(std::shared_ptr<const Orvenelable> event, bool authenticated) override {
        {
            std::lock_guard lock(sentMutex);
            sent.push_back({event->getJson().dump(), event->eventType(), authenticated, event});
        }
        return poster.next();
    }
    std::vector<SentAnalytics> sentCopy() {
        std::lock_guard lock(sentMutex);
        return sent;
    }
    std::mutex sentMutex;
    std::vector<SentAnalytics> sent;
    ScriptedPoster poster;
};

class FixedDeviceName final : public DeviceNameSource {
public:
    std::string getDeviceName() override { return "Ada's laptop"; }
};

// Records the achievements and features posted; every post succeeds unless a failure is set.
class FakeAnalytics final : public OrvenelService {
public:
    Future<Unit> postFeatureUsed(const std::string &feature) override {
        std::lock_guard lock(mutex);
        features.push_back(feature);
        return featureResult ? Future<Unit>::failed(*featureResult) : ok();
    }
    Future<Unit> postDeviceAdded(OVClientType) override { return ok(); }
    Future<Unit> postAchievementObtained(const std::string &id) override {
        std::lock_guard lock(mutex);
        earned.push_back(id);
        return ok();
    }
    Future<Unit> postVaultSnapshot(std::int64_t, std::int64_t, std::int64_t) override { return ok(); }
    Future<bool> shouldSendSnapshot() override { return Future<bool>::succeeded(false); }
    Future<Unit> viewedStage(OVStageName, std::optional<bool>, std::optional<bool>) override { return ok(); }
    Future<Unit> sendPendingEvents() override { return ok(); }
    static Future<Unit> ok() { return Future<Unit>::succeeded(Unit{}); }
    std::mutex mutex;
    std::vector<std::string> earned;
    std::vector<std::string> features;
    std::optional<SharedError> featureResult;
};

inline SharedError tleFailure() {
    return SharedError::tleError(TLEError::decryption);
}
inline SharedError apiFailure() {
    return SharedError::apiError(ApiError::other);
}

// The landed persistence service over preference files and a file keychain in a private folder.
class TempPersistence {
public:
    TempPersistence() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ql-engagement-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        folder = pattern;
        service = std::make_shared<PersistenceServiceImpl>(
            nullptr, std::make_shared<KeychainWrapper>(std::make_shared<FileKeychain>(folder / "keychain")),
            PreferencesSuite("group.test", folder), PreferencesSuite("standard", folder));
    }
    ~TempPersistence() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    TempPersistence(const TempPersistence &) = delete;
    TempPersistence &operator=(const TempPersistence &) = delete;

    std::filesystem::path folder;
    std::shared_ptr<PersistenceServiceImpl> service;
};

template <class T>
Result<T> await(const Future<T> &future) {
    auto result = future.wait(std::chrono::seconds(30));
    if (!result) {
        ADD_FAILURE() << "future did not complete";
        return SharedError::generalError(std::string("timeout"));
    }
    return *result;
}

}  // namespace engagementtest

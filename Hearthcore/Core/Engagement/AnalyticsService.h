// The analytics service: builds analytics events and posts them to the web service. Every event goes first to the
// authenticated channel; a kind that does not need authentication is sent again without a session when the
// encrypted channel itself failed. A stage event that still fails is kept in memory for sendPendingEvents.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore {

// What the analytics service needs of the web service client: one event's getJson() object as the request body,
// a JSON POST with the "quenlock-device-id" header. Authenticated: through the envelope to "/analytics";
// otherwise directly to "/analytics/noauth". Only status 200 succeeds. A failure of the envelope itself fails
// with that tleError unchanged; every other failure with apiError other.
class HEARTHCORE_EXPORT AnalyticsEventSender {
public:
    static constexpr const char *kAuthenticatedPath = "/analytics";
    static constexpr const char *kUnauthenticatedPath = "/analytics/noauth";

    virtual ~AnalyticsEventSender();
    virtual Future<Unit> postAnalyticsEvent(std::shared_ptr<const Orvenelable> event, bool authenticated) = 0;
};

// The device name that stage events carry (the account information's stored name).
class HEARTHCORE_EXPORT DeviceNameSource {
public:
    virtual ~DeviceNameSource();
    virtual std::string getDeviceName() = 0;
};

class HEARTHCORE_EXPORT OrvenelService {
public:
    virtual ~OrvenelService();
    virtual Future<Unit> postFeatureUsed(const std::string &feature) = 0;
    virtual Future<Unit> postDeviceAdded(OVClientType clientType) = 0;
    virtual Future<Unit> postAchievementObtained(const std::string &achievementId) = 0;
    virtual Future<Unit> postVaultSnapshot(std::int64_t loginItemsCount, std::int64_t creditCardItemsCount,
                                           std::int64_t noteItemsCount) = 0;
    // Whether the last posted snapshot is more than a day old (or there is none); never fails.
    virtual Future<bool> shouldSendSnapshot() = 0;
    virtual Future<Unit> viewedStage(OVStageName stage, std::optional<bool> isNewAccount,
                                     std::optional<bool> isLogin) = 0;
    virtual Future<Unit> sendPendingEvents() = 0;
};

class HEARTHCORE_EXPORT OrvenelServiceImpl final : public OrvenelService {
public:
    static constexpr double kSnapshotIntervalSeconds = 86400;

    OrvenelServiceImpl(std::shared_ptr<AnalyticsEventSender> apiService,
                       std::shared_ptr<PersistenceService> persistenceService,
                       std::shared_ptr<DeviceNameSource> internalAccountInfoService,
                       EnvironmentPtr environment = ClientEnvironment::system());

    Future<Unit> postFeatureUsed(const std::string &feature) override;
    Future<Unit> postDeviceAdded(OVClientType clientType) override;
    Future<Unit> postAchievementObtained(const std::string &achievementId) override;
    // Completes after the snapshot date has been stored (on success only).
    Future<Unit> postVaultSnapshot(std::int64_t loginItemsCount, std::int64_t creditCardItemsCount,
                                   std::int64_t noteItemsCount) override;
    Future<bool> shouldSendSnapshot() override;
    // Completes after a failed event has joined the pending list.
    Future<Unit> viewedStage(OVStageName stage, std::optional<bool> isNewAccount, std::optional<bool> isLogin) override;
    Future<Unit> sendPendingEvents() override;

    // Posts one event, re-posting it without a session as described above.
    Future<Unit> postEvent(std::shared_ptr<const Orvenelable> event);

    // The stage events waiting to be sent again, oldest first.
    std::vector<std::shared_ptr<const OVStageViewedEvent>> pendingStageEvents() const;

private:
    // The pending list, shared with the callbacks of posts still under way; its lock guards every access.
    struct Pending {
        std::mutex mutex;
        std::vector<std::shared_ptr<const OVStageViewedEvent>> events;
        void append(std::shared_ptr<const OVStageViewedEvent> event);
        void remove(const OVStageViewedEvent *event);
    };

    std::shared_ptr<AnalyticsEventSender> apiService_;
    std::shared_ptr<PersistenceService> persistenceService_;
    std::shared_ptr<DeviceNameSource> internalAccountInfoService_;
    EnvironmentPtr environment_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace hearthcore

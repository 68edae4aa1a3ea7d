// What the engagement services ask of the web service client, answered by the client itself: health events,
// analytics events, the achievement records and feedback; and the device name from the account information.
#pragma once

#include <memory>

#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Engagement/HealthMonitor.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT EngagementApiClient final : public ClientEventSender,
                                                    public AnalyticsEventSender,
                                                    public AchievementRecordsClient,
                                                    public FeedbackPoster {
public:
    explicit EngagementApiClient(std::shared_ptr<ApiClientService> apiClient);

    Future<Unit> postEvent(const ClientEvent &event) override;
    Future<Unit> postUnauthenticatedEvent(const ClientEvent &event) override;
    Future<Unit> postAnalyticsEvent(std::shared_ptr<const Orvenelable> event, bool authenticated) override;
    // The web service's list read as achievements (at least one known object, else apiError other).
    Future<std::vector<AchievementPtr>> getAchievements() override;
    Future<Unit> postAchievementObtained(const std::string &id) override;
    Future<Unit> postAchievementRevealed(const std::string &id) override;
    Future<bool> submitFeedback(const std::string &feedback) override;

private:
    std::shared_ptr<ApiClientService> apiClient_;
};

class HEARTHCORE_EXPORT AccountInfoDeviceName final : public DeviceNameSource {
public:
    explicit AccountInfoDeviceName(std::shared_ptr<InternalAccountInfoService> accountInfo)
        : accountInfo_(std::move(accountInfo)) {}
    std::string getDeviceName() override { return accountInfo_->getDeviceName(); }

private:
    std::shared_ptr<InternalAccountInfoService> accountInfo_;
};

}  // namespace hearthcore

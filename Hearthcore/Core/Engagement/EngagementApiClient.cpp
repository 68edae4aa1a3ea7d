#include "Hearthcore/Core/Engagement/EngagementApiClient.h"

namespace hearthcore {

EngagementApiClient::EngagementApiClient(std::shared_ptr<ApiClientService> apiClient)
    : apiClient_(std::move(apiClient)) {}

Future<Unit> EngagementApiClient::postEvent(const ClientEvent &event) {
    return apiClient_->postEvent(event.getJson());
}

Future<Unit> EngagementApiClient::postUnauthenticatedEvent(const ClientEvent &event) {
    return apiClient_->postUnauthenticatedEvent(event.getJson());
}

Future<Unit> EngagementApiClient::postAnalyticsEvent(std::shared_ptr<const Orvenelable> event, bool authenticated) {
    return apiClient_->postOrvenelEvent(event->getJson(), authenticated);
}

Future<std::vector<AchievementPtr>> EngagementApiClient::getAchievements() {
    return apiClient_->getAchievements().flatMap(ExecutionContext::immediate(), [](const Json &list) {
        return Future<std::vector<AchievementPtr>>::completed(Achievement::listFromResponse(list));
    });
}

Future<Unit> EngagementApiClient::postAchievementObtained(const std::string &id) {
    return apiClient_->postAchievementObtained(id);
}

Future<Unit> EngagementApiClient::postAchievementRevealed(const std::string &id) {
    return apiClient_->postAchievementRevealed(id);
}

Future<bool> EngagementApiClient::submitFeedback(const std::string &feedback) {
    return apiClient_->submitFeedback(feedback);
}

}  // namespace hearthcore

#include "EngagementProxies.h"

#include <utility>

#include "ProxySupport.h"

namespace quenlock {

using hearthcore::AchievementID;
using hearthcore::AchievementPtr;
using hearthcore::Future;
using hearthcore::Unit;
using hearthcore::archive::Value;
using namespace proxy;

namespace {

Value idText(AchievementID id) {
    return Value(std::string(hearthcore::rawValue(id)));
}

}  // namespace

Future<std::int64_t> AppAchievementServiceImpl::getCompletedAchievementsCount() {
    return requiredInteger(agent_->call("getCompletedAchievementsCount:", {}), "count");
}

Future<std::vector<AchievementPtr>> AppAchievementServiceImpl::getAllAchievements() {
    return objectsOrEmpty<hearthcore::Achievement>(agent_->call("getAllAchievements:", {}));
}

Future<bool> AppAchievementServiceImpl::isAchievementCompleted(AchievementID id) {
    return requiredFlag(agent_->call("isAchievementCompleted:reply:", {idText(id)}), "answer");
}

Future<std::vector<AchievementPtr>> AppAchievementServiceImpl::getViewableAchievements() {
    return objectsOrEmpty<hearthcore::Achievement>(agent_->call("getViewableAchievements:", {}));
}

Future<Unit> AppAchievementServiceImpl::syncAchievements() {
    return noValue(agent_->call("syncAchievements:", {}));
}

Future<Unit> AppAchievementServiceImpl::obtain(AchievementID achievement, bool raiseEvent) {
    return noValue(agent_->call("obtain:raiseEvent:reply:", {idText(achievement), raiseEvent}));
}

Future<Unit> AppAchievementServiceImpl::seenCompletedAchievement(AchievementID id) {
    return noValue(agent_->call("seenCompletedAchievement:reply:", {idText(id)}));
}

Future<std::vector<AchievementPtr>> AppAchievementServiceImpl::getUnseenAchievements() {
    return objectsOrEmpty<hearthcore::Achievement>(agent_->call("getUnseenAchievements:", {}));
}

Future<Unit> AppAchievementServiceImpl::postAchievementObtained(AchievementID id) {
    return noValue(agent_->call("postAchievementObtained:reply:", {idText(id)}));
}

Future<Unit> AppAchievementServiceImpl::postAchievementRevealed(AchievementID id) {
    return noValue(agent_->call("postAchievementRevealed:reply:", {idText(id)}));
}

std::shared_ptr<hearthcore::Event<Unit>> AppAchievementServiceImpl::achievementsChangedEvent() {
    std::lock_guard lock(mutex_);
    return changed_;
}

void AppAchievementServiceImpl::setAchievementsChangedEvent(std::shared_ptr<hearthcore::Event<Unit>> event) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(event);
}

void AppAchievementServiceImpl::listenTo(ClientAgentService &callbacks) {
    subscriptions_.push_back(callbacks.achievementsChangedEvent.addHandler(
        shared_from_this(), [](AppAchievementServiceImpl &s, const Unit &) {
            if (auto event = s.achievementsChangedEvent()) event->raise({});
        }));
}

Future<bool> AppFeedbackService::submitFeedback(const std::string &feedback) {
    return requiredFlag(agent_->call("submitFeedback:reply:", {Value(feedback)}), "answer");
}

Future<bool> AppFeedbackService::submitFeedback(const std::string &feedback, bool sendLogs) {
    return requiredFlag(agent_->call("submitFeedback:sendLogs:reply:", {Value(feedback), sendLogs}), "answer");
}

}  // namespace quenlock

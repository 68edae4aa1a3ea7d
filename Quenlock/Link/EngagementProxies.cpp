#include "Quenlock/Link/EngagementProxies.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Quenlock/Link/ProxySupport.h"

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

Future<Unit> AppAchievementServiceImpl::obtainAndNotify(AchievementID achievement) {
    auto obtained = obtain(achievement, true);
    raiseNotification({achievement});
    return obtained;
}

std::shared_ptr<hearthcore::QLUserNotification> AppAchievementServiceImpl::notice(
    const std::vector<AchievementID> &achievements) {
    using hearthcore::QLUserNotification;
    using hearthcore::UserNotificationType;
    if (achievements.size() >= 2) {
        const std::string n = std::to_string(achievements.size());
        return std::make_shared<QLUserNotification>(n + " Quenlock Achievements", UserNotificationType::custom,
                                                    "You\u2019ve recently completed " + n + " achievements!", "");
    }
    if (achievements.empty()) return nullptr;
    const auto catalogue = hearthcore::Achievement::all();
    const auto found = catalogue.find(achievements.front());
    if (found == catalogue.end() || !found->second) return nullptr;
    std::string text = found->second->alternateName();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return std::make_shared<QLUserNotification>("Quenlock Achievement", UserNotificationType::custom, text,
                                                found->second->content().imageName + "Complete");
}

void AppAchievementServiceImpl::raiseNotification(const std::vector<AchievementID> &achievements) {
    if (notices_.markSidebarRow) notices_.markSidebarRow(true);
    auto shown = notice(achievements);
    if (!shown || !notices_.notifications) return;
    notices_.notifications->postNotification(shown, [open = notices_.openAchievements] {
        if (open) open();
    });
}

void AppAchievementServiceImpl::dismissNotification() {
    if (notices_.markSidebarRow) notices_.markSidebarRow(false);
}

void AppAchievementServiceImpl::listenTo(ClientAgentService &callbacks) {
    subscriptions_.push_back(callbacks.achievementsChangedEvent.addHandler(
        shared_from_this(), [](AppAchievementServiceImpl &s, const Unit &) {
            if (auto event = s.achievementsChangedEvent()) event->raise({});
        }));
}

Future<Unit> AppOrvenelServiceImpl::postFeatureUsed(const std::string &feature) {
    return noValue(agent_->call("postFeatureUsed:reply:", {Value(feature)}));
}

Future<Unit> AppOrvenelServiceImpl::postDeviceAdded(hearthcore::OVClientType clientType) {
    return noValue(agent_->call("postDeviceAdded:reply:", {Value(std::string(hearthcore::rawValue(clientType)))}));
}

Future<Unit> AppOrvenelServiceImpl::postAchievementObtained(const std::string &) {
    return Future<Unit>::failed(
        hearthcore::SharedError::generalError(std::string("obtained achievements are posted by the helper")));
}

Future<Unit> AppOrvenelServiceImpl::postVaultSnapshot(std::int64_t loginItemsCount, std::int64_t creditCardItemsCount,
                                                      std::int64_t noteItemsCount) {
    return noValue(agent_->call("postVaultSnapshotWithLoginItemsCount:creditCardItemsCount:noteItemsCount::",
                                {Value(loginItemsCount), Value(creditCardItemsCount), Value(noteItemsCount)}));
}

Future<bool> AppOrvenelServiceImpl::shouldSendSnapshot() {
    return requiredFlag(agent_->call("shouldSendSnapshot:", {}), "answer");
}

Future<Unit> AppOrvenelServiceImpl::viewedStage(hearthcore::OVStageName stage, std::optional<bool> isNewAccount,
                                                std::optional<bool> isLogin) {
    hearthcore::link::Values arguments{Value(std::string(hearthcore::rawValue(stage)))};
    const char *selector = "viewedStage::";
    if (isNewAccount && isLogin) {
        selector = "viewedStage:isNewAccount:isLogin::";
        arguments.insert(arguments.end(), {Value(*isNewAccount), Value(*isLogin)});
    } else if (isNewAccount) {
        selector = "viewedStage:isNewAccount::";
        arguments.push_back(Value(*isNewAccount));
    } else if (isLogin) {
        selector = "viewedStage:isLogin::";
        arguments.push_back(Value(*isLogin));
    }
    return noValue(agent_->call(selector, std::move(arguments)));
}

Future<Unit> AppOrvenelServiceImpl::sendPendingEvents() {
    return noValue(agent_->call("sendPendingEvents:", {}));
}

Future<hearthcore::InAppMessagePtr> AppInAppMessageServiceImpl::shouldShow(hearthcore::InAppMessageAppContext context,
                                                                           std::optional<bool> recordImpression) {
    return optionalObject<const hearthcore::InAppMessage>(agent_->call(
        "shouldShowWithContext:::", {Value(static_cast<int64_t>(context)), Value(recordImpression.value_or(false))}));
}

void AppInAppMessageServiceImpl::postAction(const hearthcore::InAppMessageActionPtr &action,
                                            const hearthcore::InAppMessagePtr &message) {
    agent_->send("postAction:message:", {object(action), object(message)});
}

void AppInAppMessageServiceImpl::registerMessage(hearthcore::InAppMessagePtr message) {
    agent_->send("registerWithMessage:", {object(message)});
}

void AppInAppMessageServiceImpl::registerMessages(const std::vector<hearthcore::InAppMessagePtr> &messages) {
    agent_->send("registerWithMessages:", {objects(messages)});
}

Future<bool> AppInAppMessageServiceImpl::shouldShowMessage(const hearthcore::InAppMessageConditionPtr &condition,
                                                           const hearthcore::InAppMessagePtr &message) {
    return requiredFlag(agent_->call("shouldShowMessageWithCondition:message::", {object(condition), object(message)}),
                        "answer");
}

Future<Unit> AppHealthMonitorImpl::postEvent(const std::string &title, const std::optional<std::string> &body) {
    return noValue(agent_->call("postEvent:body:reply:", {Value(title), proxy::text(body)}));
}

Future<Unit> AppHealthMonitorImpl::postUnauthenticatedEvent(const std::string &title,
                                                            const std::optional<std::string> &body) {
    return noValue(agent_->call("postUnauthenticatedEvent:body:reply:", {Value(title), proxy::text(body)}));
}

Future<bool> AppFeedbackService::submitFeedback(const std::string &feedback) {
    return requiredFlag(agent_->call("submitFeedback:reply:", {Value(feedback)}), "answer");
}

Future<bool> AppFeedbackService::submitFeedback(const std::string &feedback, bool sendLogs) {
    return requiredFlag(agent_->call("submitFeedback:sendLogs:reply:", {Value(feedback), sendLogs}), "answer");
}

}  // namespace quenlock

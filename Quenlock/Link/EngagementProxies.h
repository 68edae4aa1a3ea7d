// The app's achievements and feedback over the helper. Made once, like the other proxies; the achievements'
// change event is raised from the helper's callback once listenTo() has tied it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Engagement/UserNotificationService.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Quenlock/Link/AgentTransport.h"
#include "Quenlock/Link/ClientAgentService.h"

namespace quenlock {

class AppAchievementServiceImpl final : public hearthcore::AchievementService,
                                        public std::enable_shared_from_this<AppAchievementServiceImpl> {
public:
    // Where the achievement notices go: the desktop notice (through the notification service), the mark on the
    // sidebar's achievements row, and the app's own link to its achievements when a notice is clicked. Each may be
    // left out (nothing is shown there).
    struct Notices {
        std::shared_ptr<hearthcore::UserNotificationService> notifications;
        std::function<void(bool marked)> markSidebarRow;
        std::function<void()> openAchievements;
    };

    explicit AppAchievementServiceImpl(std::shared_ptr<AgentTransport> agent, Notices notices = {})
        : agent_(std::move(agent)), notices_(std::move(notices)) {}
    hearthcore::Future<std::int64_t> getCompletedAchievementsCount() override;
    hearthcore::Future<std::vector<hearthcore::AchievementPtr>> getAllAchievements() override;
    hearthcore::Future<bool> isAchievementCompleted(hearthcore::AchievementID id) override;
    hearthcore::Future<std::vector<hearthcore::AchievementPtr>> getViewableAchievements() override;
    hearthcore::Future<hearthcore::Unit> syncAchievements() override;
    hearthcore::Future<hearthcore::Unit> obtain(hearthcore::AchievementID achievement, bool raiseEvent) override;
    hearthcore::Future<hearthcore::Unit> seenCompletedAchievement(hearthcore::AchievementID id) override;
    hearthcore::Future<std::vector<hearthcore::AchievementPtr>> getUnseenAchievements() override;
    hearthcore::Future<hearthcore::Unit> postAchievementObtained(hearthcore::AchievementID id) override;
    hearthcore::Future<hearthcore::Unit> postAchievementRevealed(hearthcore::AchievementID id) override;
    std::shared_ptr<hearthcore::Event<hearthcore::Unit>> achievementsChangedEvent() override;
    void setAchievementsChangedEvent(std::shared_ptr<hearthcore::Event<hearthcore::Unit>> event) override;

    // Obtains the achievement (raising the helper's event) and, without waiting, announces it.
    hearthcore::Future<hearthcore::Unit> obtainAndNotify(hearthcore::AchievementID achievement);
    // Marks the sidebar row and shows one notice for the achievements: for one, its name; for several, their
    // number. One unknown to the catalogue gets the mark only.
    void raiseNotification(const std::vector<hearthcore::AchievementID> &achievements);
    // Takes the sidebar mark off; a notice already shown stays.
    void dismissNotification();
    // The notice for these achievements; nothing for a single one the catalogue does not know.
    static std::shared_ptr<hearthcore::QLUserNotification> notice(
        const std::vector<hearthcore::AchievementID> &achievements);

    // Raises the change event (whichever is set then) from the helper's callback.
    void listenTo(ClientAgentService &callbacks);

private:
    std::shared_ptr<AgentTransport> agent_;
    Notices notices_;
    mutable std::mutex mutex_;
    std::shared_ptr<hearthcore::Event<hearthcore::Unit>> changed_ =
        std::make_shared<hearthcore::Event<hearthcore::Unit>>();
    std::vector<std::shared_ptr<hearthcore::Disposable>> subscriptions_;
};

class AppOrvenelServiceImpl final : public hearthcore::OrvenelService {
public:
    explicit AppOrvenelServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<hearthcore::Unit> postFeatureUsed(const std::string &feature) override;
    hearthcore::Future<hearthcore::Unit> postDeviceAdded(hearthcore::OVClientType clientType) override;
    // The helper posts obtained achievements itself and has no message for it: fails with a general error.
    hearthcore::Future<hearthcore::Unit> postAchievementObtained(const std::string &achievementId) override;
    hearthcore::Future<hearthcore::Unit> postVaultSnapshot(std::int64_t loginItemsCount,
                                                           std::int64_t creditCardItemsCount,
                                                           std::int64_t noteItemsCount) override;
    hearthcore::Future<bool> shouldSendSnapshot() override;
    // One of four messages, by which flags are present.
    hearthcore::Future<hearthcore::Unit> viewedStage(hearthcore::OVStageName stage, std::optional<bool> isNewAccount,
                                                     std::optional<bool> isLogin) override;
    hearthcore::Future<hearthcore::Unit> sendPendingEvents() override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

// The in-app messages: the helper keeps the messages, their history and the services that answer their
// conditions, so choosing a message and recording what the user did with it are messages to the helper.
class AppInAppMessageServiceImpl final : public hearthcore::InAppMessageService {
public:
    explicit AppInAppMessageServiceImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    // The message to show in `context`, or none; an absent flag records no impression.
    hearthcore::Future<hearthcore::InAppMessagePtr> shouldShow(hearthcore::InAppMessageAppContext context,
                                                               std::optional<bool> recordImpression) override;
    // One-way: the helper records the action; nothing is reported.
    void postAction(const hearthcore::InAppMessageActionPtr &action,
                    const hearthcore::InAppMessagePtr &message) override;
    void registerMessage(hearthcore::InAppMessagePtr message) override;
    void registerMessages(const std::vector<hearthcore::InAppMessagePtr> &messages) override;
    // The app's services answer no conditions: the helper asks its own. A name no condition uses.
    std::string getName() const override { return "DummyName"; }
    // Asked of the helper, which holds the services the condition names.
    hearthcore::Future<bool> shouldShowMessage(const hearthcore::InAppMessageConditionPtr &condition,
                                               const hearthcore::InAppMessagePtr &message) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

class AppHealthMonitorImpl final : public hearthcore::HealthMonitorService {
public:
    explicit AppHealthMonitorImpl(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    hearthcore::Future<hearthcore::Unit> postEvent(const std::string &title,
                                                   const std::optional<std::string> &body) override;
    hearthcore::Future<hearthcore::Unit> postUnauthenticatedEvent(const std::string &title,
                                                                  const std::optional<std::string> &body) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

class AppFeedbackService final : public hearthcore::FeedbackService {
public:
    explicit AppFeedbackService(std::shared_ptr<AgentTransport> agent) : agent_(std::move(agent)) {}
    // Whether the feedback was sent; false keeps the user's text for another try.
    hearthcore::Future<bool> submitFeedback(const std::string &feedback) override;
    hearthcore::Future<bool> submitFeedback(const std::string &feedback, bool sendLogs) override;

private:
    std::shared_ptr<AgentTransport> agent_;
};

}  // namespace quenlock

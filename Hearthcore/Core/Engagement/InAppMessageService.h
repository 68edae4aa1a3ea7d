// The in-app message scheduler: decides which message, if any, the main app shows in a place, and keeps the record
// of what the user has seen and done with each message.
//
// It holds the registered messages and condition answerers, filters the messages by place, date window, past
// interactions and repetition rules, asks the answerers about each remaining message's conditions and returns the
// best-ranked message that passes. Every impression, use and dismissal is recorded in the history (stored in the
// shared preferences) and reported to the health monitor and to analytics. The scheduler is itself the answerer
// "ClippyService" (its name in the condition language), for the days since the last prompt.
//
// The message list, the answerer list and the history are guarded by one lock. Answerers are asked, and reports
// posted, outside it; a selection completes on the thread of the last answer.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/InAppMessageModel.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"

namespace hearthcore {

// A service that answers in-app message conditions: it picks its current value by the condition's property and
// tests it with the condition's comparison. A property it does not offer fails with inAppMessageError
// propertyNotSupported.
class HEARTHCORE_EXPORT Clipeable {
public:
    virtual ~Clipeable();
    // The service name that conditions use; compared exactly.
    virtual std::string getName() const = 0;
    virtual Future<bool> shouldShowMessage(const InAppMessageConditionPtr &condition,
                                           const InAppMessagePtr &message) = 0;
};

class HEARTHCORE_EXPORT InAppMessageService : public Clipeable {
public:
    // The message to show now in `context`, or nullptr. When `recordImpression` is true, an impression of the
    // returned message is recorded before the future completes.
    virtual Future<InAppMessagePtr> shouldShow(InAppMessageAppContext context,
                                               std::optional<bool> recordImpression) = 0;
    // Records what happened to the message, stores the history and reports it.
    virtual void postAction(const InAppMessageActionPtr &action, const InAppMessagePtr &message) = 0;
    // Adds an answerer unless one of the same name is registered. This default only logs a warning.
    virtual void registerService(std::shared_ptr<Clipeable> service);
    virtual void registerMessage(InAppMessagePtr message) = 0;
    virtual void registerMessages(const std::vector<InAppMessagePtr> &messages) = 0;
};

class HEARTHCORE_EXPORT InternalInAppMessageService : public InAppMessageService {
public:
    // Oldest first; loaded from storage on first use.
    virtual std::vector<InAppMessageInteractionPtr> getHistory() = 0;
};

// Owned through std::shared_ptr: the vault-status subscription and the completions of selections hold it weakly.
class HEARTHCORE_EXPORT InAppMessageServiceImpl final : public InternalInAppMessageService,
                                                        public std::enable_shared_from_this<InAppMessageServiceImpl> {
public:
    // The answerer's name in the conditions of the message catalogues and over the process link: a wire name
    // peers rely on, kept as it is.
    static constexpr const char *kName = "ClippyService";
    static constexpr const char *kDaysSinceLastPrompt = "daysSinceLastPrompt";
    // The most interactions the history keeps, in memory and in storage; older ones are dropped.
    static constexpr std::size_t kMaxHistory = 100;
    // The largest stored history that is read; a larger one is treated as damaged.
    static constexpr std::size_t kMaxStoredHistoryBytes = 1024 * 1024;
    // The stored history (a JSON array of interactions); an error for a text that is too large, nests too
    // deeply or holds an interaction that does not read.
    static Result<std::vector<InAppMessageInteractionPtr>> decodeHistory(const archive::Bytes &bytes);

    // Subscribes to the account service's vault-status event; the account service itself is not kept.
    static std::shared_ptr<InAppMessageServiceImpl> create(std::shared_ptr<ApiClientService> apiClientService,
                                                           std::shared_ptr<PersistenceService> persistenceService,
                                                           AccountService &accountService,
                                                           std::shared_ptr<HealthMonitorService> healthMonitorService,
                                                           std::shared_ptr<OrvenelService> orvenelService,
                                                           std::vector<InAppMessagePtr> messages,
                                                           EnvironmentPtr environment = ClientEnvironment::system());

    Future<InAppMessagePtr> shouldShow(InAppMessageAppContext context, std::optional<bool> recordImpression) override;
    void postAction(const InAppMessageActionPtr &action, const InAppMessagePtr &message) override;
    void registerService(std::shared_ptr<Clipeable> service) override;
    void registerMessage(InAppMessagePtr message) override;
    void registerMessages(const std::vector<InAppMessagePtr> &messages) override;
    std::vector<InAppMessageInteractionPtr> getHistory() override;
    void wipeHistory();
    void handleVaultStatusChange(VaultStatus status);

    std::string getName() const override { return kName; }
    // "daysSinceLastPrompt": whole calendar days since the last interaction with another message (true when there
    // is none). Complete when it returns.
    Future<bool> shouldShowMessage(const InAppMessageConditionPtr &condition, const InAppMessagePtr &message) override;

    // The event name of an action: id + "_impression", id + "_interaction" (+ "_" + the action's id), id + "_dismiss".
    static std::string eventName(const InAppMessageAction &action, const InAppMessage &message);

private:
    InAppMessageServiceImpl(std::shared_ptr<ApiClientService> apiClientService,
                            std::shared_ptr<PersistenceService> persistenceService,
                            std::shared_ptr<HealthMonitorService> healthMonitorService,
                            std::shared_ptr<OrvenelService> orvenelService, std::vector<InAppMessagePtr> messages,
                            EnvironmentPtr environment);

    std::vector<InAppMessageInteractionPtr> &historyLocked();
    bool verifyPeriod(const InAppMessage &message, Date now) const;
    bool verifyHistory(const InAppMessage &message, Date now);
    // Whether every condition holds; a condition that cannot be answered counts as not holding.
    Future<bool> verifyCondition(const InAppMessagePtr &message,
                                 const std::vector<std::shared_ptr<Clipeable>> &answerers);
    void storeHistoryLocked();

    std::shared_ptr<ApiClientService> apiClientService_;
    std::shared_ptr<PersistenceService> persistenceService_;
    std::shared_ptr<HealthMonitorService> healthMonitorService_;
    std::shared_ptr<OrvenelService> orvenelService_;
    EnvironmentPtr environment_;
    std::shared_ptr<Disposable> vaultStatusChangeHandler_;

    std::mutex mutex_;  // guards the three lists
    std::vector<std::shared_ptr<Clipeable>> registeredServices_;
    std::vector<InAppMessagePtr> messages_;
    std::optional<std::vector<InAppMessageInteractionPtr>> history_;
};

}  // namespace hearthcore

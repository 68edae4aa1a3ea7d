// Deep-link actions that arrive before the app can act on them, and the objects that handle them.
//
// An action is one of the app's own "quenlock://" URLs. It waits in the pending set until it is dequeued; the
// handlers registered for it are then asked in rank order, highest first, and the first one that takes it ends
// the walk. Handlers are held weakly: the service never keeps one alive. No lock: the owner serialises all calls
// (the main thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/WeakArray.h"

namespace hearthcore {

enum class DeepLinkAction { viewAchievements, loginWeb, backupKit };

// "quenlock://achievements", "quenlock://login", "quenlock://backupkit".
HEARTHCORE_EXPORT std::string_view rawValue(DeepLinkAction action);
// The action whose URL is exactly `url` (case-sensitive, nothing added or left out), else nothing.
HEARTHCORE_EXPORT std::optional<DeepLinkAction> deepLinkActionFromRawValue(std::string_view url);
// Only backupKit may run before the user has logged in.
HEARTHCORE_EXPORT bool needsAuthentication(DeepLinkAction action);

class HEARTHCORE_EXPORT DeepLinkHandler {
public:
    virtual ~DeepLinkHandler();
    // True when the handler has dealt with the action.
    virtual bool handle(DeepLinkAction action) = 0;
    // The handler's priority for the action; higher is asked first.
    virtual std::int64_t rank(DeepLinkAction action) = 0;
};

class HEARTHCORE_EXPORT DeepLinkingService {
public:
    virtual ~DeepLinkingService();
    // Takes the action out of the pending set and offers it to its handlers. False when the action needs a
    // logged-in user and there is none (it stays pending), when it is not pending, or when a handler took it;
    // true when the caller is to run it itself.
    virtual bool dequeueActionToRun(DeepLinkAction action, bool isAuthenticated) = 0;
    // Makes the action pending; an action is pending at most once.
    virtual void queueActionToRun(DeepLinkAction action) = 0;
    // Empties the pending set and drops the slots of handlers that are gone.
    virtual void clearActions() = 0;
    // Registers the handler once per action and re-sorts that action's handlers by rank.
    virtual void addHandlerForAction(DeepLinkAction action, const std::shared_ptr<DeepLinkHandler> &handler) = 0;
    // Removes the handler's first entry for the action; nothing when it has none.
    virtual void removeHandlerForAction(DeepLinkAction action, const std::shared_ptr<DeepLinkHandler> &handler) = 0;
};

class HEARTHCORE_EXPORT DeepLinkingServiceImpl final : public DeepLinkingService {
public:
    DeepLinkingServiceImpl() = default;

    bool dequeueActionToRun(DeepLinkAction action, bool isAuthenticated) override;
    void queueActionToRun(DeepLinkAction action) override;
    void clearActions() override;
    void addHandlerForAction(DeepLinkAction action, const std::shared_ptr<DeepLinkHandler> &handler) override;
    void removeHandlerForAction(DeepLinkAction action, const std::shared_ptr<DeepLinkHandler> &handler) override;

    const std::set<DeepLinkAction> &pendingActions() const { return pendingActions_; }
    // The action's list, empty slots included; nothing when no handler was ever added for it.
    const WeakArray<DeepLinkHandler> *handlers(DeepLinkAction action) const;

private:
    std::set<DeepLinkAction> pendingActions_;
    std::map<DeepLinkAction, WeakArray<DeepLinkHandler>> deepLinkHandlerTable_;
};

}  // namespace hearthcore

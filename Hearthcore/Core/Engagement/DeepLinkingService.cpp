#include "Hearthcore/Core/Engagement/DeepLinkingService.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace hearthcore {

namespace {

constexpr std::array<std::pair<DeepLinkAction, std::string_view>, 3> kActionURLs{{
    {DeepLinkAction::viewAchievements, "quenlock://achievements"},
    {DeepLinkAction::loginWeb, "quenlock://login"},
    {DeepLinkAction::backupKit, "quenlock://backupkit"},
}};

// The list in rank order, highest first, equal ranks in the order they were added. Slots whose handler is gone
// keep their places; the live handlers are sorted among the other places. Each rank is asked once per sort.
WeakArray<DeepLinkHandler> sortedByRank(const WeakArray<DeepLinkHandler> &list, DeepLinkAction action) {
    std::vector<std::shared_ptr<DeepLinkHandler>> slots;
    std::vector<std::pair<std::int64_t, std::shared_ptr<DeepLinkHandler>>> live;
    slots.reserve(list.size());
    for (auto handler : list) {
        if (handler) live.emplace_back(handler->rank(action), handler);
        slots.push_back(std::move(handler));
    }
    std::stable_sort(live.begin(), live.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    auto next = live.begin();
    for (auto &slot : slots) {
        if (slot) slot = (next++)->second;
    }
    return WeakArray<DeepLinkHandler>(slots);
}

}  // namespace

DeepLinkHandler::~DeepLinkHandler() = default;
DeepLinkingService::~DeepLinkingService() = default;

std::string_view rawValue(DeepLinkAction action) {
    for (const auto &[a, url] : kActionURLs) {
        if (a == action) return url;
    }
    return {};
}

std::optional<DeepLinkAction> deepLinkActionFromRawValue(std::string_view url) {
    for (const auto &[action, text] : kActionURLs) {
        if (text == url) return action;
    }
    return std::nullopt;
}

bool needsAuthentication(DeepLinkAction action) {
    return action != DeepLinkAction::backupKit;
}

bool DeepLinkingServiceImpl::dequeueActionToRun(DeepLinkAction action, bool isAuthenticated) {
    if (needsAuthentication(action) && !isAuthenticated) return false;
    if (pendingActions_.erase(action) == 0) return false;
    const auto found = deepLinkHandlerTable_.find(action);
    if (found == deepLinkHandlerTable_.end()) return true;
    // A copy: a handler may add or remove handlers while it is asked.
    const WeakArray<DeepLinkHandler> list = found->second;
    for (const auto &handler : list) {
        if (handler && handler->handle(action)) return false;
    }
    return true;
}

void DeepLinkingServiceImpl::queueActionToRun(DeepLinkAction action) {
    pendingActions_.insert(action);
}

void DeepLinkingServiceImpl::clearActions() {
    pendingActions_.clear();
    for (auto &[action, list] : deepLinkHandlerTable_) list.clearFreedElements();
}

void DeepLinkingServiceImpl::addHandlerForAction(DeepLinkAction action,
                                                 const std::shared_ptr<DeepLinkHandler> &handler) {
    if (!handler) return;
    auto &list = deepLinkHandlerTable_[action];
    for (const auto &present : list) {
        if (present == handler) return;
    }
    list.append(handler);
    list = sortedByRank(list, action);
}

void DeepLinkingServiceImpl::removeHandlerForAction(DeepLinkAction action,
                                                    const std::shared_ptr<DeepLinkHandler> &handler) {
    const auto found = deepLinkHandlerTable_.find(action);
    if (found != deepLinkHandlerTable_.end()) found->second.removeFirst(handler);
}

const WeakArray<DeepLinkHandler> *DeepLinkingServiceImpl::handlers(DeepLinkAction action) const {
    const auto found = deepLinkHandlerTable_.find(action);
    return found == deepLinkHandlerTable_.end() ? nullptr : &found->second;
}

}  // namespace hearthcore

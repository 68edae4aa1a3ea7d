#include "Hearthcore/Core/Engagement/AnalyticsService.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

AnalyticsEventSender::~AnalyticsEventSender() = default;
DeviceNameSource::~DeviceNameSource() = default;
OrvenelService::~OrvenelService() = default;

OrvenelServiceImpl::OrvenelServiceImpl(std::shared_ptr<AnalyticsEventSender> apiService,
                                       std::shared_ptr<PersistenceService> persistenceService,
                                       std::shared_ptr<DeviceNameSource> internalAccountInfoService,
                                       EnvironmentPtr environment)
    : apiService_(std::move(apiService)),
      persistenceService_(std::move(persistenceService)),
      internalAccountInfoService_(std::move(internalAccountInfoService)),
      environment_(environment ? std::move(environment) : ClientEnvironment::system()) {}

Future<Unit> OrvenelServiceImpl::postEvent(std::shared_ptr<const Orvenelable> event) {
    Promise<Unit> promise;
    Future<Unit> result = promise.future();
    auto api = apiService_;
    api->postAnalyticsEvent(event, true)
        .onComplete(ExecutionContext::immediate(), [promise, api, event](const Result<Unit> &r) mutable {
            if (r.isSuccess()) {
                promise.trySuccess(Unit{});
            } else if (r.error().errorCase() == SharedErrorCase::tleError && !event->requiresAuthentication()) {
                QL_LOG_DEBUG("Attempting to re-post unauthenticated...");
                promise.completeWith(api->postAnalyticsEvent(event, false));
            } else {
                promise.tryFailure(r.error());
            }
        });
    return result;
}

Future<Unit> OrvenelServiceImpl::postFeatureUsed(const std::string &feature) {
    return postEvent(std::make_shared<OVFeatureUsed>(feature, environment_));
}

Future<Unit> OrvenelServiceImpl::postDeviceAdded(OVClientType clientType) {
    return postEvent(std::make_shared<OVDeviceAddedEvent>(clientType, environment_));
}

Future<Unit> OrvenelServiceImpl::postAchievementObtained(const std::string &achievementId) {
    return postEvent(std::make_shared<OVAchievement>(achievementId, environment_));
}

Future<Unit> OrvenelServiceImpl::postVaultSnapshot(std::int64_t loginItemsCount, std::int64_t creditCardItemsCount,
                                                   std::int64_t noteItemsCount) {
    Promise<Unit> promise;
    Future<Unit> result = promise.future();
    auto persistence = persistenceService_;
    auto environment = environment_;
    postEvent(
        std::make_shared<OVVaultSnapshotEvent>(loginItemsCount, creditCardItemsCount, noteItemsCount, environment_))
        .onComplete(ExecutionContext::immediate(), [promise, persistence, environment](const Result<Unit> &r) mutable {
            if (r.isSuccess()) {
                // A failed write only means the snapshot is offered again.
                (void)persistence->persistToDefaults(UserDefaultKey::lastVaultSnapshotDate,
                                                     PropertyList(environment->now()));
            }
            promise.tryComplete(r);
        });
    return result;
}

Future<bool> OrvenelServiceImpl::shouldSendSnapshot() {
    auto stored = persistenceService_->getFromDefaults(UserDefaultKey::lastVaultSnapshotDate);
    if (stored.hasError()) return Future<bool>::succeeded(true);
    const Date *date = stored.value().get<Date>();
    if (date == nullptr) return Future<bool>::succeeded(true);
    const Date limit = environment_->now() - std::chrono::duration<double>(kSnapshotIntervalSeconds);
    return Future<bool>::succeeded(*date < limit);
}

Future<Unit> OrvenelServiceImpl::viewedStage(OVStageName stage, std::optional<bool> isNewAccount,
                                             std::optional<bool> isLogin) {
    QL_LOG_DEBUG("viewedStage: {}", enumeratorName(stage));
    auto event = std::make_shared<const OVStageViewedEvent>(stage, isNewAccount, isLogin,
                                                            internalAccountInfoService_->getDeviceName(), environment_);
    Promise<Unit> promise;
    Future<Unit> result = promise.future();
    postEvent(event).onComplete(ExecutionContext::immediate(),
                                [pending = pending_, promise, event](const Result<Unit> &r) mutable {
                                    if (r.hasError()) pending->append(event);
                                    promise.tryComplete(r);
                                });
    return result;
}

Future<Unit> OrvenelServiceImpl::sendPendingEvents() {
    const auto copy = pendingStageEvents();
    if (copy.empty()) return Future<Unit>::succeeded(Unit{});
    std::vector<Future<Unit>> posts;
    posts.reserve(copy.size());
    for (const auto &event : copy) {
        Future<Unit> post = postEvent(event);
        post.onSuccess(ExecutionContext::immediate(),
                       [pending = pending_, event](const Unit &) { pending->remove(event.get()); });
        posts.push_back(post);
    }
    // In list order: the first failure counts once it and every post before it have completed.
    Future<Unit> combined = posts.front();
    for (std::size_t i = 1; i < posts.size(); ++i) {
        combined = combined.flatMap(ExecutionContext::immediate(), [next = posts[i]](const Unit &) { return next; });
    }
    return combined;
}

std::vector<std::shared_ptr<const OVStageViewedEvent>> OrvenelServiceImpl::pendingStageEvents() const {
    std::lock_guard lock(pending_->mutex);
    return pending_->events;
}

void OrvenelServiceImpl::Pending::append(std::shared_ptr<const OVStageViewedEvent> event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
}

void OrvenelServiceImpl::Pending::remove(const OVStageViewedEvent *event) {
    std::lock_guard lock(mutex);
    auto it = std::find_if(events.begin(), events.end(), [event](const auto &e) { return e.get() == event; });
    if (it != events.end()) events.erase(it);
}

}  // namespace hearthcore

#include "Hearthcore/Core/Engagement/AchievementService.h"

#include <algorithm>
#include <map>
#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

namespace {

using archive::Dictionary;
using archive::Value;

// A record reads as empty when it is missing, unreadable, or not a dictionary of dictionaries.
Dictionary readRecord(PersistenceService &persistence, UserDefaultKey key) {
    auto stored = persistence.getFromDefaults(key);
    if (stored.hasError()) return {};
    const Dictionary *record = stored.value().get<Dictionary>();
    if (record == nullptr) return {};
    for (const auto &entry : *record) {
        if (entry.second.get<Dictionary>() == nullptr) return {};
    }
    return *record;
}

std::vector<AchievementPtr> copies(const std::vector<AchievementPtr> &list) {
    std::vector<AchievementPtr> out;
    out.reserve(list.size());
    for (const auto &a : list) out.push_back(a->copy());
    return out;
}

std::string notFoundText(AchievementID id) {
    return "Can't find achievement with id: " + std::string(rawValue(id));
}

}  // namespace

AchievementRecordsClient::~AchievementRecordsClient() = default;
AchievementService::~AchievementService() = default;

AchievementServiceImpl::AchievementServiceImpl(std::shared_ptr<AchievementCatalog> achievementCatalog,
                                               std::shared_ptr<AchievementRecordsClient> apiService,
                                               std::shared_ptr<OrvenelService> orvenelService,
                                               std::shared_ptr<PersistenceService> persistenceService,
                                               EnvironmentPtr environment)
    : achievementCatalog_(std::move(achievementCatalog)),
      apiService_(std::move(apiService)),
      orvenelService_(std::move(orvenelService)),
      persistenceService_(std::move(persistenceService)),
      environment_(environment ? std::move(environment) : ClientEnvironment::system()) {
    std::lock_guard lock(mutex_);
    allAchievementsDict_ = achievementCatalog_->getAll();
    loadCompletedLocked();
    loadRevealedLocked();
}

bool AchievementServiceImpl::loadCompletedLocked() {
    bool changed = false;
    for (const auto &[text, value] : readRecord(*persistenceService_, UserDefaultKey::completedAchievementsDict)) {
        auto id = achievementIDFromRawValue(text);
        if (!id) continue;
        auto live = allAchievementsDict_.find(*id);
        if (live == allAchievementsDict_.end()) continue;
        Achievement &a = *live->second;
        const Dictionary &stored = *value.get<Dictionary>();
        if (!a.isCompleted) changed = true;
        a.isCompleted = true;
        const Value *date = archive::find(stored, dateKey);
        a.completedDate = date && date->get<Date>() ? std::optional(*date->get<Date>()) : std::nullopt;
        if (!a.mIsSeen_) changed = true;
        const Value *seen = archive::find(stored, isSeenKey);
        if (seen && seen->get<bool>() && *seen->get<bool>()) a.mIsSeen_ = true;
    }
    return changed;
}

void AchievementServiceImpl::loadRevealedLocked() {
    for (const auto &[text, value] : readRecord(*persistenceService_, UserDefaultKey::revealedAchievementsDict)) {
        auto id = achievementIDFromRawValue(text);
        if (!id) continue;
        auto live = allAchievementsDict_.find(*id);
        if (live == allAchievementsDict_.end()) continue;
        const Value *flag = archive::find(*value.get<Dictionary>(), isRevealKey);
        live->second->revealed = flag && flag->get<bool>() && *flag->get<bool>();
    }
}

void AchievementServiceImpl::storeCompletedLocked(AchievementID id, std::optional<Date> date, bool seen) {
    Dictionary record = readRecord(*persistenceService_, UserDefaultKey::completedAchievementsDict);
    const std::string key(rawValue(id));
    auto it = std::find_if(record.begin(), record.end(), [&key](const auto &e) { return e.first == key; });
    if (it != record.end()) {
        Dictionary entry = *it->second.get<Dictionary>();
        if (date) archive::set(entry, dateKey, *date);
        archive::set(entry, isSeenKey, seen);
        it->second = std::move(entry);
    } else {
        record.emplace_back(key, Dictionary{{dateKey, date.value_or(environment_->now())}, {isSeenKey, seen}});
    }
    (void)persistenceService_->persistToDefaults(UserDefaultKey::completedAchievementsDict, Value(std::move(record)));
}

void AchievementServiceImpl::storeRevealedLocked(AchievementID id, bool revealed) {
    Dictionary record = readRecord(*persistenceService_, UserDefaultKey::revealedAchievementsDict);
    archive::set(record, std::string(rawValue(id)), Dictionary{{isRevealKey, revealed}});
    (void)persistenceService_->persistToDefaults(UserDefaultKey::revealedAchievementsDict, Value(std::move(record)));
}

void AchievementServiceImpl::storeAllCompletedLocked() {
    Dictionary record;
    const Date now = environment_->now();
    for (const auto &[id, a] : allAchievementsDict_) {
        if (!a->isCompleted) continue;
        record.emplace_back(std::string(rawValue(id)),
                            Dictionary{{dateKey, a->completedDate.value_or(now)}, {isSeenKey, a->mIsSeen_}});
    }
    (void)persistenceService_->persistToDefaults(UserDefaultKey::completedAchievementsDict, Value(std::move(record)));
}

void AchievementServiceImpl::storeAllRevealedLocked() {
    Dictionary record;
    for (const auto &[id, a] : allAchievementsDict_) {
        if (a->revealed) record.emplace_back(std::string(rawValue(id)), Dictionary{{isRevealKey, true}});
    }
    (void)persistenceService_->persistToDefaults(UserDefaultKey::revealedAchievementsDict, Value(std::move(record)));
}

void AchievementServiceImpl::raiseChanged() {
    std::shared_ptr<Event<Unit>> event;
    {
        std::lock_guard lock(mutex_);
        event = achievementsChangedEvent_;
    }
    event->raise(Unit{});
}

Future<std::int64_t> AchievementServiceImpl::getCompletedAchievementsCount() {
    std::lock_guard lock(mutex_);
    std::int64_t count = 0;
    for (const auto &entry : allAchievementsDict_) count += entry.second->isCompleted ? 1 : 0;
    return Future<std::int64_t>::succeeded(count);
}

Future<std::vector<AchievementPtr>> AchievementServiceImpl::getAllAchievements() {
    std::lock_guard lock(mutex_);
    std::vector<AchievementPtr> list;
    for (const auto &entry : allAchievementsDict_) list.push_back(entry.second->copy());
    return Future<std::vector<AchievementPtr>>::succeeded(std::move(list));
}

Future<bool> AchievementServiceImpl::isAchievementCompleted(AchievementID id) {
    std::lock_guard lock(mutex_);
    auto it = allAchievementsDict_.find(id);
    return Future<bool>::succeeded(it != allAchievementsDict_.end() && it->second->isCompleted);
}

std::vector<AchievementPtr> AchievementServiceImpl::viewable(const std::vector<AchievementPtr> &all, Date now) {
    const bool anyGroup = std::any_of(all.begin(), all.end(), [](const auto &a) { return a->groupID.has_value(); });
    std::vector<AchievementPtr> candidates;
    auto add = [&candidates](const AchievementPtr &a) {
        if (std::find(candidates.begin(), candidates.end(), a) == candidates.end()) candidates.push_back(a);
    };
    for (const auto &a : all) {
        if (a->isCompleted) add(a);
    }
    for (const auto &a : all) {
        const bool onThisPlatform =
            a->platform() == AchievementPlatform::macOS || a->platform() == AchievementPlatform::bothMacAndiOS;
        if (anyGroup ? a->groupID.has_value() : onThisPlatform) add(a);
    }

    constexpr const char *kNoGroup = "noGroup";
    std::vector<AchievementPtr> result;
    std::map<std::string, std::vector<AchievementPtr>> groups;
    for (const auto &a : candidates) {
        if (!a->groupID || *a->groupID == kNoGroup) {
            result.push_back(a);
        } else {
            groups[*a->groupID].push_back(a);
        }
    }
    // `now` stands for every missing date, so the order stays the same throughout one sort.
    for (auto &[group, members] : groups) {
        std::stable_sort(members.begin(), members.end(), [now](const AchievementPtr &a, const AchievementPtr &b) {
            const Date da = a->completedDate.value_or(now);
            const Date db = b->completedDate.value_or(now);
            if (da != db) return da < db;
            return a->platform() == AchievementPlatform::macOS && b->platform() != AchievementPlatform::macOS;
        });
        result.push_back(members.front());
    }
    std::stable_sort(result.begin(), result.end(), [](const AchievementPtr &a, const AchievementPtr &b) {
        const bool freshA = a->freshUntilDate.has_value();
        const bool freshB = b->freshUntilDate.has_value();
        if (freshA != freshB) return freshA;
        return a->priority < b->priority;
    });
    return result;
}

std::vector<AchievementPtr> AchievementServiceImpl::viewableLocked() {
    loadCompletedLocked();
    loadRevealedLocked();
    std::vector<AchievementPtr> all;
    for (const auto &entry : allAchievementsDict_) all.push_back(entry.second);
    return viewable(all, environment_->now());
}

Future<std::vector<AchievementPtr>> AchievementServiceImpl::getViewableAchievements() {
    std::lock_guard lock(mutex_);
    return Future<std::vector<AchievementPtr>>::succeeded(copies(viewableLocked()));
}

Future<std::vector<AchievementPtr>> AchievementServiceImpl::getUnseenAchievements() {
    std::lock_guard lock(mutex_);
    std::vector<AchievementPtr> unseen;
    for (const auto &a : viewableLocked()) {
        if (a->isCompleted && !a->isSeen()) unseen.push_back(a->copy());
    }
    return Future<std::vector<AchievementPtr>>::succeeded(std::move(unseen));
}

Future<Unit> AchievementServiceImpl::obtain(AchievementID achievement, bool raiseEvent) {
    {
        std::lock_guard lock(mutex_);
        auto it = allAchievementsDict_.find(achievement);
        if (it == allAchievementsDict_.end()) {
            QL_LOG_WARNING("{}", notFoundText(achievement));
            return Future<Unit>::failed(SharedError::generalError(notFoundText(achievement)));
        }
        if (it->second->isCompleted) return Future<Unit>::succeeded(Unit{});
        it->second->isCompleted = true;
        storeCompletedLocked(achievement, environment_->now(), false);
    }
    if (raiseEvent) raiseChanged();
    return postAchievementObtained(achievement);
}

Future<Unit> AchievementServiceImpl::postAchievementObtained(AchievementID id) {
    const std::string raw(rawValue(id));
    return zip(orvenelService_->postAchievementObtained(raw), apiService_->postAchievementObtained(raw))
        .map(ExecutionContext::immediate(), [](const std::pair<Unit, Unit> &) { return Unit{}; });
}

Future<Unit> AchievementServiceImpl::postAchievementRevealed(AchievementID id) {
    Promise<Unit> promise;
    Future<Unit> result = promise.future();
    apiService_->postAchievementRevealed(std::string(rawValue(id)))
        .onComplete(ExecutionContext::immediate(),
                    [weak = weak_from_this(), id, promise](const Result<Unit> &r) mutable {
                        if (r.isSuccess()) {
                            if (auto self = weak.lock()) {
                                std::lock_guard lock(self->mutex_);
                                auto it = self->allAchievementsDict_.find(id);
                                if (it != self->allAchievementsDict_.end()) it->second->revealed = true;
                                self->storeRevealedLocked(id, true);
                            }
                        }
                        promise.tryComplete(r);
                    });
    return result;
}

Future<Unit> AchievementServiceImpl::seenCompletedAchievement(AchievementID id) {
    {
        std::lock_guard lock(mutex_);
        auto it = allAchievementsDict_.find(id);
        if (it == allAchievementsDict_.end()) {
            QL_LOG_WARNING("{}", notFoundText(id));
            return Future<Unit>::failed(SharedError::generalError(notFoundText(id)));
        }
        if (!it->second->isCompleted) {
            const std::string text = "Can't flag incompleted achievement as seen";
            QL_LOG_WARNING("{}", text);
            return Future<Unit>::failed(SharedError::generalError(text));
        }
        it->second->mIsSeen_ = true;
        storeCompletedLocked(id, std::nullopt, true);
    }
    raiseChanged();
    return Future<Unit>::succeeded(Unit{});
}

Future<Unit> AchievementServiceImpl::syncAchievements() {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = loadCompletedLocked();
        loadRevealedLocked();
    }
    Promise<Unit> promise;
    Future<Unit> result = promise.future();
    apiService_->getAchievements().onComplete(
        ExecutionContext::immediate(),
        [weak = weak_from_this(), changed, promise](const Result<std::vector<AchievementPtr>> &r) mutable {
            auto self = weak.lock();
            if (!self) {
                promise.tryFailure(SharedError::generalError(std::string("The achievement service is gone")));
                return;
            }
            if (r.hasError()) {
                if (changed) self->raiseChanged();
                promise.tryFailure(r.error());
                return;
            }
            std::vector<AchievementID> toRepost;
            {
                std::lock_guard lock(self->mutex_);
                auto &live = self->allAchievementsDict_;
                for (const auto &response : r.value()) {
                    auto it = live.find(response->achievementID());
                    if (it != live.end() && it->second->isCompleted && !response->isCompleted) {
                        if (std::find(toRepost.begin(), toRepost.end(), it->first) == toRepost.end()) {
                            toRepost.push_back(it->first);
                        }
                    }
                }
                for (const auto &response : r.value()) {
                    auto it = live.find(response->achievementID());
                    const bool wasCompleted = it != live.end() && it->second->isCompleted;
                    const bool wasSeen = it != live.end() && it->second->mIsSeen_;
                    if (wasCompleted && !response->isCompleted) continue;
                    AchievementPtr copy = response->copy();
                    copy->mIsSeen_ = wasCompleted ? wasSeen : copy->isCompleted;
                    live[response->achievementID()] = std::move(copy);
                }
                self->storeAllCompletedLocked();
                self->storeAllRevealedLocked();
            }
            for (AchievementID id : toRepost) (void)self->postAchievementObtained(id);
            self->raiseChanged();
            promise.trySuccess(Unit{});
        });
    return result;
}

std::shared_ptr<Event<Unit>> AchievementServiceImpl::achievementsChangedEvent() {
    std::lock_guard lock(mutex_);
    return achievementsChangedEvent_;
}

void AchievementServiceImpl::setAchievementsChangedEvent(std::shared_ptr<Event<Unit>> event) {
    if (!event) return;
    std::lock_guard lock(mutex_);
    achievementsChangedEvent_ = std::move(event);
}

AchievementDictionary AchievementServiceImpl::achievements() {
    std::lock_guard lock(mutex_);
    AchievementDictionary out;
    for (const auto &[id, a] : allAchievementsDict_) out.emplace(id, a->copy());
    return out;
}

void AchievementServiceImpl::wipeLocalAchievements() {
    std::lock_guard lock(mutex_);
    (void)persistenceService_->deleteFromDefaults(UserDefaultKey::completedAchievementsDict);
    (void)persistenceService_->deleteFromDefaults(UserDefaultKey::revealedAchievementsDict);
    allAchievementsDict_ = achievementCatalog_->getAll();
}

}  // namespace hearthcore

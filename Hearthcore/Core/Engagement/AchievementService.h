// The achievement service: keeps which badges are earned and when, whether an earned badge has been shown on this
// device, and whether the user revealed it. Its state lives in two records of the shared preferences, merges with
// the web service's record of the account, and every change raises achievementsChangedEvent.
//
// All state (the live objects and both records) is guarded by one lock; callers get copies of the live objects,
// so a list they hold never changes under them. Events are raised and the web service is called outside the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/AchievementCatalog.h"
#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore {

// What the achievement service needs of the web service client, all through the envelope with the
// "quenlock-device-id" header: GET "/achievements" with a sealed empty object, read with
// Achievement::listFromResponse; POST "/achievements/update?id=" + identifier and POST "/achievements/seen?id="
// + identifier, without a body, which succeed on status 200 only (apiError other otherwise).
class HEARTHCORE_EXPORT AchievementRecordsClient {
public:
    static constexpr const char *kListPath = "/achievements";
    static constexpr const char *kObtainedPath = "/achievements/update?id=";
    static constexpr const char *kRevealedPath = "/achievements/seen?id=";

    virtual ~AchievementRecordsClient();
    virtual Future<std::vector<AchievementPtr>> getAchievements() = 0;
    virtual Future<Unit> postAchievementObtained(const std::string &id) = 0;
    virtual Future<Unit> postAchievementRevealed(const std::string &id) = 0;
};

class HEARTHCORE_EXPORT AchievementService {
public:
    virtual ~AchievementService();
    virtual Future<std::int64_t> getCompletedAchievementsCount() = 0;
    virtual Future<std::vector<AchievementPtr>> getAllAchievements() = 0;
    virtual Future<bool> isAchievementCompleted(AchievementID id) = 0;
    // The gallery's list, in display order.
    virtual Future<std::vector<AchievementPtr>> getViewableAchievements() = 0;
    virtual Future<Unit> syncAchievements() = 0;
    virtual Future<Unit> obtain(AchievementID achievement, bool raiseEvent) = 0;
    virtual Future<Unit> seenCompletedAchievement(AchievementID id) = 0;
    virtual Future<std::vector<AchievementPtr>> getUnseenAchievements() = 0;
    virtual Future<Unit> postAchievementObtained(AchievementID id) = 0;
    virtual Future<Unit> postAchievementRevealed(AchievementID id) = 0;
    virtual std::shared_ptr<Event<Unit>> achievementsChangedEvent() = 0;
    virtual void setAchievementsChangedEvent(std::shared_ptr<Event<Unit>> event) = 0;
};

class HEARTHCORE_EXPORT InternalAchievementService : public AchievementService {
public:
    // Copies of the live objects.
    virtual AchievementDictionary achievements() = 0;
    // Forgets every record of the account on this device (completed and revealed) and starts again from the
    // catalogue.
    virtual void wipeLocalAchievements() = 0;
};

// Owned through std::shared_ptr: the completions of web-service calls hold it weakly.
class HEARTHCORE_EXPORT AchievementServiceImpl final : public InternalAchievementService,
                                                       public std::enable_shared_from_this<AchievementServiceImpl> {
public:
    static constexpr const char *dateKey = "date";
    static constexpr const char *isSeenKey = "isSeen";
    static constexpr const char *isRevealKey = "isRevealKey";

    AchievementServiceImpl(std::shared_ptr<AchievementCatalog> achievementCatalog,
                           std::shared_ptr<AchievementRecordsClient> apiService,
                           std::shared_ptr<OrvenelService> orvenelService,
                           std::shared_ptr<PersistenceService> persistenceService,
                           EnvironmentPtr environment = ClientEnvironment::system());

    Future<std::int64_t> getCompletedAchievementsCount() override;
    Future<std::vector<AchievementPtr>> getAllAchievements() override;
    Future<bool> isAchievementCompleted(AchievementID id) override;
    Future<std::vector<AchievementPtr>> getViewableAchievements() override;
    Future<Unit> syncAchievements() override;
    // `other` has no live object: generalError.
    Future<Unit> obtain(AchievementID achievement, bool raiseEvent) override;
    Future<Unit> seenCompletedAchievement(AchievementID id) override;
    Future<std::vector<AchievementPtr>> getUnseenAchievements() override;
    Future<Unit> postAchievementObtained(AchievementID id) override;
    // Completes after a success has been applied to the live object and the revealed record.
    Future<Unit> postAchievementRevealed(AchievementID id) override;
    std::shared_ptr<Event<Unit>> achievementsChangedEvent() override;
    void setAchievementsChangedEvent(std::shared_ptr<Event<Unit>> event) override;
    AchievementDictionary achievements() override;
    void wipeLocalAchievements() override;

    // The gallery's choice and order over a set of objects, at the time `now` (read once by the caller):
    // completed ones, then the grouped ones (or, without any group, those of this platform); one representative
    // per group (earliest earned, then macOS first, else in list order); ordered by freshness, then priority.
    static std::vector<AchievementPtr> viewable(const std::vector<AchievementPtr> &all, Date now);

private:
    bool loadCompletedLocked();
    void loadRevealedLocked();
    void storeCompletedLocked(AchievementID id, std::optional<Date> date, bool seen);
    void storeRevealedLocked(AchievementID id, bool revealed);
    void storeAllCompletedLocked();
    void storeAllRevealedLocked();
    std::vector<AchievementPtr> viewableLocked();
    void raiseChanged();

    std::shared_ptr<AchievementCatalog> achievementCatalog_;
    std::shared_ptr<AchievementRecordsClient> apiService_;
    std::shared_ptr<OrvenelService> orvenelService_;
    std::shared_ptr<PersistenceService> persistenceService_;
    EnvironmentPtr environment_;

    std::mutex mutex_;  // guards everything below and the two records
    std::shared_ptr<Event<Unit>> achievementsChangedEvent_ = std::make_shared<Event<Unit>>();
    AchievementDictionary allAchievementsDict_;
};

}  // namespace hearthcore

// The condition answerers of the in-app messages beside the scheduler's own: the vault's item count, the count of
// completed achievements, the days since this device's first use, and the device's A/B pool.
//
// Each answers one property and fails every other with inAppMessageError propertyNotSupported. The answerers keep no
// state: every answer reads the current value anew. Services that the catalogue builds later can be connected
// through CountAnswerer with a function that reads their value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"
#include "Hearthcore/Core/WebService/AppDeviceInfoService.h"

namespace hearthcore {

// Answers conditions on one integer value of a service, read by `source` for every answer.
class HEARTHCORE_EXPORT CountAnswerer final : public Clipeable {
public:
    using Source = std::function<Future<std::int64_t>()>;

    CountAnswerer(std::string name, std::string property, Source source);

    std::string getName() const override { return name_; }
    // The value compared with the condition's comparison; a failing source fails the answer with its error.
    Future<bool> shouldShowMessage(const InAppMessageConditionPtr &condition, const InAppMessagePtr &message) override;

private:
    std::string name_;
    std::string property_;
    Source source_;
};

// "VaultService", "itemsCount": the items outside the trash.
HEARTHCORE_EXPORT std::shared_ptr<Clipeable> vaultServiceAnswerer(std::shared_ptr<VaultItemSource> vaultService);
// "AchievementService", "completedCount".
HEARTHCORE_EXPORT std::shared_ptr<Clipeable> achievementServiceAnswerer(
    std::shared_ptr<AchievementService> achievementService);
// "AppDeviceInfoService", "daysSinceInit": whole calendar days from the first-use date to now.
HEARTHCORE_EXPORT std::shared_ptr<Clipeable> appDeviceInfoServiceAnswerer(
    std::shared_ptr<AppDeviceInfoService> deviceInfoService, EnvironmentPtr environment = ClientEnvironment::system());

class HEARTHCORE_EXPORT RandomABService : public Clipeable {
public:
    // Whether the device's group number modulo `base` equals `target`; false for a base below 1.
    virtual bool isInAssignedPool(std::int64_t target, std::int64_t base) = 0;
};

// Places the device in a pool by a group number from 0 to 99, drawn from the system's secure random source on first
// use and kept under groupNumberForABTesting. Answers "AB" "pool": the condition's value as the pool out of two,
// whatever the operation.
class HEARTHCORE_EXPORT RandomABServiceImpl final : public RandomABService {
public:
    static constexpr const char *kName = "AB";
    static constexpr const char *kPool = "pool";
    static constexpr std::int64_t kGroupCount = 100;
    // Draws a number from 0 to kGroupCount - 1.
    using Draw = std::function<std::int64_t()>;

    explicit RandomABServiceImpl(std::shared_ptr<PersistenceService> persistenceService, Draw draw = {});

    std::string getName() const override { return kName; }
    Future<bool> shouldShowMessage(const InAppMessageConditionPtr &condition, const InAppMessagePtr &message) override;
    bool isInAssignedPool(std::int64_t target, std::int64_t base) override;

    // A uniform number from 0 to kGroupCount - 1 from the system's secure random source.
    static std::int64_t secureDraw();

private:
    std::shared_ptr<PersistenceService> persistenceService_;
    Draw draw_;
    std::mutex mutex_;  // one first draw at a time
};

}  // namespace hearthcore

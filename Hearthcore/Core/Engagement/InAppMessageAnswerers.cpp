#include "Hearthcore/Core/Engagement/InAppMessageAnswerers.h"

#include <sodium.h>

#include "Hearthcore/Core/Foundation/DateHelpers.h"

namespace hearthcore {

namespace {

Future<bool> notSupported() {
    return Future<bool>::failed(SharedError::inAppMessageError(InAppMessageError::propertyNotSupported));
}

}  // namespace

CountAnswerer::CountAnswerer(std::string name, std::string property, Source source)
    : name_(std::move(name)), property_(std::move(property)), source_(std::move(source)) {}

Future<bool> CountAnswerer::shouldShowMessage(const InAppMessageConditionPtr &condition, const InAppMessagePtr &) {
    if (!condition || condition->property() != property_ || !condition->compareCondition()) return notSupported();
    return source_().map(ExecutionContext::immediate(), [compare = condition->compareCondition()](std::int64_t value) {
        return compare->compare(InAppMessageValue(value));
    });
}

std::shared_ptr<Clipeable> vaultServiceAnswerer(std::shared_ptr<VaultItemSource> vaultService) {
    return std::make_shared<CountAnswerer>("VaultService", "itemsCount", [vaultService = std::move(vaultService)] {
        return vaultService->getVaultItems().map(
            ExecutionContext::immediate(),
            [](const std::vector<VaultItemPtr> &items) { return static_cast<std::int64_t>(items.size()); });
    });
}

std::shared_ptr<Clipeable> achievementServiceAnswerer(std::shared_ptr<AchievementService> achievementService) {
    return std::make_shared<CountAnswerer>("AchievementService", "completedCount",
                                           [achievementService = std::move(achievementService)] {
                                               return achievementService->getCompletedAchievementsCount();
                                           });
}

std::shared_ptr<Clipeable> appDeviceInfoServiceAnswerer(std::shared_ptr<AppDeviceInfoService> deviceInfoService,
                                                        EnvironmentPtr environment) {
    return std::make_shared<CountAnswerer>(
        "AppDeviceInfoService", "daysSinceInit",
        [deviceInfoService = std::move(deviceInfoService), environment = std::move(environment)] {
            const Date initDate = deviceInfoService->getInitDate();
            return Future<std::int64_t>::succeeded(DateHelpers::daysSince(initDate, environment->now()));
        });
}

RandomABServiceImpl::RandomABServiceImpl(std::shared_ptr<PersistenceService> persistenceService, Draw draw)
    : persistenceService_(std::move(persistenceService)), draw_(draw ? std::move(draw) : Draw(&secureDraw)) {}

Future<bool> RandomABServiceImpl::shouldShowMessage(const InAppMessageConditionPtr &condition,
                                                    const InAppMessagePtr &) {
    if (!condition || condition->property() != kPool || !condition->compareCondition()) return notSupported();
    const auto &value = condition->compareCondition()->value();
    auto pool = value ? parseConditionInteger(*value) : std::nullopt;
    if (!pool) return notSupported();
    return Future<bool>::succeeded(isInAssignedPool(*pool, 2));
}

bool RandomABServiceImpl::isInAssignedPool(std::int64_t target, std::int64_t base) {
    if (base < 1) return false;
    std::lock_guard lock(mutex_);
    std::int64_t group = 0;
    auto stored = persistenceService_->getFromDefaults(UserDefaultKey::groupNumberForABTesting);
    if (const std::int64_t *number = stored.isSuccess() ? stored.value().get<std::int64_t>() : nullptr) {
        group = *number;
    } else {
        group = draw_();
        (void)persistenceService_->persistToDefaults(UserDefaultKey::groupNumberForABTesting, PropertyList(group));
    }
    return group % base == target;
}

std::int64_t RandomABServiceImpl::secureDraw() {
    // Uniform over the groups (libsodium rejects the draws that would favour the low numbers).
    [[maybe_unused]] static const int ready = sodium_init();
    return static_cast<std::int64_t>(randombytes_uniform(static_cast<std::uint32_t>(kGroupCount)));
}

}  // namespace hearthcore

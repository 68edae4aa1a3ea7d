#include "Hearthcore/Core/Model/UserDefaultKey.h"

#include <algorithm>
#include <array>
#include <utility>

namespace hearthcore {

namespace {
constexpr std::pair<UserDefaultKey, std::string_view> kKeys[] = {
    {UserDefaultKey::totalItemsCreatedEdited, "totalItemsCreatedEdited"},
    {UserDefaultKey::versionLastReviewPrompt, "versionLastReviewPrompt"},
    {UserDefaultKey::dateLastReviewPrompt, "dateLastReviewPrompt"},
    {UserDefaultKey::usersWhoHaveSeenedOnboarding, "usersWhoHaveSeenedOnboarding"},
    {UserDefaultKey::currentSortType, "currentSortType"},
    {UserDefaultKey::currentFilterType, "currentFilterType"},
    {UserDefaultKey::startedExtension, "startedExtension"},
    {UserDefaultKey::touchIDisOn, "touchIDisOn"},
    {UserDefaultKey::onBoardingAutofillIsForNewAccount, "onBoardingAutofillIsForNewAccount"},
    {UserDefaultKey::exceptions, "exceptions"},
    {UserDefaultKey::weights, "weights"},
    {UserDefaultKey::accountEncryptedBackup, "account_encrypted_backup"},
    {UserDefaultKey::softLogin, "soft_login"},
    {UserDefaultKey::isSoftLoggedOutFromTooManyFailedAttempts, "isSoftLoggedOutFromTooManyFailedAttempts"},
    {UserDefaultKey::revealedAchievementsDict, "Revealed-Achievements-Dict"},
    {UserDefaultKey::completedAchievementsDict, "Completed-Achievements-Dict"},
    {UserDefaultKey::transportNonces, "transport_nonces"},
    {UserDefaultKey::lastVaultSnapshotDate, "lastVaultSnapshotDate"},
    {UserDefaultKey::inAppMessageHistory, "clippyHistory"},  // the stored key of existing preferences: kept
    {UserDefaultKey::accountDeviceName, "account_device_name"},
    {UserDefaultKey::faviconDownloadDate, "faviconDownloadDate"},
    {UserDefaultKey::deviceInitDate, "deviceInitDate"},
    {UserDefaultKey::groupNumberForABTesting, "groupNumberForABTesting"},
    {UserDefaultKey::lastUsedPasswordCredentialIdentityRank, "lastUsedPasswordCredentialIdentityRank"},
    {UserDefaultKey::accountEmail, "account_email"},
    {UserDefaultKey::accountKeypair, "account_keypair"},
    {UserDefaultKey::accountDeviceID, "account_device_id"},
    {UserDefaultKey::accountNewDeviceKey, "account_new_device_key"},
    {UserDefaultKey::accountCookie, "account_cookie"},
    {UserDefaultKey::transportKey, "transport_key"},
    {UserDefaultKey::accountPass, "account_pass"},
    {UserDefaultKey::keyringTimeout, "keyringTimeout"},
    {UserDefaultKey::charactersActive, "charactersActive"},
    {UserDefaultKey::length, "length"},
    {UserDefaultKey::digits, "digits"},
    {UserDefaultKey::capitals, "capitals"},
    {UserDefaultKey::symbols, "symbols"},
    {UserDefaultKey::words, "words"},
    {UserDefaultKey::separator, "separator"},
    {UserDefaultKey::launchOnStartup, "launchOnStartup"},
    {UserDefaultKey::addToMenuBar, "addToMenuBar"},
    {UserDefaultKey::alertNotifications, "alertNotifications"},
    {UserDefaultKey::appUpdateNotifications, "appUpdateNotifications"},
    {UserDefaultKey::lockVaultAfterIdle, "lockVaultAfterIdle"},
    {UserDefaultKey::lockVaultAfterIdleTimeoutSeconds, "lockVaultAfterIdleTimeoutSeconds"},
    {UserDefaultKey::lockVaultOnSleep, "lockVaultOnSleep"},
    {UserDefaultKey::lockAfterAppWindowClosed, "lockAfterAppWindowClosed"},
    {UserDefaultKey::hello, "hello"},
};

constexpr auto kAll = [] {
    std::array<UserDefaultKey, std::size(kKeys)> all{};
    for (size_t i = 0; i < std::size(kKeys); ++i) all[i] = kKeys[i].first;
    return all;
}();
}  // namespace

std::string_view rawValue(UserDefaultKey key) {
    return kKeys[static_cast<size_t>(key)].second;
}

std::optional<UserDefaultKey> userDefaultKeyFromRawValue(std::string_view text) {
    for (const auto &[key, raw] : kKeys)
        if (raw == text) return key;
    return std::nullopt;
}

std::span<const UserDefaultKey> allUserDefaultKeys() {
    return kAll;
}

static_assert(std::size(kKeys) == static_cast<size_t>(UserDefaultKey::hello) + 1);
static_assert(
    [] {
        for (size_t i = 0; i < std::size(kKeys); ++i)
            if (static_cast<size_t>(kKeys[i].first) != i) return false;
        return true;
    }(),
    "the key table follows the declaration order");

}  // namespace hearthcore

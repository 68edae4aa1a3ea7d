// The names of every value kept outside the vault database: preference names in the shared suite, account names
// of keychain items, and the form in which a settings key crosses the process link. The key texts are part of
// the stored format, byte for byte.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

enum class UserDefaultKey {
    totalItemsCreatedEdited,
    versionLastReviewPrompt,
    dateLastReviewPrompt,
    usersWhoHaveSeenedOnboarding,
    currentSortType,
    currentFilterType,
    startedExtension,
    touchIDisOn,
    onBoardingAutofillIsForNewAccount,
    exceptions,
    weights,
    accountEncryptedBackup,
    softLogin,
    isSoftLoggedOutFromTooManyFailedAttempts,
    revealedAchievementsDict,
    completedAchievementsDict,
    transportNonces,
    lastVaultSnapshotDate,
    inAppMessageHistory,
    accountDeviceName,
    faviconDownloadDate,
    deviceInitDate,
    groupNumberForABTesting,
    lastUsedPasswordCredentialIdentityRank,
    accountEmail,
    accountKeypair,
    accountDeviceID,
    accountNewDeviceKey,
    accountCookie,
    transportKey,
    accountPass,
    keyringTimeout,
    charactersActive,
    length,
    digits,
    capitals,
    symbols,
    words,
    separator,
    launchOnStartup,
    addToMenuBar,
    alertNotifications,
    appUpdateNotifications,
    lockVaultAfterIdle,
    lockVaultAfterIdleTimeoutSeconds,
    lockVaultOnSleep,
    lockAfterAppWindowClosed,
    hello
};

// The key text of a case.
HEARTHCORE_EXPORT std::string_view rawValue(UserDefaultKey key);
// The case whose key text is exactly `text` (case-sensitive, no trimming).
HEARTHCORE_EXPORT std::optional<UserDefaultKey> userDefaultKeyFromRawValue(std::string_view text);
// Every case in declaration order.
HEARTHCORE_EXPORT std::span<const UserDefaultKey> allUserDefaultKeys();

// Names kept in the keychain that are not cases of the enumeration.
inline constexpr std::string_view kDatabasePassphraseKey = "FilePP";
inline constexpr std::string_view kBrowserStoragePrefix = "browser_storage_";

}  // namespace hearthcore

template <>
struct std::hash<hearthcore::UserDefaultKey> {
    size_t operator()(hearthcore::UserDefaultKey k) const noexcept {
        return std::hash<std::string_view>()(hearthcore::rawValue(k));
    }
};

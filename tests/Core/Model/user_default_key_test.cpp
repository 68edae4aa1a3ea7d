// Stored value keys: every key text maps back to its case, and nothing else does.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_map>

#include "Hearthcore/Core/Model/UserDefaultKey.h"

using namespace hearthcore;

TEST(UserDefaultKey, EveryKeyTextRoundTripsAndIsUnique) {
    std::set<std::string> seen;
    for (UserDefaultKey k : allUserDefaultKeys()) {
        auto text = rawValue(k);
        EXPECT_EQ(userDefaultKeyFromRawValue(text), k) << text;
        EXPECT_TRUE(seen.insert(std::string(text)).second) << "duplicate key text " << text;
    }
    EXPECT_EQ(seen.size(), 48u);
}

TEST(UserDefaultKey, StoredTextsThatDifferFromCaseNames) {
    EXPECT_EQ(rawValue(UserDefaultKey::revealedAchievementsDict), "Revealed-Achievements-Dict");
    EXPECT_EQ(rawValue(UserDefaultKey::completedAchievementsDict), "Completed-Achievements-Dict");
    EXPECT_EQ(rawValue(UserDefaultKey::accountDeviceName), "account_device_name");
    EXPECT_EQ(rawValue(UserDefaultKey::transportKey), "transport_key");
    EXPECT_EQ(rawValue(UserDefaultKey::accountEncryptedBackup), "account_encrypted_backup");
    EXPECT_EQ(rawValue(UserDefaultKey::lockVaultAfterIdleTimeoutSeconds), "lockVaultAfterIdleTimeoutSeconds");
}

TEST(UserDefaultKey, NearMissesNameNoCase) {
    for (const char *text : {"", "revealedAchievementsDict", "accountDeviceName", "Account_email", "account_email ",
                             " hello", "HELLO", "separator\n", "FilePP"}) {
        EXPECT_FALSE(userDefaultKeyFromRawValue(text).has_value()) << '"' << text << '"';
    }
}

TEST(UserDefaultKey, HashesByKeyText) {
    std::unordered_map<UserDefaultKey, int> defaults{{UserDefaultKey::launchOnStartup, 1},
                                                     {UserDefaultKey::lockVaultOnSleep, 0}};
    EXPECT_EQ(defaults.at(UserDefaultKey::launchOnStartup), 1);
    EXPECT_EQ(std::hash<UserDefaultKey>()(UserDefaultKey::hello), std::hash<std::string_view>()("hello"));
}

// The account information over the persistence service: reads, writes and wipes, the locked vault, a keychain
// that cannot be read, the device name, the transport nonce state, and the backup to the secure hardware.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Hearthcore/Core/WebService/AccountInfoServiceImpl.h"
#include "tests/Core/WebService/webservice_support.h"

using namespace hearthcore;
using namespace wstest;

namespace {

const Json kKeypair = Json{{"pk", "cHVi"}, {"skencrypted", {{"data", "ZA=="}, {"nonce", "bg=="}}}};

class AccountInfoTest : public ::testing::Test {
protected:
    Store store;
    std::shared_ptr<FakeEnclave> enclave = std::make_shared<FakeEnclave>();
    InternalAccountInfoServiceImpl info{store.persistence, enclave};

    std::string preferencesText() {
        std::string all;
        for (const auto &entry : std::filesystem::directory_iterator(store.folder.path())) {
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
    void persistFull() {
        ASSERT_TRUE(
            info.persistAccountInfo("me@example.com", "dev-1", "cookie-1", "tk-1", kKeypair, "NDK-1").isSuccess());
    }
};

TEST_F(AccountInfoTest, AnEmptyStoreHasNoAccountAndMakesOneStableDeviceName) {
    EXPECT_EQ(info.hasAccount().result()->value(), false);
    EXPECT_TRUE(info.currentAccount().result()->hasError());
    EXPECT_FALSE(info.getDeviceId());
    EXPECT_FALSE(info.getCookie());
    EXPECT_FALSE(info.getTransportKey());
    EXPECT_FALSE(info.getNewDeviceKey());
    EXPECT_FALSE(info.getTransportNonces());
    const std::string name = info.getDeviceName();
    EXPECT_EQ(name.size(), 36u);
    EXPECT_EQ(name, Json(name).get<std::string>());
    EXPECT_TRUE(
        std::none_of(name.begin(), name.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); }));
    EXPECT_EQ(info.getDeviceName(), name);
    EXPECT_EQ(store.rawKeychain("account_device_name"), name);
}

TEST_F(AccountInfoTest, AKeychainThatCannotBeReadIsAnErrorNeverNoAccount) {
    persistFull();
    store.keychain->loadStatus = KeychainStatus::interactionNotAllowed;
    auto has = info.hasAccount().result();
    ASSERT_TRUE(has->hasError());
    EXPECT_EQ(has->error().area<PersistenceError>(), PersistenceError::keychainInteractionNotAllowed);
    EXPECT_TRUE(info.currentAccount().result()->hasError());
    store.keychain->loadStatus.reset();
    EXPECT_EQ(info.hasAccount().result()->value(), true);
    EXPECT_EQ(*info.currentAccount().result()->value(), "me@example.com");
}

TEST_F(AccountInfoTest, DeviceNameFromOnePlaceOnly) {
    // Only in the preferences: returned, not copied back.
    ASSERT_TRUE(
        store.persistence->persistToDefaults(UserDefaultKey::accountDeviceName, PropertyList("PREF-NAME")).isSuccess());
    EXPECT_EQ(info.getDeviceName(), "PREF-NAME");
    EXPECT_FALSE(store.rawKeychain("account_device_name"));
    // Only in the keychain: copied to the preferences (read by the next start: the name, once read, is kept).
    ASSERT_TRUE(store.persistence->deleteFromDefaults(UserDefaultKey::accountDeviceName).isSuccess());
    ASSERT_TRUE(store.persistence->persist("account_device_name", "KEY-NAME", false).isSuccess());
    InternalAccountInfoServiceImpl next(store.persistence, enclave);
    EXPECT_EQ(next.getDeviceName(), "KEY-NAME");
    EXPECT_EQ(*store.persistence->getFromDefaults(UserDefaultKey::accountDeviceName).value().get<std::string>(),
              "KEY-NAME");
}

// Every web call reads the device identifier and name: read once, they are kept, and the writes and wipes of this
// store are seen at once. A keychain that cannot be read leaves nothing kept.
TEST_F(AccountInfoTest, TheDeviceIdentityIsReadOnceAndFollowsThisStoresWritesAndWipes) {
    persistFull();
    const std::string name = info.getDeviceName();
    ASSERT_EQ(info.getDeviceId(), "dev-1");
    ASSERT_TRUE(store.persistence->persist("account_device_id", "behind-its-back", false).isSuccess());
    EXPECT_EQ(info.getDeviceId(), "dev-1") << "kept, not read again";
    ASSERT_TRUE(info.persistAccountInfo("me@example.com", "dev-2", "c", "tk", std::nullopt, std::nullopt).isSuccess());
    EXPECT_EQ(info.getDeviceId(), "dev-2");
    info.wipeInfo();
    EXPECT_FALSE(info.getDeviceId());
    EXPECT_EQ(info.getDeviceName(), name);

    InternalAccountInfoServiceImpl unreadable(store.persistence, enclave);
    store.keychain->loadStatus = KeychainStatus::interactionNotAllowed;
    EXPECT_FALSE(unreadable.getDeviceId());
    store.keychain->loadStatus.reset();
    ASSERT_TRUE(store.persistence->persist("account_device_id", "dev-3", false).isSuccess());
    EXPECT_EQ(unreadable.getDeviceId(), "dev-3");
}

TEST_F(AccountInfoTest, PersistsEveryValueWithCookieAndTransportKeyEncrypted) {
    persistFull();
    EXPECT_EQ(info.currentAccountForced().value(), "me@example.com");
    EXPECT_EQ(info.getDeviceId(), "dev-1");
    EXPECT_EQ(info.getCookie(), "cookie-1");
    EXPECT_EQ(info.getTransportKey(), "tk-1");
    EXPECT_EQ(info.getNewDeviceKey(), "NDK-1");
    EXPECT_EQ(info.getKeyPair().value(), kKeypair);
    for (const char *encrypted : {"account_cookie", "transport_key"}) {
        const std::string raw = store.rawKeychain(encrypted).value_or("");
        EXPECT_FALSE(raw.empty());
        EXPECT_EQ(raw.find("cookie-1"), std::string::npos);
        EXPECT_EQ(raw.find("tk-1"), std::string::npos);
    }
}

TEST_F(AccountInfoTest, ALockedVaultKeepsTheStoredCookieAndTransportKey) {
    persistFull();
    store.encryption->failEncrypt = true;  // no open vault key
    Result<Unit> r = info.persistAccountInfo("new@example.com", "dev-2", "cookie-2", "tk-2", std::nullopt, "NDK-2");
    ASSERT_TRUE(r.hasError());
    EXPECT_TRUE(r.error().isExactly(SharedError::encryptionError(EncryptionError::other)));
    EXPECT_EQ(info.currentAccountForced().value(), "new@example.com");
    EXPECT_EQ(info.getDeviceId(), "dev-2");
    EXPECT_EQ(info.getNewDeviceKey(), "NDK-2");
    EXPECT_TRUE(info.persistCookie("cookie-3").hasError());
    store.encryption->failEncrypt = false;
    EXPECT_EQ(info.getCookie(), "cookie-1");
    EXPECT_EQ(info.getTransportKey(), "tk-1");
}

TEST_F(AccountInfoTest, WithoutKeyPairAndNewDeviceKeyTheStoredOnesStay) {
    persistFull();
    ASSERT_TRUE(info.persistAccountInfo("me@example.com", "dev-2", "c", "t", std::nullopt, std::nullopt).isSuccess());
    EXPECT_EQ(info.getKeyPair().value(), kKeypair);
    EXPECT_EQ(info.getNewDeviceKey(), "NDK-1");
}

TEST_F(AccountInfoTest, WipesRemoveTheirEntriesAndKeepTheDeviceName) {
    struct Case {
        const char *name;
        bool soft;
        bool keepsEmail;
    };
    for (const Case &c : {Case{"soft", true, true}, Case{"full", false, false}}) {
        SCOPED_TRACE(c.name);
        persistFull();
        ASSERT_TRUE(info.persistTransportNonces(R"({"rec_nonces":[0],"sent_nonce":3})").isSuccess());
        const std::string name = info.getDeviceName();
        c.soft ? info.softWipeInfo() : info.wipeInfo();
        EXPECT_EQ(info.currentAccountForced().isSuccess(), c.keepsEmail);
        EXPECT_EQ(info.getDeviceId().has_value(), c.keepsEmail);
        EXPECT_EQ(info.getTransportKey().has_value(), c.keepsEmail);
        EXPECT_EQ(info.getNewDeviceKey().has_value(), c.keepsEmail);
        EXPECT_TRUE(info.getKeyPair().hasError());
        EXPECT_FALSE(info.getCookie());
        EXPECT_FALSE(info.getTransportNonces());
        EXPECT_TRUE(store.persistence->getFromDefaults(UserDefaultKey::accountEncryptedBackup).hasError());
        EXPECT_EQ(info.getDeviceName(), name);
        EXPECT_EQ(info.hasAccount().result()->value(), c.keepsEmail);
    }
}

TEST_F(AccountInfoTest, TransportNoncesLiveInTheKeychainNeverInAPreferencesFile) {
    const std::string state = R"({"rec_nonces":[0,4],"sent_nonce":7})";
    ASSERT_TRUE(info.persistTransportNonces(state).isSuccess());
    EXPECT_EQ(info.getTransportNonces(), state);
    EXPECT_EQ(store.rawKeychain("transport_nonces"), state);
    EXPECT_EQ(preferencesText().find("sent_nonce"), std::string::npos);
    // A value some earlier program left in the preferences is not read.
    ASSERT_TRUE(store.persistence->persistToDefaults(UserDefaultKey::transportNonces, PropertyList("{}")).isSuccess());
    EXPECT_EQ(info.getTransportNonces(), state);
}

TEST_F(AccountInfoTest, DiagnosingHasSevenEntries) {
    persistFull();
    auto status = info.getPersistedValuesStatusForDiagnosing().value();
    EXPECT_EQ(status.size(), 7u);
    EXPECT_TRUE(status.at("account_email"));
    EXPECT_FALSE(status.at("account_device_name"));
}

// --- The backup ---

TEST_F(AccountInfoTest, WithoutSecureHardwareThereIsNoBackupAndRestoreIsNotSupported) {
    InternalAccountInfoServiceImpl linux{store.persistence};  // the platform's own form
    ASSERT_TRUE(linux.persistAccountInfo("me@example.com", "dev-1", "c", "t", kKeypair, "NDK").isSuccess());
    EXPECT_TRUE(store.persistence->getFromDefaults(UserDefaultKey::accountEncryptedBackup).hasError());
    auto restored = linux.tryAccountRestore().result();
    ASSERT_TRUE(restored->hasError());
    EXPECT_TRUE(restored->error().isExactly(SharedError::enclaveError(EnclaveError::notSupported)));
}

TEST_F(AccountInfoTest, BackupCreatesTheKeyOnceAndMergesOverEarlierValues) {
    persistFull();
    EXPECT_EQ(enclave->created, 1);
    ASSERT_TRUE(info.persistAccountInfo("me@example.com", "dev-2", "c2", "t2", std::nullopt, std::nullopt).isSuccess());
    EXPECT_EQ(enclave->created, 1);
    const PropertyList stored = store.persistence->getFromDefaults(UserDefaultKey::accountEncryptedBackup).value();
    const auto *sealed = stored.get<archive::Bytes>();
    ASSERT_NE(sealed, nullptr);
    Json backup = Json::parse(enclave->decrypt(InternalAccountInfoServiceImpl::kEnclaveTag, *sealed).value());
    EXPECT_EQ(backup["account_device_id"], "dev-2");
    EXPECT_EQ(backup["account_keypair"], kKeypair);
    EXPECT_EQ(backup["account_new_device_key"], "NDK-1");
}

TEST_F(AccountInfoTest, AnUnreadableBackupIsReplacedByTheNextMerge) {
    ASSERT_TRUE(store.persistence
                    ->persistToDefaults(UserDefaultKey::accountEncryptedBackup, PropertyList(archive::Bytes{9, 9, 9}))
                    .isSuccess());
    enclave->keys[InternalAccountInfoServiceImpl::kEnclaveTag] = 1;
    EXPECT_TRUE(info.mergeAccountInfoInUserDefaults(Json{{"account_email", "a@b.c"}}).isSuccess());
    info.wipeInfo();
    EXPECT_TRUE(info.mergeAccountInfoInUserDefaults(
                        Json{{"account_email", "a@b.c"}, {"account_device_id", "d"}, {"account_new_device_key", "N"}})
                    .isSuccess());
    EXPECT_EQ(info.restoreAccountFromEnclave().result()->value(), "a@b.c");
}

TEST_F(AccountInfoTest, RestoreWithoutANewDeviceKeyFailsAndWritesNothing) {
    ASSERT_TRUE(info.mergeAccountInfoInUserDefaults(Json{{"account_email", "a@b.c"},
                                                         {"account_device_id", "d"},
                                                         {"account_cookie", "c"},
                                                         {"transport_key", "t"}})
                    .isSuccess());
    auto restored = info.tryAccountRestore().result();
    ASSERT_TRUE(restored->hasError());
    EXPECT_EQ(restored->error().message(), "missing account info while restoring account info");
    EXPECT_EQ(info.hasAccount().result()->value(), false);
}

TEST_F(AccountInfoTest, RestoreWritesTheAccountButNeverSecretsNoReadCouldUse) {
    persistFull();
    const auto backup = store.persistence->getFromDefaults(UserDefaultKey::accountEncryptedBackup).value();
    info.wipeInfo();
    ASSERT_TRUE(store.persistence->persistToDefaults(UserDefaultKey::accountEncryptedBackup, backup).isSuccess());
    EXPECT_EQ(info.tryAccountRestore().result()->value(), "me@example.com");
    EXPECT_EQ(info.hasAccount().result()->value(), true);
    EXPECT_EQ(info.getDeviceId(), "dev-1");
    EXPECT_EQ(info.getNewDeviceKey(), "NDK-1");
    EXPECT_EQ(info.getKeyPair().value(), kKeypair);
    EXPECT_FALSE(info.getCookie());
    EXPECT_FALSE(info.getTransportKey());
    // Nothing was written in the clear in their place.
    EXPECT_FALSE(store.rawKeychain("account_cookie"));
    EXPECT_FALSE(store.rawKeychain("transport_key"));
}

}  // namespace

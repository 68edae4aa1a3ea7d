// The account service against the local web service: one account on two devices (two data folders in this
// process; the crypto core's keyring is one per process, so a device is locked before the other one is used),
// and the faults of a login: a secret store that cannot be read, and a downloaded key pair that does not open.
#include <gtest/gtest.h>

#include "tests/Core/Account/account_support.h"
#include "tests/support/local_service_process.h"

using namespace hearthcore;
using namespace accounttest;

namespace {

constexpr auto kOps = AccountServiceImpl::kOpsLimit;
constexpr auto kMem = AccountServiceImpl::kMemLimit;

#define ASSERT_OK(expr)                                                                \
    do {                                                                               \
        auto ql_r_ = (expr);                                                           \
        ASSERT_TRUE(ql_r_.isSuccess()) << #expr << ": " << ql_r_.error().name() << " " \
                                       << ql_r_.error().message().value_or("");        \
    } while (false)

class AccountEndToEnd : public testsupport::LocalServiceTest {
protected:
    // A device with a vault database, signed up and logged in (unlocked), then locked.
    std::unique_ptr<Device> signedUpDevice(const std::string &email, const std::string &pass) {
        auto device = std::make_unique<Device>(settings());
        EXPECT_TRUE(await(device->vault->prepareDB()).isSuccess());
        EXPECT_TRUE(await(device->account->createAccount(email, pass)).isSuccess());
        EXPECT_TRUE(await(device->account->login(email, pass, std::nullopt)).isSuccess());
        EXPECT_EQ(device->account->vaultStatus(), VaultStatus::unlocked);
        lock(*device);
        return device;
    }
    static void lock(Device &device) {
        device.account->lockVault();
        drain(device.account->queue());
    }
};

TEST_F(AccountEndToEnd, OneAccountOnTwoDevicesFromSignUpToLogout) {
    const std::string email = "me@example.com", pass = "first horse battery", pass2 = "second horse battery";
    Device a(settings());
    ASSERT_OK(await(a.vault->prepareDB()));

    // Sign-up stores the e-mail and a new-device key but does not log in.
    ASSERT_OK(await(a.account->createAccount(email, pass)));
    EXPECT_EQ(await(a.account->getVaultStatus()).value(), VaultStatus::softLoggedOut);
    EXPECT_TRUE(a.log->all().empty()) << "the first resolution is stored silently";
    EXPECT_FALSE(a.keychainText("account_keypair"));

    // The login downloads the key pair and unlocks.
    ASSERT_OK(await(a.account->login(email, pass, std::nullopt)));
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::unlocked);
    EXPECT_TRUE(a.account->hasSyncTimer());
    EXPECT_TRUE(a.keychainText("account_keypair"));
    EXPECT_GE(a.sync->listeners.load(), 1);
    Result<std::string> key = await(a.account->getNewDeviceKey());
    ASSERT_OK(key);

    lock(a);
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::locked);
    EXPECT_FALSE(a.keyringOpen());
    EXPECT_FALSE(a.account->hasSyncTimer());

    // A login on the known device opens the keyring in the background and leaves the status locked; the next
    // lock wipes that keyring although the status already says locked.
    ASSERT_OK(await(a.account->login(email, pass, std::nullopt)));
    EXPECT_TRUE(a.keyringOpen());
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::locked);
    lock(a);
    EXPECT_FALSE(a.keyringOpen());

    // A second device logs in with the new-device key.
    Device b(settings());
    ASSERT_OK(await(b.vault->prepareDB()));
    ASSERT_OK(await(b.account->login(email, pass, key.value())));
    EXPECT_EQ(b.account->vaultStatus(), VaultStatus::unlocked);
    EXPECT_EQ(b.keychainText("account_new_device_key"), key.value());
    lock(b);

    // Unlocking checks the session and starts a sync.
    const int syncsBefore = a.sync->syncs.load();
    ASSERT_OK(await(a.account->loginVault(pass, true)));
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::unlocked);
    EXPECT_TRUE(eventually([&] { return a.sync->syncs.load() > syncsBefore; }));
    lock(a);

    // The second device changes the password; a login of its own follows (every login starts the listener).
    const int bSyncs = b.sync->syncs.load();
    ASSERT_OK(await(b.account->loginVault(pass, true)));
    ASSERT_TRUE(eventually([&] { return b.sync->syncs.load() > bSyncs; })) << "the unlock's follow-up ran";
    const int listenersBefore = b.sync->listeners.load();
    ASSERT_OK(await(b.account->changePassword(pass, pass2, std::nullopt)));
    ASSERT_TRUE(eventually([&] { return b.sync->listeners.load() > listenersBefore; }));
    lock(b);

    // The first device no longer opens its key pair with the new password; at the lock screen the web service
    // tells it that the login changed, and it logs in again, downloads the re-sealed key pair and unlocks.
    EXPECT_FALSE(await(a.account->verifyPassword(pass2)).isSuccess());
    ASSERT_OK(await(a.account->loginVault(pass2, true)));
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::unlocked);
    EXPECT_TRUE(await(a.account->verifyPassword(pass2)).isSuccess());
    EXPECT_FALSE(await(a.account->verifyPassword(pass)).isSuccess());

    // The e-mail change is stored by the login that follows it.
    const std::string email2 = "new@example.com";
    ASSERT_OK(await(a.account->changeEmail(email2, pass2)));
    ASSERT_TRUE(eventually([&] { return a.keychainText("account_email") == email2; }));
    drain(a.account->queue());

    // Logout removes the database and every secret of the account.
    ASSERT_OK(await(a.account->logout()));
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::noAccount);
    EXPECT_FALSE(a.vault->isDBPresent());
    for (const char *name : {"account_email", "account_keypair", "account_new_device_key", "account_cookie",
                             "account_device_id", "transport_key"}) {
        EXPECT_FALSE(a.keychainText(name)) << name;
    }
    EXPECT_FALSE(a.keyringOpen());
    const auto asked = a.touchID->calls();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "delete touchID"), asked.end());
    EXPECT_EQ(await(a.account->getVaultStatus()).value(), VaultStatus::noAccount);

    const std::vector<VaultStatus> raised = a.log->all();
    EXPECT_EQ(raised.front(), VaultStatus::unlocked);
    EXPECT_EQ(raised.back(), VaultStatus::noAccount);
    EXPECT_EQ(a.log->offQueue, 0) << "every status is raised on the service's queue";
}

TEST_F(AccountEndToEnd, TenWrongPasswordsInARowSoftLogOut) {
    const std::string email = "me@example.com", pass = "right horse battery";
    auto device = signedUpDevice(email, pass);
    Device &a = *device;
    const SharedError noChange = SharedError::generalError(std::string("no account change or couldn't reach quenlock"));

    // A right password in between starts the count again.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(await(a.account->loginVault("wrong", true)).error(), noChange);
    ASSERT_OK(await(a.account->loginVault(pass, true)));
    EXPECT_EQ(a.account->nbWrongInputs(), 0);
    lock(a);

    for (int i = 1; i < AccountServiceImpl::kMaxWrongInputs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(await(a.account->loginVault("wrong", true)).error(), noChange);
        EXPECT_EQ(a.account->vaultStatus(), VaultStatus::locked);
    }
    Result<Unit> tenth = await(a.account->loginVault("wrong", true));
    ASSERT_TRUE(tenth.hasError());
    EXPECT_NE(tenth.error(), noChange);
    drain(a.account->queue());
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::softLoggedOut);
    EXPECT_TRUE(a.account->isSoftLoggedOutFromTooManyFailedAttempts());
    EXPECT_FALSE(a.keychainText("account_keypair"));
    EXPECT_EQ(a.keychainText("account_email"), email);
    EXPECT_TRUE(a.keychainText("account_new_device_key"));
    EXPECT_TRUE(a.vault->isDBPresent());
    const auto titles = a.health->titles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), "soft_logged_out"), titles.end());

    // The master password alone logs in again.
    ASSERT_OK(await(a.account->login(email, pass, std::nullopt)));
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::unlocked);
    lock(a);
}

TEST_F(AccountEndToEnd, AnUnreadableSecretStoreDeletesNothing) {
    const std::string email = "me@example.com", pass = "right horse battery";
    auto device = signedUpDevice(email, pass);
    Device &a = *device;
    const std::string key = a.keychainText("account_new_device_key").value();

    a.keychain->loadStatus = KeychainStatus::interactionNotAllowed;
    Result<Unit> login = await(a.account->login(email, pass, key));
    ASSERT_TRUE(login.hasError());
    EXPECT_EQ(login.error().area<PersistenceError>() == PersistenceError::keyNotFound, false);
    EXPECT_TRUE(await(a.account->getVaultStatus()).hasError()) << "an unreadable store is no \"no account\"";
    EXPECT_TRUE(await(a.account->loginVault(pass, true)).hasError());
    EXPECT_EQ(a.account->nbWrongInputs(), 0);
    drain(a.account->queue());
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::locked);

    a.keychain->loadStatus.reset();
    EXPECT_TRUE(a.vault->isDBPresent());
    EXPECT_EQ(a.keychainText("account_email"), email);
    EXPECT_TRUE(a.keychainText("account_keypair"));
    ASSERT_OK(await(a.account->loginVault(pass, true)));
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::unlocked);
    lock(a);
}

TEST_F(AccountEndToEnd, AKeyPairSealedWithWeakerWorkFactorsIsSealedAgainAtLogin) {
    const std::string email = "me@example.com", pass = "right horse battery";
    Device a(settings());
    ASSERT_OK(await(a.vault->prepareDB()));
    Json keys = a.encryption->generate(pass, "", 524288, kMem).value();
    QLResult verifier = a.encryption->srpCalculateVerifier(email, pass, "", kOps, kMem);
    ASSERT_EQ(verifier.code, 200);
    ASSERT_TRUE(await(a.client->createAccount(email, keys, Json::parse(*verifier.body))).value());

    ASSERT_OK(await(a.account->login(email, pass, std::string())));
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::unlocked);
    // The change is followed by a login of its own (every login starts the sync's listener).
    ASSERT_TRUE(eventually([&] { return a.sync->listeners.load() == 2; }));
    const auto stored = a.keychainText("account_keypair");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("1572864"), std::string::npos) << *stored;
    lock(a);
    // The web service holds the re-sealed key pair: the password still opens the vault after a soft logout.
    ASSERT_OK(await(a.account->softLogout()));
    EXPECT_FALSE(a.keychainText("account_keypair"));
    ASSERT_OK(await(a.account->login(email, pass, std::string())));
    EXPECT_EQ(a.account->vaultStatus(), VaultStatus::unlocked);
    EXPECT_NE(a.keychainText("account_keypair")->find("1572864"), std::string::npos);
    lock(a);
}

TEST_F(AccountEndToEnd, ADownloadedKeyPairThatDoesNotOpenFailsTheLogin) {
    const std::string email = "me@example.com", pass = "right horse battery";
    Device a(settings());
    // The account's key pair is sealed under another password than its SRP verifier.
    Json keys = a.encryption->generate("another password", "", kOps, kMem).value();
    QLResult verifier = a.encryption->srpCalculateVerifier(email, pass, "", kOps, kMem);
    ASSERT_EQ(verifier.code, 200);
    ASSERT_TRUE(await(a.client->createAccount(email, keys, Json::parse(*verifier.body))).value());

    Result<Unit> login = await(a.account->login(email, pass, std::string()));
    ASSERT_TRUE(login.hasError());
    EXPECT_NE(a.account->vaultStatus(), VaultStatus::unlocked);
    EXPECT_FALSE(a.keyringOpen());
    EXPECT_FALSE(a.keychainText("account_keypair"));
    EXPECT_TRUE(a.log->all().empty());
    EXPECT_EQ(await(a.account->getVaultStatus()).value(), VaultStatus::softLoggedOut);
}

}  // namespace

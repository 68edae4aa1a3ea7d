// The account service over a fake web service client: how the status is resolved from what the device stores,
// the sync timer, the wipes and their failures, account changes without key material, and the small queries.
#include <gtest/gtest.h>

#include "tests/Core/Account/account_support.h"
#include "tests/support/fake_api_client.h"

using namespace hearthcore;
using namespace accounttest;

namespace {

class TestApiClient final : public testsupport::FakeApiClient {
public:
    std::string API_ROOT() const override { return root; }
    Future<SecretText> getLoginToken() override {
        if (!token) return refused<SecretText>();
        return Future<SecretText>::succeeded(SecretText(*token));
    }
    std::string root = "https://api.example.test";
    std::optional<std::string> token = "one-time";
};

class AccountServiceTest : public ::testing::Test {
protected:
    explicit AccountServiceTest(std::shared_ptr<Clock> clock = Clock::system())
        : device([this](Device &) { return api; }, std::move(clock)) {}

    // Stores what a device holds after a login: the e-mail, a new-device key and a key pair sealed under `pass`.
    void storeAccount(const std::string &pass) {
        ASSERT_TRUE(device.info->persistEmail("me@example.com").isSuccess());
        ASSERT_TRUE(device.info->persistNewDeviceKey(key).isSuccess());
        Result<Json> keys = device.encryption->generate(pass, key, 524288, 16777216);
        ASSERT_TRUE(keys.isSuccess()) << keys.error().name();
        device.info->persistKeyPair(keys.value());
    }

    std::shared_ptr<TestApiClient> api = std::make_shared<TestApiClient>();
    Device device;
    const std::string key = device.encryption->generateNewDeviceKey().value();
};

TEST_F(AccountServiceTest, TheStatusIsResolvedFromWhatIsStored) {
    struct Case {
        bool email, keypair;
        VaultStatus status;
        bool keypairAfterUpdate;
    };
    for (const Case c :
         {Case{false, false, VaultStatus::noAccount, false}, Case{true, false, VaultStatus::softLoggedOut, false},
          Case{true, true, VaultStatus::locked, true},
          // A key pair without an account is left alone by the pure resolution and wiped by the other.
          Case{false, true, VaultStatus::noAccount, false}}) {
        SCOPED_TRACE(::testing::Message() << "email " << c.email << " keypair " << c.keypair);
        Device d([this](Device &) { return api; });
        if (c.email) {
            ASSERT_TRUE(d.info->persistEmail("me@example.com").isSuccess());
        }
        if (c.keypair) d.info->persistKeyPair(Json{{"pk", "cGs="}});
        EXPECT_EQ(await(d.account->getVaultStatusPurely()).value(), c.status);
        EXPECT_EQ(d.account->vaultStatus(), VaultStatus::undetermined);
        EXPECT_EQ(d.keychainText("account_keypair").has_value(), c.keypair);
        EXPECT_EQ(await(d.account->getVaultStatus()).value(), c.status);
        EXPECT_EQ(d.account->vaultStatus(), c.status);
        EXPECT_EQ(d.keychainText("account_keypair").has_value(), c.keypairAfterUpdate);
        EXPECT_TRUE(d.log->all().empty()) << "the first resolution is stored silently";
    }
}

TEST_F(AccountServiceTest, LaterResolutionsRaiseOnlyChanges) {
    storeAccount("pass phrase");
    EXPECT_EQ(await(device.account->getVaultStatus()).value(), VaultStatus::locked);
    EXPECT_EQ(await(device.account->getVaultStatus()).value(), VaultStatus::locked);
    EXPECT_TRUE(device.log->all().empty());
    device.keychain->items.erase({"com.marrowind.quenlock", "account_keypair"});
    EXPECT_EQ(await(device.account->getVaultStatus()).value(), VaultStatus::softLoggedOut);
    EXPECT_EQ(device.log->all(), std::vector<VaultStatus>{VaultStatus::softLoggedOut});
}

TEST_F(AccountServiceTest, AnUnreadableEmailIsNoAccountAndWipesNothing) {
    device.info->persistKeyPair(Json{{"pk", "cGs="}});
    device.keychain->loadStatus = KeychainStatus::interactionNotAllowed;
    EXPECT_TRUE(await(device.account->getVaultStatus()).hasError());
    device.keychain->loadStatus.reset();
    EXPECT_TRUE(device.keychainText("account_keypair"));
    EXPECT_EQ(device.account->vaultStatus(), VaultStatus::undetermined);
}

TEST_F(AccountServiceTest, UnlockingWithoutTheWebServiceOpensTheKeyringAndCountsOnlyWrongPasswords) {
    storeAccount("right horse");
    ASSERT_TRUE(await(device.account->getVaultStatus()).isSuccess());

    // With triggerSync false the keyring opens and the unlock is announced like any other, without a sync.
    ASSERT_TRUE(await(device.account->loginVault("right horse", false)).isSuccess());
    EXPECT_TRUE(device.keyringOpen());
    EXPECT_EQ(device.account->vaultStatus(), VaultStatus::unlocked);
    EXPECT_EQ(device.log->all(), std::vector<VaultStatus>{VaultStatus::unlocked});
    EXPECT_EQ(device.sync->syncs.load(), 0);
    device.account->lockVault();
    drain(device.account->queue());
    EXPECT_FALSE(device.keyringOpen());
    EXPECT_EQ(device.account->vaultStatus(), VaultStatus::locked);

    // A wrong password asks the web service whether the login changed; here it cannot be reached.
    Result<Unit> wrong = await(device.account->loginVault("wrong horse", true));
    ASSERT_TRUE(wrong.hasError());
    EXPECT_EQ(wrong.error(), SharedError::apiError(ApiError::other));
    EXPECT_EQ(device.account->nbWrongInputs(), 1);
    EXPECT_TRUE(await(device.account->verifyPassword("right horse")).isSuccess());
    EXPECT_EQ(device.account->nbWrongInputs(), 1) << "a verification changes nothing";
    EXPECT_EQ(await(device.account->verifyPassword("wrong horse")).error(),
              SharedError::encryptionError(EncryptionError::wrongPassword));

    ASSERT_TRUE(await(device.account->loginVault("right horse", true)).isSuccess());
    EXPECT_EQ(device.account->vaultStatus(), VaultStatus::unlocked);
    EXPECT_EQ(device.account->nbWrongInputs(), 0);
    EXPECT_EQ(device.log->all(),
              (std::vector<VaultStatus>{VaultStatus::unlocked, VaultStatus::locked, VaultStatus::unlocked}));
    device.account->lockVault();
    drain(device.account->queue());
    EXPECT_EQ(device.account->vaultStatus(), VaultStatus::locked);
}

class AccountServiceTimerTest : public AccountServiceTest {
protected:
    AccountServiceTimerTest() : AccountServiceTest(manual) {}
    static inline std::shared_ptr<ManualClock> manual;
    static void SetUpTestSuite() { manual = std::make_shared<ManualClock>(); }
};

TEST_F(AccountServiceTimerTest, TheSyncTimerRunsOnlyWhileUnlocked) {
    storeAccount("right horse");
    ASSERT_TRUE(await(device.account->loginVault("right horse", true)).isSuccess());
    ASSERT_TRUE(device.account->hasSyncTimer());
    drain(device.account->queue());
    const int before = device.sync->syncs.load();
    manual->advance(std::chrono::seconds(179));
    drain(device.account->queue());
    EXPECT_EQ(device.sync->syncs.load(), before);
    manual->advance(std::chrono::seconds(1));
    EXPECT_TRUE(eventually([&] { return device.sync->syncs.load() == before + 1; }));

    device.account->lockVault();
    drain(device.account->queue());
    EXPECT_FALSE(device.account->hasSyncTimer());
    manual->advance(std::chrono::seconds(360));
    drain(device.account->queue());
    EXPECT_EQ(device.sync->syncs.load(), before + 1);
}

TEST_F(AccountServiceTest, WipesRemoveTheBiometricSecretAndKeepWhatTheyShould) {
    storeAccount("pass phrase");
    ASSERT_TRUE(await(device.account->getVaultStatus()).isSuccess());
    ASSERT_TRUE(await(device.account->softLogout()).isSuccess());
    EXPECT_EQ(device.account->vaultStatus(), VaultStatus::softLoggedOut);
    EXPECT_FALSE(device.keychainText("account_keypair"));
    EXPECT_TRUE(device.keychainText("account_email"));
    EXPECT_TRUE(device.keychainText("account_new_device_key"));
    EXPECT_EQ(device.touchID->calls(), std::vector<std::string>{"delete touchID"});
    EXPECT_EQ(device.sync->cancels.load(), 1);

    ASSERT_TRUE(await(device.vault->prepareDB()).isSuccess());
    ASSERT_TRUE(await(device.account->logout()).isSuccess());
    EXPECT_EQ(device.account->vaultStatus(), VaultStatus::noAccount);
    EXPECT_FALSE(device.keychainText("account_email"));
    EXPECT_FALSE(device.keychainText("account_new_device_key"));
    EXPECT_FALSE(device.vault->isDBPresent());
    EXPECT_EQ(device.touchID->calls(), (std::vector<std::string>{"delete touchID", "delete touchID"}));
    EXPECT_EQ(device.achievements->wipes.load(), 1);
    EXPECT_FALSE(device.account->isSoftLoggedOutFromTooManyFailedAttempts());

    // On a device without an account: the soft logout keeps noAccount, and nothing is raised.
    const std::size_t raised = device.log->all().size();
    ASSERT_TRUE(await(device.account->softLogout()).isSuccess());
    ASSERT_TRUE(await(device.account->logout()).isSuccess());
    EXPECT_EQ(device.account->vaultStatus(), VaultStatus::noAccount);
    EXPECT_EQ(device.log->all().size(), raised);
    const auto titles = device.health->titles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "soft_logged_out"), 2);
}

TEST_F(AccountServiceTest, ALogoutThatLeavesSecretsBehindIsAFailure) {
    storeAccount("pass phrase");
    ASSERT_TRUE(await(device.vault->prepareDB()).isSuccess());
    device.keychain->removeStatus = KeychainStatus::ioError;
    Result<Unit> logout = await(device.account->logout());
    ASSERT_TRUE(logout.hasError());
    EXPECT_TRUE(device.keychainText("account_email"));

    device.keychain->removeStatus.reset();
    EXPECT_TRUE(await(device.account->logout()).isSuccess());
    EXPECT_FALSE(device.keychainText("account_email"));
}

// The vault's passphrase is a secret of the account too: a logout that cannot remove it says so, and the store
// removes it at its next start.
TEST_F(AccountServiceTest, ALogoutThatKeepsTheVaultsPassphraseIsAFailureAndTheNextStartRemovesIt) {
    storeAccount("pass phrase");
    ASSERT_TRUE(await(device.vault->prepareDB()).isSuccess());
    ASSERT_TRUE(device.keychainText("FilePP"));
    device.keychain->keptOnRemove = {"FilePP"};
    Result<Unit> logout = await(device.account->logout());
    ASSERT_TRUE(logout.hasError());
    EXPECT_EQ(logout.error().area<PersistenceError>(), PersistenceError::persistFailed);  // the keychain refused
    EXPECT_EQ(device.account->vaultStatus(), VaultStatus::noAccount);
    EXPECT_FALSE(device.vault->isDBPresent());
    EXPECT_FALSE(device.keychainText("account_email"));
    EXPECT_TRUE(device.keychainText("FilePP"));

    device.keychain->keptOnRemove.clear();
    auto restarted = VaultServiceImpl::create(device.persistence, {device.folder.path(), {}});
    EXPECT_TRUE(eventually([&] { return !device.keychainText("FilePP"); }));
}

TEST_F(AccountServiceTest, AccountChangesWithoutAKeyPairCompleteWithAnEncryptionError) {
    ASSERT_TRUE(device.info->persistEmail("me@example.com").isSuccess());
    const SharedError expected = SharedError::encryptionError(EncryptionError::other);
    EXPECT_EQ(await(device.account->changePassword("old phrase", "new phrase", std::nullopt)).error(), expected);
    EXPECT_EQ(await(device.account->changePassword("old phrase", "new phrase", std::string("NEWKEY"))).error(),
              expected);
    EXPECT_EQ(await(device.account->changeEmail("other@example.com", "pass")).error(), expected);

    // A wrong old password fails before anything is sent.
    storeAccount("right horse");
    EXPECT_EQ(await(device.account->changePassword("wrong horse", "new phrase", std::nullopt))
                  .error()
                  .area<EncryptionError>(),
              EncryptionError::other);
    EXPECT_TRUE(device.keychainText("account_keypair"));
}

TEST_F(AccountServiceTest, TheAccountPageCarriesTheFetchedToken) {
    struct Case {
        std::optional<std::map<std::string, std::string>> params;
        std::string url;
    };
    for (const Case &c : {Case{std::nullopt, "https://api.example.test/web/account/login?token=one-time"},
                          Case{std::map<std::string, std::string>{{"token", "mine"}, {"a b", "c&d"}},
                               "https://api.example.test/web/account/login?token=one-time&a%20b=c%26d"}}) {
        Result<std::string> url = await(device.account->getLoginURL(c.params));
        ASSERT_TRUE(url.isSuccess());
        EXPECT_EQ(url.value(), c.url);
    }
    EXPECT_EQ(await(device.account->getAccountURL()).value(),
              "https://api.example.test/web/account/login?token=one-time");

    api->root = "";
    EXPECT_EQ(await(device.account->getAccountURL()).error(), SharedError::apiError(ApiError::other));
    api->token.reset();
    EXPECT_EQ(await(device.account->getAccountURL()).error(), SharedError::apiError(ApiError::other));
}

TEST_F(AccountServiceTest, SmallQueriesAndTheLockTimeout) {
    EXPECT_EQ(await(device.account->getNewDeviceKey()).error(),
              SharedError::generalError(std::string("newDeviceKey missing")));
    EXPECT_EQ(await(device.account->getEmailAndNewDeviceKeyAsJsonString()).error(),
              SharedError::generalError(std::string("newDeviceKey or email missing")));
    EXPECT_EQ(await(device.account->verifyPassword("x")).error(),
              SharedError::generalError(std::string("newDeviceKey missing")));
    storeAccount("pass phrase");
    EXPECT_EQ(await(device.account->getNewDeviceKey()).value(), key);
    EXPECT_EQ(Json::parse(await(device.account->getEmailAndNewDeviceKeyAsJsonString()).value()),
              (Json{{"email", "me@example.com"}, {"new_device_key", key}}));

    EXPECT_EQ(await(device.account->getCurrentTimeout()).value(), AccountServiceImpl::kDefaultKeyringTimeout);
    device.account->setLockTimeout(60, false);
    EXPECT_EQ(await(device.account->getCurrentTimeout()).value(), AccountServiceImpl::kDefaultKeyringTimeout);
    device.account->setLockTimeout(120, true);
    EXPECT_EQ(await(device.account->getCurrentTimeout()).value(), 120);
}

}  // namespace

// Two persistence services over one folder of keychain files and preference suites, as the app and the helper
// have them, and writes stopped just before their file is renamed into place.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Platform/FileKeychain.h"
#include "Hearthcore/Core/Platform/StoredValueFiles.h"
#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"
#include "tests/Core/Storage/storage_support.h"

using namespace hearthcore;
using namespace storagetest;

namespace {

class PersistenceFilesTest : public ::testing::Test {
protected:
    void TearDown() override { hearthcore::testing::setReplaceFaultHook(nullptr); }

    std::unique_ptr<PersistenceServiceImpl> makeService() {
        auto keychain = std::make_shared<KeychainWrapper>(std::make_shared<FileKeychain>(folder.path() / "keychain"));
        return std::make_unique<PersistenceServiceImpl>(encryption, keychain, sharedSuite(folder.path() / "config"),
                                                        standardSuite(folder.path() / "config"));
    }

    void interruptEveryReplace() {
        hearthcore::testing::setReplaceFaultHook([this](const std::filesystem::path &) {
            ++interrupted;
            return false;
        });
    }

    ScratchFolder folder;
    LogCapture logs;
    std::shared_ptr<FakeEncryptionService> encryption = std::make_shared<FakeEncryptionService>();
    std::unique_ptr<PersistenceServiceImpl> app = makeService();
    std::unique_ptr<PersistenceServiceImpl> helper = makeService();
    int interrupted = 0;
};

TEST_F(PersistenceFilesTest, TwoServicesOnOneFolderSeeEachOthersWrites) {
    ASSERT_TRUE(app->persist("account_email", "a@example.com", false).isSuccess());
    ASSERT_TRUE(app->persist("transport_key", "tk", true).isSuccess());
    ASSERT_TRUE(app->persist("account_keypair", Json::parse(R"({"k":"v"})")).isSuccess());
    ASSERT_TRUE(app->persistToDefaults(UserDefaultKey::keyringTimeout, PropertyList(300)).isSuccess());

    EXPECT_EQ(helper->getString("account_email").value(), "a@example.com");
    EXPECT_EQ(helper->getSecret("transport_key", true).value(), "tk");
    EXPECT_EQ(helper->getDictionary("account_keypair").value()["k"], "v");
    EXPECT_EQ(helper->getFromDefaults(UserDefaultKey::keyringTimeout).value(), PropertyList(300));

    // Writes in both directions, on different names of the same suite, all survive.
    ASSERT_TRUE(helper->persistToDefaults(UserDefaultKey::lockVaultOnSleep, PropertyList(true)).isSuccess());
    ASSERT_TRUE(app->persistToDefaults(UserDefaultKey::launchOnStartup, PropertyList(false)).isSuccess());
    EXPECT_EQ(app->getFromDefaults(UserDefaultKey::lockVaultOnSleep).value(), PropertyList(true));
    EXPECT_EQ(helper->getFromDefaults(UserDefaultKey::launchOnStartup).value(), PropertyList(false));
    EXPECT_EQ(helper->getFromDefaults(UserDefaultKey::keyringTimeout).value(), PropertyList(300));

    ASSERT_TRUE(helper->deleteValue("account_email").isSuccess());
    ASSERT_TRUE(helper->deleteFromDefaults(UserDefaultKey::keyringTimeout).isSuccess());
    EXPECT_EQ(app->getString("account_email").error().area<PersistenceError>(), PersistenceError::keyNotFound);
    EXPECT_EQ(app->getFromDefaults(UserDefaultKey::keyringTimeout).error().area<PersistenceError>(),
              PersistenceError::keyNotFound);
}

TEST_F(PersistenceFilesTest, AWriteInterruptedBeforeTheRenameLeavesTheOldValueIntact) {
    ASSERT_TRUE(app->persist("account_cookie", "old cookie", false).isSuccess());
    ASSERT_TRUE(app->persist("transport_key", "old key", true).isSuccess());
    ASSERT_TRUE(app->persistToDefaults(UserDefaultKey::faviconDownloadDate, PropertyList("old date")).isSuccess());
    const std::filesystem::path suiteFile = sharedSuite(folder.path() / "config").file();
    const std::string suiteBefore = [&] {
        std::ifstream in(suiteFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    interruptEveryReplace();
    EXPECT_EQ(app->persist("account_cookie", "new cookie", false).error().area<PersistenceError>(),
              PersistenceError::persistFailed);
    EXPECT_EQ(app->persist("transport_key", "new key", true).error().area<PersistenceError>(),
              PersistenceError::persistFailed);
    EXPECT_EQ(app->persistToDefaults(UserDefaultKey::faviconDownloadDate, PropertyList("new date"))
                  .error()
                  .area<PersistenceError>(),
              PersistenceError::persistFailed);
    EXPECT_EQ(interrupted, 3);
    hearthcore::testing::setReplaceFaultHook(nullptr);

    EXPECT_EQ(helper->getString("account_cookie").value(), "old cookie");
    EXPECT_EQ(helper->getSecret("transport_key", true).value(), "old key");
    EXPECT_EQ(helper->getFromDefaults(UserDefaultKey::faviconDownloadDate).value(), PropertyList("old date"));
    std::ifstream in(suiteFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), suiteBefore);
}

}  // namespace

// The shared-access keychain: which programs share its items, and that it takes the plain wrapper's place in the
// persistence service.
#include <gtest/gtest.h>

#include "Hearthcore/Core/Platform/SharedAccessKeychain.h"
#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"
#include "tests/Core/Storage/storage_support.h"

using namespace hearthcore;
using namespace storagetest;

namespace {

TEST(SharedAccessKeychain, EachProgramSharesItsItemsWithTheOneBesideIt) {
    struct Case {
        std::filesystem::path executable;
        std::optional<std::filesystem::path> companion;
    };
    const std::vector<Case> cases = {
        {"/usr/lib/quenlock/Quenlock", "/usr/lib/quenlock/QuenlockHelper"},
        {"/usr/lib/quenlock/QuenlockHelper", "/usr/lib/quenlock/Quenlock"},
        {"/opt/builds/test_storage", "/opt/builds/QuenlockHelper"},
        {"/usr/lib/quenlock/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SharedAccessKeychain::findCompanionBundle(c.executable), c.companion) << c.executable;
    }
    EXPECT_EQ(SharedAccessKeychain::findAllSharedAppPaths("/usr/lib/quenlock/Quenlock"),
              (std::vector<std::filesystem::path>{"/usr/lib/quenlock/Quenlock", "/usr/lib/quenlock/QuenlockHelper"}));

    const auto running = SharedAccessKeychain::trustedApplicationPaths();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0], std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(running[1], running[0].parent_path() / "QuenlockHelper");
}

TEST(SharedAccessKeychain, TakesThePlainWrappersPlaceAndItsItemsReadBackThroughEither) {
    ScratchFolder folder;
    auto backend = std::make_shared<FakeKeychainBackend>();
    PersistenceServiceImpl service(std::make_shared<FakeEncryptionService>(),
                                   std::make_shared<KeychainWrapper>(backend), sharedSuite(folder.path()),
                                   standardSuite(folder.path()));
    ASSERT_TRUE(service.persist("account_email", "old@example.com", false).isSuccess());

    service.setKeychain(std::make_shared<SharedAccessKeychain>(backend));
    ASSERT_TRUE(service.persist("account_email", "new@example.com", false).isSuccess());
    ASSERT_TRUE(service.persist("transport_key", "tk", true).isSuccess());
    EXPECT_EQ(service.getSecret("transport_key", true).value(), "tk");
    EXPECT_EQ(backend->text("account_email"), "new@example.com");

    KeychainWrapper plain(backend);
    EXPECT_EQ(plain.text("account_email"), "new@example.com");
    for (const std::string &operation : backend->operations) EXPECT_NE(operation.rfind("remove", 0), 0u) << operation;
}

}  // namespace

// The extensions' storage on disk: owner-only, kept across restarts, each browser apart; the values the
// preferences held before move in once, within the bounds, and leave the preferences in one write; a store that
// cannot be opened refuses writes as unavailable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Hearthcore/Core/Platform/StoredValueFiles.h"
#include "QuenlockHelper/Bridge/ExtensionStorage.h"
#include "tests/Core/Storage/storage_support.h"

namespace {

using hearthcore::Browser;
using hearthcore::Json;
using quenlockhelper::bridge::ExtensionStorage;
using Outcome = ExtensionStorage::Outcome;

unsigned modeOf(const std::filesystem::path &path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

TEST(HelperBridgeExtensionStorage, ValuesOutliveTheStoreInAnOwnerOnlyFile) {
    storagetest::ScratchFolder scratch;
    const auto file = scratch.path() / "data" / "extension_storage.db";
    {
        ExtensionStorage storage({file, {}, {}});
        ASSERT_EQ(storage.set(Browser::chrome, "k", Json{{"a", {1, "two"}}}), Outcome::done);
        ASSERT_EQ(storage.set(Browser::firefox, "k", Json("firefox's")), Outcome::done);
        ASSERT_EQ(storage.set(Browser::chrome, "gone", Json(1)), Outcome::done);
        ASSERT_EQ(storage.remove(Browser::chrome, "gone"), Outcome::done);
    }
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    ExtensionStorage again({file, {}, {}});
    EXPECT_EQ(again.get(Browser::chrome, "k"), (Json{{"a", {1, "two"}}}));
    EXPECT_EQ(again.get(Browser::firefox, "k"), Json("firefox's"));
    EXPECT_EQ(again.get(Browser::chrome, "gone"), std::nullopt);
    // The bounds count what was stored before.
    EXPECT_EQ(again.count(Browser::chrome), 1u);
    const Json kept{{"a", {1, "two"}}};
    EXPECT_EQ(again.bytes(Browser::chrome), std::string("k").size() + kept.dump().size());
}

TEST(HelperBridgeExtensionStorage, ThePreferencesValuesMoveInOnceWithinTheBounds) {
    storagetest::ScratchFolder scratch;
    auto shared = storagetest::sharedSuite(scratch.path());
    auto standard = storagetest::standardSuite(scratch.path());
    auto persistence = std::make_shared<hearthcore::PersistenceServiceImpl>(
        std::make_shared<storagetest::FakeEncryptionService>(),
        std::make_shared<hearthcore::KeychainWrapper>(std::make_shared<storagetest::FakeKeychainBackend>()), shared,
        standard);
    for (const char *key : {"a", "b", "c"}) {
        ASSERT_TRUE(
            persistence->persistToDefaultsForBrowserAppExtension(key, hearthcore::PropertyList(key)).isSuccess());
    }
    ASSERT_EQ(standard.set("browser_storage_own", "from the program's own suite"),
              hearthcore::PreferencesStatus::success);
    ASSERT_EQ(shared.set("keyringTimeout", 60), hearthcore::PreferencesStatus::success);
    int writes = 0;
    hearthcore::testing::setReplaceFaultHook([&](const std::filesystem::path &) { return ++writes, true; });

    ExtensionStorage::Options options{scratch.path() / "extension_storage.db", {}, {}};
    options.limits.values = 3;
    options.legacy = ExtensionStorage::fromPreferences(persistence, {shared, standard});
    {
        ExtensionStorage storage(options);
        // Every browser gets the values, in the order of their keys, as many as fit.
        for (const Browser browser : {Browser::chrome, Browser::firefox}) {
            EXPECT_EQ(storage.get(browser, "a"), Json("a"));
            EXPECT_EQ(storage.get(browser, "c"), Json("c"));
            EXPECT_EQ(storage.get(browser, "own"), std::nullopt);
            EXPECT_EQ(storage.count(browser), 3u);
        }
    }
    hearthcore::testing::setReplaceFaultHook(nullptr);
    nlohmann::json left;
    ASSERT_EQ(shared.all(left), hearthcore::PreferencesStatus::success);
    EXPECT_EQ(left, (nlohmann::json{{"keyringTimeout", 60}}));
    ASSERT_EQ(standard.all(left), hearthcore::PreferencesStatus::success);
    EXPECT_TRUE(left.empty());
    // The standard suite's value moved into the shared one as it was read (two writes); the rest left in one.
    EXPECT_EQ(writes, 3);

    // Opened again, nothing moves twice and what a browser stored since stays.
    ExtensionStorage again(options);
    ASSERT_EQ(again.set(Browser::chrome, "a", Json("newer")), Outcome::done);
    ASSERT_TRUE(
        persistence->persistToDefaultsForBrowserAppExtension("a", hearthcore::PropertyList("older")).isSuccess());
    ExtensionStorage third(options);
    EXPECT_EQ(third.get(Browser::chrome, "a"), Json("newer"));
}

TEST(HelperBridgeExtensionStorage, AStoreThatCannotBeOpenedRefusesWritesAsUnavailable) {
    storagetest::ScratchFolder scratch;
    // Its folder would have to be where a file is.
    std::ofstream(scratch.path() / "file") << "x";
    ExtensionStorage storage({scratch.path() / "file" / "extension_storage.db", {}, {}});
    EXPECT_EQ(storage.set(Browser::chrome, "k", Json(1)), Outcome::unavailable);
    EXPECT_EQ(storage.get(Browser::chrome, "k"), std::nullopt);
    EXPECT_EQ(ExtensionStorage::errorName(Outcome::unavailable), "storageUnavailable");
}

}  // namespace

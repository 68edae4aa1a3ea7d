// The public suffix list sync: when the local copy counts as current, how a download is installed, and that the
// stored checksum and date always describe the file on disk.
#include <gtest/gtest.h>

#include <fstream>

#include "Hearthcore/Core/Account/HostResolverSyncServiceImpl.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Platform/StoredValueFiles.h"
#include "tests/Core/Account/Sync/sync_fakes.h"
#include "tests/Core/Storage/storage_support.h"
#include "tests/support/fake_host_resolver.h"

using namespace hearthcore;
using namespace synctest;

namespace {

class RecordingResolver final : public fakes::FakeHostResolver {
public:
    bool setPublicSuffixList(const std::string &path) override {
        std::lock_guard lock(mutex);
        loaded.push_back(path);
        return accept;
    }
    void setPublicSuffixListDefault() override { ++defaults; }
    std::vector<std::string> loads() {
        std::lock_guard lock(mutex);
        return loaded;
    }
    std::mutex mutex;
    std::vector<std::string> loaded;
    std::atomic<bool> accept{true};
    std::atomic<int> defaults{0};
};

std::vector<uint8_t> bytesOf(const std::string &text) {
    return {text.begin(), text.end()};
}

std::string fileText(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PSLSync : public ::testing::Test {
public:
    void SetUp() override {
        api->pslDate = at(1.7e9);
        api->pslBytes = bytesOf("com\nnet\n");
    }
    std::filesystem::path file() const { return service->listPath(); }
    // A copy downloaded at `when` with the given bytes, as a previous run left it.
    void installed(const std::string &text, Date when) {
        std::ofstream(file(), std::ios::binary) << text;
        vault->pslChecksum = sha1(bytesOf(text));
        vault->pslDate = when;
    }

    storagetest::ScratchFolder folder;
    std::shared_ptr<FakeSyncApi> api = std::make_shared<FakeSyncApi>();
    std::shared_ptr<FakeSyncVault> vault = [] {
        auto v = std::make_shared<FakeSyncVault>();
        v->pslDate.reset();
        return v;
    }();
    std::shared_ptr<RecordingResolver> resolver = std::make_shared<RecordingResolver>();
    std::shared_ptr<HostResolverSyncServiceImpl> service = std::make_shared<HostResolverSyncServiceImpl>(
        api, vault, resolver,
        HostResolverSyncServiceImpl::Environment{folder.path() / "Quenlock", [] { return kNow; }});
};

TEST_F(PSLSync, AFirstStartDownloadsWritesStoresAndLoadsTheList) {
    ASSERT_TRUE(await(service->initializePSL()).isSuccess());
    EXPECT_EQ(fileText(file()), "com\nnet\n");
    EXPECT_EQ(vault->pslChecksum, sha1(bytesOf("com\nnet\n")));
    EXPECT_EQ(vault->pslDate, kNow) << "the time of the download, not the list's own date";
    ASSERT_TRUE(eventually([&] { return resolver->loads().size() == 1; }));
    EXPECT_EQ(resolver->loads()[0], file().string());
}

TEST_F(PSLSync, TheCheckAsksForANewCopyWhenAnythingDisagrees) {
    struct Case {
        const char *name;
        std::function<void(PSLSync &)> arrange;
        bool update;
    };
    const std::vector<Case> cases = {
        {"current copy", [](PSLSync &) {}, false},
        {"web list newer", [](PSLSync &t) { t.api->pslDate = at(1.75e9 + 1); }, true},
        {"file deleted", [](PSLSync &t) { std::filesystem::remove(t.file()); }, true},
        {"file edited", [](PSLSync &t) { std::ofstream(t.file(), std::ios::app) << "org\n"; }, true},
        {"no checksum", [](PSLSync &t) { t.vault->pslChecksum.reset(); }, true},
        {"no date", [](PSLSync &t) { t.vault->pslDate.reset(); }, true},
    };
    for (const Case &c : cases) {
        std::filesystem::create_directories(file().parent_path());
        installed("com\nnet\n", at(1.75e9));
        api->pslDate = at(1.75e9);
        c.arrange(*this);
        Result<bool> r = await(service->shouldUpdatePSL());
        ASSERT_TRUE(r.isSuccess()) << c.name;
        EXPECT_EQ(r.value(), c.update) << c.name;
        EXPECT_EQ(api->pslDownloads, 0) << "the check downloads nothing: " << c.name;
    }
}

TEST_F(PSLSync, ACurrentCopyIsOnlyLoadedAndAnOfflineStartChangesNothing) {
    std::filesystem::create_directories(file().parent_path());
    installed("com\n", at(1.75e9));
    api->pslDate = at(1.75e9);
    ASSERT_TRUE(await(service->initializePSL()).isSuccess());
    EXPECT_EQ(api->pslDownloads, 0);
    EXPECT_EQ(resolver->loads().size(), 1u);

    api->pslDate.reset();  // the HEAD fails
    Result<Unit> offline = await(service->initializePSL());
    ASSERT_TRUE(offline.hasError());
    EXPECT_EQ(offline.error().area<ApiError>(), ApiError::cantReachApi);
    EXPECT_EQ(api->pslDownloads, 0);
    EXPECT_EQ(resolver->loads().size(), 1u);
}

TEST_F(PSLSync, AListTheResolverRejectsFallsBackToTheDefault) {
    resolver->accept = false;
    ASSERT_TRUE(await(service->syncDomains()).isSuccess());
    EXPECT_TRUE(eventually([&] { return resolver->defaults.load() == 1; }));
}

TEST_F(PSLSync, AFailedWriteKeepsTheOldFileAndStoresNeitherChecksumNorDate) {
    std::filesystem::create_directories(file().parent_path());
    installed("old\n", at(1.6e9));
    const auto oldChecksum = vault->pslChecksum;
    // The write stops just before its rename, as a crash there would.
    hearthcore::testing::setReplaceFaultHook([](const std::filesystem::path &) { return false; });
    Result<Unit> r = await(service->syncDomains());
    hearthcore::testing::setReplaceFaultHook({});
    ASSERT_TRUE(r.hasError());
    EXPECT_EQ(r.error().errorCase(), SharedErrorCase::generalError);
    EXPECT_EQ(fileText(file()), "old\n") << "the old list stays whole";
    EXPECT_EQ(vault->pslChecksum, oldChecksum);
    EXPECT_EQ(vault->pslDate, at(1.6e9));
    EXPECT_TRUE(resolver->loads().empty());

    // A folder that cannot be written fails the same way.
    std::filesystem::remove_all(file().parent_path());
    std::ofstream(file().parent_path()) << "a file where the folder should be";
    ASSERT_TRUE(await(service->syncDomains()).hasError());
    EXPECT_EQ(vault->pslChecksum, oldChecksum);
}

}  // namespace

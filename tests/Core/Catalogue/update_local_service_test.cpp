// The update service with the feed updater against the local web service, which serves a feed signed with a key
// the test makes: the statuses it announces, in order, and the automatic check every 43,200 seconds.
#include <gtest/gtest.h>

#include <fstream>

#include "Hearthcore/Core/Catalogue/UpdateFeedUpdater.h"
#include "Hearthcore/Core/Catalogue/UpdateServiceImpl.h"
#include "tests/Core/Catalogue/update_support.h"
#include "tests/support/local_service_process.h"
#include "tests/support/scoped_environment.h"

namespace hearthcore {
namespace {

using namespace std::chrono_literals;
using updatetest::runMainQueueUntil;
using updatetest::SigningKey;
using Statuses = std::vector<UpdateStatus>;
using S = UpdateStatus;

constexpr const char *kNotes = "https://127.0.0.1/notes/2.0.0.html";

class UpdateAgainstLocalService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!testsupport::localServiceBuilt()) return;
        folder_ = new testsupport::TempDir();
        key_ = new SigningKey();
        std::ofstream(folder_->file("feed.json")) << R"({"version":"2.0.0","release_notes_url":")" << kNotes << "\"}";
        std::ofstream(folder_->file("feed.key")) << key_->seedBase64() << "\n";
        service_ = new testsupport::LocalServiceProcess(
            {"--update-feed", folder_->file("feed.json"), "--update-feed-key", folder_->file("feed.key")});
    }
    static void TearDownTestSuite() {
        delete service_;
        delete key_;
        delete folder_;
    }
    void SetUp() override {
        if (!testsupport::localServiceBuilt()) GTEST_SKIP() << "the local web service is not built";
        ASSERT_TRUE(service_->settings()) << "the local web service did not start";
        std::ofstream(app_.file("Quenlock")) << "#!/bin/sh\n";
    }
    void TearDown() override { Queue::main()->runUntilIdle(); }

    // The service over a feed updater that takes this build to be `installed`.
    std::shared_ptr<UpdateServiceImpl> updateService(const std::string &installed,
                                                     std::shared_ptr<Clock> clock = Clock::system(),
                                                     std::optional<std::string> publicKey = std::nullopt,
                                                     std::shared_ptr<FeedFreshness> freshness = nullptr) {
        ServiceSettings settings = *service_->settings();
        if (publicKey) settings.updateFeedPublicKey = *publicKey;
        Result<FeedUpdaterSettings> feed = FeedUpdaterSettings::from(settings, installed);
        EXPECT_TRUE(feed.isSuccess());
        UpdateServiceImpl::Dependencies deps;
        deps.installLocation = app_.file("Quenlock");
        deps.mainQueue = Queue::main();
        deps.clock = clock;
        deps.makeUpdater = [this, feed = feed.value(), clock, freshness](const std::string &) {
            updater_ = FeedUpdater::create(feed, Queue::main(), clock, freshness);
            return updater_;
        };
        auto service = UpdateServiceImpl::create(deps);
        service->onUpdateStatusChanged().addHandler(announced_,
                                                    [](Statuses &list, UpdateStatus s) { list.push_back(s); });
        Queue::main()->runUntilIdle();
        return service;
    }

    static testsupport::TempDir *folder_;
    static SigningKey *key_;
    static testsupport::LocalServiceProcess *service_;
    testsupport::TempDir app_;
    std::shared_ptr<FeedUpdater> updater_;
    std::shared_ptr<Statuses> announced_ = std::make_shared<Statuses>();
};

testsupport::TempDir *UpdateAgainstLocalService::folder_ = nullptr;
SigningKey *UpdateAgainstLocalService::key_ = nullptr;
testsupport::LocalServiceProcess *UpdateAgainstLocalService::service_ = nullptr;

TEST_F(UpdateAgainstLocalService, TheServiceFileNamesTheFeedAndItsKey) {
    EXPECT_EQ(service_->settings()->updateFeedURL, service_->settings()->apiRoot + "/update/feed");
    EXPECT_EQ(service_->settings()->updateFeedPublicKey, key_->publicKeyBase64());
}

TEST_F(UpdateAgainstLocalService, ARequestedCheckAnnouncesItsStatusesInOrder) {
    const SigningKey stranger;
    struct Case {
        const char *name;
        const char *installed;
        std::optional<std::string> key;
        Statuses expected;
    };
    const std::vector<Case> cases = {
        {"a newer version", "1.9.9", std::nullopt, {S::checkingForUpdates, S::updateReady}},
        {"the installed version", "2.0.0", std::nullopt, {S::checkingForUpdates, S::noUpdateAvailable}},
        {"an older version", "2.0.1-beta.1", std::nullopt, {S::checkingForUpdates, S::noUpdateAvailable}},
        {"signed by another key", "1.0.0", stranger.publicKeyBase64(), {S::checkingForUpdates, S::updateCheckFailed}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        announced_->clear();
        auto service = updateService(c.installed, Clock::system(), c.key);
        ASSERT_TRUE(service->checkForUpdates().isCompleted());
        ASSERT_TRUE(runMainQueueUntil([&] { return announced_->size() >= c.expected.size(); }));
        EXPECT_EQ(*announced_, c.expected);
        EXPECT_EQ(service->currentStatus(), c.expected.back());
    }
}

TEST_F(UpdateAgainstLocalService, AFoundUpdateGivesItsReleaseNotesAndInstallsThroughThePackageManager) {
    auto service = updateService("1.0.0");
    EXPECT_TRUE(service->getReleaseNotesURL().result()->hasError());  // nothing found yet: a check starts
    ASSERT_TRUE(runMainQueueUntil([&] { return service->currentStatus() == S::updateReady; }));
    Result<std::string> notes = *service->getReleaseNotesURL().result();
    ASSERT_TRUE(notes.isSuccess());
    EXPECT_EQ(notes.value(), kNotes);
    EXPECT_EQ(service->appcastItem()->versionString, "2.0.0");
    EXPECT_TRUE(service->restartAndUpdate().result()->isSuccess());
    EXPECT_EQ(*announced_, (Statuses{S::checkingForUpdates, S::updateReady, S::installingUpdate}));
}

// The service's feed (2.0.0) replayed after a newer one (3.1.0) was accepted: refused as stale, and the newer
// release it would hide stays the one offered.
TEST_F(UpdateAgainstLocalService, AReplayedOlderFeedIsRefusedAndHidesNoNewerRelease) {
    auto freshness = std::make_shared<FeedFreshness>();
    freshness->newest = UpdateFeedMark{*SemanticVersion::parse("3.1.0"), std::nullopt};
    freshness->newestUpdate = UpdateFeedItem{"3.1.0", std::nullopt};
    auto service = updateService("1.0.0", Clock::system(), std::nullopt, freshness);
    ASSERT_TRUE(service->checkForUpdates().isCompleted());
    ASSERT_TRUE(runMainQueueUntil([&] { return service->currentStatus() == S::updateReady; }));
    EXPECT_EQ(service->appcastItem()->versionString, "3.1.0");
    EXPECT_EQ(freshness->newest->version, *SemanticVersion::parse("3.1.0"));
}

TEST_F(UpdateAgainstLocalService, TheHelpersUpdaterReadsTheFeedOfTheNamedServiceFile) {
    testing::ScopedEnvironment env;
    env.set("XDG_DATA_HOME", app_.file("data"));  // where the helper's updater keeps the newest feed it accepted
    env.set(ServiceSettings::kEnvironmentVariable, folder_->file("missing.json"));
    EXPECT_FALSE(FeedUpdater::factory(Queue::main())(app_.file("Quenlock")));
    env.set(ServiceSettings::kEnvironmentVariable, service_->serviceFile());
    UpdateServiceImpl::Dependencies deps = UpdateServiceImpl::Dependencies::standard();
    deps.installLocation = app_.file("Quenlock");
    auto service = UpdateServiceImpl::create(deps);
    Queue::main()->runUntilIdle();
    service->checkForUpdates();
    // This build's version is below the feed's.
    ASSERT_TRUE(runMainQueueUntil([&] { return service->currentStatus() == S::updateReady; }));
    EXPECT_TRUE(FeedFreshness::storedIn(app_.file("data") + "/Quenlock/update-feed.json")->newest);
}

TEST_F(UpdateAgainstLocalService, ChecksByItselfEvery43200Seconds) {
    auto clock = std::make_shared<ManualClock>();
    auto service = updateService("1.0.0", clock);
    ASSERT_TRUE(updater_);
    for (size_t period = 1; period <= 2; ++period) {
        SCOPED_TRACE(period);
        clock->advance(43199s);
        Queue::main()->runUntilIdle();
        EXPECT_EQ(updater_->checksStarted(), period - 1);
        clock->advance(1s);
        Queue::main()->runUntilIdle();
        EXPECT_EQ(updater_->checksStarted(), period);
        // A check of its own announces a found update, without passing through checkingForUpdates.
        ASSERT_TRUE(runMainQueueUntil([&] { return announced_->size() == period; }));
        EXPECT_EQ(announced_->back(), S::updateReady);
    }
    EXPECT_EQ(*announced_, (Statuses{S::updateReady, S::updateReady}));
}

}  // namespace
}  // namespace hearthcore

// The update service over a scripted updater: what it configures, what it announces, and its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Hearthcore/Core/Catalogue/UpdateServiceImpl.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "tests/support/test_pki.h"

namespace hearthcore {
namespace {

using namespace std::chrono_literals;

class ScriptedUpdater final : public Updater {
public:
    void setDelegate(std::weak_ptr<UpdaterDelegate> d) override { delegate = std::move(d); }
    void setAutomaticallyChecksForUpdates(bool on) override { automaticChecks = on; }
    void setAutomaticallyDownloadsUpdates(bool on) override { automaticDownloads = on; }
    void setUpdateCheckInterval(double seconds) override { interval = seconds; }
    void checkForUpdatesInBackground() override { ++checks; }

    std::shared_ptr<UpdaterDelegate> reportTo() const { return delegate.lock(); }

    std::weak_ptr<UpdaterDelegate> delegate;
    bool automaticChecks = false, automaticDownloads = false;
    double interval = 0;
    int checks = 0;
};

class RecordingRunner final : public CommandRunner {
public:
    int run(const std::string &program, const std::vector<std::string> &arguments) override {
        std::vector<std::string> line{program};
        line.insert(line.end(), arguments.begin(), arguments.end());
        runs.push_back(line);
        return 0;
    }
    std::vector<std::vector<std::string>> runs;
};

using Statuses = std::vector<UpdateStatus>;
using S = UpdateStatus;

class UpdateServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(app) << "#!/bin/sh\n";
        deps.installLocation = app;
        deps.mainQueue = Queue::main();
        deps.clock = clock;
        deps.commandRunner = runner;
        deps.makeUpdater = [this](const std::string &location) {
            madeFor.push_back(location);
            updater = std::make_shared<ScriptedUpdater>();
            return updater;
        };
        deps.terminateRunningApps = [this](const std::string &id) {
            terminated.push_back(id);
            return size_t{1};
        };
    }
    void TearDown() override { Queue::main()->runUntilIdle(); }

    void start() {
        service = UpdateServiceImpl::create(deps);
        service->onUpdateStatusChanged().addHandler(announced,
                                                    [](Statuses &list, UpdateStatus s) { list.push_back(s); });
        Queue::main()->runUntilIdle();
    }
    void run() { Queue::main()->runUntilIdle(); }
    std::shared_ptr<UpdaterDelegate> delegate() const { return updater->reportTo(); }

    testsupport::TempDir dir;
    const std::string app = dir.file("Quenlock");
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    UpdateServiceImpl::Dependencies deps;
    std::vector<std::string> madeFor, terminated;
    std::shared_ptr<ScriptedUpdater> updater;
    std::shared_ptr<UpdateServiceImpl> service;
    std::shared_ptr<Statuses> announced = std::make_shared<Statuses>();
};

TEST(UpdateStatus, RawValuesAreTheCaseNames) {
    const std::pair<UpdateStatus, const char *> all[] = {{S::disabled, "disabled"},
                                                         {S::updateReady, "updateReady"},
                                                         {S::installingUpdate, "installingUpdate"},
                                                         {S::checkingForUpdates, "checkingForUpdates"},
                                                         {S::noUpdateAvailable, "noUpdateAvailable"},
                                                         {S::updateCheckFailed, "updateCheckFailed"},
                                                         {S::installFailed, "installFailed"}};
    for (const auto &[status, raw] : all) {
        EXPECT_EQ(rawValue(status), raw);
        EXPECT_EQ(updateStatusFromRawValue(raw), status);
    }
    EXPECT_EQ(updateStatusFromRawValue("UpdateReady"), std::nullopt);
    EXPECT_EQ(updateStatusFromRawValue(""), std::nullopt);
}

TEST(UpdateStatus, RaisingRule) {
    struct Case {
        S last, next;
        bool raised;
    };
    for (const Case &c : std::initializer_list<Case>{{S::updateReady, S::updateReady, true},
                                                     {S::noUpdateAvailable, S::updateReady, true},
                                                     {S::checkingForUpdates, S::noUpdateAvailable, true},
                                                     {S::checkingForUpdates, S::updateCheckFailed, true},
                                                     {S::updateReady, S::noUpdateAvailable, false},
                                                     {S::noUpdateAvailable, S::updateCheckFailed, false},
                                                     {S::updateCheckFailed, S::updateCheckFailed, false},
                                                     {S::installFailed, S::installFailed, false},
                                                     {S::updateReady, S::installingUpdate, true},
                                                     {S::noUpdateAvailable, S::disabled, true},
                                                     {S::disabled, S::disabled, false}}) {
        EXPECT_EQ(UpdateServiceImpl::shouldRaiseEvent(c.last, c.next), c.raised)
            << rawValue(c.last) << " -> " << rawValue(c.next);
    }
}

TEST_F(UpdateServiceTest, SetsTheUpdaterUpForTheInstallLocationAndAnnouncesNothing) {
    start();
    EXPECT_EQ(madeFor, std::vector<std::string>{app});
    ASSERT_TRUE(updater);
    EXPECT_EQ(delegate(), service);
    EXPECT_TRUE(updater->automaticChecks);
    EXPECT_TRUE(updater->automaticDownloads);
    EXPECT_EQ(updater->interval, 43200);
    EXPECT_EQ(updater->checks, 0);
    EXPECT_EQ(service->currentStatus(), S::noUpdateAvailable);
    EXPECT_TRUE(announced->empty());
}

TEST_F(UpdateServiceTest, ARequestedCheckThatFindsNothingEndsOneSecondAfterTheReport) {
    start();
    EXPECT_TRUE(service->checkForUpdates().isCompleted());
    run();
    EXPECT_EQ(*announced, Statuses{S::checkingForUpdates});
    EXPECT_EQ(updater->checks, 1);
    delegate()->updaterDidNotFindUpdate();
    clock->advance(999ms);
    run();
    EXPECT_EQ(*announced, Statuses{S::checkingForUpdates});
    clock->advance(1ms);
    run();
    EXPECT_EQ(*announced, (Statuses{S::checkingForUpdates, S::noUpdateAvailable}));
    // The same report outside a requested check changes the status without a word.
    service->setCurrentStatus(S::updateCheckFailed);
    delegate()->updaterDidNotFindUpdate();
    clock->advance(1s);
    run();
    EXPECT_EQ(service->currentStatus(), S::noUpdateAvailable);
    EXPECT_EQ(announced->size(), 2u);
}

TEST_F(UpdateServiceTest, AReadyUpdateIsAnnouncedAgainByEveryCheckWithoutCheckingAgain) {
    start();
    const UpdateFeedItem item{"9.0.0", "https://www.quenlock.com/notes/9.0.0"};
    int installs = 0;
    delegate()->updaterWillDownloadUpdate(item);
    Result<std::string> early = *service->getReleaseNotesURL().result();  // before the update is ready
    ASSERT_TRUE(early.isSuccess());
    EXPECT_EQ(early.value(), "https://www.quenlock.com/notes/9.0.0");
    delegate()->updaterWillInstallUpdateOnQuit(item, [&] { ++installs; });
    service->checkForUpdates();
    service->checkForUpdates();
    run();
    EXPECT_EQ(*announced, (Statuses{S::updateReady, S::updateReady, S::updateReady}));
    EXPECT_EQ(updater->checks, 0);

    ASSERT_TRUE(service->restartAndUpdate().result()->isSuccess());
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(announced->back(), S::installingUpdate);
    // The install action is used once.
    EXPECT_TRUE(service->restartAndUpdate().result()->hasError());
    EXPECT_EQ(installs, 1);
}

TEST_F(UpdateServiceTest, InstallWithoutAReadyUpdateFailsAndIsAnnouncedOnce) {
    start();
    for (int i = 0; i < 2; ++i) {
        std::optional<Result<Unit>> r = service->restartAndUpdate().result();
        ASSERT_TRUE(r && r->hasError());
        EXPECT_EQ(r->error(), SharedError::generalError(std::string("Missing update restartBlock")));
    }
    EXPECT_EQ(*announced, Statuses{S::installFailed});
}

TEST_F(UpdateServiceTest, ReleaseNotesWithoutAnUpdateFailAtOnceAndStartACheck) {
    start();
    Future<std::string> notes = service->getReleaseNotesURL();
    ASSERT_TRUE(notes.isCompleted());
    EXPECT_TRUE(notes.result()->hasError());
    EXPECT_EQ(*announced, Statuses{S::checkingForUpdates});
    run();
    EXPECT_EQ(updater->checks, 1);
    // An update without a release-notes address fails the same way, not pending.
    delegate()->updaterWillDownloadUpdate(UpdateFeedItem{"9.0.0", std::nullopt});
    EXPECT_TRUE(service->getReleaseNotesURL().result()->hasError());
}

TEST_F(UpdateServiceTest, AbortsFailTheCheckExceptTheIgnoredCode) {
    start();
    service->checkForUpdates();
    run();
    delegate()->updaterDidAbortWithError({kUpdaterIgnoredAbortCode, "superseded"});
    EXPECT_EQ(service->currentStatus(), S::checkingForUpdates);
    delegate()->updaterWillInstallUpdateOnQuit(UpdateFeedItem{"9.0.0", std::nullopt}, [] {});
    service->setCurrentStatus(S::checkingForUpdates);
    delegate()->updaterDidAbortWithError({kUpdaterFeedRefused, "bad signature"});
    EXPECT_EQ(announced->back(), S::updateCheckFailed);
    // The abort dropped the install action.
    EXPECT_TRUE(service->restartAndUpdate().result()->hasError());
    // A failed download only logs.
    delegate()->updaterFailedToDownloadUpdate(UpdateFeedItem{}, {3, "gone"});
    EXPECT_EQ(service->currentStatus(), S::installFailed);
}

TEST_F(UpdateServiceTest, OnlyTheInstallLocationIsEverUpdated) {
    const std::string elsewhere = dir.file("Elsewhere");
    std::ofstream(elsewhere) << "x";
    std::filesystem::create_symlink(app, dir.file("link"));
    start();
    struct Case {
        std::optional<std::string> path;
        S status;
    };
    for (const Case &c : std::initializer_list<Case>{{elsewhere, S::disabled},
                                                     {app, S::noUpdateAvailable},
                                                     {dir.file("missing"), S::disabled},
                                                     {dir.file("link"), S::noUpdateAvailable},
                                                     {dir.path(), S::disabled},
                                                     {std::nullopt, S::noUpdateAvailable}}) {
        service->setupUpdater(c.path);
        run();
        EXPECT_EQ(service->currentStatus(), c.status) << c.path.value_or("none");
    }
    // Every updater made was for the install location; leaving disabled was never announced.
    EXPECT_EQ(madeFor, std::vector<std::string>(4, app));
    EXPECT_EQ(*announced, (Statuses{S::disabled, S::disabled, S::disabled}));
}

TEST_F(UpdateServiceTest, ADisabledServiceTriesTheSetUpAgainOnACheck) {
    std::filesystem::remove(app);
    start();
    EXPECT_EQ(*announced, Statuses{S::disabled});
    std::ofstream(app) << "#!/bin/sh\n";
    service->checkForUpdates();
    run();
    EXPECT_EQ(service->currentStatus(), S::noUpdateAvailable);
    EXPECT_EQ(madeFor.size(), 1u);
}

TEST_F(UpdateServiceTest, WhenTheUpdaterHasEndedTheAppTheHelperUnloadsItsUnit) {
    start();
    std::vector<std::vector<std::string>> unload;
    for (auto arguments :
         Utils::systemctlInvocations(Utils::UnitCommand::unload, "", Utils::getHelperUnitInstallPath())) {
        arguments.insert(arguments.begin(), Utils::systemctlProgram);
        unload.push_back(arguments);
    }
    delegate()->updaterDidTerminateApp("");
    EXPECT_TRUE(terminated.empty());
    EXPECT_EQ(runner->runs, unload);
    delegate()->updaterDidTerminateApp("com.marrowind.quenlock.Quenlock");
    EXPECT_EQ(terminated, std::vector<std::string>{"com.marrowind.quenlock.Quenlock"});
    EXPECT_EQ(runner->runs.size(), 2 * unload.size());
}

}  // namespace
}  // namespace hearthcore

// UpdateServiceImpl: the update service of the helper. It sets an updater up for the main app's install
// location, turns the updater's reports into one UpdateStatus and raises the changes that matter:
//   - a new updateReady always (also when it was updateReady already);
//   - a new noUpdateAvailable or updateCheckFailed only when the status was checkingForUpdates (the end of a
//     requested check);
//   - any other status when it differs from the old one.
// The update target is always the install location; a path the app names elsewhere disables updates. Every
// status event is raised synchronously on the thread that sets the status.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Catalogue/Updater.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Platform/CommandRunner.h"

namespace hearthcore {

class HEARTHCORE_EXPORT UpdateServiceImpl final : public UpdateService,
                                                  public UpdaterDelegate,
                                                  public std::enable_shared_from_this<UpdateServiceImpl> {
public:
    static constexpr double kUpdateCheckInterval = 43200;  // seconds: 12 hours

    struct Dependencies {
        UpdaterFactory makeUpdater;
        std::string installLocation;       // the main app's executable
        std::shared_ptr<Queue> mainQueue;  // where the updater is set up and asked to check
        std::shared_ptr<Clock> clock = Clock::system();
        std::shared_ptr<CommandRunner> commandRunner;  // runs systemctl when the updater has ended the app
        // Ends the running instances of the app with this identifier; returns how many there were.
        std::function<size_t(const std::string &bundleIdentifier)> terminateRunningApps;

        // The helper's: FeedUpdater on the main queue, the app beside the helper, real processes.
        static Dependencies standard();
    };

    // Made and then set up for the install location (on the main queue).
    static std::shared_ptr<UpdateServiceImpl> create(Dependencies dependencies);

    void setupUpdater(const std::optional<std::string> &path) override;
    Future<Unit> checkForUpdates() override;
    Future<Unit> restartAndUpdate() override;
    Future<std::string> getReleaseNotesURL() override;
    UpdateStatus currentStatus() const override;
    void setCurrentStatus(UpdateStatus status) override;
    Event<UpdateStatus> &onUpdateStatusChanged() override { return onUpdateStatusChanged_; }

    std::optional<UpdateFeedItem> appcastItem() const;
    static bool shouldRaiseEvent(UpdateStatus lastStatus, UpdateStatus currentStatus);

    bool updaterMayCheckForUpdatesAfterAsking() override { return false; }
    bool updaterShouldSuppressUserInterface() override { return true; }
    void updaterWillDownloadUpdate(const UpdateFeedItem &item) override;
    void updaterFailedToDownloadUpdate(const UpdateFeedItem &item, const UpdaterError &error) override;
    void updaterDidNotFindUpdate() override;
    void updaterWillInstallUpdateOnQuit(const UpdateFeedItem &item, std::function<void()> installNow) override;
    void updaterDidTerminateApp(const std::string &bundleIdentifier) override;
    void updaterDidAbortWithError(const UpdaterError &error) override;

private:
    explicit UpdateServiceImpl(Dependencies dependencies);
    void setUp(const std::optional<std::string> &path);
    void checkInBackground();

    const Dependencies dependencies_;
    mutable std::mutex mutex_;
    std::shared_ptr<Updater> updater_;
    std::function<void()> restartBlock_;
    std::optional<UpdateFeedItem> appcastItem_;
    UpdateStatus currentStatus_ = UpdateStatus::noUpdateAvailable;
    Event<UpdateStatus> onUpdateStatusChanged_;
};

}  // namespace hearthcore

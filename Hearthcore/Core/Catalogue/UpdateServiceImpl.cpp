#include "Hearthcore/Core/Catalogue/UpdateServiceImpl.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Hearthcore/Core/Catalogue/UpdateFeedUpdater.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/Utils.h"

namespace hearthcore {

namespace {

const char *kMissingRestartBlock = "Missing update restartBlock";

bool sameFile(const std::string &a, const std::string &b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Force-ends this user's processes whose running executable is `executable`. Each process is pinned by a pidfd
// before its executable is read, so the signal never reaches a process that took over a reused pid.
size_t killProcessesRunning(const std::string &executable) {
    struct stat target {};
    if (::stat(executable.c_str(), &target) != 0) return 0;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    size_t killed = 0;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (pidfd < 0) continue;
        struct stat process {
        }, running{};
        const std::string base = "/proc/" + std::to_string(pid);
        if (::stat(base.c_str(), &process) == 0 && process.st_uid == ::getuid() &&
            ::stat((base + "/exe").c_str(), &running) == 0 && running.st_dev == target.st_dev &&
            running.st_ino == target.st_ino && ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0)
            ++killed;
        ::close(pidfd);
    }
    ::closedir(proc);
    return killed;
}

}  // namespace

UpdateServiceImpl::Dependencies UpdateServiceImpl::Dependencies::standard() {
    Dependencies d;
    d.mainQueue = Queue::main();
    d.makeUpdater = FeedUpdater::factory(d.mainQueue, d.clock);
    d.installLocation = Utils::getMainAppPath();
    d.commandRunner = std::make_shared<ProcessCommandRunner>();
    d.terminateRunningApps = [app = d.installLocation](const std::string &) { return killProcessesRunning(app); };
    return d;
}

std::shared_ptr<UpdateServiceImpl> UpdateServiceImpl::create(Dependencies dependencies) {
    auto service = std::shared_ptr<UpdateServiceImpl>(new UpdateServiceImpl(std::move(dependencies)));
    service->setupUpdater(std::nullopt);
    return service;
}

UpdateServiceImpl::UpdateServiceImpl(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

bool UpdateServiceImpl::shouldRaiseEvent(UpdateStatus lastStatus, UpdateStatus currentStatus) {
    switch (currentStatus) {
        case UpdateStatus::updateReady:
            return true;
        case UpdateStatus::noUpdateAvailable:
        case UpdateStatus::updateCheckFailed:
            return lastStatus == UpdateStatus::checkingForUpdates;
        default:
            return lastStatus != currentStatus;
    }
}

UpdateStatus UpdateServiceImpl::currentStatus() const {
    std::lock_guard lock(mutex_);
    return currentStatus_;
}

void UpdateServiceImpl::setCurrentStatus(UpdateStatus status) {
    UpdateStatus old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(currentStatus_, status);
    }
    if (shouldRaiseEvent(old, status)) onUpdateStatusChanged_.raise(status);
}

std::optional<UpdateFeedItem> UpdateServiceImpl::appcastItem() const {
    std::lock_guard lock(mutex_);
    return appcastItem_;
}

void UpdateServiceImpl::setupUpdater(const std::optional<std::string> &path) {
    std::weak_ptr<UpdateServiceImpl> weak = weak_from_this();
    dependencies_.mainQueue->async([weak, path] {
        if (auto self = weak.lock()) self->setUp(path);
    });
}

void UpdateServiceImpl::setUp(const std::optional<std::string> &path) {
    const std::string &target = dependencies_.installLocation;
    std::error_code error;
    // The app's own idea of its place only counts when it is the install location: nothing else is updated.
    const bool usable = std::filesystem::is_regular_file(target, error) && (!path || sameFile(*path, target));
    std::shared_ptr<Updater> updater =
        usable && dependencies_.makeUpdater ? dependencies_.makeUpdater(target) : nullptr;
    if (!updater) {
        QL_LOG_ERROR("Unable to locate main app Bundle. Updates disabled");
        setCurrentStatus(UpdateStatus::disabled);
        return;
    }
    updater->setDelegate(weak_from_this());
    updater->setAutomaticallyChecksForUpdates(true);
    updater->setAutomaticallyDownloadsUpdates(true);
    updater->setUpdateCheckInterval(kUpdateCheckInterval);
    {
        std::lock_guard lock(mutex_);
        updater_ = std::move(updater);
    }
    if (currentStatus() == UpdateStatus::disabled) setCurrentStatus(UpdateStatus::noUpdateAvailable);
}

void UpdateServiceImpl::checkInBackground() {
    std::shared_ptr<Updater> updater;
    {
        std::lock_guard lock(mutex_);
        updater = updater_;
    }
    if (updater) updater->checkForUpdatesInBackground();
}

Future<Unit> UpdateServiceImpl::checkForUpdates() {
    std::weak_ptr<UpdateServiceImpl> weak = weak_from_this();
    dependencies_.mainQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        switch (self->currentStatus()) {
            case UpdateStatus::disabled:
                self->setUp(std::nullopt);
                break;
            case UpdateStatus::updateReady:
                self->setCurrentStatus(UpdateStatus::updateReady);
                break;
            default:
                self->setCurrentStatus(UpdateStatus::checkingForUpdates);
                self->checkInBackground();
        }
    });
    return Future<Unit>::succeeded(Unit{});
}

Future<Unit> UpdateServiceImpl::restartAndUpdate() {
    std::function<void()> restart;
    {
        std::lock_guard lock(mutex_);
        restart = std::exchange(restartBlock_, nullptr);
    }
    if (!restart) {
        setCurrentStatus(UpdateStatus::installFailed);
        QL_LOG_ERROR("{}", kMissingRestartBlock);
        return Future<Unit>::failed(SharedError::generalError(std::string(kMissingRestartBlock)));
    }
    setCurrentStatus(UpdateStatus::installingUpdate);
    auto done = Future<Unit>::succeeded(Unit{});
    restart();
    return done;
}

Future<std::string> UpdateServiceImpl::getReleaseNotesURL() {
    if (auto item = appcastItem()) {
        if (item->releaseNotesURL) return Future<std::string>::succeeded(*item->releaseNotesURL);
        return Future<std::string>::failed(SharedError::generalError(std::string("The update has no release notes")));
    }
    // No update found yet: look for one, and say so now rather than leave the caller waiting; the status
    // event tells when there is one to ask about.
    setCurrentStatus(UpdateStatus::checkingForUpdates);
    std::weak_ptr<UpdateServiceImpl> weak = weak_from_this();
    dependencies_.mainQueue->async([weak] {
        if (auto self = weak.lock()) self->checkInBackground();
    });
    return Future<std::string>::failed(SharedError::generalError(std::string("No update available")));
}

void UpdateServiceImpl::updaterWillDownloadUpdate(const UpdateFeedItem &item) {
    {
        std::lock_guard lock(mutex_);
        appcastItem_ = item;
    }
    QL_LOG_VERBOSE("Downloading new update | Quenlock v{}", item.versionString.value_or("nil"));
}

void UpdateServiceImpl::updaterFailedToDownloadUpdate(const UpdateFeedItem &, const UpdaterError &error) {
    QL_LOG_ERROR("Failed to download new update: {} ({})", error.message, error.code);
}

void UpdateServiceImpl::updaterDidNotFindUpdate() {
    QL_LOG_INFO("No updates available");
    std::weak_ptr<UpdateServiceImpl> weak = weak_from_this();
    dependencies_.mainQueue->asyncLater(
        1.0,
        [weak] {
            if (auto self = weak.lock()) self->setCurrentStatus(UpdateStatus::noUpdateAvailable);
        },
        dependencies_.clock);
}

void UpdateServiceImpl::updaterWillInstallUpdateOnQuit(const UpdateFeedItem &, std::function<void()> installNow) {
    {
        std::lock_guard lock(mutex_);
        restartBlock_ = std::move(installNow);
    }
    setCurrentStatus(UpdateStatus::updateReady);
}

void UpdateServiceImpl::updaterDidTerminateApp(const std::string &bundleIdentifier) {
    QL_LOG_INFO("Main app should have terminated: {}. Checking status...", bundleIdentifier);
    if (!bundleIdentifier.empty() && dependencies_.terminateRunningApps &&
        dependencies_.terminateRunningApps(bundleIdentifier) > 0)
        QL_LOG_INFO("Main app did not terminate. Forcing termination...");
    QL_LOG_INFO("Main app terminated. Terminating Helper...");
    if (dependencies_.commandRunner)
        Utils::systemctl(Utils::UnitCommand::unload, "", Utils::getHelperUnitInstallPath(),
                         *dependencies_.commandRunner);
}

void UpdateServiceImpl::updaterDidAbortWithError(const UpdaterError &error) {
    if (error.code == kUpdaterIgnoredAbortCode) return;
    {
        std::lock_guard lock(mutex_);
        restartBlock_ = nullptr;
    }
    setCurrentStatus(UpdateStatus::updateCheckFailed);
}

}  // namespace hearthcore

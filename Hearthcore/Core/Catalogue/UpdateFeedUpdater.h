// FeedUpdater: the Linux form of the auto-updater. It reads the signed update feed (Core/Catalogue/UpdateFeed.h)
// through MWHTTP, compares the offered version with the installed one and reports an update as ready to its
// delegate, with the feed's release-notes address. It never downloads or installs a program: the system's
// package manager does, so its install action only records that the user asked.
//
// Automatic checks run every update-check interval on the updater's clock, counted from the moment they are
// turned on or the interval is set, also after an update was found. Every report reaches the delegate on the
// updater's queue.
//
// The newest feed accepted (its version and date) is remembered, across the updaters that share one record; an
// older signed feed is refused as stale and the newest accepted one's verdict stands, so a replayed feed hides
// no release.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Hearthcore/Core/Catalogue/UpdateFeed.h"
#include "Hearthcore/Core/Catalogue/Updater.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/WebService/ServiceSettings.h"

namespace hearthcore {

// The newest update feed accepted, shared by the updaters set up one after the other and, with a file, kept
// across runs.
struct HEARTHCORE_EXPORT FeedFreshness {
    // The record kept in `file` (read now; an unreadable file counts as none), written again at each change.
    static std::shared_ptr<FeedFreshness> storedIn(std::filesystem::path file);
    // Takes `mark` and what its feed offered as the newest; writes the file, when there is one. Under `mutex`.
    void accept(const UpdateFeedMark &mark, const std::optional<UpdateFeedItem> &offered);

    std::mutex mutex;
    std::optional<UpdateFeedMark> newest;
    std::optional<UpdateFeedItem> newestUpdate;  // what the newest feed offered
    std::filesystem::path file;                  // empty: this run only
};

struct HEARTHCORE_EXPORT FeedUpdaterSettings {
    std::string feedURL;
    UpdateFeedKey publicKey{};
    std::string caFile;  // empty: the system's trust store
    SemanticVersion installedVersion;

    // From the service settings and this build's version; generalError when either is unusable.
    static Result<FeedUpdaterSettings> from(const ServiceSettings &service, std::string_view installedVersion);
};

class HEARTHCORE_EXPORT FeedUpdater final : public Updater, public std::enable_shared_from_this<FeedUpdater> {
public:
    static std::shared_ptr<FeedUpdater> create(FeedUpdaterSettings settings, std::shared_ptr<Queue> queue,
                                               std::shared_ptr<Clock> clock = Clock::system(),
                                               std::shared_ptr<FeedFreshness> freshness = nullptr);
    // The updater the helper uses: the service settings of QUENLOCK_SERVICE (or the built-in ones) and this
    // build's version. Makes nothing when those are unusable.
    static UpdaterFactory factory(std::shared_ptr<Queue> queue, std::shared_ptr<Clock> clock = Clock::system());

    void setDelegate(std::weak_ptr<UpdaterDelegate> delegate) override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    void setUpdateCheckInterval(double seconds) override;
    void checkForUpdatesInBackground() override;
    // How many feed reads it has started.
    size_t checksStarted() const;

private:
    FeedUpdater(FeedUpdaterSettings settings, std::shared_ptr<Queue> queue, std::shared_ptr<Clock> clock,
                std::shared_ptr<FeedFreshness> freshness);
    void rescheduleLocked();
    void report(long status, const std::optional<std::string> &body, const std::optional<long> &transportError);

    const FeedUpdaterSettings settings_;
    const std::shared_ptr<Queue> queue_;
    const std::shared_ptr<Clock> clock_;
    const std::shared_ptr<FeedFreshness> freshness_;
    mutable std::mutex mutex_;
    Timer timer_;
    std::weak_ptr<UpdaterDelegate> delegate_;
    bool automaticChecks_ = false;
    double interval_ = 0;
    bool checking_ = false;
    size_t checksStarted_ = 0;
};

}  // namespace hearthcore

// The auto-updater that the update service drives, and the questions and reports it passes back to its delegate.
//
// The service configures an updater for the main app's install location, asks it to check in the background and,
// through the install action it is handed, to install a ready update. Which feed the updater reads, how it
// checks it and what installing means are the updater's own business; on Linux the system's package manager
// installs, so the updater built here (FeedUpdater) only reads the signed feed and reports what it finds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// One update the feed offers.
struct HEARTHCORE_EXPORT UpdateFeedItem {
    std::optional<std::string> versionString;
    std::optional<std::string> releaseNotesURL;  // absolute https address

    friend bool operator==(const UpdateFeedItem &, const UpdateFeedItem &) = default;
};

struct HEARTHCORE_EXPORT UpdaterError {
    long code = 0;
    std::string message;
};

// The one abort code that is no failure: a check superseded by a report of its own.
inline constexpr long kUpdaterIgnoredAbortCode = 1001;
// The codes of FeedUpdater's aborts.
inline constexpr long kUpdaterFeedUnreachable = 1;  // no answer, or an HTTP status other than 200
inline constexpr long kUpdaterFeedRefused = 2;      // too large, malformed or not validly signed

// What an updater asks and reports. Called on the updater's queue (the main queue for FeedUpdater).
class HEARTHCORE_EXPORT UpdaterDelegate {
public:
    virtual ~UpdaterDelegate();
    // May the updater ask the user whether to check automatically?
    virtual bool updaterMayCheckForUpdatesAfterAsking() = 0;
    // Should the updater keep its own windows and alerts hidden?
    virtual bool updaterShouldSuppressUserInterface() = 0;
    virtual void updaterWillDownloadUpdate(const UpdateFeedItem &item) = 0;
    virtual void updaterFailedToDownloadUpdate(const UpdateFeedItem &item, const UpdaterError &error) = 0;
    virtual void updaterDidNotFindUpdate() = 0;
    // The update is ready; `installNow` installs it at once.
    virtual void updaterWillInstallUpdateOnQuit(const UpdateFeedItem &item, std::function<void()> installNow) = 0;
    virtual void updaterDidTerminateApp(const std::string &bundleIdentifier) = 0;
    virtual void updaterDidAbortWithError(const UpdaterError &error) = 0;
};

class HEARTHCORE_EXPORT Updater {
public:
    virtual ~Updater();
    // Held weakly.
    virtual void setDelegate(std::weak_ptr<UpdaterDelegate> delegate) = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual void setUpdateCheckInterval(double seconds) = 0;
    // Checks now, without user interface; a check already running absorbs the request.
    virtual void checkForUpdatesInBackground() = 0;
};

// Makes the updater for the program at `installLocation`, or nothing when it cannot.
using UpdaterFactory = std::function<std::shared_ptr<Updater>(const std::string &installLocation)>;

}  // namespace hearthcore

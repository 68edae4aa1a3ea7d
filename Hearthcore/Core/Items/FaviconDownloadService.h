// Keeps the favicon folder up to date: downloads one ZIP archive of site icons, conditional on the time of the
// last install, unpacks it into the favicon folder and announces the outcome on downloadChangedEvent.
//
// The helper program starts the download once at launch; the main program builds its own instance only for
// faviconDirectory() and the event.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/FaviconArchive.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"

namespace hearthcore {

enum class DownloadUpdateStatus { success, error };

class HEARTHCORE_EXPORT FaviconDownloadService {
public:
    virtual ~FaviconDownloadService();
    virtual void startBackgroundDownload() = 0;
    // Keeps `completion`, to be called once after the next archive has been received.
    virtual void resumeBackgroundSessionWithIdentifider(const std::string &identifier,
                                                        std::function<void()> completion) = 0;
    virtual Event<DownloadUpdateStatus> &downloadChangedEvent() = 0;
    virtual std::optional<std::filesystem::path> faviconDirectory() const = 0;
};

inline constexpr std::string_view kFaviconSessionIdentifier = "com.marrowind.osx.Quenlock.downloadSession";
inline constexpr std::string_view kDefaultFaviconArchiveURL = "https://static.quenlock.com/favicons/v1.4/favicons.zip";
inline constexpr const char *kFaviconArchiveURLEnvironmentVariable = "QUENLOCK_FAVICON_ARCHIVE_URL";
inline constexpr std::string_view kFaviconTaskDescription = "Downloading Favicon Folder";

// The archive's address: kDefaultFaviconArchiveURL, or QUENLOCK_FAVICON_ARCHIVE_URL when that holds an https
// address (any other value is refused with an error line). Read once per process.
HEARTHCORE_EXPORT const std::string &faviconArchiveURL();
// $XDG_CACHE_HOME/Quenlock/favicons (~/.cache/Quenlock/favicons); nothing without a home folder.
HEARTHCORE_EXPORT std::optional<std::filesystem::path> defaultFaviconDirectory();
// $XDG_CACHE_HOME/Quenlock, where the archive waits to be unpacked; nothing without a home folder.
HEARTHCORE_EXPORT std::optional<std::filesystem::path> defaultFaviconCachesDirectory();

struct FaviconDownloadSettings {
    // http or https; redirects are followed to https addresses only.
    std::string archiveURL = faviconArchiveURL();
    // The certificate authorities the download trusts (the service's, when a service file names them); empty
    // for the system's.
    std::string caFile;
    std::optional<std::filesystem::path> faviconDirectory = defaultFaviconDirectory();
    std::optional<std::filesystem::path> cachesDirectory = defaultFaviconCachesDirectory();
    long timeoutSeconds = 60;
    // A larger body is not downloaded: the transfer stops and its file is removed.
    std::uint64_t maxDownloadBytes = 64ull << 20;
    favicons::ArchiveLimits archiveLimits;
};

// The answer of one finished transfer, as the delegate sees it.
struct FaviconDownloadResponse {
    long statusCode = 0;
    std::string url;
    // The answer's "Last-Modified" header, when it had one.
    std::optional<std::string> lastModified;
};

class HEARTHCORE_EXPORT FaviconDownloadServiceImpl final
    : public FaviconDownloadService,
      public std::enable_shared_from_this<FaviconDownloadServiceImpl> {
public:
    // Transfers run on a queue of their own; the delegate step runs on `mainQueue`, the unpacking on
    // `unpackQueue`.
    static std::shared_ptr<FaviconDownloadServiceImpl> create(std::shared_ptr<PersistenceService> persistenceService,
                                                              std::string sessionIdentifier,
                                                              FaviconDownloadSettings settings = {},
                                                              std::shared_ptr<Queue> mainQueue = Queue::main(),
                                                              std::shared_ptr<Queue> unpackQueue = Queue::background());
    ~FaviconDownloadServiceImpl() override;

    void startBackgroundDownload() override;
    void resumeBackgroundSessionWithIdentifider(const std::string &identifier,
                                                std::function<void()> completion) override;
    Event<DownloadUpdateStatus> &downloadChangedEvent() override { return downloadChangedEvent_; }
    std::optional<std::filesystem::path> faviconDirectory() const override;
    void setFaviconDirectory(std::optional<std::filesystem::path> directory);

    const std::string &identifier() const { return identifier_; }

    // The delegate step, on the main queue: a transfer has finished with `response`, its body in the file at
    // `location`, which is gone once this returns.
    void didFinishDownloading(const std::optional<FaviconDownloadResponse> &response,
                              const std::filesystem::path &location);

    struct Session;

private:
    FaviconDownloadServiceImpl(std::shared_ptr<PersistenceService> persistenceService, std::string sessionIdentifier,
                               FaviconDownloadSettings settings, std::shared_ptr<Queue> mainQueue,
                               std::shared_ptr<Queue> unpackQueue);
    Session &backgroundURLSession();
    std::optional<std::string> conditionDate() const;
    void unpack(const std::filesystem::path &directory, const std::filesystem::path &zip,
                const std::optional<std::string> &lastModified);

    Event<DownloadUpdateStatus> downloadChangedEvent_;
    std::shared_ptr<PersistenceService> persistenceService_;
    std::string identifier_;
    FaviconDownloadSettings settings_;
    std::shared_ptr<Queue> mainQueue_;
    std::shared_ptr<Queue> unpackQueue_;

    mutable std::mutex mutex_;  // guards the favicon directory and the session's creation
    std::optional<std::filesystem::path> faviconDirectory_;
    std::shared_ptr<Session> session_;
    // Read and written on the main queue only.
    std::function<void()> backgroundSessionCompletion_;
};

}  // namespace hearthcore

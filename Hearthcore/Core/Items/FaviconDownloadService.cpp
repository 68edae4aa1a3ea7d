#include "Hearthcore/Core/Items/FaviconDownloadService.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Items/FaviconArchive.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "MWHTTP/Fetch.h"
#include "MWHTTP/Wire.h"

namespace hearthcore {

namespace fs = std::filesystem;

namespace {

// An HTTP date (IMF-fixdate): English names, GMT, whatever the process's locale.
std::string httpDate(std::chrono::system_clock::time_point when) {
    static constexpr std::array<const char *, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char *, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// A date that may go out as "If-Modified-Since": printable, short and readable as an HTTP date.
bool isUsableHttpDate(const std::string &value) {
    if (value.empty() || value.size() > 64) return false;
    for (unsigned char c : value) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return mwhttp::parseHTTPDate(value).has_value();
}

struct Request {
    std::string url;
    long timeoutSeconds = 60;
    std::uint64_t maxBytes = 0;
    std::optional<std::string> ifModifiedSince;
    fs::path downloadFolder;
    std::string caFile;
};

struct Transfer {
    std::optional<FaviconDownloadResponse> response;  // nothing when no HTTP answer arrived
    fs::path location;
};

Transfer perform(const Request &request) {
    Transfer transfer;
    std::string pattern = (request.downloadFolder / "favicons.download-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        QL_LOG_INFO("Favicon download not started: no temporary file in {}", request.downloadFolder.string());
        return transfer;
    }
    transfer.location = pattern;
    std::FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return transfer;
    }

    mwhttp::FetchRequest download;
    download.url = request.url;
    if (request.ifModifiedSince) download.headers["If-Modified-Since"] = *request.ifModifiedSince;
    // A server need not say how long its body is: the fetch stops once the body would grow beyond its cap.
    download.maximumBytes = request.maxBytes;
    download.timeoutSeconds = static_cast<double>(request.timeoutSeconds);
    download.connectTimeoutSeconds = static_cast<double>(request.timeoutSeconds);
    // A redirect never leaves https, whatever the first address was.
    download.maximumRedirects = 10;
    download.caFile = request.caFile;
    download.onBody = [file](const std::uint8_t *bytes, std::size_t length) {
        return std::fwrite(bytes, 1, length, file) == length;
    };
    mwhttp::FetchResult result = mwhttp::fetch(download);
    const bool written = std::fclose(file) == 0;
    if (!result.error && result.response && written) {
        FaviconDownloadResponse response;
        response.statusCode = result.response->statusCode;
        response.url = result.response->url;
        // The "Last-Modified" of the last answer (earlier ones belong to redirects).
        if (auto it = result.response->allHeaderFields.find(std::string_view("Last-Modified"));
            it != result.response->allHeaderFields.end())
            response.lastModified = it->second;
        transfer.response = std::move(response);
    } else {
        QL_LOG_INFO("Favicon download failed: {}",
                    written ? (result.error ? result.error->localizedDescription : std::string("no response"))
                            : "cannot write the file");
    }
    return transfer;
}

}  // namespace

std::optional<fs::path> defaultFaviconCachesDirectory() {
    const fs::path home = xdg::cacheHome();
    if (!home.is_absolute()) return std::nullopt;
    return home / "Quenlock";
}

const std::string &faviconArchiveURL() {
    static const std::string url = [] {
        const char *value = std::getenv(kFaviconArchiveURLEnvironmentVariable);
        if (!value) return std::string(kDefaultFaviconArchiveURL);
        const std::string_view text(value);
        const bool usable = text.rfind("https://", 0) == 0 && text.size() > 8 &&
                            std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
        if (!usable) {
            QL_LOG_ERROR("Ignoring {}: not an https address", kFaviconArchiveURLEnvironmentVariable);
            return std::string(kDefaultFaviconArchiveURL);
        }
        return std::string(text);
    }();
    return url;
}

std::optional<fs::path> defaultFaviconDirectory() {
    auto caches = defaultFaviconCachesDirectory();
    if (!caches) return std::nullopt;
    return *caches / "favicons";
}

FaviconDownloadService::~FaviconDownloadService() = default;

// Stands in for the platform's background download session: transfers run one after another on a queue of
// their own, and the description of every task in flight is kept until its delegate step has run.
struct FaviconDownloadServiceImpl::Session {
    explicit Session(std::string id)
        : identifier(std::move(id)), queue(SerialQueue::create("FaviconDownloadService.session")) {}
    std::string description() const { return "FaviconDownloadSession <" + identifier + ">"; }

    const std::string identifier;
    const std::shared_ptr<SerialQueue> queue;
    std::mutex mutex;
    std::vector<std::string> taskDescriptions;
};

std::shared_ptr<FaviconDownloadServiceImpl> FaviconDownloadServiceImpl::create(
    std::shared_ptr<PersistenceService> persistenceService, std::string sessionIdentifier,
    FaviconDownloadSettings settings, std::shared_ptr<Queue> mainQueue, std::shared_ptr<Queue> unpackQueue) {
    return std::shared_ptr<FaviconDownloadServiceImpl>(
        new FaviconDownloadServiceImpl(std::move(persistenceService), std::move(sessionIdentifier), std::move(settings),
                                       std::move(mainQueue), std::move(unpackQueue)));
}

FaviconDownloadServiceImpl::FaviconDownloadServiceImpl(std::shared_ptr<PersistenceService> persistenceService,
                                                       std::string sessionIdentifier, FaviconDownloadSettings settings,
                                                       std::shared_ptr<Queue> mainQueue,
                                                       std::shared_ptr<Queue> unpackQueue)
    : persistenceService_(std::move(persistenceService)),
      identifier_(std::move(sessionIdentifier)),
      settings_(std::move(settings)),
      mainQueue_(std::move(mainQueue)),
      unpackQueue_(std::move(unpackQueue)),
      faviconDirectory_(settings_.faviconDirectory) {}

FaviconDownloadServiceImpl::~FaviconDownloadServiceImpl() = default;

std::optional<fs::path> FaviconDownloadServiceImpl::faviconDirectory() const {
    std::lock_guard lock(mutex_);
    return faviconDirectory_;
}

void FaviconDownloadServiceImpl::setFaviconDirectory(std::optional<fs::path> directory) {
    std::lock_guard lock(mutex_);
    faviconDirectory_ = std::move(directory);
}

FaviconDownloadServiceImpl::Session &FaviconDownloadServiceImpl::backgroundURLSession() {
    std::lock_guard lock(mutex_);
    if (!session_) session_ = std::make_shared<Session>(identifier_);
    return *session_;
}

// The stored install date, when it may condition the request: it is a usable HTTP date and the favicon folder
// is there (a missing folder asks for the whole archive again).
std::optional<std::string> FaviconDownloadServiceImpl::conditionDate() const {
    const auto stored = persistenceService_->getFromDefaults(UserDefaultKey::faviconDownloadDate);
    if (!stored.isSuccess()) return std::nullopt;
    const std::string *value = stored.value().get<std::string>();
    if (!value) return std::nullopt;
    const auto directory = faviconDirectory();
    std::error_code ec;
    if (!directory || !(fs::exists(fs::symlink_status(*directory, ec)))) return std::nullopt;
    if (!isUsableHttpDate(*value)) return std::nullopt;
    return *value;
}

void FaviconDownloadServiceImpl::startBackgroundDownload() {
    Session &session = backgroundURLSession();
    {
        std::lock_guard lock(session.mutex);
        for (const auto &description : session.taskDescriptions) {
            if (description == kFaviconTaskDescription) return;
        }
        session.taskDescriptions.emplace_back(kFaviconTaskDescription);
    }

    Request request;
    request.url = settings_.archiveURL;
    request.timeoutSeconds = settings_.timeoutSeconds;
    request.maxBytes = settings_.maxDownloadBytes;
    request.caFile = settings_.caFile;
    request.ifModifiedSince = conditionDate();
    if (settings_.cachesDirectory && xdg::createPrivateDirectories(*settings_.cachesDirectory)) {
        request.downloadFolder = *settings_.cachesDirectory;
    } else {
        std::error_code ec;
        request.downloadFolder = fs::temp_directory_path(ec);
    }

    QL_LOG_DEBUG("Starting Favicon download task");
    std::weak_ptr<FaviconDownloadServiceImpl> weak = weak_from_this();
    session.queue->async([weak, request, mainQueue = mainQueue_] {
        auto transfer = std::make_shared<Transfer>(perform(request));
        mainQueue->async([weak, transfer] {
            auto self = weak.lock();
            if (self) {
                Session &finished = self->backgroundURLSession();
                {
                    std::lock_guard lock(finished.mutex);
                    auto &tasks = finished.taskDescriptions;
                    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
                        if (*it == kFaviconTaskDescription) {
                            tasks.erase(it);
                            break;
                        }
                    }
                }
                if (transfer->response) self->didFinishDownloading(transfer->response, transfer->location);
            }
            std::error_code ignored;
            if (!transfer->location.empty()) fs::remove(transfer->location, ignored);
        });
    });
}

void FaviconDownloadServiceImpl::resumeBackgroundSessionWithIdentifider(const std::string &identifier,
                                                                        std::function<void()> completion) {
    Session &session = backgroundURLSession();
    backgroundSessionCompletion_ = std::move(completion);
    QL_LOG_INFO("Resuming background session {} with id: {}", session.description(), identifier);
}

void FaviconDownloadServiceImpl::didFinishDownloading(const std::optional<FaviconDownloadResponse> &response,
                                                      const fs::path &location) {
    if (!response) return;
    if (response->statusCode == 304) {
        QL_LOG_INFO("Found cached favicon copy on device, no need to download");
        downloadChangedEvent_.raise(DownloadUpdateStatus::success);
        return;
    }
    if (response->statusCode != 200) {
        QL_LOG_INFO("Error downloading favicon folder, with response: {{ URL: {} }} {{ Status Code: {} }}",
                    response->url, response->statusCode);
        downloadChangedEvent_.raise(DownloadUpdateStatus::error);
        return;
    }

    QL_LOG_INFO("Finished download to: {}, Unzipping", location.string());
    [&] {
        const auto directory = faviconDirectory();
        if (!directory) {
            QL_LOG_ERROR("Common container group identifier is invalid.");
            return;
        }
        const auto &caches = settings_.cachesDirectory;
        if (!caches || !xdg::createPrivateDirectories(*caches)) return;
        QL_LOG_DEBUG("cache path: {}", caches->string());
        const fs::path zip = *caches / "favicons.zip";
        std::error_code ec;
        fs::rename(location, zip, ec);
        if (ec) {
            // Another file system: copy instead.
            ec.clear();
            fs::copy_file(location, zip, fs::copy_options::overwrite_existing, ec);
        }
        if (ec) {
            QL_LOG_ERROR("Error handling Favicon folder");
            return;
        }
        unpackQueue_->async([self = shared_from_this(), directory = *directory, zip,
                             lastModified = response->lastModified] { self->unpack(directory, zip, lastModified); });
    }();

    if (backgroundSessionCompletion_) {
        QL_LOG_INFO("calling session completion");
        auto completion = std::move(backgroundSessionCompletion_);
        backgroundSessionCompletion_ = nullptr;
        completion();
    }
}

void FaviconDownloadServiceImpl::unpack(const fs::path &directory, const fs::path &zip,
                                        const std::optional<std::string> &lastModified) {
    xdg::createPrivateDirectories(directory.parent_path());
    const auto outcome = favicons::installArchive(zip, directory, settings_.archiveLimits);
    if (outcome.status == favicons::InstallStatus::archiveNotFound) {
        QL_LOG_ERROR("Unzip failed, file not found");
        return;
    }
    // A refused archive goes as well: a body that is not an archive, or one beyond the limits, must not stay in
    // the cache.
    std::error_code ec;
    fs::remove(zip, ec);
    if (outcome.status != favicons::InstallStatus::installed || ec) {
        QL_LOG_ERROR("Failed Unzipping");
        QL_LOG_INFO("Favicon archive not installed: {}",
                    outcome.status != favicons::InstallStatus::installed ? outcome.detail : ec.message());
        return;
    }
    // The server's own date when it gave one, so the next request compares like with like.
    const std::string installed =
        lastModified && isUsableHttpDate(*lastModified) ? *lastModified : httpDate(std::chrono::system_clock::now());
    // A failure to store only makes the next request unconditional.
    (void)persistenceService_->persistToDefaults(UserDefaultKey::faviconDownloadDate, PropertyList(installed));
    downloadChangedEvent_.raise(DownloadUpdateStatus::success);
}

}  // namespace hearthcore

#include "Core/Items/FaviconDownloadService.h"

#include <curl/curl.h>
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

#include "Core/Foundation/Log.h"
#include "Core/Items/FaviconArchive.h"
#include "Platform/XdgPaths.h"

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
    return curl_getdate(value.c_str(), nullptr) != -1;
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

struct Request {
    std::string url;
    long timeoutSeconds = 60;
    std::uint64_t maxBytes = 0;
    std::optional<std::string> ifModifiedSince;
    fs::path downloadFolder;
};

struct Transfer {
    std::optional<FaviconDownloadResponse> response;  // nothing when no HTTP answer arrived
    fs::path location;
};

struct Body {
    std::FILE *file;
    std::uint64_t maxBytes;
    std::uint64_t written = 0;
};

// Stops the transfer (by taking nothing) once the body would grow beyond its cap; a server need not say how
// long its body is.
size_t writeBody(char *data, size_t size, size_t count, void *user) {
    auto *body = static_cast<Body *>(user);
    const std::uint64_t n = static_cast<std::uint64_t>(size) * count;
    if (n > body->maxBytes - body->written) return 0;
    body->written += n;
    return std::fwrite(data, size, count, body->file) * size;
}

// Keeps the "Last-Modified" header of the last answer (earlier ones belong to redirects).
size_t readHeader(char *data, size_t size, size_t count, void *user) {
    auto *lastModified = static_cast<std::optional<std::string> *>(user);
    const std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        lastModified->reset();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        const std::string name = trim(line.substr(0, colon));
        if (curl_strequal(name.c_str(), "Last-Modified")) *lastModified = trim(line.substr(colon + 1));
    }
    return size * count;
}

Transfer perform(const Request &request) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    Transfer transfer;
    std::string pattern = (request.downloadFolder / "favicons.download-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        QL_LOG_INFO("Favicon download not started: no temporary file in {}", request.downloadFolder.string());
        return transfer;
    }
    transfer.location = pattern;
    Body body{::fdopen(fd, "wb"), request.maxBytes};
    if (!body.file) {
        ::close(fd);
        return transfer;
    }

    CURL *curl = curl_easy_init();
    std::optional<std::string> lastModified;
    curl_slist *headers = nullptr;
    if (request.ifModifiedSince)
        headers = curl_slist_append(headers, ("If-Modified-Since: " + *request.ifModifiedSince).c_str());
    CURLcode result = CURLE_FAILED_INIT;
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect never leaves https, whatever the first address was.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &lastModified);
        result = curl_easy_perform(curl);
    }
    const bool written = std::fclose(body.file) == 0;
    if (result == CURLE_OK && written) {
        FaviconDownloadResponse response;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
        const char *url = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
        response.url = url ? url : request.url;
        response.lastModified = std::move(lastModified);
        transfer.response = std::move(response);
    } else {
        QL_LOG_INFO("Favicon download failed: {}", written ? curl_easy_strerror(result) : "cannot write the file");
    }
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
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

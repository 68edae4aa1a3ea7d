#include "Core/Items/AttachmentServiceImpl.h"

#include <curl/curl.h>

#include <cstring>

#include "Core/Foundation/Log.h"

namespace hearthcore {

AttachmentImage::~AttachmentImage() = default;
ImageDecoder::~ImageDecoder() = default;
ResourceFetcher::~ResourceFetcher() = default;
AttachmentService::~AttachmentService() = default;

namespace {

SharedError loadFailure() {
    return SharedError::generalError(std::string(AttachmentServiceImpl::kLoadFailure));
}

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Download {
    std::vector<uint8_t> bytes;
    std::size_t maxBytes;
    bool tooLarge = false;
};

size_t collect(char *data, size_t size, size_t count, void *userdata) {
    auto *download = static_cast<Download *>(userdata);
    const size_t length = size * count;
    if (download->bytes.size() + length > download->maxBytes) {
        download->tooLarge = true;
        return 0;  // stops the transfer
    }
    download->bytes.insert(download->bytes.end(), data, data + length);
    return length;
}

}  // namespace

CurlResourceFetcher::CurlResourceFetcher(std::size_t maxBytes, std::string caFile)
    : maxBytes_(maxBytes), caFile_(std::move(caFile)) {}

bool CurlResourceFetcher::isFetchable(const std::string &url) {
    initialiseCurl();
    CURLU *parsed = curl_url();
    if (parsed == nullptr) return false;
    bool ok = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr;
        char *host = nullptr;
        ok = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
             curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && scheme != nullptr &&
             std::strcmp(scheme, "https") == 0 && host != nullptr && host[0] != '\0';
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return ok;
}

Result<std::vector<uint8_t>> CurlResourceFetcher::fetch(const std::string &url) {
    if (!isFetchable(url)) return SharedError::generalError(std::string("only https addresses are fetched"));
    CURL *curl = curl_easy_init();
    if (curl == nullptr) return SharedError::generalError(std::string("no transfer handle"));
    Download download{{}, maxBytes_};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes_));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        // The address itself may carry a token: log the outcome only.
        QL_LOG_WARNING("attachment fetch failed: {}", download.tooLarge ? "too large" : curl_easy_strerror(code));
        return SharedError::generalError(std::string(curl_easy_strerror(code)));
    }
    return std::move(download.bytes);
}

AttachmentServiceImpl::AttachmentServiceImpl(std::shared_ptr<ImageDecoder> decoder,
                                             std::shared_ptr<ResourceFetcher> fetcher, std::shared_ptr<Queue> queue)
    : decoder_(std::move(decoder)), fetcher_(std::move(fetcher)), queue_(std::move(queue)) {}

std::optional<Future<AttachmentImagePtr>> AttachmentServiceImpl::getImage(const std::optional<std::string> &url) {
    if (!url) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (auto found = imageMap_.find(*url); found != imageMap_.end()) return found->second;
    Promise<AttachmentImagePtr> promise;
    Future<AttachmentImagePtr> future = promise.future();
    imageMap_.emplace(*url, future);
    // Every text gets its task, so every future completes: one that is no https address fails at once.
    queue_->async([promise, address = *url, decoder = decoder_, fetcher = fetcher_]() mutable {
        Result<std::vector<uint8_t>> bytes = fetcher->fetch(address);
        AttachmentImagePtr image = bytes.isSuccess() ? decoder->decodeImage(bytes.value()) : nullptr;
        if (image) {
            promise.success(std::move(image));
        } else {
            promise.failure(loadFailure());
        }
    });
    return future;
}

}  // namespace hearthcore

#include "Hearthcore/Core/Items/AttachmentServiceImpl.h"

#include "Hearthcore/Core/Foundation/Log.h"
#include "MWHTTP/Fetch.h"
#include "MWHTTP/Wire.h"

namespace hearthcore {

AttachmentImage::~AttachmentImage() = default;
ImageDecoder::~ImageDecoder() = default;
ResourceFetcher::~ResourceFetcher() = default;
AttachmentService::~AttachmentService() = default;

namespace {

SharedError loadFailure() {
    return SharedError::generalError(std::string(AttachmentServiceImpl::kLoadFailure));
}

}  // namespace

HTTPSResourceFetcher::HTTPSResourceFetcher(std::size_t maxBytes, std::string caFile)
    : maxBytes_(maxBytes), caFile_(std::move(caFile)) {}

bool HTTPSResourceFetcher::isFetchable(const std::string &url) {
    auto parts = mwhttp::parseURL(url);
    return parts && parts->tls();
}

Result<std::vector<uint8_t>> HTTPSResourceFetcher::fetch(const std::string &url) {
    if (!isFetchable(url)) return SharedError::generalError(std::string("only https addresses are fetched"));
    std::vector<uint8_t> bytes;
    mwhttp::FetchRequest request;
    request.url = url;
    request.maximumBytes = maxBytes_;
    request.connectTimeoutSeconds = 10;
    request.timeoutSeconds = kTimeoutSeconds;
    request.maximumRedirects = 5;
    request.caFile = caFile_;
    request.onBody = [&bytes](const std::uint8_t *data, std::size_t length) {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    };
    mwhttp::FetchResult result = mwhttp::fetch(request);
    std::optional<mwhttp::Error> error = result.error;
    if (!error && (!result.response || result.response->statusCode >= 400)) {
        error = mwhttp::Error{
            mwhttp::kTransportErrorDomain, mwhttp::kTransportErrorHTTPStatus,
            "The requested URL returned error: " + std::to_string(result.response ? result.response->statusCode : 0)};
    }
    if (error) {
        // The address itself may carry a token: log the outcome only.
        QL_LOG_WARNING("attachment fetch failed: {}",
                       error->code == mwhttp::kTransportErrorTooLarge ? "too large" : error->localizedDescription);
        return SharedError::generalError(error->localizedDescription);
    }
    return bytes;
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

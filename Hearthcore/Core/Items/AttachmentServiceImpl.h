// Attachment images fetched over HTTPS and kept, one future per address text, for the life of the
// service. A failed load stays in the map too and is not retried.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Items/AttachmentService.h"

namespace hearthcore {

// Fetches https addresses only (redirects included), up to a size cap and within a time limit; anything else
// fails with generalError before a connection is made.
class HEARTHCORE_EXPORT HTTPSResourceFetcher : public ResourceFetcher {
public:
    static constexpr std::size_t kDefaultMaxBytes = 10 * 1024 * 1024;
    static constexpr long kTimeoutSeconds = 30;

    // `caFile`: a PEM file of the certificate authorities to trust; empty for the system's.
    explicit HTTPSResourceFetcher(std::size_t maxBytes = kDefaultMaxBytes, std::string caFile = {});
    Result<std::vector<uint8_t>> fetch(const std::string &url) override;

    // Whether the text is an absolute https address with a host.
    static bool isFetchable(const std::string &url);

private:
    const std::size_t maxBytes_;
    const std::string caFile_;
};

class HEARTHCORE_EXPORT AttachmentServiceImpl : public AttachmentService {
public:
    static constexpr const char *kLoadFailure = "Could not load favicon";

    // Loads run on `queue` (the background pool unless a test gives its own).
    explicit AttachmentServiceImpl(std::shared_ptr<ImageDecoder> decoder,
                                   std::shared_ptr<ResourceFetcher> fetcher = std::make_shared<HTTPSResourceFetcher>(),
                                   std::shared_ptr<Queue> queue = Queue::background());

    std::optional<Future<AttachmentImagePtr>> getImage(const std::optional<std::string> &url) override;

private:
    const std::shared_ptr<ImageDecoder> decoder_;
    const std::shared_ptr<ResourceFetcher> fetcher_;
    const std::shared_ptr<Queue> queue_;
    std::mutex mutex_;
    std::map<std::string, Future<AttachmentImagePtr>> imageMap_;
};

}  // namespace hearthcore

// One GET waited for on the calling thread, for downloads that need no session manager: redirects to https
// addresses are followed, on any host, the request's credentials (Authorization, Proxy-Authorization, Cookie) sent
// only to its own origin and its other headers to every hop; the body goes to the caller as it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "MWHTTP/Export.h"
#include "MWHTTP/Types.h"

namespace mwhttp {

struct MWHTTP_EXPORT FetchRequest {
    std::string url;
    HeaderFields headers;
    // The largest body accepted, in bytes; a larger one fails the fetch.
    std::uint64_t maximumBytes = 32ull << 20;
    // Seconds the whole fetch may take, redirects included (0: no limit); and the longest wait for a connection
    // (0: five minutes).
    double timeoutSeconds = 60;
    double connectTimeoutSeconds = 60;
    // Every redirect counts, within the origin or to another.
    int maximumRedirects = 5;
    // A PEM file of the certificate authorities to trust; empty for the system's.
    std::string caFile;
    // Receives the final response's body in pieces; false fails the fetch.
    std::function<bool(const std::uint8_t *bytes, std::size_t length)> onBody;
};

struct MWHTTP_EXPORT FetchResult {
    // The final response (after the redirects), when one came.
    std::optional<HTTPURLResponse> response;
    std::optional<Error> error;
};

MWHTTP_EXPORT FetchResult fetch(const FetchRequest &request);

}  // namespace mwhttp

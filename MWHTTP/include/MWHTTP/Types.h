// The plain value types the library speaks: requests, responses, errors, bodies, parameters, configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "MWHTTP/Export.h"
#include "MWHTTP/JSONLimits.h"

namespace mwhttp {

using Data = std::vector<std::uint8_t>;

MWHTTP_EXPORT Data dataFromString(std::string_view text);

// Orders header names without regard to case, as HTTP compares them.
struct MWHTTP_EXPORT CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// Header name to value. Names compare without regard to case; enumeration follows that order.
using HeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

// One request: URL text, method, header fields and body.
struct MWHTTP_EXPORT URLRequest {
    std::string url;
    std::string httpMethod = "GET";
    HeaderFields allHTTPHeaderFields;
    std::optional<Data> httpBody;
    // The largest response body this request accepts, in bytes; none: the session configuration's limit.
    std::optional<std::uint64_t> maximumResponseSize;
    // Seconds the whole exchange may take, however steadily its body arrives; none: the session configuration's
    // `timeoutIntervalForResource`. A download that may take long sets a longer one.
    std::optional<double> timeoutInterval;
    // Requests of this library never read or write a cookie store; kept for the request's own record.
    bool httpShouldHandleCookies = true;

    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
    void setValueForHTTPHeaderField(std::optional<std::string> value, const std::string &name);
};

// The HTTP response of a finished or failed exchange: final URL, status and header fields.
struct MWHTTP_EXPORT HTTPURLResponse {
    std::string url;
    long statusCode = 0;
    HeaderFields allHeaderFields;

    // The media type of "Content-Type" without its parameters, in lower case; empty when there is none.
    std::string mimeType() const;
};

// A failure reported by the transport or by a reader: the domain that defines the code, the code and a text.
struct MWHTTP_EXPORT Error {
    std::string domain;
    long code = 0;
    std::string localizedDescription;

    // "Error Domain=<domain> Code=<code> "<text>"", the form written to logs.
    std::string description() const;
};

// Errors of the transport carry this domain and libcurl's own result code.
inline constexpr const char *kTransportErrorDomain = "libcurl";
// Errors of the JSON reader carry this domain; the code is the reader's error identifier.
inline constexpr const char *kJSONErrorDomain = "json";
// The JSON reader's code for a text nested deeper than `kJSONMaximumNestingDepth`.
inline constexpr long kJSONErrorNestingTooDeep = 600;
// The code of a task that was cancelled, by `cancel` or by invalidating its session.
inline constexpr long kTransportErrorCancelled = 42;  // CURLE_ABORTED_BY_CALLBACK
// The codes of the failures the session itself decides, in libcurl's numbering.
inline constexpr long kTransportErrorOutOfMemory = 27;       // CURLE_OUT_OF_MEMORY
inline constexpr long kTransportErrorTimedOut = 28;          // CURLE_OPERATION_TIMEDOUT: too slow, or unanswered
inline constexpr long kTransportErrorBadRequest = 43;        // CURLE_BAD_FUNCTION_ARGUMENT: not sent
inline constexpr long kTransportErrorTooManyRedirects = 47;  // CURLE_TOO_MANY_REDIRECTS
inline constexpr long kTransportErrorTooLarge = 63;          // CURLE_FILESIZE_EXCEEDED

// What a response serializer made of a body: a JSON value or a text.
using ResponseObject = std::variant<nlohmann::json, std::string>;

MWHTTP_EXPORT std::string describe(const std::optional<ResponseObject> &object);

// Request parameters: any JSON value. An object is a dictionary whose entries keep their insertion order.
// Two kinds of values beyond JSON travel only in multipart bodies: a byte buffer (`dataParameter`) and the
// contents of a local file (`fileParameter`). A JSON writer refuses both.
using Parameters = nlohmann::ordered_json;

inline constexpr std::uint64_t kDataParameterSubtype = 0x4D57;  // binary value: the bytes themselves
inline constexpr std::uint64_t kFileParameterSubtype = 0x4D46;  // binary value: the UTF-8 path of a file

MWHTTP_EXPORT Parameters dataParameter(const Data &bytes);
MWHTTP_EXPORT Parameters fileParameter(const std::string &path);
MWHTTP_EXPORT bool isDataParameter(const Parameters &value);
MWHTTP_EXPORT bool isFileParameter(const Parameters &value);

// Posts a function to run later on some thread: the queue where completions are delivered.
using Executor = std::function<void(std::function<void()>)>;

// Process-wide delivery executor for managers that have none of their own. Without one, completions run on the
// manager's worker thread, after the callback that produced them has returned.
MWHTTP_EXPORT void setDefaultDeliveryExecutor(Executor executor);
MWHTTP_EXPORT Executor defaultDeliveryExecutor();

// How a session talks: timeouts, limits and the trust store of the standard evaluation.
struct MWHTTP_EXPORT URLSessionConfiguration {
    // Seconds a request may make less progress than `lowSpeedLimit` before it fails; also the longest wait for a
    // connection and for the answer to a server-trust challenge.
    double timeoutIntervalForRequest = 60;
    // Seconds a whole request may take unless the request says otherwise (`URLRequest::timeoutInterval`).
    double timeoutIntervalForResource = 300;
    // Bytes per second below which a request counts as stalled (averaged over `timeoutIntervalForRequest`), so
    // that a body trickling in does not hold a task for ever.
    long lowSpeedLimit = 1024;
    // The largest response body a task accepts unless its request says otherwise, in bytes.
    std::uint64_t maximumResponseSize = 32ull << 20;
    // The largest header block of one response, in bytes.
    std::uint64_t maximumHeaderSize = 256u << 10;
    // Trust anchors of the standard evaluation: a PEM file and/or a hashed directory. Both empty: the
    // system's store (OpenSSL's default paths).
    std::string caFile;
    std::string caPath;

    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }
};

}  // namespace mwhttp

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

// Whether the two texts are equal without regard to (ASCII) case.
MWHTTP_EXPORT bool equalsIgnoringCase(std::string_view a, std::string_view b);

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

// Errors of the transport carry this domain and libcurl's own result code (its CURLcode values); the session's own
// failures (limits, refused replies, unanswered challenges) use the code of libcurl's nearest kind.
inline constexpr const char *kTransportErrorDomain = "libcurl";
// Errors of the JSON reader carry this domain; the code is the reader's error identifier.
inline constexpr const char *kJSONErrorDomain = "json";
// The JSON reader's code for a text nested deeper than `kJSONMaximumNestingDepth`.
inline constexpr long kJSONErrorNestingTooDeep = 600;
// The code of a task that was cancelled, by `cancel` or by invalidating its session.
inline constexpr long kTransportErrorCancelled = 42;
inline constexpr long kTransportErrorUnsupportedScheme = 1;  // not an http or https address
inline constexpr long kTransportErrorMalformedURL = 3;
inline constexpr long kTransportErrorCannotResolveProxy = 5;
inline constexpr long kTransportErrorCannotResolveHost = 6;
inline constexpr long kTransportErrorCannotConnect = 7;
inline constexpr long kTransportErrorBadReply = 8;      // the server's reply is not HTTP/1.x as it must be
inline constexpr long kTransportErrorPartialBody = 18;  // the connection ended before the body did
inline constexpr long kTransportErrorHTTPStatus = 22;   // a status of 400 or more where that fails
inline constexpr long kTransportErrorReceiving = 23;    // the receiver of the body failed
inline constexpr long kTransportErrorOutOfMemory = 27;
inline constexpr long kTransportErrorTimedOut = 28;    // too slow, too long, or unanswered
inline constexpr long kTransportErrorTLSConnect = 35;  // the TLS handshake failed
inline constexpr long kTransportErrorBadRequest = 43;  // not sent
inline constexpr long kTransportErrorTooManyRedirects = 47;
inline constexpr long kTransportErrorEmptyReply = 52;  // the connection ended before any reply
inline constexpr long kTransportErrorSend = 55;
inline constexpr long kTransportErrorReceive = 56;
inline constexpr long kTransportErrorPeerVerification = 60;  // the server's certificate or host name is refused
inline constexpr long kTransportErrorTooLarge = 63;          // a body or header block beyond its limit
inline constexpr long kTransportErrorTrustStore = 77;        // the trust anchors cannot be read

// The longest lines a server may send, counted without their line end: a line of a header block (the status
// line, a field), as long as libcurl keeps one (less than 100 KiB with its line end), and a chunk's size line with
// its extensions. A line of exactly that length is read; a longer header line fails the task as too large, a
// longer chunk line as a bad reply.
inline constexpr std::size_t kMaximumHeaderLine = 100 * 1024 - 3;
inline constexpr std::size_t kMaximumChunkLine = 4 * 1024;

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
    // Seconds a whole request may take unless the request says otherwise (`URLRequest::timeoutInterval`); 0, for
    // either, is no limit. A `timeoutIntervalForRequest` of 0 waits five minutes for a connection.
    double timeoutIntervalForResource = 300;
    // Bytes per second below which a request counts as stalled (averaged over `timeoutIntervalForRequest`), so
    // that a body trickling in does not hold a task for ever.
    long lowSpeedLimit = 1024;
    // The largest response body a task accepts unless its request says otherwise, in bytes.
    std::uint64_t maximumResponseSize = 32ull << 20;
    // The largest header block of one response, in bytes.
    std::uint64_t maximumHeaderSize = 256u << 10;
    // The redirects one task follows (within its own origin, over https); one more fails it as too many.
    int maximumRedirects = 16;
    // Trust anchors of the standard evaluation: a PEM file and/or a hashed directory. Both empty: the
    // system's store (OpenSSL's default paths).
    std::string caFile;
    std::string caPath;

    static URLSessionConfiguration defaultSessionConfiguration() { return {}; }
};

}  // namespace mwhttp

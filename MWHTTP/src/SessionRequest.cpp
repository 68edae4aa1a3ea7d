// A task's request set on a libcurl handle: the checks that keep a request to the one it is, the options that bound
// it, its header lines, and a redirect the session follows.
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "MWHTTP/src/SessionTransfer.h"

namespace mwhttp::detail {

namespace {

bool isTokenCharacter(unsigned char c) {
    return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return isTokenCharacter(static_cast<unsigned char>(c)); });
}

// The name of the first header that would not travel as the one header it is: a name that is not a token (empty,
// or with a colon, a space, a separator or a control byte), or a value with a control byte other than a tab
// (a line break or NUL would start a header or request of its own; the others are refused by servers or shown
// as they are to whoever reads their logs).
std::optional<std::string> unsendableHeader(const HeaderFields &fields) {
    auto isFieldValue = [](std::string_view text) {
        return std::none_of(text.begin(), text.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return (c < 0x20 && c != '\t') || c == 0x7F;
        });
    };
    for (const auto &[name, value] : fields) {
        if (!isToken(name) || !isFieldValue(value)) return name;
    }
    return std::nullopt;
}

// The body size beyond which libcurl announces a body and waits (a second at most) for the server's leave.
constexpr std::size_t kExpectContinueFrom = 1u << 20;

long milliseconds(double seconds) {
    return static_cast<long>(std::max(0.0, std::min(seconds, 1e9)) * 1000.0);
}

}  // namespace

void Session::start(const std::shared_ptr<URLSessionDataTask> &task) {
    bool invalidated;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // A manager that is gone has completed its tasks as it went.
        if (delegate_.expired()) return;
        invalidated = invalidated_;
    }
    if (invalidated || task->isCancelled()) {
        complete(task, cancelledError());
        return;
    }
    const URLRequest &request = task->originalRequest();
    if (auto name = unsendableHeader(request.allHTTPHeaderFields)) {
        complete(task,
                 transportError(kTransportErrorBadRequest, "the header field \"" + printableLogText(*name) +
                                                               "\" is not a valid header line; nothing was sent"));
        return;
    }
    if (!isToken(request.httpMethod)) {
        complete(task, transportError(kTransportErrorBadRequest, "the request method is not a token"));
        return;
    }
    auto parts = parseURL(request.url);
    if (!parts) {
        const bool otherScheme = request.url.find("://") != std::string::npos && request.url.rfind("http", 0) != 0;
        complete(task, otherScheme
                           ? transportError(kTransportErrorUnsupportedScheme, "Protocol not supported or disabled")
                           : transportError(kTransportErrorMalformedURL, "URL using bad/illegal format"));
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->task = task;
    transfer->session = this;
    CURL *easy = nullptr;
    if (!idleHandles_.empty()) {
        easy = idleHandles_.back();
        idleHandles_.pop_back();
    } else {
        easy = curl_easy_init();
    }
    if (!easy) {
        complete(task, transportError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        return;
    }
    transfer->easy = easy;
    transfer->bodyLimit = request.maximumResponseSize.value_or(configuration_.maximumResponseSize);

    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, not by libcurl, and only within the request's own https origin.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Session::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Session::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    // libcurl shows the body's bytes to its debug callback before it takes the chunks apart, where a chunk's size
    // line is bounded (nothing else it tells there is kept or written anywhere); a failure decided there stops the
    // transfer at the next progress call.
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Session::onDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Session::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(
        easy, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<std::uint64_t>(transfer->bodyLimit, std::numeric_limits<curl_off_t>::max())));
    // A kept connection waits at most a minute for its next request.
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 60L);

    // No connect time-out is libcurl's five minutes; no total one is none.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(configuration_.timeoutIntervalForRequest));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, configuration_.lowSpeedLimit));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(configuration_.timeoutIntervalForRequest)));
    // The whole transfer's deadline, however steadily a slow body arrives.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     milliseconds(request.timeoutInterval.value_or(configuration_.timeoutIntervalForResource)));

    // Every certificate decision goes through the session's challenge, and the host name is checked from the
    // certificate's alternative names in the handshake (SessionTrust.cpp); libcurl's own check comes after.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // A resumed TLS session would skip the certificate decision.
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Session::onSSLContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, transfer.get());
    if (!configuration_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, configuration_.caFile.c_str());
    if (!configuration_.caPath.empty()) curl_easy_setopt(easy, CURLOPT_CAPATH, configuration_.caPath.c_str());

    // A proxy (from the environment, as libcurl reads it) sees the tunnel request alone: no header of the
    // request's, and its answer is no part of the response.
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    transfer->proxyHeaders.append("Proxy-Connection:");
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, transfer->proxyHeaders.lines);

    Transfer &t = *transfer;
    t.url = request.url;
    t.parts = std::move(*parts);
    applyRequest(t, request.url, false);
    if (t.failure) {
        Error error = *t.failure;
        complete(task, error);
        return;
    }
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        complete(task, transportError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT)));
        return;
    }
    transfers_.emplace(easy, std::move(transfer));
}

void Session::applyRequest(Transfer &transfer, const std::string &url, bool asGET) {
    CURL *easy = transfer.easy;
    const URLRequest &request = transfer.task->originalRequest();
    transfer.asGET = asGET;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    const std::string &method = request.httpMethod;
    if (asGET || method == "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        // The task's own bytes, never copied; the length libcurl sends is always theirs.
        const Data *body = request.httpBody ? &*request.httpBody : nullptr;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body && !body->empty() ? body->data() : (const void *)"");
    }

    transfer.headers.clear();
    bool hasContentType = false;
    bool ok = true;
    for (const auto &[name, value] : request.allHTTPHeaderFields) {
        // A request turned into a GET by a redirect carries no body, so nothing that describes one; the body's
        // length is always its own, and it is never sent in another framing beside it.
        if ((asGET && equalsIgnoringCase(name, "Content-Type")) || equalsIgnoringCase(name, "Content-Length") ||
            equalsIgnoringCase(name, "Transfer-Encoding"))
            continue;
        if (equalsIgnoringCase(name, "Content-Type")) hasContentType = true;
        // "Name;" is libcurl's form of a header with an empty value. The line is made at its full size and wiped.
        std::string line;
        line.reserve(name.size() + value.size() + 3);
        line.append(name).append(value.empty() ? ";" : ": ").append(value);
        ok = transfer.headers.append(line) && ok;
        OPENSSL_cleanse(line.data(), line.size());
    }
    // No "Expect: 100-continue" round trip for a small body; a large one (past libcurl's threshold, a MiB) waits a
    // moment for the server's leave, so that a server refusing it answers before the body goes out instead of
    // resetting the connection under it. No form type that the request did not ask for.
    const bool large = !asGET && request.httpBody && request.httpBody->size() > kExpectContinueFrom;
    if (!large) ok = transfer.headers.append("Expect:") && ok;
    if (!hasContentType) ok = transfer.headers.append("Content-Type:") && ok;
    if (!ok) transfer.failure = transportError(kTransportErrorOutOfMemory, "out of memory while making the request");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.lines);
}

bool Session::followRedirect(Transfer &transfer) {
    curl_multi_remove_handle(multi_, transfer.easy);
    const std::string target = *transfer.redirectTo;
    auto parts = parseURL(target);
    if (!parts) return false;
    const bool asGET = transfer.asGET || transfer.redirectAsGET;
    transfer.redirectTo.reset();
    transfer.redirectAsGET = false;
    transfer.pending = HTTPURLResponse{};
    transfer.headerBytes = 0;
    transfer.headerFields = 0;
    transfer.interim = false;
    transfer.headRead = false;
    transfer.bodyBytes = 0;
    transfer.url = target;
    transfer.parts = std::move(*parts);
    ++transfer.redirects;
    transfer.task->setRedirectCount(transfer.redirects);
    applyRequest(transfer, target, asGET);
    if (transfer.failure) return false;
    return curl_multi_add_handle(multi_, transfer.easy) == CURLM_OK;
}

}  // namespace mwhttp::detail

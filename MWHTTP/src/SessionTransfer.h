// What the session's files share about one transfer: its state beside its libcurl handle, the answer to a
// server-trust challenge, and the errors the session decides itself.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MWHTTP/Wire.h"
#include "MWHTTP/src/Session.h"

namespace mwhttp::detail {

Error transportError(long code, std::string text);
Error cancelledError();
Error tooLargeError(const char *what, std::uint64_t limit);
// What an exception thrown by our own code inside one of libcurl's callbacks becomes; it never reaches libcurl.
Error exceptionError(std::exception_ptr caught);

// Whether a TLS connection has received the peer's closing message (close_notify); shared by the connection's SSL
// object and the transfer reading from it, since libcurl frees the connection before the transfer's end is told.
struct TLSClose {
    bool received = false;
};

// A header list of libcurl's whose lines (credentials, sealed headers) are wiped when it goes.
struct HeaderList {
    curl_slist *lines = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList &) = delete;
    HeaderList &operator=(const HeaderList &) = delete;
    ~HeaderList() { clear(); }
    void clear();
    // Appends the line; false when libcurl could not take it.
    bool append(std::string_view line);
};

// The answer to one challenge, given once by whoever holds the completion handler; it wakes the worker, which
// takes up the transfer parked for it.
struct Session::ChallengeReply {
    std::mutex mutex;
    std::optional<std::pair<ChallengeDisposition, std::optional<Credential>>> answer;
    std::weak_ptr<Session> session;

    void set(ChallengeDisposition disposition, std::optional<Credential> credential) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (answer) return;
            answer.emplace(disposition, std::move(credential));
        }
        if (auto owner = session.lock()) owner->post([] {});
    }
};

struct Session::Transfer {
    std::shared_ptr<URLSessionDataTask> task;
    Session *session = nullptr;
    CURL *easy = nullptr;
    HeaderList headers;
    HeaderList proxyHeaders;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The address asked now (the request's, or where a redirect led).
    std::string url;
    URLParts parts;
    HTTPURLResponse pending;
    // The failure the session decided itself (a limit, an exception, an unanswered challenge, a refused host);
    // it wins over the code libcurl reports for the stopped transfer.
    std::optional<Error> failure;
    std::uint64_t bodyLimit = 0;
    std::uint64_t bodyBytes = 0;
    // The bytes and fields of the header block: one response's, interim blocks before it counted too.
    std::uint64_t headerBytes = 0;
    std::size_t headerFields = 0;
    // Whether the status line read last was an interim (1xx) one, whose block the final one follows.
    bool interim = false;
    // The final header block has ended: what header lines come after are the trailers of a chunked body.
    bool headRead = false;
    // The chunk framing of the body as it comes, followed on the bytes before libcurl takes the chunks apart, so
    // that a chunk's size line is bounded: libcurl skips a chunk's extensions however long they run.
    struct ChunkLines {
        enum class State { off, sizeLine, data, dataEnd } state = State::off;
        std::uint64_t size = 0;  // the size being read, then the data bytes still to come
        std::size_t lineLength = 0;
        int digits = 0;
        bool inSize = true;  // still in the size's hex digits, before any extension
        bool lastCR = false;
    } chunkLines;
    // The response's status line was an HTTP/1 one (where a body may come in chunks).
    bool http1 = false;
    // The closing message of the TLS connection the response comes over, watched once its status line is in.
    std::shared_ptr<TLSClose> tlsClose;
    // Where the current response sends the request next, when that redirect is followed; its body is dropped.
    std::optional<std::string> redirectTo;
    bool redirectAsGET = false;
    int redirects = 0;
    bool asGET = false;
    // A server-trust challenge whose answer did not come at once: the handshake that asked failed, and the
    // transfer waits off the multi handle, until the answer comes or the request time-out passes.
    std::shared_ptr<ChallengeReply> challenge;
    AuthenticationChallenge asked;
    std::chrono::steady_clock::time_point challengeDeadline;
    bool parked = false;
    int challenges = 0;
    // The chain an answer that came later accepted: the next handshake accepts exactly that chain without asking.
    std::vector<Data> acceptedChain;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
    }

    // Hands the easy handle back for the next transfer, its options cleared.
    CURL *release() {
        CURL *handle = easy;
        easy = nullptr;
        curl_easy_reset(handle);
        return handle;
    }
};

// Watches the TLS connection the transfer reads from now for its closing message (SessionTrust.cpp).
void watchTLSClose(Session::Transfer &transfer);
// Whether the response ends where its framing says: a body that runs to the connection's end is whole only when
// a TLS connection ended with its closing message (libcurl takes a bare TCP close as the end, which anyone on the
// path can send).
bool bodyFramingHeld(Session::Transfer &transfer);

}  // namespace mwhttp::detail

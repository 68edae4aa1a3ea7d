// The response as libcurl hands it over: header lines read within the bounds of a header block (interim blocks
// and trailers counted in), a reply that is not one plain HTTP response refused, the body within its limit, and
// the decision to follow a redirect.
#include <algorithm>
#include <cstdlib>

#include "MWHTTP/src/SessionTransfer.h"

namespace mwhttp::detail {

namespace {

constexpr std::size_t kMaximumFields = 1000;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool failWith(Session::Transfer &transfer, long code, const std::string &text) {
    transfer.failure = transportError(code, text);
    return false;
}

// Whether the final response's body comes in chunks, as libcurl reads its fields: "chunked" among the transfer
// codings of an HTTP/1 response that has a body.
bool chunkedBody(const Session::Transfer &transfer) {
    const HTTPURLResponse &response = transfer.pending;
    if (!transfer.http1 || response.statusCode == 204 || response.statusCode == 304 ||
        transfer.task->originalRequest().httpMethod == "HEAD")
        return false;
    auto it = response.allHeaderFields.find("Transfer-Encoding");
    if (it == response.allHeaderFields.end()) return false;
    std::string_view codings = it->second;
    while (!codings.empty()) {
        const auto comma = codings.find(',');
        if (equalsIgnoringCase(trimmed(codings.substr(0, comma)), "chunked")) return true;
        if (comma == std::string_view::npos) break;
        codings.remove_prefix(comma + 1);
    }
    return false;
}

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Follows the chunk framing over the body's bytes as they come, as libcurl reads it: a size line (hex digits, then
// extensions up to the line feed), the chunk's data, then carriage returns up to a line feed. Only the lengths of
// the lines are judged; where the framing is one libcurl refuses (no digits, too many of them, anything else
// after the data), or the last chunk has come, the following stops and libcurl's own reading decides.
void followChunkLines(Session::Transfer &transfer, const char *bytes, std::size_t length) {
    using State = Session::Transfer::ChunkLines::State;
    auto &c = transfer.chunkLines;
    for (std::size_t i = 0; i < length && c.state != State::off;) {
        if (c.state == State::data) {
            const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(c.size, length - i));
            c.size -= step;
            i += step;
            if (c.size == 0) c.state = State::dataEnd;
            continue;
        }
        const char ch = bytes[i++];
        if (ch != '\n') {
            c.lastCR = ch == '\r';
            if (c.state == State::dataEnd && !c.lastCR) {
                c.state = State::off;
            } else if (++c.lineLength > kMaximumChunkLine + 1) {
                c.state = State::off;
                failWith(transfer, kTransportErrorBadReply,
                         "a chunk line of the response is longer than " + std::to_string(kMaximumChunkLine) + " bytes");
            } else if (c.state == State::sizeLine && c.inSize) {
                const int digit = hexValue(ch);
                if (digit < 0) {
                    c.inSize = false;
                } else if (++c.digits > 16) {
                    c.state = State::off;
                } else {
                    c.size = c.size * 16 + static_cast<std::uint64_t>(digit);
                }
            }
            continue;
        }
        const std::size_t line = c.lineLength - (c.lastCR ? 1 : 0);
        if (line > kMaximumChunkLine) {
            c.state = State::off;
            failWith(transfer, kTransportErrorBadReply,
                     "a chunk line of the response is longer than " + std::to_string(kMaximumChunkLine) + " bytes");
            return;
        }
        const bool sizeLine = c.state == State::sizeLine;
        const std::uint64_t size = c.size;
        const int digits = c.digits;
        c = {};
        if (!sizeLine)
            c.state = State::sizeLine;
        else if (digits == 0 || size == 0)
            c.state = State::off;  // refused by libcurl, or the last chunk: its trailers are a header block
        else
            c.state = State::data, c.size = size;
    }
}

}  // namespace

size_t Session::onWrite(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    if (length == 0 || transfer->failure) return 0;
    try {
        transfer->bodyBytes += length;
        if (transfer->bodyBytes > transfer->bodyLimit) {
            transfer->failure = tooLargeError("body", transfer->bodyLimit);
            return 0;
        }
        if (transfer->redirectTo) return length;  // the body of a redirect that is followed
        if (auto d = transfer->session->delegate())
            d->didReceiveData(transfer->task, reinterpret_cast<const std::uint8_t *>(data), length);
        return length;
    } catch (...) {
        transfer->failure = exceptionError(std::current_exception());
        return 0;
    }
}

size_t Session::onHeader(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    try {
        return transfer->session->takeHeaderLine(*transfer, std::string_view(data, length)) ? length : 0;
    } catch (...) {
        transfer->failure = exceptionError(std::current_exception());
        return 0;
    }
}

int Session::onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    if (type != CURLINFO_DATA_IN || transfer->failure || transfer->chunkLines.state == Transfer::ChunkLines::State::off)
        return 0;
    try {
        followChunkLines(*transfer, data, size);
    } catch (...) {
        transfer->failure = exceptionError(std::current_exception());
    }
    return 0;
}

int Session::onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer *>(user)->failure ? 1 : 0;
}

bool Session::takeHeaderLine(Transfer &transfer, std::string_view line) {
    const std::uint64_t limit = configuration_.maximumHeaderSize;
    const bool statusLine = line.rfind("HTTP/", 0) == 0 && !transfer.headRead;
    // A new response (one after a redirect, or libcurl's retry) starts its own count; interim blocks before the
    // final one share it.
    if (statusLine && !transfer.interim) transfer.headerBytes = transfer.headerFields = 0;
    transfer.headerBytes += line.size();
    if (transfer.headerBytes > limit) {
        transfer.failure = tooLargeError(transfer.headRead ? "trailer block" : "header block", limit);
        return false;
    }
    if (transfer.headRead) return true;  // a trailer: counted, not kept
    if (statusLine) {
        const auto space = line.find(' ');
        const long status =
            space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        if (status < 100 || status > 999)
            return failWith(transfer, kTransportErrorBadReply, "the server's reply has no valid status");
        // What follows a switch nobody asked for is no HTTP response.
        if (status == 101) return failWith(transfer, kTransportErrorBadReply, "the server switched protocols unasked");
        transfer.interim = status < 200;
        transfer.http1 = line.rfind("HTTP/1.", 0) == 0;
        transfer.chunkLines = {};
        if (!transfer.interim) watchTLSClose(transfer);
        transfer.pending = HTTPURLResponse{};
        transfer.pending.statusCode = status;
        return true;
    }
    const std::string_view text = trimmed(line);
    if (text.empty()) {
        if (transfer.interim) return true;  // the real response follows
        transfer.headRead = true;
        if (chunkedBody(transfer)) transfer.chunkLines.state = Transfer::ChunkLines::State::sizeLine;
        transfer.pending.url = transfer.url;
        transfer.task->setResponse(transfer.pending);
        judgeRedirect(transfer);
        return !transfer.failure;
    }
    if (line.front() == ' ' || line.front() == '\t')
        return failWith(transfer, kTransportErrorBadReply, "the response folds a header field over lines");
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return failWith(transfer, kTransportErrorBadReply, "the response has a header line without a field name");
    if (++transfer.headerFields > kMaximumFields)
        return failWith(transfer, kTransportErrorTooLarge,
                        "the response has more than " + std::to_string(kMaximumFields) + " header fields");
    const std::string_view name = line.substr(0, colon);
    // Whitespace before the colon makes a name that some read and others do not.
    if (name.back() == ' ' || name.back() == '\t')
        return failWith(transfer, kTransportErrorBadReply,
                        "the response has whitespace between a field name and its colon");
    const std::string value(trimmed(line.substr(colon + 1)));
    auto &fields = transfer.pending.allHeaderFields;
    auto it = fields.find(name);
    if (it == fields.end()) {
        fields.emplace(std::string(name), value);
    } else if (equalsIgnoringCase(name, "Content-Length")) {
        // Two lengths that differ leave the body's end to whoever reads which.
        if (it->second != value)
            return failWith(transfer, kTransportErrorBadReply, "the response has conflicting Content-Length values");
    } else {
        it->second += ", " + value;
    }
    return true;
}

void Session::judgeRedirect(Transfer &transfer) {
    const HTTPURLResponse &response = transfer.pending;
    auto target = redirectLocation(response);
    if (!target) return;
    // Only within the request's own origin, and only over https: the body and the request's own headers
    // (session identifiers, sealed headers) never go anywhere else. Any other redirect is the final response.
    auto origin = parseURL(transfer.task->originalRequest().url);
    auto next = parseURL(*target);
    if (!origin || !origin->tls() || !next || next->origin() != origin->origin()) return;
    if (transfer.redirects >= configuration_.maximumRedirects) {
        transfer.failure =
            transportError(kTransportErrorTooManyRedirects,
                           "more than " + std::to_string(configuration_.maximumRedirects) + " redirects");
        return;
    }
    const std::string &method = transfer.task->originalRequest().httpMethod;
    transfer.redirectTo = std::move(target);
    // As browsers do: "see other" always, and "moved" or "found" after a POST, continue as a GET.
    transfer.redirectAsGET =
        method != "HEAD" && (response.statusCode == 303 || (method == "POST" && response.statusCode <= 302));
}

}  // namespace mwhttp::detail

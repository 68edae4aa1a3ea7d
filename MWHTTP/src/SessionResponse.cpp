// The response as libcurl hands it over: header lines read within the bounds of a header block (interim blocks
// and trailers counted in), a reply that is not one plain HTTP response refused, the body within its limit, and
// the decision to follow a redirect.
#include <cstdlib>

#include "SessionTransfer.h"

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

}  // namespace

size_t Session::onWrite(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    if (length == 0) return 0;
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
        if (!transfer.interim) watchTLSClose(transfer);
        transfer.pending = HTTPURLResponse{};
        transfer.pending.statusCode = status;
        return true;
    }
    const std::string_view text = trimmed(line);
    if (text.empty()) {
        if (transfer.interim) return true;  // the real response follows
        transfer.headRead = true;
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

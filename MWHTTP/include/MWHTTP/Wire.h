// What travels on an HTTP/1.1 connection, read and written by the session: addresses, the reader of a response as
// its bytes arrive, and the three forms of an HTTP date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "MWHTTP/Export.h"
#include "MWHTTP/Types.h"

namespace mwhttp {

// An http or https address taken apart. The host is in lower case, an IPv6 literal without its brackets.
struct MWHTTP_EXPORT URLParts {
    std::string scheme;  // "http" or "https"
    std::string host;
    int port = 0;        // the scheme's default when the address names none
    std::string target;  // path and query as sent in the request line, at least "/"
    bool ipv6 = false;

    bool tls() const { return scheme == "https"; }
    // "scheme://host:port", the port always written.
    std::string origin() const;
    // The value of the Host header: the port only where it is not the scheme's default.
    std::string hostHeader() const;
    // Host (an IPv6 literal in brackets) and port, the port left out where it is the default unless asked for.
    std::string authority(bool withDefaultPort) const;
    // The address written again, without user information and fragment.
    std::string text() const;
};

// None for anything that is not an absolute http or https address with a host, or that holds a space or a
// control character.
MWHTTP_EXPORT std::optional<URLParts> parseURL(std::string_view url);
// A reference (a "Location" value) read against the absolute address `base`; none when the two make no address.
MWHTTP_EXPORT std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

// Where a redirect response (301, 302, 303, 307, 308) sends its request next: its "Location" read against the
// response's address. None for any other response, or one whose "Location" makes no address.
MWHTTP_EXPORT std::optional<std::string> redirectLocation(const HTTPURLResponse &response);

// Seconds since 1970 of an HTTP date in any of its three forms: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994"; English names in any case, whatever the
// locale. The first two may also name the day in full or in short, write a day of one digit, and give the zone as
// GMT, UTC, Z or an offset ("+0200"). None for anything else.
MWHTTP_EXPORT std::optional<std::int64_t> parseHTTPDate(std::string_view text);

// Reads one response from the bytes of a connection as they come: the status line, the header fields, then the
// body as its framing says (a length, chunks, or up to the connection's end). Every size the server chooses is
// bounded before it is spent: a line, the header block, the count of fields, a chunk size.
class MWHTTP_EXPORT ResponseReader {
public:
    static constexpr std::size_t kMaximumLine = kMaximumHeaderLine;
    static constexpr std::size_t kMaximumFields = 1000;
    // A chunk's size line (with its extensions) and the line end after its data.
    static constexpr std::size_t kMaximumChunkLine = mwhttp::kMaximumChunkLine;

    // Hears the response as it is read. Returning false from either stops the reading (the listener has decided
    // the transfer's outcome itself).
    class Listener {
    public:
        virtual ~Listener() = default;
        // The final response's header block (interim 1xx responses are skipped).
        virtual bool onHead(long status, HeaderFields &fields) = 0;
        virtual bool onBody(const std::uint8_t *bytes, std::size_t length) = 0;
    };

    enum class State { reading, done, failed, stopped };

    // `maximumHeaderBlock` bounds one response's status line and fields together. A response to HEAD has no
    // body whatever its fields say.
    ResponseReader(std::size_t maximumHeaderBlock, bool headRequest);

    // Reads as much of the bytes as belong to this response; returns how many that was.
    std::size_t feed(const std::uint8_t *bytes, std::size_t length, Listener &listener);
    // The connection ended: a body that runs to the connection's end is complete, anything else is cut short.
    // `cutShort`: the connection ended without its proper close (TLS without close_notify), so a body that runs
    // to the connection's end is cut short too.
    void end(bool cutShort = false);

    State state() const { return state_; }
    bool started() const { return started_; }
    bool headRead() const { return headRead_; }
    // Whether the connection may carry another request once this response is done.
    bool keepAlive() const { return keepAlive_; }
    // The failure once `state()` is `failed`; its code is in the transport's numbering.
    const Error &error() const { return error_; }

private:
    enum class Phase { statusLine, fields, lengthBody, chunkSize, chunkData, chunkEnd, trailers, untilClose, finished };
    bool fail(long code, std::string text);
    bool line(std::string_view text, Listener &listener);
    bool startBody(Listener &listener);

    std::size_t maximumHeaderBlock_;
    bool headRequest_;
    State state_ = State::reading;
    Phase phase_ = Phase::statusLine;
    bool started_ = false;
    bool headRead_ = false;
    bool keepAlive_ = true;
    bool http10_ = false;
    long status_ = 0;
    std::size_t headerBytes_ = 0;
    std::size_t fieldCount_ = 0;
    std::string pendingLine_;
    HeaderFields fields_;
    std::uint64_t remaining_ = 0;
    Error error_;
};

}  // namespace mwhttp

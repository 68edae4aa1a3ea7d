// Addresses and HTTP dates as the session and its callers read them: libcurl's URL parser and date reader, with
// the checks and forms the session needs on top (an http or https address with a host, in the parts it sends).
#pragma once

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

// Seconds since 1970 of an HTTP date, as libcurl's date reader reads it: the three forms
// ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994") and the
// variants servers write (a full or short day name, a day of one digit, names in any case, a zone as a name or
// an offset), in English whatever the locale. None for a text it cannot read, or one longer than a date can be.
MWHTTP_EXPORT std::optional<std::int64_t> parseHTTPDate(std::string_view text);

}  // namespace mwhttp

#include "MWHTTP/Wire.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

namespace mwhttp {

namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool hasSpaceOrControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7F;
    });
}

int defaultPort(std::string_view scheme) {
    return scheme == "https" ? 443 : 80;
}

struct Reference {
    std::optional<std::string_view> scheme, authority, query;
    std::string_view path;
};

// RFC 3986's split of a reference into its parts, the fragment dropped.
Reference split(std::string_view text) {
    Reference r;
    if (auto hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
    const auto colon = text.find(':');
    const auto stop = text.find_first_of("/?");
    if (colon != std::string_view::npos && colon > 0 && (stop == std::string_view::npos || colon < stop) &&
        std::isalpha(static_cast<unsigned char>(text[0])) &&
        std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        })) {
        r.scheme = text.substr(0, colon);
        text.remove_prefix(colon + 1);
    }
    if (text.rfind("//", 0) == 0) {
        text.remove_prefix(2);
        const auto end = text.find_first_of("/?");
        r.authority = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    if (auto question = text.find('?'); question != std::string_view::npos) {
        r.query = text.substr(question + 1);
        text = text.substr(0, question);
    }
    r.path = text;
    return r;
}

std::string removeDotSegments(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        if (path.rfind("../", 0) == 0) {
            path.remove_prefix(3);
        } else if (path.rfind("./", 0) == 0) {
            path.remove_prefix(2);
        } else if (path.rfind("/./", 0) == 0) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.rfind("/../", 0) == 0 || path == "/..") {
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            const auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            const auto next = path.find('/', 1);
            out.append(path.substr(0, next));
            path = next == std::string_view::npos ? std::string_view() : path.substr(next);
        }
    }
    return out;
}

}  // namespace

std::string URLParts::authority(bool withDefaultPort) const {
    std::string text;
    if (ipv6) {
        text.append("[").append(host).append("]");
    } else {
        text = host;
    }
    if (withDefaultPort || port != defaultPort(scheme)) text.append(":").append(std::to_string(port));
    return text;
}

std::string URLParts::origin() const {
    return scheme + "://" + authority(true);
}

std::string URLParts::hostHeader() const {
    return authority(false);
}

std::string URLParts::text() const {
    return scheme + "://" + hostHeader() + target;
}

std::optional<URLParts> parseURL(std::string_view url) {
    if (url.empty() || hasSpaceOrControl(url)) return std::nullopt;
    const Reference r = split(url);
    if (!r.scheme || !r.authority) return std::nullopt;
    URLParts parts;
    parts.scheme = lowered(*r.scheme);
    if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
    std::string_view authority = *r.authority;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host, port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return std::nullopt;
        parts.ipv6 = true;
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) port = authority.substr(colon + 1);
        if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    parts.host = lowered(host);
    parts.port = defaultPort(parts.scheme);
    if (!port.empty()) {
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
        parts.port = value;
    }
    parts.target = r.path.empty() ? "/" : std::string(r.path);
    if (parts.target.front() != '/') return std::nullopt;
    if (r.query) parts.target += "?" + std::string(*r.query);
    return parts;
}

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference) {
    auto parsedBase = parseURL(base);
    if (!parsedBase) return std::nullopt;
    const Reference b = split(base);
    const Reference r = split(reference);
    std::string scheme, authority, path, query;
    bool hasQuery = false;
    if (r.scheme) {
        scheme = lowered(*r.scheme);
        if (!r.authority) return std::nullopt;
        authority = *r.authority;
        path = removeDotSegments(r.path);
        hasQuery = r.query.has_value();
        if (hasQuery) query = *r.query;
    } else {
        scheme = parsedBase->scheme;
        if (r.authority) {
            authority = *r.authority;
            path = removeDotSegments(r.path);
            hasQuery = r.query.has_value();
            if (hasQuery) query = *r.query;
        } else {
            authority = *b.authority;
            if (r.path.empty()) {
                path = b.path;
                hasQuery = r.query ? true : b.query.has_value();
                query = std::string(r.query ? *r.query : b.query.value_or(""));
            } else {
                if (r.path.front() == '/') {
                    path = removeDotSegments(r.path);
                } else {
                    std::string merged(b.path.empty() ? std::string_view("/") : b.path);
                    merged.erase(merged.rfind('/') + 1);
                    merged.append(r.path);
                    path = removeDotSegments(merged);
                }
                hasQuery = r.query.has_value();
                if (hasQuery) query = *r.query;
            }
        }
    }
    std::string text = scheme + "://" + authority + path + (hasQuery ? "?" + query : "");
    auto parsed = parseURL(text);
    if (!parsed) return std::nullopt;
    return parsed->text();
}

std::optional<std::string> redirectLocation(const HTTPURLResponse &response) {
    const long status = response.statusCode;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return std::nullopt;
    auto location = response.allHeaderFields.find(std::string_view("Location"));
    if (location == response.allHeaderFields.end()) return std::nullopt;
    return resolveReference(response.url, location->second);
}

// ---- HTTP dates -------------------------------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};

// Reads the text piece by piece; every step fails once anything does not fit. Names are read without regard to
// case.
struct Cursor {
    std::string_view text;
    bool ok = true;

    bool startsWith(std::string_view piece) const {
        return ok && text.size() >= piece.size() && equalsIgnoringCase(text.substr(0, piece.size()), piece);
    }
    bool literal(std::string_view piece) {
        if (!startsWith(piece)) return ok = false;
        text.remove_prefix(piece.size());
        return true;
    }
    // At least `least` and at most `most` digits.
    int digits(std::size_t least, std::size_t most) {
        std::size_t count = 0;
        while (ok && count < most && count < text.size() && std::isdigit(static_cast<unsigned char>(text[count])))
            ++count;
        if (!ok || count < least) return ok = false, 0;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
        text.remove_prefix(count);
        return value;
    }
    int digits(std::size_t count) { return digits(count, count); }
    template <std::size_t N>
    int name(const std::array<std::string_view, N> &names) {
        for (std::size_t i = 0; ok && i < N; ++i) {
            if (startsWith(names[i])) {
                text.remove_prefix(names[i].size());
                return static_cast<int>(i);
            }
        }
        return ok = false, 0;
    }
    // A day's name in full or in short.
    void weekday() {
        for (const auto &day : kLongDays) {
            if (startsWith(day)) {
                text.remove_prefix(day.size());
                return;
            }
        }
        name(kDays);
    }
    // hh:mm:ss
    int clock() {
        const int hours = digits(2);
        literal(":");
        const int minutes = digits(2);
        literal(":");
        const int seconds = digits(2);
        if (hours > 23 || minutes > 59 || seconds > 60) ok = false;
        return hours * 3600 + minutes * 60 + seconds;
    }
    // "GMT", "UTC", "Z" or an offset "+hhmm" or "-hhmm": the seconds the time is ahead of UTC.
    int zone() {
        for (std::string_view utc : {"GMT", "UTC", "Z"}) {
            if (startsWith(utc)) {
                text.remove_prefix(utc.size());
                return 0;
            }
        }
        if (!ok || text.empty() || (text.front() != '+' && text.front() != '-')) return ok = false, 0;
        const int sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
        const int hours = digits(2);
        const int minutes = digits(2);
        if (hours > 23 || minutes > 59) ok = false;
        return sign * (hours * 3600 + minutes * 60);
    }
};

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool validDay(int year, int month, int day) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day >= 1 && day <= lengths[month] + (month == 1 && leap ? 1 : 0);
}

}  // namespace

std::optional<std::int64_t> parseHTTPDate(std::string_view text) {
    Cursor c{text};
    int year = 0, month = 0, day = 0, seconds = 0, offset = 0;
    if (text.find(',') != std::string_view::npos) {
        // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT, and as often written: the day's name in full, a day of one
        // digit, UTC or an offset for the zone.
        // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT; the years 50 to 99 are 1950 to 1999, 00 to 49 are 2000 to 2049.
        c.weekday();
        c.literal(", ");
        day = c.digits(1, 2);
        if (c.startsWith("-")) {
            c.literal("-");
            month = c.name(kMonths);
            c.literal("-");
            year = c.digits(2);
            year += year < 50 ? 2000 : 1900;
        } else {
            c.literal(" ");
            month = c.name(kMonths);
            c.literal(" ");
            year = c.digits(4);
        }
        c.literal(" ");
        seconds = c.clock();
        c.literal(" ");
        offset = c.zone();
    } else {
        // asctime: Sun Nov  6 08:49:37 1994
        c.name(kDays);
        c.literal(" ");
        month = c.name(kMonths);
        c.literal(" ");
        if (c.startsWith(" ")) {
            c.literal(" ");
            day = c.digits(1);
        } else {
            day = c.digits(2);
        }
        c.literal(" ");
        seconds = c.clock();
        c.literal(" ");
        year = c.digits(4);
    }
    if (!c.ok || !c.text.empty() || !validDay(year, month, day)) return std::nullopt;
    return daysFromCivil(year, month + 1, day) * 86400 + seconds - offset;
}

// ---- the response reader ----------------------------------------------------------------------------------

ResponseReader::ResponseReader(std::size_t maximumHeaderBlock, bool headRequest)
    : maximumHeaderBlock_(maximumHeaderBlock), headRequest_(headRequest) {}

bool ResponseReader::fail(long code, std::string text) {
    state_ = State::failed;
    keepAlive_ = false;
    error_ = Error{kTransportErrorDomain, code, std::move(text)};
    return false;
}

std::size_t ResponseReader::feed(const std::uint8_t *bytes, std::size_t length, Listener &listener) {
    std::size_t used = 0;
    if (length > 0) started_ = true;
    while (used < length && state_ == State::reading) {
        const char *at = reinterpret_cast<const char *>(bytes + used);
        const std::size_t left = length - used;
        switch (phase_) {
            case Phase::lengthBody:
            case Phase::chunkData:
            case Phase::untilClose: {
                std::size_t take = left;
                if (phase_ != Phase::untilClose) take = static_cast<std::size_t>(std::min<std::uint64_t>(take, remaining_));
                if (take > 0 && !listener.onBody(bytes + used, take)) {
                    state_ = State::stopped;
                    keepAlive_ = false;
                }
                used += take;
                if (phase_ != Phase::untilClose) {
                    remaining_ -= take;
                    if (remaining_ == 0) {
                        if (phase_ == Phase::lengthBody) {
                            phase_ = Phase::finished;
                            if (state_ == State::reading) state_ = State::done;
                        } else {
                            phase_ = Phase::chunkEnd;
                        }
                    }
                }
                break;
            }
            case Phase::finished:
                return used;
            default: {
                // A line: status line, field, chunk size, chunk end or trailer.
                const void *found = std::memchr(at, '\n', left);
                const std::size_t take = found ? static_cast<const char *>(found) - at + 1 : left;
                const bool chunkLine = phase_ == Phase::chunkSize || phase_ == Phase::chunkEnd;
                const std::size_t maximum = chunkLine ? kMaximumChunkLine : kMaximumLine;
                if (pendingLine_.size() + take > maximum + 2) {
                    if (phase_ == Phase::statusLine || phase_ == Phase::fields)
                        return used + fail(kTransportErrorTooLarge, "a response header line is longer than " +
                                                                        std::to_string(maximum) + " bytes");
                    return used + fail(kTransportErrorBadReply, std::string(chunkLine ? "a chunk" : "a trailer") +
                                                                    " line is longer than " +
                                                                    std::to_string(maximum) + " bytes");
                }
                if (phase_ == Phase::statusLine || phase_ == Phase::fields) {
                    headerBytes_ += take;
                    if (headerBytes_ > maximumHeaderBlock_)
                        return used + fail(kTransportErrorTooLarge, "the response header block is larger than " +
                                                                        std::to_string(maximumHeaderBlock_) + " bytes");
                }
                pendingLine_.append(at, take);
                used += take;
                if (!found) break;
                std::string_view text(pendingLine_);
                text.remove_suffix(1);
                if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
                const bool keepGoing = line(text, listener);
                pendingLine_.clear();
                if (!keepGoing && state_ == State::reading) {
                    state_ = State::stopped;
                    keepAlive_ = false;
                }
                break;
            }
        }
    }
    return used;
}

void ResponseReader::end(bool cutShort) {
    if (state_ != State::reading) return;
    keepAlive_ = false;
    switch (phase_) {
        case Phase::untilClose:
            // Only a proper close tells the whole body from a cut-off one.
            if (cutShort) {
                fail(kTransportErrorPartialBody, "the connection was cut short before the end of the body");
            } else {
                state_ = State::done;
            }
            return;
        case Phase::statusLine:
            if (!started_) {
                fail(kTransportErrorEmptyReply, "Empty reply from server");
                return;
            }
            [[fallthrough]];
        case Phase::fields:
            fail(kTransportErrorBadReply, "the connection ended inside the response's header block");
            return;
        case Phase::lengthBody:
            fail(kTransportErrorPartialBody,
                 "transfer closed with " + std::to_string(remaining_) + " bytes remaining to read");
            return;
        default:
            fail(kTransportErrorPartialBody, "transfer closed with outstanding read data remaining");
            return;
    }
}

bool ResponseReader::line(std::string_view text, Listener &listener) {
    switch (phase_) {
        case Phase::statusLine: {
            // HTTP/1.x NNN reason
            if (text.size() < 12 || text.substr(0, 7) != "HTTP/1." || !std::isdigit(static_cast<unsigned char>(text[7])) ||
                text[8] != ' ' || !std::isdigit(static_cast<unsigned char>(text[9])) ||
                !std::isdigit(static_cast<unsigned char>(text[10])) ||
                !std::isdigit(static_cast<unsigned char>(text[11])) || (text.size() > 12 && text[12] != ' '))
                return fail(kTransportErrorBadReply, "the server's reply is not an HTTP/1.x status line");
            http10_ = text[7] == '0';
            status_ = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
            if (status_ < 100) return fail(kTransportErrorBadReply, "the server's reply has no valid status");
            // Nothing here asks to switch protocols.
            if (status_ == 101) return fail(kTransportErrorBadReply, "the server switched protocols unasked");
            phase_ = Phase::fields;
            fields_.clear();
            return true;
        }
        case Phase::fields: {
            if (text.empty()) {
                if (status_ < 200) {
                    // An interim response: the real one follows. All of them share the header block's limits.
                    phase_ = Phase::statusLine;
                    return true;
                }
                return startBody(listener);
            }
            if (text.front() == ' ' || text.front() == '\t')
                return fail(kTransportErrorBadReply, "the response folds a header field over lines");
            const auto colon = text.find(':');
            if (colon == std::string_view::npos || colon == 0)
                return fail(kTransportErrorBadReply, "the response has a header line without a field name");
            if (++fieldCount_ > kMaximumFields)
                return fail(kTransportErrorTooLarge,
                            "the response has more than " + std::to_string(kMaximumFields) + " header fields");
            std::string_view name = text.substr(0, colon);
            std::string_view value = text.substr(colon + 1);
            // Whitespace before the colon makes a name that some read and others do not.
            if (name.back() == ' ' || name.back() == '\t')
                return fail(kTransportErrorBadReply, "the response has whitespace between a field name and its colon");
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            auto it = fields_.find(name);
            if (it == fields_.end()) {
                fields_.emplace(std::string(name), std::string(value));
            } else {
                it->second.append(", ").append(value);
            }
            return true;
        }
        case Phase::chunkSize: {
            const auto end = text.find_first_of("; \t");
            const std::string_view digits = text.substr(0, end);
            if (digits.empty() || digits.size() > 15)
                return fail(kTransportErrorBadReply, "the response has an invalid chunk size");
            std::uint64_t size = 0;
            const auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
            if (ec != std::errc() || stop != digits.data() + digits.size())
                return fail(kTransportErrorBadReply, "the response has an invalid chunk size");
            if (size == 0) {
                phase_ = Phase::trailers;
            } else {
                remaining_ = size;
                phase_ = Phase::chunkData;
            }
            return true;
        }
        case Phase::chunkEnd:
            if (!text.empty()) return fail(kTransportErrorBadReply, "a chunk of the response does not end its line");
            phase_ = Phase::chunkSize;
            return true;
        case Phase::trailers:
            if (text.empty()) {
                phase_ = Phase::finished;
                state_ = State::done;
                return true;
            }
            // Trailer fields count against the header block's limit too.
            headerBytes_ += text.size();
            if (headerBytes_ > maximumHeaderBlock_ || ++fieldCount_ > kMaximumFields)
                return fail(kTransportErrorTooLarge, "the response's trailer fields are too large");
            return true;
        default:
            return true;
    }
}

bool ResponseReader::startBody(Listener &listener) {
    headRead_ = true;
    const auto connection = fields_.find(std::string_view("Connection"));
    if (connection != fields_.end()) {
        const std::string value = lowered(connection->second);
        if (value.find("close") != std::string::npos) keepAlive_ = false;
        if (http10_ && value.find("keep-alive") == std::string::npos) keepAlive_ = false;
    } else if (http10_) {
        keepAlive_ = false;
    }
    const auto encoding = fields_.find(std::string_view("Transfer-Encoding"));
    const auto length = fields_.find(std::string_view("Content-Length"));
    bool chunked = false;
    std::optional<std::uint64_t> declared;
    if (encoding != fields_.end()) {
        std::string_view value = encoding->second;
        const auto lastComma = value.rfind(',');
        std::string_view last = lastComma == std::string_view::npos ? value : value.substr(lastComma + 1);
        while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
        chunked = equalsIgnoringCase(last, "chunked");
        // A length beside a transfer coding is ignored, and the connection not used again.
        keepAlive_ = keepAlive_ && chunked && length == fields_.end();
    } else if (length != fields_.end()) {
        // Repeated fields arrive joined: every value must agree.
        std::string_view rest = length->second;
        while (true) {
            const auto comma = rest.find(',');
            std::string_view piece = rest.substr(0, comma);
            while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
            std::uint64_t value = 0;
            const auto [stop, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            if (piece.empty() || ec != std::errc() || stop != piece.data() + piece.size() ||
                value > (std::uint64_t{1} << 62) || (declared && *declared != value))
                return fail(kTransportErrorBadReply, "the response has an invalid Content-Length");
            declared = value;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (!listener.onHead(status_, fields_)) return false;
    if (state_ != State::reading) return false;
    if (headRequest_ || status_ == 204 || status_ == 304) {
        phase_ = Phase::finished;
        state_ = State::done;
    } else if (chunked) {
        phase_ = Phase::chunkSize;
    } else if (declared) {
        remaining_ = *declared;
        phase_ = remaining_ == 0 ? Phase::finished : Phase::lengthBody;
        if (remaining_ == 0) state_ = State::done;
    } else {
        phase_ = Phase::untilClose;
        keepAlive_ = false;
    }
    return true;
}

}  // namespace mwhttp

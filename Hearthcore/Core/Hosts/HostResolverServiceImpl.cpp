#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

PublicSuffixFunctions::~PublicSuffixFunctions() = default;

namespace {

// Domains (or sign-in hosts) that count as one site although their registrable domains differ. A host matches an
// entry when it is the entry or a sub-domain of it.
const std::vector<std::vector<std::string>> kWhiteListTLDs{
    // Amazon storefronts: US, Canada, France, UK, Germany, Spain, Netherlands, Australia, Brazil, Japan, India,
    // Mexico.
    {"amazon.com", "amazon.ca", "amazon.fr", "amazon.co.uk", "amazon.de", "amazon.es", "amazon.nl", "amazon.com.au",
     "amazon.com.br", "amazon.co.jp", "amazon.in", "amazon.com.mx"},
    {"my.screenname.aol.com", "login.aol.com"},                // AOL sign-in
    {"icloud.com", "apple.com", "appleid.apple.com"},          // Apple
    {"paypal.ca", "paypal.com", "paypal.fr"},                  // PayPal
    {"login.live.com", "onenote.com", "microsoftonline.com"},  // Microsoft
    {"eventbrite.ca", "eventbrite.com"},                       // Eventbrite
    {"bmo.com"},                                               // BMO
    {"hm.com"},                                                // H&M
    {"td.com"},                                                // TD
    {"m.pge.com", "pge.com"},                                  // PG&E
    {"m.vk.com", "vk.com"},                                    // VK
    {"materiel.net", "secure.materiel.net"},                   // Materiel.net
    {"messenger.com", "facebook.com"},                         // Facebook
};

const std::vector<std::string> kDenyManualCheckList{"cn", "hk", "edu", "eu", "gov", "press", "zendesk"};

// A valid address: an optional scheme ("http://", "https://" or "ftp://"), optional user information, the host, an
// optional port and an optional path, query or fragment, in this expression's sense:
//
//   ^(?:(?:https?|ftp)://)?(?:\S+(?::\S*)?@)?
//    (?:(?!(?:10|127)(?:\.\d{1,3}){3})(?!(?:169\.254|192\.168)(?:\.\d{1,3}){2})
//       (?!172\.(?:1[6-9]|2\d|3[0-1])(?:\.\d{1,3}){2})
//       (?:[1-9]\d?|1\d\d|2[01]\d|22[0-3])(?:\.(?:1?\d{1,2}|2[0-4]\d|25[0-5])){2}(?:\.(?:[1-9]\d?|1\d\d|2[0-4]\d|25[0-4]))
//     |(?:(?:[a-z\u00a1-\uffff0-9]-*)*[a-z\u00a1-\uffff0-9]+)(?:\.(?:[a-z\u00a1-\uffff0-9]-*)*[a-z\u00a1-\uffff0-9]+)*
//      (?:\.(?:[a-z\u00a1-\uffff]{2,}))\.?)
//    (?::\d{2,5})?(?:[/?#]\S*)?$
//
// over the text's code points (bytes that are not UTF-8 read as U+FFFD), "\d" a decimal digit (Nd) and "\S" any
// code point but white space. A backtracking engine takes time exponential in the number of labels on texts that
// almost match (seconds for 80 characters); this decides it in linear time, part by part, from every place where
// the previous part may end: the user information is any run without white space before an "@" (its ":" part
// lies within it), a host name is labels of name characters with inner hyphens, a dot and a last label of two
// letters or more.
namespace validurl {

using CodePoints = std::u32string;

bool digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}
bool space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}
bool wide(char32_t c) {
    return c >= 0xA1 && c <= 0xFFFF;
}
bool letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || wide(c);
}
bool nameCharacter(char32_t c) {
    return letter(c) || (c >= '0' && c <= '9');
}
bool between(char32_t c, char low, char high) {
    return c >= static_cast<char32_t>(low) && c <= static_cast<char32_t>(high);
}

CodePoints codePoints(std::string_view text) {
    CodePoints out;
    out.reserve(text.size());
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

bool digitsAt(const CodePoints &t, std::size_t at, std::size_t count) {
    if (at + count > t.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!digit(t[i])) return false;
    }
    return true;
}

bool literalAt(const CodePoints &t, std::size_t at, std::string_view literal) {
    if (at + literal.size() > t.size()) return false;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (t[at + i] != static_cast<char32_t>(literal[i])) return false;
    }
    return true;
}

// Whether "(?:\.\d{1,3}){groups}" matches at `at` (as a look-ahead: more may follow).
bool dottedNumbersAt(const CodePoints &t, std::size_t at, int groups) {
    if (groups == 0) return true;
    if (at >= t.size() || t[at] != '.') return false;
    for (std::size_t length = 1; length <= 3; ++length) {
        if (digitsAt(t, at + 1, length) && dottedNumbersAt(t, at + 1 + length, groups - 1)) return true;
    }
    return false;
}

// The look-aheads that keep private, loop-back and link-local IPv4 addresses out.
bool privateAddressAt(const CodePoints &t, std::size_t at) {
    for (std::string_view first : {"10", "127"}) {
        if (literalAt(t, at, first) && dottedNumbersAt(t, at + first.size(), 3)) return true;
    }
    for (std::string_view first : {"169.254", "192.168"}) {
        if (literalAt(t, at, first) && dottedNumbersAt(t, at + first.size(), 2)) return true;
    }
    if (literalAt(t, at, "172.") && at + 6 <= t.size()) {
        const char32_t a = t[at + 4], b = t[at + 5];
        const bool second =
            (a == '1' && between(b, '6', '9')) || (a == '2' && digit(b)) || (a == '3' && between(b, '0', '1'));
        if (second && dottedNumbersAt(t, at + 6, 2)) return true;
    }
    return false;
}

// The numbers of the address: the first, the two middle ones and the last each have their own ranges.
enum class Octet { first, middle, last };

bool octetAt(const CodePoints &t, std::size_t at, std::size_t length, Octet kind) {
    if (at + length > t.size()) return false;
    const char32_t a = t[at];
    switch (length) {
        case 1:
            return kind == Octet::middle ? digit(a) : between(a, '1', '9');
        case 2:
            return (kind == Octet::middle ? digit(a) : between(a, '1', '9')) && digit(t[at + 1]);
        case 3: {
            const char32_t b = t[at + 1], c = t[at + 2];
            if (a == '1') return digit(b) && digit(c);
            if (a != '2') return false;
            switch (kind) {
                case Octet::first:
                    return (between(b, '0', '1') && digit(c)) || (b == '2' && between(c, '0', '3'));
                case Octet::middle:
                    return (between(b, '0', '4') && digit(c)) || (b == '5' && between(c, '0', '5'));
                case Octet::last:
                    return (between(b, '0', '4') && digit(c)) || (b == '5' && between(c, '0', '4'));
            }
            return false;
        }
        default:
            return false;
    }
}

// Every place where an IPv4 address that starts at `at` may end.
template <typename Visit>
void addressEnds(const CodePoints &t, std::size_t at, Visit visit) {
    if (privateAddressAt(t, at)) return;
    constexpr Octet kinds[4] = {Octet::first, Octet::middle, Octet::middle, Octet::last};
    auto next = [&](auto &self, std::size_t from, int index) -> void {
        if (index == 4) return visit(from);
        if (index > 0) {
            if (from >= t.size() || t[from] != '.') return;
            ++from;
        }
        for (std::size_t length = 1; length <= 3; ++length) {
            if (octetAt(t, from, length, kinds[index])) self(self, from + length, index + 1);
        }
    };
    next(next, at, 0);
}

// Every place where a host name that starts at `at` may end.
template <typename Visit>
void nameEnds(const CodePoints &t, std::size_t at, Visit visit) {
    std::size_t labels = 0;  // labels ended by a dot so far
    std::size_t labelStart = at;
    bool lettersOnly = true;  // the current label so far
    for (std::size_t i = at; i < t.size(); ++i) {
        const char32_t c = t[i];
        if (c == '.') {
            if (labels > 0 && lettersOnly && i - labelStart >= 2) visit(i + 1);  // the last label and its dot
            if (i == labelStart || t[labelStart] == '-' || t[i - 1] == '-') return;
            ++labels;
            labelStart = i + 1;
            lettersOnly = true;
            continue;
        }
        if (!nameCharacter(c) && c != '-') return;
        lettersOnly = lettersOnly && letter(c);
        if (labels > 0 && lettersOnly && i + 1 - labelStart >= 2) visit(i + 1);
    }
}

bool matches(std::string_view text) {
    const CodePoints t = codePoints(text);
    const std::size_t n = t.size();
    // tail[i]: what follows place i is an optional port and an optional path, query or fragment.
    std::vector<char> rest(n + 1, 0), tail(n + 1, 0);
    rest[n] = 1;
    bool spaceless = true;  // nothing after the current place is white space
    for (std::size_t i = n; i-- > 0;) {
        rest[i] = (t[i] == '/' || t[i] == '?' || t[i] == '#') && spaceless;
        spaceless = spaceless && !space(t[i]);
    }
    for (std::size_t i = 0; i <= n; ++i) {
        tail[i] = rest[i];
        for (std::size_t digits = 2; digits <= 5 && !tail[i] && i < n && t[i] == ':'; ++digits) {
            tail[i] = digitsAt(t, i + 1, digits) && rest[i + 1 + digits];
        }
    }
    std::vector<std::size_t> schemeEnds{0};
    for (std::string_view scheme : {"http://", "https://", "ftp://"}) {
        if (literalAt(t, 0, scheme)) schemeEnds.push_back(scheme.size());
    }
    bool found = false;
    const auto hostEnd = [&](std::size_t end) { found = found || tail[end]; };
    for (std::size_t a : schemeEnds) {
        std::vector<std::size_t> hostStarts{a};
        for (std::size_t i = a; i < n && !space(t[i]); ++i) {
            if (t[i] == '@' && i > a) hostStarts.push_back(i + 1);
        }
        for (std::size_t b : hostStarts) {
            addressEnds(t, b, hostEnd);
            nameEnds(t, b, hostEnd);
            if (found) return true;
        }
    }
    return false;
}

}  // namespace validurl

std::string removeBars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '|') out.push_back(c);
    }
    return out;
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The host an address names, or, for a text without an authority, the whole text.
std::optional<std::string> hostOf(std::string_view text) {
    std::optional<ParsedAddress> parsed = parseAddress(text);
    if (!parsed) return std::nullopt;
    if (parsed->host) return parsed->host;
    return parsed->absolute;
}

// The entry is the host itself or a parent domain of it.
bool entryMatches(std::string_view entry, std::string_view host) {
    if (host.size() < entry.size() || host.substr(host.size() - entry.size()) != entry) return false;
    return host.size() == entry.size() || host[host.size() - entry.size() - 1] == '.';
}

const std::vector<std::string> *groupOf(std::string_view host) {
    for (const auto &group : kWhiteListTLDs) {
        for (const auto &entry : group) {
            if (entryMatches(entry, host)) return &group;
        }
    }
    return nullptr;
}

// The public-suffix functions of the encryption service.
class EncryptionServiceSuffixes final : public PublicSuffixFunctions {
public:
    explicit EncryptionServiceSuffixes(std::shared_ptr<EncryptionService> service) : service_(std::move(service)) {}
    Result<Unit> initialisePublicSuffixList(const std::string &path) override {
        return service_->initialisePublicSuffixList(path);
    }
    Result<std::string> getHostRoot(const std::string &host) override { return service_->getHostRoot(host); }
    Result<std::string> getHostSuffix(const std::string &host) override { return service_->getHostSuffix(host); }
    bool checkHostMatch(const std::string &host, const std::string &otherHost) override {
        return service_->checkHostMatch(host, otherHost);
    }
    Result<std::string> normaliseHost(const std::string &host) override { return service_->normaliseHost(host); }

private:
    const std::shared_ptr<EncryptionService> service_;
};

// The host part of an address as a view into the text; the outer optional is empty when the text does not parse.
// Bytes an address may not hold: controls, blanks, quotes, angle brackets, backslash, caret, backquote, braces
// and the bar.
constexpr std::array<bool, 256> kForbidden = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c <= 0x20; ++c) table[c] = true;
    for (unsigned char c : {'"', '<', '>', '\\', '^', '`', '{', '}', '|'}) table[c] = true;
    table[0x7f] = true;
    return table;
}();

std::optional<std::optional<std::string_view>> viewAddress(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (kForbidden[c]) return std::nullopt;
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
    }
    std::optional<std::string_view> none;
    std::string_view rest = text;
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && colon > 0 && isAlpha(rest[0])) {
        bool scheme = true;
        for (std::size_t i = 1; i < colon; ++i) {
            char c = rest[i];
            if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
                scheme = false;
                break;
            }
        }
        if (scheme) rest.remove_prefix(colon + 1);
    }
    if (rest.substr(0, 2) != "//") return none;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(1, close - 1);
    } else {
        std::size_t portColon = host.find(':');
        if (portColon != std::string_view::npos) {
            // A port is 1 to 65535 (an empty one stands for the scheme's own).
            const std::string_view port = host.substr(portColon + 1);
            std::uint32_t value = 0;
            for (char c : port) {
                if (c < '0' || c > '9') return std::nullopt;
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
                if (value > 65535) return std::nullopt;
            }
            if (!port.empty() && value == 0) return std::nullopt;
            host = host.substr(0, portColon);
        }
    }
    if (host.empty()) return none;
    return std::optional<std::string_view>(host);
}

}  // namespace

std::optional<ParsedAddress> parseAddress(std::string_view text) {
    auto view = viewAddress(text);
    if (!view) return std::nullopt;
    ParsedAddress parsed{std::nullopt, std::string(text)};
    if (*view) parsed.host = std::string(**view);
    return parsed;
}

HostResolverServiceImpl::HostResolverServiceImpl(std::shared_ptr<EncryptionService> encryptionService,
                                                 std::string defaultListPath)
    : HostResolverServiceImpl(std::make_shared<EncryptionServiceSuffixes>(std::move(encryptionService)),
                              std::move(defaultListPath)) {}

HostResolverServiceImpl::HostResolverServiceImpl(std::shared_ptr<PublicSuffixFunctions> suffixes,
                                                 std::string defaultListPath)
    : suffixes_(std::move(suffixes)), defaultListPath_(std::move(defaultListPath)) {
    setPublicSuffixListDefault();
}

const std::vector<std::vector<std::string>> &HostResolverServiceImpl::whiteListTLDs() {
    return kWhiteListTLDs;
}
const std::vector<std::string> &HostResolverServiceImpl::denyManualCheckList() {
    return kDenyManualCheckList;
}

std::optional<std::string> HostResolverServiceImpl::getHostName(const std::optional<std::string> &address) {
    if (!address || address->empty()) return std::nullopt;
    std::optional<std::string> host = hostOf(*address);
    if (!host) return std::nullopt;
    // Only a leading "www." label names the same site; "www." inside a host ("awww.example") is part of a name.
    if (host->rfind("www.", 0) == 0) host->erase(0, 4);
    return host;
}

bool HostResolverServiceImpl::isValidURL(std::string_view text) {
    return validurl::matches(text);
}

std::optional<std::string> HostResolverServiceImpl::getTopLevelHostWithoutSuffix(const std::string &host) {
    Result<std::string> root = suffixes_->getHostRoot(host);
    Result<std::string> suffix = suffixes_->getHostSuffix(host);
    if (root.hasError() || suffix.hasError()) return std::nullopt;
    const std::string &r = root.value();
    const std::string &s = suffix.value();
    if (r.size() < s.size() || r.compare(r.size() - s.size(), s.size(), s) != 0) return r;
    // A host that is itself a public suffix has no name of its own.
    if (r.size() <= s.size() + 1) return std::nullopt;
    return r.substr(0, r.size() - s.size() - 1);
}

std::optional<std::string> HostResolverServiceImpl::getNameOfTopLevelHost(const std::optional<std::string> &address) {
    if (!address || !isValidURL(*address)) return std::nullopt;
    std::string text = removeBars(*address);
    std::optional<ParsedAddress> parsed = parseAddress(text);
    if (parsed && parsed->host) return getTopLevelHostWithoutSuffix(*parsed->host);
    if (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0) {
        parsed = parseAddress("https://" + text);
        if (parsed && parsed->host) return getTopLevelHostWithoutSuffix(*parsed->host);
    }
    return std::nullopt;
}

std::vector<std::string> HostResolverServiceImpl::getWhitelistMatch(std::string_view address) {
    std::optional<std::string> host = hostOf(removeBars(address));
    if (!host) return {};
    const std::vector<std::string> *group = groupOf(normalisedHost(*host));
    return group ? *group : std::vector<std::string>{};
}

namespace {

// The scheme of a text that begins with "scheme://" (RFC 3986 scheme characters), lower-cased; empty otherwise.
std::string schemeOf(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) return {};
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            if (text.substr(i, 3) != "://") return {};
            std::string scheme(text.substr(0, i));
            for (char &ch : scheme) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
            return scheme;
        }
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

// The text as the comparison reads it: "https://" put in front of a text without a scheme, every "|" removed.
// Nothing for an address of a scheme other than http and https: only web addresses are matched to web pages.
// Points into `text` when nothing needs changing, else into `storage`.
std::optional<std::string_view> preparedAddress(std::string_view text, std::string &storage) {
    const std::string scheme = schemeOf(text);
    if (!scheme.empty() && scheme != "http" && scheme != "https") return std::nullopt;
    if (!scheme.empty() && text.find('|') == std::string_view::npos) return text;
    storage = removeBars(scheme.empty() ? "https://" + std::string(text) : std::string(text));
    return std::string_view(storage);
}

// The host of a prepared address, or its whole text when it names no authority; nothing when it does not parse.
std::optional<std::string_view> comparedHost(std::string_view address) {
    auto view = viewAddress(address);
    if (!view) return std::nullopt;
    if (!*view) {
        // An authority with an empty host ("https://") names no host at all: it never matches anything.
        const std::size_t colon = address.find(':');
        if (colon != std::string_view::npos && address.substr(colon + 1, 2) == "//") return std::nullopt;
    }
    const std::string_view host = view->value_or(address);
    // Nor does a host of dots alone ("https://."): it has no label to compare.
    if (!host.empty() && host.find_first_not_of('.') == std::string_view::npos) return std::nullopt;
    return host;
}

bool hasDeniedLabel(std::string_view host) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = host.find('.', start);
        std::string_view label =
            host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (std::find(kDenyManualCheckList.begin(), kDenyManualCheckList.end(), label) != kDenyManualCheckList.end()) {
            return true;
        }
        if (dot == std::string_view::npos) return false;
        start = dot + 1;
    }
}

// The last two labels (the whole host when it has fewer).
std::string_view lastTwoLabels(std::string_view host) {
    std::size_t last = host.rfind('.');
    if (last == std::string_view::npos || last == 0) return host;
    std::size_t secondLast = host.rfind('.', last - 1);
    return secondLast == std::string_view::npos ? host : host.substr(secondLast + 1);
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// An ASCII host without IPv6 colons and without "xn--" labels: its IDNA form is itself lower-cased.
bool isPlainAsciiHost(std::string_view host) {
    for (std::size_t i = 0; i < host.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(host[i]);
        if (c >= 0x80 || c == ':') return false;
        if ((i == 0 || host[i - 1] == '.') && i + 4 <= host.size() && (host[i] == 'x' || host[i] == 'X') &&
            (host[i + 1] == 'n' || host[i + 1] == 'N') && host[i + 2] == '-' && host[i + 3] == '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string HostResolverServiceImpl::normalisedHost(std::string_view host) const {
    std::string_view h = host;
    if (h.size() > 1 && h.back() == '.') h.remove_suffix(1);
    if (isPlainAsciiHost(h)) return asciiLowercased(h);
    // Other hosts through the core's IDNA mapping; a host it cannot read is compared as its lower-cased text.
    Result<std::string> mapped = suffixes_->normaliseHost(std::string(host));
    if (mapped.isSuccess()) return std::move(mapped.value());
    return asciiLowercased(h);
}

std::optional<std::string> HostResolverServiceImpl::comparisonHost(std::string_view address) const {
    std::string storage;
    std::optional<std::string_view> prepared = preparedAddress(address, storage);
    if (!prepared) return std::nullopt;
    std::optional<std::string_view> host = comparedHost(*prepared);
    if (!host || host->empty()) return std::nullopt;
    return normalisedHost(*host);
}

std::optional<HostResolverServiceImpl::HostKey> HostResolverServiceImpl::hostKey(std::string_view address) const {
    std::optional<std::string> host = comparisonHost(address);
    if (!host) return std::nullopt;
    HostKey key;
    key.lastTwoLabels = std::string(lastTwoLabels(*host));
    key.inGroup = groupOf(*host) != nullptr;
    // Only hosts that pass the local tests of a same-site match need their registrable domain.
    if (!hasDeniedLabel(*host)) {
        Result<std::string> root = suffixes_->getHostRoot(*host);
        if (root.isSuccess()) key.root = std::move(root.value());
    }
    key.host = std::move(*host);
    return key;
}

std::shared_ptr<const HostMatch> HostResolverServiceImpl::matchesHost(std::string_view itemAddress,
                                                                      std::string_view pageAddress) {
    static const auto no = std::make_shared<const HostMatch>(HostMatchType::no);
    std::string storageB;
    const std::optional<std::string_view> b = preparedAddress(pageAddress, storageB);
    if (!b) return no;
    const std::optional<std::string> hostA = comparisonHost(itemAddress);
    if (!hostA) return no;
    // A page is compared with every stored address of every login in turn: its host is read once per thread.
    struct PageHost {
        const HostResolverServiceImpl *resolver = nullptr;
        std::string page;
        std::optional<std::string> host;
    };
    thread_local PageHost last;
    if (last.resolver != this || last.page != *b) {
        std::optional<std::string_view> host = comparedHost(*b);
        last.host = host && !host->empty() ? std::optional<std::string>(normalisedHost(*host)) : std::nullopt;
        last.page.assign(*b);
        last.resolver = this;
    }
    if (!last.host) return no;
    const std::string &hostB = *last.host;

    // The scheme (http or https) and the port do not decide a match.
    if (*hostA == hostB) return std::make_shared<const HostMatch>(HostMatchType::exactMatch, std::string(*b));

    for (const auto &group : kWhiteListTLDs) {
        bool holdsA =
            std::any_of(group.begin(), group.end(), [&](const std::string &e) { return entryMatches(e, *hostA); });
        if (!holdsA) continue;
        bool holdsB =
            std::any_of(group.begin(), group.end(), [&](const std::string &e) { return entryMatches(e, hostB); });
        if (holdsB) return std::make_shared<const HostMatch>(HostMatchType::whitelistMatch, std::string(*b));
    }

    if (hasDeniedLabel(*hostA) || hasDeniedLabel(hostB)) return no;
    if (lastTwoLabels(*hostA) != lastTwoLabels(hostB)) return no;

    if (suffixes_->checkHostMatch(*hostA, hostB)) return std::make_shared<const HostMatch>(HostMatchType::match);
    return no;
}

void HostResolverServiceImpl::setPublicSuffixListDefault() {
    std::error_code error;
    if (defaultListPath_.empty() || !std::filesystem::is_regular_file(defaultListPath_, error)) {
        QL_LOG_WARNING("No public suffix list at {}", defaultListPath_);
        return;
    }
    (void)suffixes_->initialisePublicSuffixList(defaultListPath_);
}

bool HostResolverServiceImpl::setPublicSuffixList(const std::string &path) {
    return suffixes_->initialisePublicSuffixList(path).isSuccess();
}

}  // namespace hearthcore

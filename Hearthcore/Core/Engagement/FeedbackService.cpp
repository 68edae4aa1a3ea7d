#include "Hearthcore/Core/Engagement/FeedbackService.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Utf8.h"
#include "Hearthcore/Core/Platform/ProcessLogger.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"

namespace hearthcore {

namespace {

constexpr std::string_view kEmailMarker = "[email]";
constexpr std::string_view kUrlMarker = "[url]";
constexpr std::string_view kQueryMarker = "?[query]";
constexpr std::string_view kCookieMarker = " [cookie]";
constexpr std::string_view kKeyMarker = " [key]";
constexpr std::string_view kTokenMarker = "[token]";
constexpr std::string_view kSecretMarker = "[secret]";
constexpr std::string_view kIpMarker = "[ip]";
constexpr std::string_view kUserMarker = "[user]";

bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool isSchemeChar(char c) {
    return isAlnum(c) || c == '+' || c == '.' || c == '-';
}
bool isEmailLocalChar(char c) {
    return isAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool isHostChar(char c) {
    return isAlnum(c) || c == '.' || c == '-';
}

// A host name with at least one dot between labels, e.g. "example.com".
bool looksLikeHost(std::string_view text) {
    const auto dot = text.find('.');
    return !text.empty() && dot != std::string_view::npos && dot > 0 && dot + 1 < text.size() &&
           std::all_of(text.begin(), text.end(), isHostChar) && isAlnum(text.back());
}

// Replaces every e-mail address inside one token.
std::string redactEmails(std::string token) {
    std::size_t at = 0;
    while ((at = token.find('@', at)) != std::string::npos) {
        std::size_t begin = at;
        while (begin > 0 && isEmailLocalChar(token[begin - 1])) --begin;
        std::size_t end = at + 1;
        while (end < token.size() && isHostChar(token[end])) ++end;
        while (end > at + 1 && !isAlnum(token[end - 1])) --end;  // a full stop after the address
        if (begin < at && looksLikeHost(std::string_view(token).substr(at + 1, end - at - 1))) {
            token.replace(begin, end - begin, kEmailMarker);
            at = begin + kEmailMarker.size();
        } else {
            ++at;
        }
    }
    return token;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::size_t findIgnoringCase(std::string_view text, std::string_view word, std::size_t from = 0) {
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        if (equalsIgnoringCase(text.substr(i, word.size()), word)) return i;
    }
    return std::string_view::npos;
}

bool isKeyChar(char c) {
    return isAlnum(c) || c == '_' || c == '-' || c == '.';
}

// The words of a key's name, lower-cased: split at '_', '-' and '.', and where a capital follows a small letter or
// a digit ("newDeviceKey", "api_key" and "X-Api-Key" alike).
std::vector<std::string> keyWords(std::string_view key) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '_' || c == '-' || c == '.') {
            if (!words.back().empty()) words.emplace_back();
            continue;
        }
        const bool capital = std::isupper(static_cast<unsigned char>(c)) != 0;
        if (capital && i > 0 &&
            (std::islower(static_cast<unsigned char>(key[i - 1])) != 0 ||
             std::isdigit(static_cast<unsigned char>(key[i - 1])) != 0)) {
            if (!words.back().empty()) words.emplace_back();
        }
        words.back().push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

// A key whose value is a secret: the spellings of password, passphrase, secret, token, key and code fields, in
// any case and inside longer names ("newPassword", "client_secret", "apiKey", "private_key", "otpCode"). A key
// or a code on its own ("key: account_email", "error code: 5") names no secret, and neither do codes of other
// kinds ("statusCode").
bool isSecretKey(std::string_view key) {
    const std::vector<std::string> words = keyWords(key);
    if (words.empty()) return false;
    std::string joined;
    for (const auto &word : words) joined += word;
    for (std::string_view part : {"password", "passwd", "passphrase", "secret", "token", "apikey", "privatekey"}) {
        if (joined.find(part) != std::string::npos) return true;
    }
    for (std::string_view whole : {"pwd", "pass", "pw", "otp", "totp", "hotp", "pin", "cvv", "cvc", "passcode"}) {
        if (joined == whole) return true;
    }
    if (words.size() < 2) return false;
    if (words.back() == "key") return true;
    if (words.back() != "code") return false;
    static constexpr std::string_view kCodeKinds[] = {
        "otp", "totp", "hotp",  "verification", "security", "auth",         "recovery", "backup",
        "mfa", "sms",  "login", "access",       "secret",   "confirmation", "pairing",  "authorization"};
    const std::string &kind = words[words.size() - 2];
    return std::find(std::begin(kCodeKinds), std::end(kCodeKinds), kind) != std::end(kCodeKinds);
}

// Every pair of a secret key and its value keeps its key and loses its value: key=value and key: value, with blanks
// around the sign ("PASSWORD = x"), the key and the value in quotes as JSON writes them ("password":"x", the
// value up to its closing quote), or the value bare, up to a blank, "&", ";", ",", a quote or a closing bracket.
std::string redactSecretPairs(std::string_view line) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::string out;
    out.reserve(line.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '=' && line[i] != ':') continue;
        std::size_t k = i;
        while (k > copied && isBlank(line[k - 1])) --k;
        char quote = 0;
        if (k > copied && (line[k - 1] == '"' || line[k - 1] == '\'')) quote = line[--k];
        const std::size_t keyEnd = k;
        while (k > copied && isKeyChar(line[k - 1])) --k;
        const std::size_t keyBegin = k;
        if (keyBegin == keyEnd) continue;
        if (quote != 0 && (keyBegin == 0 || line[keyBegin - 1] != quote)) continue;
        if (!isSecretKey(line.substr(keyBegin, keyEnd - keyBegin))) continue;
        std::size_t begin = i + 1;
        while (begin < line.size() && isBlank(line[begin])) ++begin;
        if (begin >= line.size()) continue;
        std::size_t end = begin;
        if (line[begin] == '"' || line[begin] == '\'') {
            const char closing = line[begin++];
            end = begin;
            while (end < line.size() && line[end] != closing) end += line[end] == '\\' ? 2 : 1;
            end = std::min(end, line.size());
        } else {
            while (end < line.size() && !isSpace(line[end]) &&
                   std::string_view("&;,\"')]}").find(line[end]) == std::string_view::npos) {
                ++end;
            }
        }
        if (end == begin) continue;
        out.append(line.substr(copied, begin - copied));
        out.append(kSecretMarker);
        copied = end;
        i = end - 1;
    }
    out.append(line.substr(copied));
    return out;
}

// IPv4 and IPv6 addresses (with a port, a zone or brackets around them) become the IP marker. A candidate is
// a run of the characters an address is written with; it counts only when the system's own parser takes it.
std::string redactIpAddresses(std::string token) {
    auto isCandidateChar = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':'; };
    std::size_t i = 0;
    while (i < token.size()) {
        if (!isCandidateChar(token[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < token.size() && isCandidateChar(token[end])) ++end;
        std::string_view run = std::string_view(token).substr(i, end - i);
        std::size_t length = 0;  // of the address at the run's start
        unsigned char buffer[16];
        // Not the end of a word ("std::", "v1.2.3.4"), and with a digit ("add::" is a word, not an address).
        const bool standsAlone = (i == 0 || !isAlnum(token[i - 1])) &&
                                 std::any_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; });
        // IPv6 first: "fe80::1", "2001:db8::8:800:200c:417a"; a trailing ":port" belongs to IPv4 only.
        if (standsAlone && std::count(run.begin(), run.end(), ':') >= 2) {
            std::string text(run);
            while (!text.empty() && inet_pton(AF_INET6, text.c_str(), buffer) != 1) text.pop_back();
            if (text.find("::") != std::string::npos || std::count(text.begin(), text.end(), ':') == 7)
                length = text.size();
        }
        if (standsAlone && length == 0) {
            // Four decimal parts: "192.168.1.10", and in "10.0.0.1:8443" the part before the port.
            std::string text(run.substr(0, run.find(':')));
            while (!text.empty() && text.back() == '.') text.pop_back();  // a full stop after the address
            if (std::count(text.begin(), text.end(), '.') == 3 && inet_pton(AF_INET, text.c_str(), buffer) == 1) {
                length = text.size();
            }
        }
        if (length > 0) {
            token.replace(i, length, kIpMarker);
            i += kIpMarker.size();
        } else {
            i = end;
        }
    }
    return token;
}

// The user's name in home-folder paths: the home folder itself becomes "~", any other "/home/<name>" keeps its
// form with the user marker in place of the name.
std::string redactHomePaths(std::string token) {
    static const std::string home = [] {
        std::string h = xdg::homeDirectory().string();
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        return h.size() > 1 ? h : std::string();
    }();
    if (!home.empty()) {
        for (std::size_t at = token.find(home); at != std::string::npos; at = token.find(home, at + 1)) {
            std::size_t after = at + home.size();
            if (after < token.size() && token[after] != '/') continue;
            token.replace(at, home.size(), "~");
        }
    }
    static constexpr std::string_view kHomes = "/home/";
    for (std::size_t at = token.find(kHomes); at != std::string::npos; at = token.find(kHomes, at + 1)) {
        std::size_t begin = at + kHomes.size(), end = begin;
        while (end < token.size() && token[end] != '/' && token[end] != '"' && token[end] != '\'') ++end;
        if (end == begin || std::string_view(token).substr(begin, end - begin) == kUserMarker) continue;
        token.replace(begin, end - begin, kUserMarker);
    }
    return token;
}

// One whitespace-free token: a page address (with a scheme, or a host followed by a path) becomes the URL
// marker from where it starts; else a query string becomes the query marker; e-mail addresses become theirs.
std::string redactToken(std::string token) {
    if (const auto scheme = token.find("://"); scheme != std::string::npos) {
        std::size_t begin = scheme;
        while (begin > 0 && isSchemeChar(token[begin - 1])) --begin;
        return token.substr(0, begin) + std::string(kUrlMarker);
    }
    std::size_t lead = 0;
    while (lead < token.size() && !isAlnum(token[lead])) ++lead;
    if (const auto slash = token.find('/', lead); slash != std::string::npos && slash > lead &&
                                                  looksLikeHost(std::string_view(token).substr(lead, slash - lead))) {
        return token.substr(0, lead) + std::string(kUrlMarker);
    }
    if (const auto query = token.find('?'); query != std::string::npos && token.find('=', query) != std::string::npos) {
        token = token.substr(0, query) + std::string(kQueryMarker);
    }
    return redactHomePaths(redactIpAddresses(redactEmails(std::move(token))));
}

std::string redactWords(std::string_view text) {
    // Pairs first: a pair may span words ("pwd: x").
    const std::string paired = redactSecretPairs(text);
    const std::string_view line = paired;
    std::string out;
    out.reserve(line.size());
    bool bearer = false;
    std::size_t i = 0;
    while (i < line.size()) {
        if (isSpace(line[i])) {
            out.push_back(line[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && !isSpace(line[end])) ++end;
        std::string_view word = line.substr(i, end - i);
        // The credential after "Bearer" (an authorization header, or the word in a message) goes whole.
        if (bearer) {
            out += kTokenMarker;
        } else {
            out += redactToken(std::string(word));
        }
        bearer = equalsIgnoringCase(word, "bearer");
        i = end;
    }
    return out;
}

std::size_t findCookie(std::string_view line) {
    static constexpr std::string_view kWord = "cookie";
    if (line.size() < kWord.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + kWord.size() <= line.size(); ++i) {
        if (std::equal(kWord.begin(), kWord.end(), line.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Everything after the word "cookie" (any case) is the cookie's value or its neighbours: the rest of the line
// goes.
std::string redactLine(std::string_view line) {
    // An API key header: the rest of the line after its name goes.
    if (const auto key = findIgnoringCase(line, "x-api-key"); key != std::string_view::npos) {
        return redactLine(line.substr(0, key)) + std::string(line.substr(key, 9)) + std::string(kKeyMarker);
    }
    const auto cookie = findCookie(line);
    if (cookie == std::string_view::npos) return redactWords(line);
    std::size_t end = cookie + 6;
    while (end < line.size() && isAlnum(line[end])) ++end;  // "cookies", "cookieStore"
    return redactWords(line.substr(0, end)) + std::string(kCookieMarker);
}

// Well-formed UTF-8: every byte that does not start a valid sequence becomes U+FFFD.
std::string toValidUtf8(std::string_view bytes) {
    if (utf8::isValid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length > 0 && i + length <= bytes.size() && utf8::isValid(bytes.substr(i, length))) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace

FeedbackPoster::~FeedbackPoster() = default;
FeedbackService::~FeedbackService() = default;

Json feedbackRequestBody(const std::string &feedback) {
    Json body = Json::object();
    body[std::string(kFeedbackKey)] = feedback;
    return body;
}

std::string redactLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto newline = text.find('\n', start);
        const auto end = newline == std::string_view::npos ? text.size() : newline;
        out += redactLine(text.substr(start, end - start));
        if (newline == std::string_view::npos) break;
        out.push_back('\n');
        start = newline + 1;
    }
    return out;
}

std::optional<std::string> readLogTail(const std::filesystem::path &file, std::size_t maxBytes) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    const std::size_t start = size > maxBytes ? size - maxBytes : 0;
    in.seekg(static_cast<std::streamoff>(start));
    std::string bytes(size - start, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::string_view tail(bytes);
    if (start > 0) {
        // Starts at the first whole line; a tail without a line break starts at a character.
        const auto newline = tail.find('\n');
        if (newline != std::string_view::npos) {
            tail.remove_prefix(newline + 1);
        } else {
            while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) tail.remove_prefix(1);
        }
    }
    return redactLogText(toValidUtf8(tail));
}

FeedbackServiceImpl::FeedbackServiceImpl(std::shared_ptr<FeedbackPoster> apiClientService,
                                         std::filesystem::path logDirectory)
    : apiClientService_(std::move(apiClientService)), logDirectory_(std::move(logDirectory)) {}

std::filesystem::path FeedbackServiceImpl::logDirectory() const {
    return logDirectory_.empty() ? Utils::getLogDirectory() : logDirectory_;
}

std::string FeedbackServiceImpl::buildReport(const std::string &feedback) const {
    std::string report = feedback;
    const auto folder = logDirectory();
    const std::pair<std::string_view, std::string_view> logs[] = {{mainAppLogFileName, kMainAppLogSeparator},
                                                                  {helperLogFileName, kHelperLogSeparator}};
    for (const auto &[name, separator] : logs) {
        if (auto text = readLogTail(folder / name)) {
            report += separator;
            report += *text;
        }
    }
    return report;
}

Future<bool> FeedbackServiceImpl::submitFeedback(const std::string &feedback) {
    return apiClientService_->submitFeedback(feedback);
}

Future<bool> FeedbackServiceImpl::submitFeedback(const std::string &feedback, bool sendLogs) {
    if (!sendLogs) return submitFeedback(feedback);
    const std::string report = buildReport(feedback);
    if (report == feedback) return submitFeedback(feedback);
    Promise<bool> promise;
    auto result = promise.future();
    apiClientService_->submitFeedback(report).onComplete(
        ExecutionContext::immediate(), [promise, feedback, poster = apiClientService_](const Result<bool> &r) mutable {
            if (r.hasError() && r.error().area<ApiError>() == ApiError::requestTooLarge) {
                QL_LOG_INFO("Report with logs too large, sending it without them");
                promise.completeWith(poster->submitFeedback(feedback));
            } else {
                promise.tryComplete(r);
            }
        });
    return result;
}

}  // namespace hearthcore

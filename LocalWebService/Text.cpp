#include "LocalWebService/Text.h"

#include <openssl/crypto.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>

namespace localservice {

void base64_append(std::string &out, std::string_view bytes) {
    // Every 12-bit value as its two characters: three bytes are written with two lookups. What is encoded here
    // is sealed or public already, so the lookups need not run in constant time.
    static constexpr auto kPairs = [] {
        constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<char, 2 * 4096> pairs{};
        for (size_t v = 0; v < 4096; ++v) {
            pairs[2 * v] = kAlphabet[v >> 6];
            pairs[2 * v + 1] = kAlphabet[v & 63];
        }
        return pairs;
    }();
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t size = bytes.size(), start = out.size();
    out.resize(start + base64_encoded_size(size));
    char *o = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= size; i += 3, o += 4) {
        const uint32_t n = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(o, kPairs.data() + 2 * (n >> 12), 2);
        std::memcpy(o + 2, kPairs.data() + 2 * (n & 0xFFF), 2);
    }
    if (i < size) {
        const uint32_t n = uint32_t(in[i]) << 16 | (i + 1 < size ? uint32_t(in[i + 1]) << 8 : 0);
        std::memcpy(o, kPairs.data() + 2 * (n >> 12), 2);
        o[2] = i + 1 < size ? kPairs[2 * ((n >> 6) & 63) + 1] : '=';
        o[3] = '=';
    }
}

void append_json_string(std::string &out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

std::string base64_encode(const uint8_t *data, size_t size) {
    std::string out;
    base64_append(out, std::string_view(reinterpret_cast<const char *>(data), size));
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    const char *end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

std::string hex_encode(const uint8_t *data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::string random_uuid() {
    uint8_t b[16];
    randombytes_buf(b, sizeof b);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    std::string h = hex_encode(b, sizeof b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string random_hex(size_t bytes) {
    std::vector<uint8_t> b(bytes);
    randombytes_buf(b.data(), b.size());
    std::string out = hex_encode(b.data(), b.size());
    sodium_memzero(b.data(), b.size());
    return out;
}

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool equal_constant_time(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool json_shape_within(std::string_view text, int max_depth, size_t max_values) {
    int depth = 0;
    size_t values = 1;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth || ++values > max_values) return false;
        } else if (c == ',' || c == ':') {
            if (++values > max_values) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<Json> parse_json(std::string_view text, int max_depth) {
    // The shape is measured on the text first, so a deep or swarming body is refused before any of its tree is
    // built.
    if (!json_shape_within(text, max_depth, kMaxJsonValues)) return std::nullopt;
    Json out = Json::parse(text.begin(), text.end(), nullptr, false);
    if (out.is_discarded()) return std::nullopt;
    return out;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::map<std::string, std::string> parse_pairs(std::string_view text, bool plus_is_space) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        size_t eq = pair.find('=');
        std::string name = percent_decode(pair.substr(0, eq), plus_is_space);
        std::string value = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1), plus_is_space);
        if (!name.empty()) out[name] = value;
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

std::optional<std::vector<int>> parse_client_version(std::string_view text) {
    size_t slash = text.find('/');
    if (slash != std::string_view::npos) text = text.substr(0, slash);
    while (!text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
        text.remove_prefix(1);
    std::vector<int> out;
    int value = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 1000000) return std::nullopt;
        } else if (c == '.' && value >= 0 && out.size() < 8) {
            out.push_back(value);
            value = -1;
        } else {
            return std::nullopt;
        }
    }
    if (value < 0) return std::nullopt;
    out.push_back(value);
    return out;
}

bool version_below(const std::vector<int> &version, const std::vector<int> &minimum) {
    for (size_t i = 0; i < std::max(version.size(), minimum.size()); ++i) {
        int a = i < version.size() ? version[i] : 0, b = i < minimum.size() ? minimum[i] : 0;
        if (a != b) return a < b;
    }
    return false;
}

std::string http_date(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<int64_t> parse_http_date(std::string_view text) {
    if (text.size() > 64) return std::nullopt;
    size_t comma = text.find(", ");
    if (comma == std::string_view::npos) return std::nullopt;
    std::string rest(text.substr(comma + 2));
    std::tm tm{};
    const char *end = strptime(rest.c_str(), "%d %b %Y %H:%M:%S", &tm);
    if (end == nullptr || *end != ' ') return std::nullopt;
    std::string zone(end + 1);
    int64_t offset = 0;
    if (zone == "GMT" || zone == "UTC" || zone == "Z") {
        offset = 0;
    } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') &&
               zone.find_first_not_of("0123456789", 1) == std::string::npos) {
        int hh = std::stoi(zone.substr(1, 2)), mm = std::stoi(zone.substr(3, 2));
        if (hh > 23 || mm > 59) return std::nullopt;
        offset = (hh * 3600 + mm * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return static_cast<int64_t>(timegm(&tm)) - offset;
}

}  // namespace localservice

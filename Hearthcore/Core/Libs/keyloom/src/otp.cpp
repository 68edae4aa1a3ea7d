#include "otp.h"

#include <openssl/hmac.h>

#include <chrono>
#include <cstring>

#include "ip_address.h"
#include "structs.h"

namespace keyloom {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Wipes a text that held the secret when the scope ends.
struct WipeOnExit {
    std::string &text;
    ~WipeOnExit() { wipe(text); }
};

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void percent_encode_byte(std::string &out, unsigned char c) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
}

// The URL standard's path percent-encode set.
bool in_path_set(unsigned char c) {
    return c < 0x20 || c > 0x7E || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
           c == '{' || c == '}';
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
bool is_double_dot(std::string_view s) {
    if (s.size() == 2) return s == "..";
    std::string lower;
    for (char c : s) lower.push_back(ascii_lower(c));
    return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Forbidden host code points of an opaque host.
bool forbidden_host_char(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

Outcome<std::string> parse_opaque_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']' || !parse_ipv6(input.substr(1, input.size() - 2))) {
            return fail("invalid IPv6 address");
        }
        return std::string(input);
    }
    std::string host;
    for (char c : input) {
        if (forbidden_host_char(c)) return fail("invalid domain character");
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) {
            percent_encode_byte(host, u);
        } else {
            host.push_back(c);
        }
    }
    return host;
}

std::string serialise_path(std::string_view raw) {
    // raw begins with "/" (or is empty): split into segments, resolving "." and "..".
    std::vector<std::string> segments;
    if (raw.empty()) return "";
    std::string_view rest = raw.substr(1);
    while (true) {
        size_t slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        std::string encoded;
        for (char c : piece) {
            unsigned char u = static_cast<unsigned char>(c);
            if (in_path_set(u)) {
                percent_encode_byte(encoded, u);
            } else {
                encoded.push_back(c);
            }
        }
        if (is_double_dot(encoded)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(encoded)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(std::move(encoded));
        }
        if (last) break;
        rest = rest.substr(slash + 1);
    }
    std::string path;
    for (const auto &s : segments) {
        path.push_back('/');
        path.append(s);
    }
    return path;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes bytes as UTF-8, replacing each invalid sequence by U+FFFD.
SecretString utf8_lossy(std::string_view s) {
    SecretString out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        size_t j = 1;
        if (n > 0) {
            for (; j <= n && i + j < s.size(); ++j) {
                unsigned char cc = static_cast<unsigned char>(s[i + j]);
                if (cc < lo || cc > hi) break;
                lo = 0x80;
                hi = 0xBF;
            }
        }
        if (n > 0 && j == n + 1) {
            out.append(s.substr(i, n + 1));
            i += n + 1;
        } else {
            out.append("\xEF\xBF\xBD");
            i += (n > 0 ? j : 1);
        }
    }
    return out;
}

// application/x-www-form-urlencoded value: "+" is a space, percent escapes are decoded. The value may be the
// secret, so every step keeps it in wiped memory.
SecretString form_decode(std::string_view s) {
    SecretString bytes;
    bytes.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return utf8_lossy(bytes);
}

// An optional "+" and decimal digits only, within the given maximum.
std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string_view trim_char(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

struct OtpParameters {
    SecretString secret;
    std::string algorithm = "SHA1";
    uint64_t digits = 6;
    uint64_t period = 30;
    uint64_t counter = 0;
};

Outcome<OtpResult> compute(bool totp, const OtpParameters &p, std::string account_name, std::string issuer,
                           int64_t now) {
    std::optional<SecretBytes> key = base32_decode(p.secret);
    const EVP_MD *md = hash_function_from(p.algorithm);
    if (!key || p.digits < 6 || p.digits > 9 || (totp && p.period == 0)) return fail("Failed to generate OTP");
    uint64_t counter = p.counter;
    if (totp) {
        if (now < 0) return fail("Failed to generate OTP");
        counter = static_cast<uint64_t>(now) / p.period;
    }
    std::optional<SecretString> code = hotp(*key, counter, md, static_cast<unsigned>(p.digits));
    if (!code) return fail("Failed to generate OTP");
    OtpResult r;
    r.password = std::move(*code);
    r.account_name = std::move(account_name);
    r.issuer = std::move(issuer);
    r.details.otp_type = totp ? "totp" : "hotp";
    r.details.secret = p.secret;
    r.details.digits = std::to_string(p.digits);
    r.details.period = totp ? std::to_string(p.period) : "0";
    r.details.counter = totp ? "0" : std::to_string(p.counter);
    r.details.algorithm = p.algorithm;
    return r;
}

}  // namespace

void OtpResult::write_json(JsonWriter &w) const {
    w.field_string("password", password).field_string("account_name", account_name).field_string("issuer", issuer);
    w.field_object("details", [this](JsonWriter &d) {
        d.field_string("otp_type", details.otp_type)
            .field_string("secret", details.secret)
            .field_string("digits", details.digits)
            .field_string("period", details.period)
            .field_string("counter", details.counter)
            .field_string("algorithm", details.algorithm);
    });
}

Outcome<ParsedUrl> parse_url(std::string_view input) {
    // Leading and trailing C0 controls and spaces are ignored; tabs and newlines anywhere are removed.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string text;
    WipeOnExit wipe_text{text};
    text.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
    }
    std::string_view s = text;

    size_t colon = 0;
    if (s.empty() || !is_ascii_alpha(s[0])) return fail("relative URL without a base");
    while (colon < s.size() && (is_ascii_alpha(s[colon]) || is_ascii_digit(s[colon]) || s[colon] == '+' ||
                                s[colon] == '-' || s[colon] == '.')) {
        ++colon;
    }
    if (colon >= s.size() || s[colon] != ':') return fail("relative URL without a base");
    ParsedUrl url;
    for (char c : s.substr(0, colon)) url.scheme.push_back(ascii_lower(c));
    std::string_view rest = s.substr(colon + 1);

    // The fragment plays no part; the query runs from the first "?".
    rest = rest.substr(0, rest.find('#'));
    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        size_t at = authority.rfind('@');
        if (at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host_text = authority;
        // A port follows the last ":" outside an IPv6 literal.
        size_t bracket = authority.rfind(']');
        size_t port_colon = authority.rfind(':');
        if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
            std::string_view port = authority.substr(port_colon + 1);
            host_text = authority.substr(0, port_colon);
            if (!port.empty() && !parse_unsigned(port, 65535)) return fail("invalid port number");
            if (!port.empty() && port.front() == '+') return fail("invalid port number");
        }
        auto host = parse_opaque_host(host_text);
        if (!host) return host.failure();
        url.host = std::move(*host);
        url.path = serialise_path(rest);
    } else if (!rest.empty() && rest.front() == '/') {
        url.path = serialise_path(rest);
    } else {
        // An opaque path: kept as it is written, with controls and non-ASCII bytes percent-encoded.
        for (char c : rest) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u < 0x20 || u > 0x7E) {
                percent_encode_byte(url.path, u);
            } else {
                url.path.push_back(c);
            }
        }
    }
    return url;
}

std::optional<SecretBytes> base32_decode(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
    }
    size_t padding = 0;
    while (padding < 6 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    std::string_view body = text.substr(0, text.size() - padding);
    Bytes out;
    out.reserve((body.size() * 5 + 7) / 8);
    uint64_t buffer = 0;
    int bits = 0;
    for (char c : body) {
        unsigned v;
        if (c >= 'A' && c <= 'Z') {
            v = static_cast<unsigned>(c - 'A');
        } else if (c >= 'a' && c <= 'z') {
            v = static_cast<unsigned>(c - 'a');
        } else if (c >= '2' && c <= '7') {
            v = static_cast<unsigned>(c - '2' + 26);
        } else if (c == '=') {
            v = 0;
        } else {
            return std::nullopt;
        }
        buffer = (buffer << 5) | v;
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    sodium_memzero(&buffer, sizeof buffer);
    out.resize(body.size() * 5 / 8);
    return SecretBytes(std::move(out));
}

const EVP_MD *hash_function_from(std::string_view algorithm) {
    // Upper case with the full Unicode mapping; only ASCII letters and the long s (U+017F, which upper-cases
    // to "S") can yield an ASCII result, so every other character simply spoils the comparison.
    std::string upper;
    for (size_t i = 0; i < algorithm.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(algorithm[i]);
        if (c >= 'a' && c <= 'z') {
            upper.push_back(static_cast<char>(c - 'a' + 'A'));
        } else if (c == 0xC5 && i + 1 < algorithm.size() && static_cast<unsigned char>(algorithm[i + 1]) == 0xBF) {
            upper.push_back('S');
            ++i;
        } else {
            upper.push_back(static_cast<char>(c));
        }
    }
    if (upper == "SHA256") return EVP_sha256();
    if (upper == "SHA512") return EVP_sha512();
    return EVP_sha1();
}

std::optional<SecretString> hotp(const SecretBytes &key, uint64_t counter, const EVP_MD *md, unsigned digits) {
    uint8_t message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<uint8_t>(counter & 0xFF);
        counter >>= 8;
    }
    static const uint8_t kNoKey = 0;
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    // HMAC fails when OpenSSL refuses the hash (a restricting configuration); its output is then unset.
    if (HMAC(md, key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()), message, sizeof message, mac,
             &mac_len) == nullptr ||
        mac_len < 20) {
        sodium_memzero(mac, sizeof mac);
        return std::nullopt;
    }
    const unsigned offset = mac[mac_len - 1] & 0x0F;
    const uint32_t binary = (uint32_t{mac[offset]} & 0x7F) << 24 | uint32_t{mac[offset + 1]} << 16 |
                            uint32_t{mac[offset + 2]} << 8 | uint32_t{mac[offset + 3]};
    sodium_memzero(mac, sizeof mac);
    uint32_t modulus = 1;
    for (unsigned i = 0; i < digits; ++i) modulus *= 10;
    // Written in place, leading zeros first: the code never passes through a growing or temporary text.
    SecretString code(digits, '0');
    uint32_t rest = binary % modulus;
    for (size_t i = digits; i > 0 && rest > 0; rest /= 10) code[--i] = static_cast<char>('0' + rest % 10);
    return code;
}

Outcome<OtpResult> _generate_otp(std::string_view url_text, int64_t now) {
    if (auto e = utf8_error(url_text)) return fail(*e);
    auto url = parse_url(url_text);
    if (!url) return url.failure();
    if (url->scheme != "otpauth") return fail("Invalid OTP auth url");
    const std::string type = url->host.value_or("");

    std::string issuer, account_name;
    {
        std::vector<std::string_view> parts;
        std::string_view path = url->path;
        while (true) {
            size_t c = path.find(':');
            parts.push_back(path.substr(0, c));
            if (c == std::string_view::npos) break;
            path = path.substr(c + 1);
        }
        parts[0] = trim_char(parts[0], '/');
        if (parts.size() == 1) {
            account_name = std::string(parts[0]);
        } else {
            issuer = std::string(parts[0]);
            account_name = std::string(parts[1]);
        }
    }

    OtpParameters p;
    std::string empty_query;
    WipeOnExit wipe_query{url->query ? *url->query : empty_query};
    std::string_view query = url->query ? std::string_view(*url->query) : std::string_view();
    while (!query.empty() || url->query) {
        size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            const SecretString name = form_decode(piece.substr(0, eq));
            SecretString value = eq == std::string_view::npos ? SecretString() : form_decode(piece.substr(eq + 1));
            if (name == "secret") {
                p.secret = std::move(value);
            } else if (name == "issuer") {
                issuer = std::string(value.view());
            } else if (name == "algorithm") {
                p.algorithm = std::string(value.view());
            } else if (name == "digits") {
                p.digits = parse_unsigned(value, UINT64_MAX).value_or(6);
            } else if (name == "period") {
                p.period = parse_unsigned(value, UINT32_MAX).value_or(30);
            } else if (name == "counter") {
                p.counter = parse_unsigned(value, UINT64_MAX).value_or(0);
            }
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }

    if (type != "hotp" && type != "totp") return fail("Invalid OTP auth url");
    if (p.secret.empty()) return fail("Missing secret");
    return compute(type == "totp", p, std::move(account_name), std::move(issuer), now);
}

Outcome<OtpResult> _generate_otp_from_secret(std::string_view secret, int64_t now) {
    if (auto e = utf8_error(secret)) return fail(*e);
    if (secret.empty()) return fail("Missing secret");
    OtpParameters p;
    p.secret = SecretString(secret);
    return compute(true, p, "", "", now);
}

int64_t current_unix_time() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace keyloom

#include "password_generators.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "eff_wordlist.h"
#include "structs.h"

namespace keyloom {

namespace {

// Uniform index in [0, n): libsodium draws from the system's random source and rejects values that would bias
// the result.
uint32_t uniform(size_t n) {
    return randombytes_uniform(static_cast<uint32_t>(n));
}

void draw_into(SecretString &out, std::string_view set, int64_t count) {
    for (int64_t i = 0; i < count; ++i) out.push_back(set[uniform(set.size())]);
}

// log2(k!) as the sum of ln(x) / ln(2) for x = 1..k, in increasing order of x.
double log2_factorial(int64_t k) {
    double sum = 0.0;
    for (int64_t x = 1; x <= k; ++x) sum += std::log(static_cast<double>(x)) / 0.6931471805599453;
    return sum;
}

int32_t truncate_to_i32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool is_unicode_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Decodes the scalar value starting at s[i] of valid UTF-8 and returns its length in bytes.
size_t utf8_scalar(std::string_view s, size_t i, uint32_t &cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t j = 1; j < n; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
    return n;
}

// Start of the last scalar value of non-empty valid UTF-8.
size_t last_scalar_start(std::string_view s) {
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

std::string_view trim_unicode_white_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        uint32_t cp;
        size_t n = utf8_scalar(s, begin, cp);
        if (!is_unicode_white_space(cp)) break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = last_scalar_start(s.substr(0, end));
        uint32_t cp;
        utf8_scalar(s, start, cp);
        if (!is_unicode_white_space(cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

void GeneratedPassword::write_json(JsonWriter &w) const {
    w.field_string("password", password).field_int("strength", strength);
}

int32_t password_strength(int64_t length, int64_t digits, int64_t capitals, int64_t symbols, int64_t lowercase) {
    const double d = static_cast<double>(digits), c = static_cast<double>(capitals), s = static_cast<double>(symbols),
                 l = static_cast<double>(lowercase);
    double linear = 5.0 * s + (3.3 * d + 4.7 * (l + c));
    double arrangement = log2_factorial(length) - log2_factorial(lowercase) - log2_factorial(capitals) -
                         log2_factorial(symbols) - log2_factorial(digits);
    double bits = linear + arrangement;
    return truncate_to_i32(bits * 100.0 / 97.5);
}

Outcome<GeneratedPassword> generate_password_impl(int32_t length, int32_t digits, int32_t capitals, int32_t symbols) {
    // A negative count would otherwise be read as zero of its class while the lower-case count grew past the
    // requested length.
    if (length < 0 || digits < 0 || capitals < 0 || symbols < 0) return fail("Counts must not be negative");
    if (length > kMaxPasswordLength) return fail("Password length too large");
    // 64-bit sums: three large counts cannot wrap around and pass the check.
    const int64_t lowercase = int64_t{length} - digits - capitals - symbols;
    if (lowercase < 0) return fail("Cannot fit requirements into string length.");

    SecretString chars;
    chars.reserve(static_cast<size_t>(length));
    draw_into(chars, kDigitChars, digits);
    draw_into(chars, kSymbolChars, symbols);
    const size_t capitals_at = chars.size();
    draw_into(chars, kLowercaseChars, capitals);
    for (size_t i = capitals_at; i < chars.size(); ++i) chars[i] = static_cast<char>(chars[i] - 'a' + 'A');
    draw_into(chars, kLowercaseChars, lowercase);

    // Fisher-Yates.
    for (size_t i = chars.size(); i >= 2; --i) {
        size_t j = uniform(i);
        std::swap(chars[i - 1], chars[j]);
    }
    return GeneratedPassword{std::move(chars), password_strength(length, digits, capitals, symbols, lowercase)};
}

int32_t passphrase_strength(int64_t words) {
    return truncate_to_i32(static_cast<double>(words) * 12.9 * 100.0 / 97.5);
}

Outcome<GeneratedPassword> generate_passphrase_impl(int32_t words, std::string_view separator) {
    // The count is one byte wide; a wider value is refused rather than cut to its low byte.
    if (utf8_error(separator)) return fail("Invalid separator");
    if (words < 0 || words > 255) return fail("Invalid word count");
    if (separator.size() > kMaxSeparatorBytes) return fail("Separator too long");
    // The drawn words first, so the text is built in one allocation of its exact size.
    std::array<uint16_t, 255> drawn{};
    size_t length = 0;
    for (int32_t i = 0; i < words; ++i) {
        drawn[i] = static_cast<uint16_t>(uniform(kEffWordlist.size()));
        length += kEffWordlist[drawn[i]].size() + (i > 0 ? separator.size() : 0);
    }
    GeneratedPassword result{SecretString(), passphrase_strength(words)};
    result.password.reserve(length);
    for (int32_t i = 0; i < words; ++i) {
        if (i > 0) result.password.append(separator);
        result.password.append(kEffWordlist[drawn[i]]);
    }
    sodium_memzero(drawn.data(), sizeof drawn);
    return result;
}

std::string get_password_char_selection() {
    std::string alphabet;
    for (char c = 'A'; c <= 'Z'; ++c) alphabet.push_back(c);
    for (char c = '0'; c <= '9'; ++c) alphabet.push_back(c);
    return alphabet;
}

std::optional<char> calculate_parity_char(std::string_view body, std::string_view alphabet) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The digest can fail (an OpenSSL configuration that refuses SHA-256); a parity made of an unset buffer would
    // pass as a good one.
    if (EVP_Digest(body.data(), body.size(), digest, &len, EVP_sha256(), nullptr) != 1 || len < 4) return std::nullopt;
    const uint32_t raw =
        (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) | (uint32_t{digest[2]} << 8) | uint32_t{digest[3]};
    const int64_t v = static_cast<int32_t>(raw);
    const int64_t n = static_cast<int64_t>(alphabet.size());
    const int64_t r = v % n;
    return alphabet[static_cast<size_t>((r + n) % n)];
}

Outcome<SecretString> _generate_secondary_password() {
    const std::string alphabet = get_password_char_selection();
    SecretString key;
    key.reserve(25);
    draw_into(key, alphabet, 24);
    const std::optional<char> parity = calculate_parity_char(key, alphabet);
    if (!parity) return fail("Could not compute the parity character");
    key.push_back(*parity);
    return key;
}

Outcome<std::string> _verify_secondary_password(std::string_view key) {
    if (auto e = utf8_error(key)) return fail(*e);
    std::string_view trimmed = trim_unicode_white_space(key);
    if (trimmed.empty()) return fail("Not verified");
    const size_t last = last_scalar_start(trimmed);
    const std::string_view body = trimmed.substr(0, last);
    const std::string_view check = trimmed.substr(last);
    const std::optional<char> parity = calculate_parity_char(body, get_password_char_selection());
    if (!parity) return fail("Could not compute the parity character");
    if (check.size() == 1 && check[0] == *parity) return std::string("Verified");
    return fail("Not verified");
}

}  // namespace keyloom

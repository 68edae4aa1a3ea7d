// One-time passwords: HOTP and TOTP from otpauth URLs or bare Base32 secrets.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "utils.h"

namespace keyloom {

struct OtpDetails {
    std::string otp_type;
    SecretString secret;
    std::string digits;
    std::string period;
    std::string counter;
    std::string algorithm;
};

// The code and the secret live in wiped memory.
struct OtpResult {
    SecretString password;
    std::string account_name;
    std::string issuer;
    OtpDetails details;
    void write_json(JsonWriter &w) const;
};

// The parts of an absolute URL that the OTP reader uses, as the URL standard's parser leaves them.
struct ParsedUrl {
    std::string scheme;               // lower case
    std::optional<std::string> host;  // absent when the URL has no authority
    std::string path;                 // percent-encoded; empty or beginning with "/"
    std::optional<std::string> query;
};

Outcome<ParsedUrl> parse_url(std::string_view input);

// RFC 4648 Base32; lower case accepted, up to six "=" of padding at the end.
std::optional<SecretBytes> base32_decode(std::string_view text);

// SHA-256 or SHA-512 when the upper-cased name says so, SHA-1 otherwise.
const EVP_MD *hash_function_from(std::string_view algorithm);

// RFC 4226: HMAC of the 8-byte big-endian counter, dynamic truncation, `digits` decimal digits. Nothing when the
// HMAC cannot be computed.
std::optional<SecretString> hotp(const SecretBytes &key, uint64_t counter, const EVP_MD *md, unsigned digits);

// The code and parameters of an otpauth URL, at `now` (seconds since 1970) for time-based codes.
Outcome<OtpResult> _generate_otp(std::string_view url, int64_t now);

// A time-based code (SHA-1, 6 digits, 30 seconds) from a bare Base32 secret.
Outcome<OtpResult> _generate_otp_from_secret(std::string_view secret, int64_t now);

// The system clock in whole seconds since 1970.
int64_t current_unix_time();

}  // namespace keyloom

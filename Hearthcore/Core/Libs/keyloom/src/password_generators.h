// Generated passwords, passphrases and new-device keys (the secondary password).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "utils.h"

namespace keyloom {

// The character sets, in the order that fixes which character a drawn index selects.
inline constexpr std::string_view kDigitChars = "0123456789";
inline constexpr std::string_view kLowercaseChars = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kSymbolChars = "!@#$%^&*()-=+[]{}\\|`;:'\"<>/?.,~_";

// Bounds on what a caller may ask for, far above what a person uses: a password field takes a few dozen
// characters, and a separator is one or a few characters.
inline constexpr int32_t kMaxPasswordLength = 1024;
inline constexpr size_t kMaxSeparatorBytes = 64;

// A generated password or passphrase with its strength figure; its text lives in wiped memory.
struct GeneratedPassword {
    SecretString password;
    int32_t strength = 0;
    void write_json(JsonWriter &w) const;
};

// Password of `length` characters (at most kMaxPasswordLength) with exactly the given numbers of digits, capitals
// and symbols; the rest are lower-case letters. Negative counts are refused.
Outcome<GeneratedPassword> generate_password_impl(int32_t length, int32_t digits, int32_t capitals, int32_t symbols);

// Strength figure of a password of the given class counts: bits x 100 / 97.5, truncated.
int32_t password_strength(int64_t length, int64_t digits, int64_t capitals, int64_t symbols, int64_t lowercase);

// Passphrase of `words` words of the built-in list (0 to 255), joined by the separator (at most
// kMaxSeparatorBytes).
Outcome<GeneratedPassword> generate_passphrase_impl(int32_t words, std::string_view separator);

int32_t passphrase_strength(int64_t words);

// The new-device alphabet: A to Z, then 0 to 9.
std::string get_password_char_selection();

// Parity character of a text over an alphabet: the first four bytes of its SHA-256 digest, read as a signed
// big-endian integer, reduced to an index of the alphabet. Nothing when the digest cannot be computed.
std::optional<char> calculate_parity_char(std::string_view body, std::string_view alphabet);

// 24 random characters of the new-device alphabet followed by their parity character.
Outcome<SecretString> _generate_secondary_password();

// "Verified" when the last character (after surrounding white space is removed) is the parity character of the
// rest; "Not verified" otherwise.
Outcome<std::string> _verify_secondary_password(std::string_view key);

}  // namespace keyloom

// Password strength (zxcvbn) and e-mail address syntax.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json.h"
#include "utils.h"

namespace keyloom {

struct StrengthReport {
    uint64_t guesses = 0;
    uint16_t guesses_log10 = 0;
    int32_t score = 0;
    uint64_t calc_time = 0;  // whole milliseconds
    int32_t strength_indicator = 0;
    void write_json(JsonWriter &w) const;
};

// Only this many characters (Unicode scalar values) of a password are estimated.
inline constexpr size_t kStrengthCharacterLimit = 100;

// zxcvbn reports bits; guesses are 2 to that power, rounded to the nearest integer, at least 1, and held at
// 2^64 - 1 from 64 bits on.
uint64_t guesses_from_entropy_bits(double bits);
uint16_t guesses_log10_of(uint64_t guesses);
// zxcvbn's thresholds 10^3, 10^6, 10^8, 10^10, each raised by 5.
int32_t score_from_guesses(uint64_t guesses);
// min(10, guesses_log10 x 10 / 13) in integer arithmetic.
int32_t strength_indicator_from(uint16_t guesses_log10);

// The first `limit` scalar values of valid UTF-8.
std::string_view first_characters(std::string_view text, size_t limit);

Outcome<StrengthReport> get_password_strength_impl(std::string_view password);

// "Valid email" when the address passes every rule, else the failure "Invalid email".
Outcome<std::string> validate_email_impl(std::string_view address);
bool is_valid_email(std::string_view address);

}  // namespace keyloom

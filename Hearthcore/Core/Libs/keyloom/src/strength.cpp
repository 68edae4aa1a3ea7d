#include "strength.h"

#include <chrono>
#include <cmath>

#include "adapters.h"
#include "structs.h"

namespace keyloom {

void StrengthReport::write_json(JsonWriter &w) const {
    w.field_raw("guesses", std::to_string(guesses))
        .field_int("guesses_log10", guesses_log10)
        .field_int("score", score)
        .field_raw("calc_time", std::to_string(calc_time))
        .field_int("strength_indicator", strength_indicator);
}

uint64_t guesses_from_entropy_bits(double bits) {
    if (!(bits > 0.0)) return 1;
    if (bits >= 64.0) return UINT64_MAX;
    const double g = std::round(std::exp2(bits));
    if (g >= 18446744073709551615.0) return UINT64_MAX;
    return g < 1.0 ? 1 : static_cast<uint64_t>(g);
}

uint16_t guesses_log10_of(uint64_t guesses) {
    if (guesses == 0) return 0;
    return static_cast<uint16_t>(std::floor(std::log10(static_cast<double>(guesses))));
}

int32_t score_from_guesses(uint64_t guesses) {
    constexpr uint64_t kDelta = 5;
    if (guesses < 1000 + kDelta) return 0;
    if (guesses < 1000000 + kDelta) return 1;
    if (guesses < 100000000 + kDelta) return 2;
    if (guesses < 10000000000ULL + kDelta) return 3;
    return 4;
}

int32_t strength_indicator_from(uint16_t guesses_log10) {
    const int32_t v = static_cast<int32_t>(guesses_log10) * 10 / 13;
    return v < 10 ? v : 10;
}

std::string_view first_characters(std::string_view text, size_t limit) {
    size_t count = 0, i = 0;
    while (i < text.size() && count < limit) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return text.substr(0, i);
}

Outcome<StrengthReport> get_password_strength_impl(std::string_view password) {
    if (auto e = utf8_error(password)) return fail(*e);
    if (password.empty()) return fail("Empty password");
    const auto started = std::chrono::steady_clock::now();
    std::string kept(first_characters(password, kStrengthCharacterLimit));  // NUL-terminated for the estimator
    const double bits = adapters::zxcvbn_entropy_bits(kept.c_str());
    wipe(kept);
    StrengthReport report;
    report.guesses = guesses_from_entropy_bits(bits);
    report.guesses_log10 = guesses_log10_of(report.guesses);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    report.calc_time =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000000;
    report.score = score_from_guesses(report.guesses);
    report.strength_indicator = strength_indicator_from(report.guesses_log10);
    return report;
}

namespace {

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool local_char(char c) {
    if (is_alnum(c) || c == '.' || c == '`') return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '/':
        case '=':
        case '?':
        case '^':
        case '_':
        case '{':
        case '|':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool is_valid_email(std::string_view a) {
    if (a.empty() || a.front() == '@' || a.back() == '@') return false;
    for (char c : a) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) return false;
    }
    const size_t at = a.find('@');
    if (at == std::string_view::npos || a.find('@', at + 1) != std::string_view::npos) return false;
    const std::string_view local = a.substr(0, at), domain = a.substr(at + 1);

    if (local.size() > 64 || local.front() == '.' || local.back() == '.') return false;
    if (local.find("..") != std::string_view::npos) return false;
    for (char c : local) {
        if (!local_char(c)) return false;
    }

    if (domain.size() > 255 || domain.front() == '.' || domain.back() == '.') return false;
    if (domain.find('.') == std::string_view::npos) return false;
    size_t start = 0;
    while (start <= domain.size()) {
        size_t dot = domain.find('.', start);
        std::string_view label =
            domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63 || !is_alnum(label.back())) return false;
        for (char c : label) {
            if (!is_alnum(c) && c != '-') return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

Outcome<std::string> validate_email_impl(std::string_view address) {
    if (auto e = utf8_error(address)) return fail(*e);
    if (!is_valid_email(address)) return fail("Invalid email");
    return std::string("Valid email");
}

}  // namespace keyloom

#include "Quenlock/Link/SemanticVersion.h"

#include <algorithm>
#include <charconv>

namespace quenlock {

namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view s) {
    if (!allDigits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool preRelease) {
    std::vector<std::string> out;
    size_t begin = 0;
    while (true) {
        const size_t dot = s.find('.', begin);
        const std::string_view part = s.substr(begin, dot == std::string_view::npos ? s.npos : dot - begin);
        if (part.empty()) return std::nullopt;
        for (const char c : part) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return std::nullopt;
        }
        if (preRelease && allDigits(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos) return out;
        begin = dot + 1;
    }
}

std::strong_ordering compareIdentifier(const std::string &a, const std::string &b) {
    const bool an = allDigits(a), bn = allDigits(b);
    if (an && bn) {
        if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
        return a.compare(b) <=> 0;
    }
    if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion v;
    const size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build_ = std::move(*build);
        text = text.substr(0, plus);
    }
    const size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.preRelease_ = std::move(*pre);
        text = text.substr(0, dash);
    }
    const size_t first = text.find('.');
    const size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto major = number(text.substr(0, first));
    const auto minor = number(text.substr(first + 1, second - first - 1));
    const auto patch = number(text.substr(second + 1));
    if (!major || !minor || !patch) return std::nullopt;
    v.major_ = *major;
    v.minor_ = *minor;
    v.patch_ = *patch;
    return v;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion &other) const {
    if (auto c = major_ <=> other.major_; c != 0) return c;
    if (auto c = minor_ <=> other.minor_; c != 0) return c;
    if (auto c = patch_ <=> other.patch_; c != 0) return c;
    // A release comes after its pre-releases.
    if (preRelease_.empty() || other.preRelease_.empty()) return preRelease_.empty() <=> other.preRelease_.empty();
    const size_t n = std::min(preRelease_.size(), other.preRelease_.size());
    for (size_t i = 0; i < n; ++i) {
        if (auto c = compareIdentifier(preRelease_[i], other.preRelease_[i]); c != 0) return c;
    }
    return preRelease_.size() <=> other.preRelease_.size();
}

}  // namespace quenlock

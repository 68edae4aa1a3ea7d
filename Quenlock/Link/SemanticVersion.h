// Versions in the form of Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH, an optional pre-release after "-" and
// optional build metadata after "+", compared by that standard's precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlock {

class SemanticVersion {
public:
    // Nothing unless `text` is a version of that form: numbers without leading zeros, identifiers of ASCII
    // letters, digits and "-", none empty, numeric pre-release identifiers without leading zeros.
    static std::optional<SemanticVersion> parse(std::string_view text);

    std::uint64_t major() const { return major_; }
    std::uint64_t minor() const { return minor_; }
    std::uint64_t patch() const { return patch_; }
    const std::vector<std::string> &preRelease() const { return preRelease_; }
    const std::vector<std::string> &build() const { return build_; }

    // Precedence: the numbers in order; a version with a pre-release comes before the same version without
    // one; pre-releases compare identifier by identifier (numbers as numbers and below texts, texts in ASCII
    // order, a shorter list first when all before are equal). Build metadata does not count.
    std::strong_ordering operator<=>(const SemanticVersion &other) const;
    bool operator==(const SemanticVersion &other) const { return (*this <=> other) == 0; }

private:
    std::uint64_t major_ = 0, minor_ = 0, patch_ = 0;
    std::vector<std::string> preRelease_, build_;
};

}  // namespace quenlock

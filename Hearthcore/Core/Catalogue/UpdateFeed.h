// The signed update feed and the versions it compares.
//
// The feed's address answers {"feed": Base64 of the feed text, "signature": Base64 of an Ed25519 signature over
// exactly those bytes}. The feed text is a JSON object: "version" (a semantic version, the newest release) and
// "release_notes_url" (optional, an https address) and "date" (optional, when the feed was issued, as UTC
// "YYYY-MM-DDTHH:MM:SSZ"). Nothing of the feed counts before its signature verifies under the configured public
// key. A signed feed older than the newest one already accepted (a lower version, or the same version issued
// earlier) is stale: a replayed old feed must not hide a newer release.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Hearthcore/Core/Catalogue/Updater.h"
#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// A semantic version: MAJOR.MINOR.PATCH, an optional "-" and dot-separated pre-release identifiers, an optional
// "+" and build identifiers (which do not count in comparisons). Numbers without leading zeros, at most 18
// digits; the whole text at most kMaxLength characters.
class HEARTHCORE_EXPORT SemanticVersion {
public:
    static constexpr size_t kMaxLength = 64;
    static std::optional<SemanticVersion> parse(std::string_view text);

    // Precedence as semantic versioning defines it: numbers first; a pre-release is below its release;
    // pre-release identifiers compare one by one, numbers by value, below any other identifier.
    std::strong_ordering operator<=>(const SemanticVersion &other) const;
    bool operator==(const SemanticVersion &other) const { return (*this <=> other) == 0; }

private:
    std::array<std::uint64_t, 3> numbers_{};
    std::vector<std::string> preRelease_;
};

using UpdateFeedKey = std::array<unsigned char, 32>;

// The standard Base64 of a 32-byte key; nothing for any other text.
HEARTHCORE_EXPORT std::optional<UpdateFeedKey> updateFeedKeyFromBase64(std::string_view text);

// What reading a feed yields.
enum class UpdateFeedFault { tooLarge, malformed, badSignature, stale };

// How new an accepted feed is: its version and, when it has one, its date (seconds since 1970, UTC).
struct HEARTHCORE_EXPORT UpdateFeedMark {
    SemanticVersion version;
    std::optional<std::int64_t> date;
    std::string text;  // the version as the feed wrote it
    // True when a feed of this mark is older than `newest` (lower version, or the same issued earlier or
    // without a date where `newest` has one).
    bool isOlderThan(const UpdateFeedMark &newest) const;
};

struct HEARTHCORE_EXPORT UpdateFeedVerdict {
    // The offered update when it is newer than the installed version, nothing when it is not; or the fault.
    std::variant<std::optional<UpdateFeedItem>, UpdateFeedFault> outcome;
    // The feed's own mark, when it was signed and readable.
    std::optional<UpdateFeedMark> mark;

    bool isFault() const { return std::holds_alternative<UpdateFeedFault>(outcome); }
    UpdateFeedFault fault() const { return std::get<UpdateFeedFault>(outcome); }
    const std::optional<UpdateFeedItem> &update() const { return std::get<0>(outcome); }
};

HEARTHCORE_EXPORT const char *describe(UpdateFeedFault fault);

class HEARTHCORE_EXPORT UpdateFeed {
public:
    // The largest feed answer read, and the deepest nesting its JSON may have.
    static constexpr size_t kMaxBytes = 64 * 1024;
    static constexpr int kMaxNesting = 4;
    static constexpr size_t kMaxURLLength = 2048;

    // Reads a feed answer, checks its signature under `key`, refuses it as stale when it is older than
    // `newestAccepted`, and compares its version with `installed`.
    static UpdateFeedVerdict evaluate(std::string_view body, const UpdateFeedKey &key, const SemanticVersion &installed,
                                      const std::optional<UpdateFeedMark> &newestAccepted = std::nullopt);
};

}  // namespace hearthcore

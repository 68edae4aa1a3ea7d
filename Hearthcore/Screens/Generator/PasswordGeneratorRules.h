// The password generator's decisions, without widgets: the strength bands and their mascot videos, how the
// character sliders keep their counts within the length, the separators of a passphrase, and the options the
// generator restores from and stores through the password service.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Items/PasswordService.h"

namespace hearthcore::screens {

// --- strength

struct StrengthVideo {
    std::string_view name;
    bool loops = false;
    friend bool operator==(const StrengthVideo &, const StrengthVideo &) = default;
};

// 80 to 100 "Very_Strong_Password_Brom", 60 "Strong_Password_Brom", 40 "Average_Password_Brom" (these three
// play once), 20 "Weak_Password_Sheep", and every other value "Weakest_Password_Sheep" (these two loop).
StrengthVideo strengthVideo(int strength);
// The five names, strongest first.
const std::array<std::string_view, 5> &strengthVideoNames();

// --- character sliders

struct CharacterCounts {
    std::int32_t length = 18;
    std::int32_t digits = 2;
    std::int32_t capitals = 2;
    std::int32_t symbols = 0;
    friend bool operator==(const CharacterCounts &, const CharacterCounts &) = default;
};

enum class CountSlider { digits, capitals, symbols };

// The length slider moved to `length`: when the counts no longer fit, digits give way first, then capitals,
// and symbols take what remains, so the counts add up to the length exactly. No count goes below 0.
CharacterCounts afterLengthChange(CharacterCounts counts, std::int32_t length);

// A count slider moved to `value`; `maximumLength` is the length slider's maximum. When the total passes the
// maximum, the length is pinned there and the two other counts give way in their order (digits, capitals,
// symbols without the moved one); otherwise a shorter length is raised to the total. The moved count is held
// within the maximum itself, so the counts never need more room than the length has and none goes negative.
CharacterCounts afterCountChange(CharacterCounts counts, CountSlider moved, std::int32_t value,
                                 std::int32_t maximumLength);

// --- separators

// The index in allSeparators() of a stored separator: its text, or (as older settings held it) its display
// name; nothing for anything else.
std::optional<std::size_t> separatorIndex(std::string_view stored);

// --- stored options

// What the generator opens with: the panes' defaults, overwritten by whatever stored value has the right type.
struct GeneratorOptions {
    CharacterCounts counts;
    std::int32_t words = 4;
    std::size_t separatorIndex = 0;  // into allSeparators(); 0 is the hyphen
    PasswordType type = PasswordType::characters;
    friend bool operator==(const GeneratorOptions &, const GeneratorOptions &) = default;
};

// Reads "words", "separator", "length", "digits", "capitals", "symbols" and "charactersActive". A value that
// is missing or of another type (a count that is not a 32-bit integer, a separator that names none) leaves
// the default; only the Bool false for "charactersActive" opens the words.
GeneratorOptions loadGeneratorOptions(PasswordService &service);

// Stores the type switch ("charactersActive").
void storePasswordType(PasswordService &service, PasswordType type);

}  // namespace hearthcore::screens

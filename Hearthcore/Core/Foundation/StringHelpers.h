// Text helpers shared by the item model, the services and the screens.
//
// Texts are UTF-8. A character is a user-perceived character (an extended grapheme cluster); positions and
// lengths count characters unless an operation says otherwise. Byte sequences that are not UTF-8 are read as
// U+FFFD and kept as they are. White space and newlines are the space separators (Zs), the tab,
// U+000A to U+000D, U+0085, U+2028 and U+2029. Every operation is safe to call from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"

namespace hearthcore::strings {

// The number of characters.
HEARTHCORE_EXPORT std::size_t length(std::string_view text);

// Hands each character of the text to `each` in turn, as the bytes it spans within the text (no copy is made,
// so a secret text can be walked), until `each` returns false.
HEARTHCORE_EXPORT void forEachCharacter(std::string_view text, const std::function<bool(std::string_view)> &each);

// Every space (U+0020) removed anywhere, then white space and newlines trimmed at both ends; tabs and line
// breaks inside the text stay.
HEARTHCORE_EXPORT std::string withoutWhitespace(std::string_view text);

// White space and newlines trimmed at both ends.
HEARTHCORE_EXPORT std::string trimOffBlank(std::string_view text);

// The longest run of whole leading characters whose length in UTF-16 code units does not exceed `limit`
// (code units, not bytes). A character that would cross the limit is left out whole.
HEARTHCORE_EXPORT std::string trimmingToFitUTF16ByteCount(std::string_view text, std::size_t limit);

// The number of UTF-16 code units of the text.
HEARTHCORE_EXPORT std::size_t utf16Length(std::string_view text);

// The first `n` characters: all of them when n is at least the length, none when n is 0 or less.
HEARTHCORE_EXPORT std::string substringTo(std::string_view text, long n);

// The characters from position `n` to the end: none when n is at least the length, all when n is 0 or less.
HEARTHCORE_EXPORT std::string substringFrom(std::string_view text, long n);

// The character at position `i`, or the empty text when i lies outside the text.
HEARTHCORE_EXPORT std::string characterAt(std::string_view text, long i);

// The characters from position `from` up to, not including, position `to`, both clamped into 0 to the length.
HEARTHCORE_EXPORT std::string substring(std::string_view text, long from, long to);

// The first character in its title-case form (as word capitalisation gives it), the rest unchanged.
HEARTHCORE_EXPORT std::string capitalizingFirstLetter(std::string_view text);

// The first character lower-cased, the rest unchanged.
HEARTHCORE_EXPORT std::string lowerCasingFirstLetter(std::string_view text);

// Whether every byte of the text is ASCII (such a text is in canonical composition, and its case mappings are the
// ASCII ones).
HEARTHCORE_EXPORT bool isASCII(std::string_view text);

// The whole text upper-cased (Unicode default case mapping, not tailored to a language).
HEARTHCORE_EXPORT std::string uppercased(std::string_view text);

// The whole text lower-cased (Unicode default case mapping, not tailored to a language).
HEARTHCORE_EXPORT std::string lowercased(std::string_view text);

// The value when it is present, is a text and is not empty; otherwise nothing.
HEARTHCORE_EXPORT std::optional<std::string> asOptionalString(const Json *value);
HEARTHCORE_EXPORT std::optional<std::string> asOptionalString(const Json &value);
// The same for the member `key` of a dictionary (nothing when the member is missing or `object` is no object).
HEARTHCORE_EXPORT std::optional<std::string> asOptionalString(const Json &object, std::string_view key);

// `first` when it is present and not empty, otherwise `second` (which may itself be empty or nothing).
HEARTHCORE_EXPORT std::optional<std::string> useNonEmpty(const std::optional<std::string> &first,
                                                         const std::optional<std::string> &second);

}  // namespace hearthcore::strings

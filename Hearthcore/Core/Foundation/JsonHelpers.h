// Conversions between JSON text and JSON values, and the SHA-1 digest of bytes.
//
// Output is compact (no indentation, keys in the value's own order, non-ASCII written as UTF-8). Input may be
// any top-level JSON value nesting at most kMaxJsonNesting levels deep; deeper input is refused like text that is
// not JSON. A number that no 64-bit integer or double holds exactly is kept as its text (see rawJsonNumber) and
// written back unchanged; one longer than kMaxRawJsonNumber characters is refused with an error line naming its
// offset, never the number. Failures are absent results; nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore {

// JSON whose texts, arrays and objects live in memory that is wiped when released, for values read from a secret
// text (a decrypted item): neither the value nor any copy made of it leaves a secret behind when it goes.
using SecretJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, SecretString, bool, std::int64_t,
                                        std::uint64_t, double, WipingAllocator>;

class HEARTHCORE_EXPORT JsonHelpers {
public:
    JsonHelpers() = delete;

    // The JSON object in `text`, or nothing when the text is not valid JSON or its top-level value is not an
    // object. Nothing is logged but the offset of a number that does not fit 64 bits.
    static std::optional<Json> jsonObjFrom(std::string_view text);

    // Whatever top-level value `bytes` hold (an object, array, text, number, true/false or null), or nothing
    // when they are not valid JSON. Logged as jsonObjFrom of a text.
    static std::optional<Json> jsonObjFrom(std::span<const std::uint8_t> bytes);

    // As the bytes form, for a text.
    static std::optional<Json> jsonValueFrom(std::string_view text);

    // The compact JSON text of a dictionary. Nothing, with an error line, when the value is not an object or
    // holds something JSON cannot carry (a number that is not finite, binary data, text that is not UTF-8).
    static std::optional<std::string> stringFromJson(const Json &dictionary);

    // As stringFromJson, but the bytes of the text.
    static std::optional<std::vector<std::uint8_t>> dataFromJson(const Json &dictionary);

    // The compact JSON text of an object or array. Nothing, without a log line, for any other top-level value
    // or a value JSON cannot carry.
    static std::optional<std::string> stringFromJsonObj(const Json &value);
    // Appends a text as the JSON string stringFromJsonObj writes for it; false, with nothing appended, when the text
    // is not UTF-8.
    static bool appendJsonString(std::string &out, const std::string &text);
    // The same text written straight into memory that is wiped when released, for values that hold secrets.
    static std::optional<SecretString> secretStringFromJsonObj(const Json &value);
    // The same written into `out`, whose text it replaces and whose room it keeps, so that texts written one after
    // another share one block; false, with `out` emptied, where secretStringFromJsonObj gives nothing.
    static bool writeSecretJsonObj(const Json &value, SecretString &out);
    // jsonObjFrom of a secret text (a decrypted item), which is wiped once read.
    static std::optional<Json> jsonObjFromWiping(std::string &&text);
    // jsonObjFrom of a secret text held in a wiping buffer, read where it stands. Reading leaves no copy of the
    // text behind; what the caller keeps is plain JSON, its own to wipe (wipeTexts).
    static std::optional<Json> jsonObjFromSecret(const SecretString &text);
    // The same object kept in wiping memory throughout.
    static std::optional<SecretJson> secretJsonObjFromSecret(const SecretString &text);
    // Any top-level value of a secret text (a decrypted JSON string, say), read the same way.
    static std::optional<SecretJson> secretJsonValueFrom(std::string_view text);
    // A plain copy of a secret value (each text copied once, at its size), the caller's to wipe.
    static Json plainJson(const SecretJson &value);
    // Overwrites every text of the value (and the keys of its objects are left), so that a dictionary that held
    // secrets leaves none behind when it goes.
    static void wipeTexts(Json &value) noexcept;
    // An empty object with room for `members` members, for one that will hold secrets: an object that grows copies
    // its members (their keys are constant, so they cannot move), and the copies it lets go would hold its texts.
    static Json objectWithRoom(std::size_t members);
};

// A JSON value that holds secrets (a dictionary on its way to being sealed): its texts are wiped when it goes.
struct HEARTHCORE_EXPORT WipedJson {
    Json value;
    WipedJson() = default;
    explicit WipedJson(Json v) : value(std::move(v)) {}
    WipedJson(const WipedJson &) = delete;
    WipedJson &operator=(const WipedJson &) = delete;
    ~WipedJson() { JsonHelpers::wipeTexts(value); }
};

// True when the arrays and objects of the JSON text nest at most `limit` levels deep (brackets inside texts do
// not count). Says nothing about whether the text is valid JSON.
HEARTHCORE_EXPORT bool jsonNestsWithin(std::string_view text, int limit = kMaxJsonNesting);

// Numbers that no 64-bit integer or double holds exactly: an integer outside both int64_t and uint64_t, a number
// too large for a double (1e400), one a double rounds to zero (1e-400), and one whose digits a double would
// change that no writer of a double gives: more than 17 significant digits (pi to 25 places), or the plain digits
// of an integer beyond 2^53 that the double is not (9007199254740993.0). The readers keep such a number as its
// text in a binary value of subtype kRawJsonNumberSubtype, which no JSON text reads as, and the writers write
// that text back as the number it was. Typed reads of it fail (the value is no number); its text is
// rawJsonNumberText. A kept text is at most kMaxRawJsonNumber characters; a longer number refuses the text.
inline constexpr std::uint64_t kRawJsonNumberSubtype = 0x6e;
inline constexpr std::size_t kMaxRawJsonNumber = 1000;

template <class J>
bool isRawJsonNumber(const J &value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == kRawJsonNumberSubtype;
}

// The text of a kept number; nothing for any other value.
template <class J>
std::optional<std::string_view> rawJsonNumberText(const J &value) {
    if (!isRawJsonNumber(value)) return std::nullopt;
    const auto &bytes = value.get_binary();
    return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A kept number holding `text`, which the caller has read as a JSON number.
template <class J>
J rawJsonNumber(std::string_view text) {
    return J::binary(typename J::binary_t::container_type(text.begin(), text.end()), kRawJsonNumberSubtype);
}

// The readers above for the library's other JSON type (the keyed archive's wire form), with the reason of a
// failure in `error` (it names offsets, never content). The reader checks no nesting, and leaves `error` empty for
// text that is no JSON.
std::optional<nlohmann::json> readJsonKeepingNumbers(std::string_view text, std::string &error);

// The SHA-1 digest of `data` as 40 lower-case hexadecimal digits.
HEARTHCORE_EXPORT std::string sha1(std::span<const std::uint8_t> data);

}  // namespace hearthcore

// Helpers shared by the item model's sources; not part of the library's interface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"

namespace hearthcore::model {

// A new random identifier in upper-case canonical form (36 characters).
std::string newUuid();

Date now();

// A shared copy of a text many objects hold alike: the one this thread made last when it is the same text.
std::shared_ptr<const std::string> sharedText(std::string text);

// Substring search as the item scores use it: case-sensitive, and the empty text neither contains nor is
// contained in anything.
bool containsText(std::string_view haystack, std::string_view needle);

// The member `key` of an object, or nullptr.
const Json *member(const Json &dict, std::string_view key);
std::optional<std::string> textMember(const Json &dict, std::string_view key);
// Overwrites a secret field of an object being destroyed (its fields are constant while it lives).
void wipeField(const std::optional<std::string> &field) noexcept;
void wipeField(const Json &field) noexcept;

// Milliseconds since 1970 (integer or fractional) as a date, and back.
std::optional<Date> dateFromMillis(const Json *value);
double millisFromDate(Date date);

using TypeCheck = bool (*)(const Json &);
inline bool isText(const Json &v) {
    return v.is_string();
}
inline bool isBool(const Json &v) {
    return v.is_boolean();
}
inline bool isNumber(const Json &v) {
    return v.is_number();
}
inline bool isInteger(const Json &v) {
    return v.is_number_integer();
}

// True when the two values are written alike: of one JSON type (an integer is not the same as a float of its
// value) and equal, a float of the same sign. Only for texts, numbers, Booleans and null.
bool sameValue(const Json &a, const Json &b);

// True when `kept` holds `key` with a value that is neither null nor of the expected type: a value this version
// could not read, which must go back unchanged rather than be overwritten with a default.
bool keptUnreadable(const Json &kept, std::string_view key, TypeCheck expected);

// Writes one known field into `out`: its value when present; otherwise the kept value when that is of a type this
// version cannot read; otherwise null.
void writeField(Json &out, const Json &kept, const std::string &key, std::optional<Json> value, TypeCheck expected);

// A kept dictionary in archive form, and an archived dictionary back as JSON (nothing when it holds a value
// without a JSON form: a date, bytes or an object).
archive::Dictionary toArchiveDictionary(const Json &dict);
std::optional<Json> fromArchiveDictionary(const archive::Dictionary &dict);

// An optional text as a JSON value: the text, or null.
Json textOrNullJson(const std::optional<std::string> &text);

// An optional text as an archive value: the text, or null.
archive::Value textOrNull(const std::optional<std::string> &text);

}  // namespace hearthcore::model

// The keyed archive: how objects cross the process link between the app and the helper.
//
// An object encodes itself under its class name as a set of keyed values; decoding an object always names the
// classes it may be, and refuses anything else. Plain values (null, Booleans, integers, floating-point numbers,
// texts, dates, byte strings, arrays and dictionaries) keep their exact kind through a round trip, so
// dictionaries read from another client's JSON come back unchanged; integers above INT64_MAX stay exact
// unsigned integers, and a number no 64-bit integer or double holds keeps its text (RawNumber).
//
// Nothing here throws: a malformed, damaged or too deeply nested archive fails its decoding with a message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"

namespace hearthcore::archive {

// How deeply values may nest in an archive: every value read from JSON (at most kMaxJsonNesting levels) fits,
// with room for the objects around it (an item, its metadata and the dictionary that keeps the JSON).
inline constexpr int kMaxNesting = kMaxJsonNesting + 16;

// A point in time with sub-second precision, seconds since 1970 in floating point.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;
using Bytes = std::vector<uint8_t>;

struct Null {
    bool operator==(const Null &) const = default;
};

// A number kept as the JSON text it was read from, because no 64-bit integer or double holds it exactly (see
// rawJsonNumber). It is no number to typed reads: decodeNumber fails on it.
struct RawNumber {
    std::string text;
    bool operator==(const RawNumber &) const = default;
};

class Codable;
struct Value;
struct ArchivedObject;
using Array = std::vector<Value>;
// Keys are unique; insertion order is kept.
using Dictionary = std::vector<std::pair<std::string, Value>>;

struct HEARTHCORE_EXPORT Value {
    // An unsigned integer is held as uint64_t only above INT64_MAX; every other integer is an int64_t.
    using Storage =
        std::variant<Null, bool, int64_t, double, std::string, Date, Bytes, Array, Dictionary,
                     std::shared_ptr<const Codable>, std::shared_ptr<const ArchivedObject>, uint64_t, RawNumber>;
    Storage v;

    Value() = default;
    Value(Null) {}                                                       // NOLINT
    Value(bool b) : v(b) {}                                              // NOLINT
    Value(int i) : v(static_cast<int64_t>(i)) {}                         // NOLINT
    Value(int64_t i) : v(i) {}                                           // NOLINT
    Value(uint64_t u);                                                   // NOLINT
    Value(double d) : v(d) {}                                            // NOLINT
    Value(const char *s) : v(std::string(s)) {}                          // NOLINT
    Value(std::string s) : v(std::move(s)) {}                            // NOLINT
    Value(Date d) : v(d) {}                                              // NOLINT
    Value(Bytes b) : v(std::move(b)) {}                                  // NOLINT
    Value(Array a) : v(std::move(a)) {}                                  // NOLINT
    Value(Dictionary d) : v(std::move(d)) {}                             // NOLINT
    Value(std::shared_ptr<const Codable> o);                             // NOLINT: a null pointer is Null
    Value(std::shared_ptr<const ArchivedObject> o) : v(std::move(o)) {}  // NOLINT
    Value(RawNumber n) : v(std::move(n)) {}                              // NOLINT

    template <class T>
    const T *get() const {
        return std::get_if<T>(&v);
    }
    bool isNull() const { return std::holds_alternative<Null>(v); }
    bool isNumber() const {
        return std::holds_alternative<int64_t>(v) || std::holds_alternative<uint64_t>(v) ||
               std::holds_alternative<double>(v);
    }
    // Integers and floating-point numbers as a double.
    std::optional<double> number() const;

    bool operator==(const Value &o) const;  // objects compare by identity
};

// Looks a key up in a dictionary.
HEARTHCORE_EXPORT const Value *find(const Dictionary &d, std::string_view key);
// Sets a key, replacing its value in place or appending it.
HEARTHCORE_EXPORT void set(Dictionary &d, std::string key, Value value);

// JSON values as archive values and back. Dates, byte strings and objects have no JSON form: toJson fails on
// them. Integers stay integers (unsigned ones above INT64_MAX included); kept numbers stay RawNumbers; other
// numbers become doubles.
HEARTHCORE_EXPORT Value fromJson(const nlohmann::json &j);
HEARTHCORE_EXPORT std::optional<nlohmann::json> toJson(const Value &v);
// The same for JSON values that keep their keys in insertion order (the library's dictionaries).
HEARTHCORE_EXPORT Value fromJson(const nlohmann::ordered_json &j);
HEARTHCORE_EXPORT std::optional<nlohmann::ordered_json> toOrderedJson(const Value &v);

class KeyedEncoder;
class KeyedDecoder;

// An object that can cross the process link.
class HEARTHCORE_EXPORT Codable {
public:
    virtual ~Codable();
    // The name the archive records, e.g. "VaultItem" or "Hearthcore.VaultItemMetadata".
    virtual std::string archiveClassName() const = 0;
    virtual void encode(KeyedEncoder &coder) const = 0;
};

// An object as it stands in an archive, before its class has been checked and instantiated.
struct ArchivedObject {
    std::string className;
    Dictionary fields;
};

class HEARTHCORE_EXPORT KeyedEncoder {
public:
    void encode(std::string key, Value value);
    // A null pointer encodes a null object.
    void encodeObject(std::string key, const std::shared_ptr<const Codable> &object);
    const Dictionary &fields() const { return fields_; }

private:
    Dictionary fields_;
};

using ClassList = std::vector<std::string>;

class HEARTHCORE_EXPORT KeyedDecoder {
public:
    KeyedDecoder(const Dictionary &fields, std::shared_ptr<std::string> error, int depth);

    bool containsValue(std::string_view key) const;
    // A plain value (never an object); nullptr when the key is missing or holds an object.
    const Value *decodePropertyList(std::string_view key) const;
    std::optional<std::string> decodeString(std::string_view key) const;
    std::optional<bool> decodeBool(std::string_view key) const;
    std::optional<Date> decodeDate(std::string_view key) const;
    // Fails the decoding, naming the key, on a number kept as text: no double holds it.
    std::optional<double> decodeNumber(std::string_view key);
    std::optional<Dictionary> decodeDictionary(std::string_view key) const;
    std::optional<Array> decodeArray(std::string_view key) const;

    // The object under the key when its class is one of `allowed`; nullptr for a missing key or a null object.
    // Any other class, or a malformed object, fails the whole decoding.
    std::shared_ptr<Codable> decodeObject(std::string_view key, const ClassList &allowed);
    template <class T>
    std::shared_ptr<T> decodeObject(std::string_view key, const ClassList &allowed) {
        auto o = decodeObject(key, allowed);
        auto t = std::dynamic_pointer_cast<T>(o);
        if (o && !t) failWith("object under \"" + std::string(key) + "\" has an unexpected type");
        return t;
    }
    // Decodes a plain value, instantiating objects nested in arrays and dictionaries when their class is allowed.
    std::optional<Value> decodeValue(const Value &v, const ClassList &allowed);

    // Marks the decoding as failed, e.g. for a required key that is missing.
    void failWith(std::string message);
    bool failed() const { return !error_->empty(); }
    const std::string &error() const { return *error_; }

private:
    const Dictionary &fields_;
    std::shared_ptr<std::string> error_;
    int depth_;
};

// Builds an object of one class from its decoder; returns nullptr (after failWith) when it cannot.
using Factory = std::function<std::shared_ptr<Codable>(KeyedDecoder &)>;

// Classes that can be decoded, by archive name. Registration happens once per class at start-up.
HEARTHCORE_EXPORT void registerClass(std::string className, Factory factory);
HEARTHCORE_EXPORT bool isRegistered(std::string_view className);

// The name under which an array of objects is allowed, like any class.
inline constexpr std::string_view kArrayClass = "NSArray";

template <class T>
struct Unarchived {
    std::shared_ptr<T> value;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

// Serialises an object (or a plain value with objects inside) to the archive's byte form. A value that cannot be
// written (a text that is not UTF-8) gives an empty text, which no decoding accepts, and an error line.
HEARTHCORE_EXPORT std::string archive(const std::shared_ptr<const Codable> &root);
HEARTHCORE_EXPORT std::string archiveValue(const Value &root);

// Decodes a root object whose class is one of `allowed`.
HEARTHCORE_EXPORT Unarchived<Codable> unarchiveObject(std::string_view data, const ClassList &allowed);
template <class T>
Unarchived<T> unarchive(std::string_view data, const ClassList &allowed) {
    auto r = unarchiveObject(data, allowed);
    if (!r.ok()) return {nullptr, r.error};
    auto t = std::dynamic_pointer_cast<T>(r.value);
    if (r.value && !t) return {nullptr, "archive root has an unexpected type"};
    return {t, ""};
}
// Decodes a root value; an array root needs "NSArray" among `allowed`, and every object in it an allowed class.
HEARTHCORE_EXPORT Unarchived<Value> unarchiveValue(std::string_view data, const ClassList &allowed);

}  // namespace hearthcore::archive

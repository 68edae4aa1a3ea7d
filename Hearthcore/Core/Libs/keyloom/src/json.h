// A small JSON reader and a compact writer for the core's records (the core uses no outside JSON library).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils.h"

namespace keyloom {

class JsonValue {
public:
    enum class Type { Null, Bool, Number, String, Array, Object };

    JsonValue() = default;
    static JsonValue null() { return JsonValue(); }

    Type type() const { return type_; }
    bool is_null() const { return type_ == Type::Null; }
    bool is_bool() const { return type_ == Type::Bool; }
    bool is_number() const { return type_ == Type::Number; }
    bool is_string() const { return type_ == Type::String; }
    bool is_array() const { return type_ == Type::Array; }
    bool is_object() const { return type_ == Type::Object; }

    bool as_bool() const { return bool_; }
    const std::string &as_string() const { return string_; }
    // Numbers keep their text: an integer is written without fraction or exponent.
    bool is_integer() const { return type_ == Type::Number && integer_; }
    bool is_unsigned_integer() const { return is_integer() && !negative_; }
    // The integer value, when it fits in 64 bits.
    std::optional<int64_t> as_int64() const;
    std::optional<uint64_t> as_uint64() const;
    double as_double() const;
    const std::string &number_text() const { return string_; }

    const std::vector<JsonValue> &items() const { return array_; }
    // Members in document order; a repeated key keeps the last value.
    const std::vector<std::pair<std::string, JsonValue>> &members() const { return object_; }
    const JsonValue *find(std::string_view key) const;

    static JsonValue make_bool(bool b);
    static JsonValue make_string(std::string s);
    static JsonValue make_number(std::string text, bool integer, bool negative);
    static JsonValue make_array(std::vector<JsonValue> items);
    static JsonValue make_object(std::vector<std::pair<std::string, JsonValue>> members);

private:
    Type type_ = Type::Null;
    bool bool_ = false;
    bool integer_ = false;
    bool negative_ = false;
    std::string string_;
    std::vector<JsonValue> array_;
    std::vector<std::pair<std::string, JsonValue>> object_;
};

// Parses one JSON value (surrounding white space allowed). On a syntax error the message names the problem
// and ends with " at line L column C".
Outcome<JsonValue> json_parse(std::string_view text);

// Writes JSON strings with the standard escapes (control characters as \uXXXX); for std::string and SecretString.
template <class Text>
void json_escape_into(Text &out, std::string_view s);

// Builds one compact JSON object, fields in the order they are added.
class JsonWriter {
public:
    JsonWriter() { out_.push_back('{'); }
    JsonWriter &field_string(std::string_view key, std::string_view value);
    JsonWriter &field_base64(std::string_view key, const uint8_t *data, size_t len);
    JsonWriter &field_base64(std::string_view key, const Bytes &b) { return field_base64(key, b.data(), b.size()); }
    JsonWriter &field_int(std::string_view key, int64_t value);
    JsonWriter &field_bool(std::string_view key, bool value);
    JsonWriter &field_null(std::string_view key);
    JsonWriter &field_raw(std::string_view key, std::string_view json);
    template <class F>
    JsonWriter &field_object(std::string_view key, F &&fill) {
        JsonWriter nested;
        fill(nested);
        return field_raw(key, nested.finish_secret());
    }
    // Makes room for n more characters, for a record that knows its size: a long text then grows only once.
    void reserve(size_t n) { out_.reserve(out_.size() + n); }
    // Closes the object and returns its text; the writer is spent afterwards.
    std::string finish();
    // The same for a record that holds a secret: the text stays in wiped memory.
    SecretString finish_secret();

private:
    void key(std::string_view k);
    // Every record may hold key material, so the text grows in memory that is wiped whenever it is released.
    SecretString out_;
    bool first_ = true;
};

template <class T>
ExternalResult external_wrapper_json(const Outcome<T> &outcome) {
    if (!outcome.ok()) return make_result(403, outcome.error());
    JsonWriter w;
    outcome.value().write_json(w);
    return make_result(200, w.finish_secret());
}

}  // namespace keyloom

// Small text helpers of the local web service: Base64, hex, random identifiers, times, bounded JSON parsing,
// query and form decoding, and client versions.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace localservice {

using Json = nlohmann::json;

std::string base64_encode(const uint8_t *data, size_t size);
std::string base64_encode(std::string_view bytes);
// Appends the encoding of `bytes` to `out`.
void base64_append(std::string &out, std::string_view bytes);
constexpr size_t base64_encoded_size(size_t size) {
    return (size + 2) / 3 * 4;
}
// Standard alphabet with padding; nothing else is accepted (no spaces or line breaks).
std::optional<std::string> base64_decode(std::string_view text);

std::string hex_encode(const uint8_t *data, size_t size);

// A random version-4 UUID in lower case: URL-safe, so it can stand raw in a query.
std::string random_uuid();
// `bytes` random bytes as lower-case hex.
std::string random_hex(size_t bytes);

int64_t now_ms();

// Appends a JSON string of a text that is valid UTF-8, as the JSON library writes it, with the runs that need no
// escape copied whole (a sealed part's message is long: the Base64 of a whole reply).
void append_json_string(std::string &out, std::string_view text);

// Compares two texts in time that depends only on their lengths.
bool equal_constant_time(std::string_view a, std::string_view b);

// Whether the arrays and objects of a JSON text nest at most `max_depth` deep and it holds at most `max_values`
// values, keys and containers, read from the text alone (brackets and commas inside strings do not count); a text
// that is no JSON may pass.
bool json_shape_within(std::string_view text, int max_depth, size_t max_values);
// More values than any call sends (a batch has at most 100 entries).
inline constexpr size_t kMaxJsonValues = 200000;
// Parses JSON whose nesting is at most `max_depth` levels and whose values are at most kMaxJsonValues; nothing on
// a syntax error or a larger shape. The shape is checked before the parser builds anything.
std::optional<Json> parse_json(std::string_view text, int max_depth = 64);

// Percent-decoding. In a form body "+" is a space; in a query it stays "+", since raw Base64 values travel there.
std::string percent_decode(std::string_view text, bool plus_is_space);
// "a=1&b=2" into its pairs (the last of repeated names wins).
std::map<std::string, std::string> parse_pairs(std::string_view text, bool plus_is_space);

// The numbers of a client version such as "m2.1.0/10.14.6" or "m1.4.0": the leading letters are dropped and the
// text ends at "/". Nothing when no number can be read.
std::optional<std::vector<int>> parse_client_version(std::string_view text);
// true when `version` is lower than `minimum`, comparing number by number (missing numbers count as 0).
bool version_below(const std::vector<int> &version, const std::vector<int> &minimum);

// HTTP dates: IMF-fixdate out; in, IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the full weekday form
// and a numeric offset ("Sun, 06 Nov 1994 10:49:37 +0200"). Seconds since 1970.
std::string http_date(int64_t seconds);
std::optional<int64_t> parse_http_date(std::string_view text);

}  // namespace localservice

#include "Core/Foundation/JsonHelpers.h"

#include "Core/Foundation/Log.h"
#include "Core/Foundation/Utf8.h"
#include "plain_json_run.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace hearthcore {
namespace {

// Why a value cannot be written, or nothing when it can. Checked before writing, because the writer would
// otherwise put null in place of a number that is not finite and write binary data as an object, both of
// which a reader would take for real values.
std::optional<std::string_view> unwritableReason(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
    case Json::value_t::array:
      for (const auto& element : value) {
        if (auto reason = unwritableReason(element)) return reason;
      }
      return std::nullopt;
    case Json::value_t::number_float:
      if (!std::isfinite(value.get<double>())) return "the value holds a number that is not finite";
      return std::nullopt;
    case Json::value_t::binary: return "the value holds binary data";
    case Json::value_t::discarded: return "the value is not a JSON value";
    default: return std::nullopt;
  }
}

// A text as the JSON library writes it (compact, UTF-8 kept as it is), with the runs that need no escape copied
// whole; false when the text is not UTF-8.
bool appendText(std::string& out, const std::string& text) {
  if (!utf8::isValid(text)) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    i += keyloom::plain_json_run(text.data() + i, text.size() - i);
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text, run, std::string::npos);
  out.push_back('"');
  return true;
}

// The library's compact text of a writable value, written without its per-character escaping of long texts.
bool appendValue(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (!appendText(out, key)) return false;
        out.push_back(':');
        if (!appendValue(out, member)) return false;
      }
      out.push_back('}');
      return true;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (!appendValue(out, element)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Json::value_t::string: return appendText(out, value.get_ref<const std::string&>());
    default: out += value.dump(); return true;
  }
}

// Writes compact text. The error's description never carries the value's content: it may hold secrets.
std::optional<std::string> write(const Json& value, std::string& error) {
  if (auto reason = unwritableReason(value)) {
    error = *reason;
    return std::nullopt;
  }
  try {
    std::string out;
    if (appendValue(out, value)) return out;
    error = "the value holds text that is not UTF-8";
    return std::nullopt;
  } catch (const Json::type_error& e) {
    error = e.id == 316 ? "the value holds text that is not UTF-8" : "type error " + std::to_string(e.id);
  } catch (const Json::exception& e) {
    error = "error " + std::to_string(e.id);
  } catch (const std::exception&) {
    error = "out of memory";
  }
  return std::nullopt;
}

std::optional<std::string> writeDictionary(const Json& dictionary) {
  std::string error;
  if (!dictionary.is_object()) {
    error = "the value is not a dictionary";
  } else if (auto text = write(dictionary, error)) {
    return text;
  }
  QL_LOG_ERROR("Unable to write JSON: {}", error);
  return std::nullopt;
}

// Nesting and number range, checked before the library reads the text: it would round an integer beyond 64
// bits to a double without a word.
bool readable(std::string_view text) {
  if (!jsonNestsWithin(text)) return false;
  if (auto at = jsonNumberBeyond64Bits(text)) {
    QL_LOG_ERROR("Refusing JSON: the number at offset {} does not fit 64 bits", *at);
    return false;
  }
  return true;
}

template <typename Input>
std::optional<Json> parse(const Input& input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (!readable(text)) return std::nullopt;
  try {
    Json value = Json::parse(input.begin(), input.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<Json> JsonHelpers::jsonObjFrom(std::string_view text) {
  auto value = parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::optional<Json> JsonHelpers::jsonObjFrom(std::span<const std::uint8_t> bytes) {
  return parse(bytes);
}

std::optional<Json> JsonHelpers::jsonValueFrom(std::string_view text) { return parse(text); }

namespace {

// Calls `visit(i)` with the offset of every byte of the JSON text outside its texts (a text's quotes are inside
// it). `visit` returns the offset to go on from, or nothing to stop the walk, which then returns that offset.
template <typename Visit>
std::optional<std::size_t> walkOutsideTexts(std::string_view text, Visit visit) {
  bool inText = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inText) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inText = false;
      }
    } else if (c == '"') {
      inText = true;
    } else if (std::optional<std::size_t> next = visit(i)) {
      i = *next;
    } else {
      return i;
    }
  }
  return std::nullopt;
}

bool numberFits(std::string_view token) {
  const bool integral = token.find_first_of(".eE") == std::string_view::npos;
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (integral) {
    std::int64_t signedValue = 0;
    if (std::from_chars(first, last, signedValue).ec != std::errc::result_out_of_range) return true;
    std::uint64_t unsignedValue = 0;
    return token.front() != '-' && std::from_chars(first, last, unsignedValue).ec != std::errc::result_out_of_range;
  }
  const std::string copy(token);
  return std::isfinite(std::strtod(copy.c_str(), nullptr));
}

}  // namespace

bool jsonNestsWithin(std::string_view text, int limit) {
  int depth = 0;
  return !walkOutsideTexts(text, [&](std::size_t i) -> std::optional<std::size_t> {
    const char c = text[i];
    if (c == '[' || c == '{') {
      if (++depth > limit) return std::nullopt;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    return i;
  });
}

std::optional<std::size_t> jsonNumberBeyond64Bits(std::string_view text) {
  return walkOutsideTexts(text, [&](std::size_t i) -> std::optional<std::size_t> {
    const char c = text[i];
    if (c != '-' && (c < '0' || c > '9')) return i;
    std::size_t end = i + 1;
    while (end < text.size() && text[end] != '\0' && std::strchr("0123456789+-.eE", text[end]) != nullptr) ++end;
    if (!numberFits(text.substr(i, end - i))) return std::nullopt;
    return end - 1;
  });
}

std::optional<std::string> JsonHelpers::stringFromJson(const Json& dictionary) {
  return writeDictionary(dictionary);
}

std::optional<std::vector<std::uint8_t>> JsonHelpers::dataFromJson(const Json& dictionary) {
  auto text = writeDictionary(dictionary);
  if (!text) return std::nullopt;
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

bool JsonHelpers::appendJsonString(std::string& out, const std::string& text) {
  return appendText(out, text);
}

std::optional<std::string> JsonHelpers::stringFromJsonObj(const Json& value) {
  if (!value.is_object() && !value.is_array()) return std::nullopt;
  std::string error;
  return write(value, error);
}

namespace {

// JSON whose texts (and the reader's buffers) live in wiped memory: reading a secret text leaves no copy of it
// behind in the blocks a growing buffer lets go.
using SecretJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, SecretString>;

Json plainJson(const SecretJson& value) {
  switch (value.type()) {
    case SecretJson::value_t::object: {
      // One allocation for the members: a growing object copies them (their keys are constant), and the
      // copies it lets go would hold the texts.
      Json out = Json::object();
      auto& object = out.get_ref<Json::object_t&>();
      object.reserve(value.size());
      for (const auto& [key, member] : value.items()) object.emplace_back(std::string(key.data(), key.size()), plainJson(member));
      return out;
    }
    case SecretJson::value_t::array: {
      Json out = Json::array();
      for (const auto& element : value) out.push_back(plainJson(element));
      return out;
    }
    case SecretJson::value_t::string: {
      const auto& text = value.get_ref<const SecretString&>();
      return Json(std::string(text.data(), text.size()));
    }
    case SecretJson::value_t::boolean:
      return Json(value.get<bool>());
    case SecretJson::value_t::number_integer:
      return Json(value.get<std::int64_t>());
    case SecretJson::value_t::number_unsigned:
      return Json(value.get<std::uint64_t>());
    case SecretJson::value_t::number_float:
      return Json(value.get<double>());
    default:
      return Json();
  }
}

}  // namespace

namespace {

std::optional<Json> secretObject(std::string_view secret) {
  std::optional<Json> out;
  if (readable(secret)) {
    try {
      SecretJson value = SecretJson::parse(secret.begin(), secret.end(), nullptr, /*allow_exceptions=*/false);
      if (!value.is_discarded() && value.is_object()) out = plainJson(value);
    } catch (const std::exception&) {
      out.reset();
    }
  }
  return out;
}

}  // namespace

std::optional<Json> JsonHelpers::jsonObjFromWiping(std::string&& text) {
  std::string secret = std::move(text);
  std::optional<Json> out = secretObject(secret);
  wipe(secret);
  return out;
}

std::optional<Json> JsonHelpers::jsonObjFromSecret(const SecretString& text) {
  return secretObject(std::string_view(text.data(), text.size()));
}

void JsonHelpers::wipeTexts(Json& value) noexcept {
  if (value.is_string()) {
    wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (Json& member : value) wipeTexts(member);
  }
}

std::optional<SecretString> JsonHelpers::secretStringFromJsonObj(const Json& value) {
  if (!value.is_object() && !value.is_array()) return std::nullopt;
  if (unwritableReason(value)) return std::nullopt;
  try {
    SecretString out;
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, SecretString>(out), ' ');
    writer.dump(value, false, false, 0);
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string sha1(std::span<const std::uint8_t> data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace hearthcore

// What every fuzz target does with its bytes: views and NUL-terminated copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzing {

inline std::string_view view(const uint8_t *data, size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

// The input cut at its first NUL, as a C caller would pass it.
inline std::string c_text(const uint8_t *data, size_t size) {
    std::string s(reinterpret_cast<const char *>(data), size);
    s.resize(s.find('\0') == std::string::npos ? s.size() : s.find('\0'));
    return s;
}

// Splits the input at its first newline: two texts for entry points that take two.
inline std::pair<std::string, std::string> two_texts(const uint8_t *data, size_t size) {
    std::string s = c_text(data, size);
    auto nl = s.find('\n');
    if (nl == std::string::npos) return {s, std::string()};
    return {s.substr(0, nl), s.substr(nl + 1)};
}

}  // namespace fuzzing

// Standard Base64 with padding, as the web service and the update feed write it, for targets that build what a
// server would send.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <string>

namespace fuzzing {

inline std::string base64(const void *bytes, size_t size) {
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char *>(bytes), size,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace fuzzing

// Sealed parts of the transport envelope: XSalsa20-Poly1305 under the session's transport key, the nonce being
// a counter in decimal ASCII followed by zero bytes to 24 bytes. The sealed plain text is the compact JSON
// {"label":"HEADER"|"BODY","direction":"FROM_CLIENT"|"FROM_SERVER","message":<text>}, and a sealed part travels
// as the compact JSON {"ciphertext":<Base64>,"nonce":<Base64>}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "LocalWebService/SrpMath.h"

namespace localservice {

inline constexpr char kLabelHeader[] = "HEADER";
inline constexpr char kLabelBody[] = "BODY";
inline constexpr char kFromClient[] = "FROM_CLIENT";
inline constexpr char kFromServer[] = "FROM_SERVER";

// The sealed object's JSON text. Counters are positive.
std::string seal_part(const TransportKey &key, int64_t counter, std::string_view label, std::string_view direction,
                      std::string_view message);

struct OpenedPart {
    int64_t counter = 0;
    std::string message;
};

// Opens a sealed part given as its two Base64 texts; nothing when it does not open or its label, direction or
// nonce form differ from what is expected.
std::optional<OpenedPart> open_part(const TransportKey &key, std::string_view ciphertext_b64,
                                    std::string_view nonce_b64, std::string_view label, std::string_view direction);
// The same from the sealed object's JSON text.
std::optional<OpenedPart> open_part(const TransportKey &key, std::string_view sealed_json, std::string_view label,
                                    std::string_view direction);

}  // namespace localservice

// Transport messages: parts of web-service requests and responses sealed under the transport key, with
// counter nonces and a window of received counters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "item_encryption.h"
#include "storage.h"
#include "utils.h"

namespace keyloom {

inline constexpr int64_t kTransportWindow = 30;

// "header" -> "HEADER", "body" -> "BODY"; anything else fails with "Invalid label name".
Outcome<std::string> parse_transport_label(std::string_view label);

// The counter in decimal ASCII, then zero bytes up to 24 bytes.
Bytes transport_nonce(int64_t counter);

// The counter of a received nonce: the text between the characters that are not numeric at both ends.
Outcome<int64_t> transport_nonce_counter(const Bytes &nonce);

// {"rec_nonces":[...],"sent_nonce":N}
std::string transport_nonces_json(const TransportNonces &nonces);
Outcome<TransportNonces> parse_transport_nonces(std::string_view json);

struct TransportSealed {
    SymEncrypted ciphertext;
    TransportNonces new_nonces;
    void write_json(JsonWriter &w) const;
};

struct TransportOpened {
    std::string message;
    TransportNonces new_nonces;
    void write_json(JsonWriter &w) const;
};

// The decoded transport key is kept (wiped when it goes) from one call to the next; this drops it, as the vault
// locks. The next call decodes the key from its text again.
void forget_transport_key();
bool transport_key_held();

Outcome<std::string> initialise_transport_nonces_impl(std::string_view nonces_json);
Outcome<TransportSealed> encrypt_transport_message_impl(std::string_view transport_key, std::string_view message,
                                                        std::string_view label);
Outcome<TransportOpened> decrypt_transport_message_impl(std::string_view transport_key, std::string_view sealed,
                                                        std::string_view label);

// The same as plain texts, written straight into the result's block (no JSON around them): a seal gives
// "<box Base64>\n<nonce Base64>\n<counters JSON>", an open of a part's two Base64 texts gives
// "<counters JSON>\n<message>".
ExternalResult seal_transport_part_result(std::string_view transport_key, std::string_view message,
                                          std::string_view label);
// The seal of one part into the caller's buffers (see seal_transport_part_into in keyloom.h): the Base64 of the
// box, the nonce's bytes and the counters' JSON, each with its length; nothing is allocated for the result.
struct TransportPartBuffers {
    char *box_base64;
    size_t box_base64_capacity;
    size_t *box_base64_length;
    uint8_t *nonce;  // crypto_secretbox_NONCEBYTES
    char *counters;
    size_t counters_capacity;
    size_t *counters_length;
};
// A null body with status 403: a buffer was too small, the lengths give the room needed, no counter was used.
ExternalResult seal_transport_part_into_result(std::string_view transport_key, std::string_view message,
                                               std::string_view label, const TransportPartBuffers &out);
ExternalResult open_transport_part_result(std::string_view transport_key, std::string_view ciphertext,
                                          std::string_view nonce, std::string_view label);

}  // namespace keyloom

// Item keys, the item ciphertext record and the secret-box opening step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json.h"
#include "utils.h"

namespace keyloom {

// A secret box and its 24-byte nonce, written as {"ciphertext","nonce"} in standard Base64.
struct SymEncrypted {
    Bytes ciphertext;
    Bytes nonce;
    void write_json(JsonWriter &w) const;
    std::string to_json() const;
};

// The result of decrypt_data: {"message": Base64 of the plain bytes}.
struct OpenedMessage {
    SecretBytes message;
    void write_json(JsonWriter &w) const;
};

// SHA-256 of the key generator's bytes followed by the 32 bytes of the vault key.
Outcome<SecretBytes> generate_item_specific_key(const SecretBytes &vault_key, std::string_view key_generator);

// Reads {"ciphertext" (or "data"), "nonce"}; the nonce must be 24 bytes.
Outcome<SymEncrypted> parse_sym_encrypted_data_json(std::string_view json);

// Opens a secret box; any failure is "Error decrypting ciphertext".
Outcome<SecretBytes> decrypt_sym(const SecretBytes &key, const Bytes &nonce, const Bytes &ciphertext);

// Seals bytes in a secret box under a 24-byte nonce.
Bytes encrypt_sym(const SecretBytes &key, const Bytes &nonce, const uint8_t *plain, size_t len);

Outcome<SymEncrypted> encrypt_data_impl(std::string_view plain_text, std::string_view key_generator);
Outcome<OpenedMessage> decrypt_data_impl(std::string_view ciphertext_json, std::string_view key_generator);

// encrypt_data and decrypt_data as the C interface returns them, written straight into the result's one block:
// the same texts as external_wrapper_json of the two above, without their intermediate copies. The sealed box and
// the opened bytes pass through buffers kept per thread (so a large item does not fault in fresh pages on every
// call); the opened bytes are wiped as soon as they are written out.
ExternalResult encrypt_data_result(std::string_view plain_text, std::string_view key_generator);
ExternalResult decrypt_data_result(std::string_view ciphertext_json, std::string_view key_generator);
// decrypt_data_into: the plain bytes opened straight into the caller's `plain` (room for `capacity`), their count in
// `plain_length`; a null body on success. With too little room: 403, and `plain_length` the count needed.
ExternalResult decrypt_data_into_result(std::string_view ciphertext_json, std::string_view key_generator,
                                        uint8_t *plain, size_t capacity, size_t &plain_length);

}  // namespace keyloom

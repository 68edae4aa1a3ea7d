// The core's serialised records and the readers of their JSON forms.
#pragma once

#include <string>
#include <string_view>

#include "json.h"
#include "utils.h"

namespace keyloom {

struct EncryptedSecretKey {
    Bytes data;   // 48 bytes: the secret key in a secret box
    Bytes salt;   // 32 bytes: scrypt salt
    Bytes nonce;  // 24 bytes
    void write_json(JsonWriter &w) const;
};

struct EncryptedSymmetricKey {
    Bytes data;   // 48 bytes: the vault key in a curve25519 box
    Bytes nonce;  // 24 bytes
    void write_json(JsonWriter &w) const;
};

struct WorkFactors {
    int64_t opslimit = 0;
    int64_t memlimit = 0;
    void write_json(JsonWriter &w) const;
};

struct KeyRing {
    Bytes pk;  // 32 bytes
    EncryptedSecretKey skencrypted;
    EncryptedSymmetricKey symencrypted;
    WorkFactors work_factors;
    void write_json(JsonWriter &w) const;
    std::string to_json() const;
};

// Reads a Base64 member of an object: standard alphabet first, then URL-safe.
Outcome<Bytes> json_base64_to_vec(const JsonValue &object, std::string_view key);

Outcome<KeyRing> parse_keyring(std::string_view json);

// A 32-byte symmetric key given as standard Base64 text.
Outcome<SecretBytes> parse_symmetric_encryption_key(std::string_view text);

// Empty when the bytes are valid UTF-8, else a description of the first error.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace keyloom

// Sealing and opening of the secret key under the extended passphrase.
#pragma once

#include <string_view>

#include "structs.h"
#include "utils.h"

namespace keyloom {

// The new-device key, ":" and the passphrase; the passphrase alone without a new-device key.
SecretBytes calculate_extended_passphrase(std::string_view passphrase, std::string_view secondary_password);

Outcome<EncryptedSecretKey> encrypt_secret_key(const SecretBytes &sk, std::string_view passphrase,
                                               std::string_view secondary_password, int64_t opslimit, int64_t memlimit);

Outcome<SecretBytes> decrypt_secret_key(const EncryptedSecretKey &encrypted, std::string_view passphrase,
                                        std::string_view secondary_password, int64_t opslimit, int64_t memlimit);

// True when pk is the curve25519 public key of sk.
bool public_key_matches(const Bytes &pk, const SecretBytes &sk);

}  // namespace keyloom

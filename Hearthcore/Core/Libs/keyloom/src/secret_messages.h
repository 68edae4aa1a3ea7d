// Data sealed for someone other than the local keyring: secret messages under a fresh random key, and the vault
// key sealed for another user's curve25519 public key (export) or opened from one and sealed again for the open
// keyring's own key pair (import).
#pragma once

#include <string>
#include <string_view>

#include "item_encryption.h"
#include "json.h"
#include "structs.h"
#include "utils.h"

namespace keyloom::secret_messages {

using keyloom::OpenedMessage;

// {"ciphertext": {"ciphertext", "nonce"}, "key"}
struct SealedMessage {
    Bytes ciphertext;
    Bytes nonce;
    SecretBytes key;
    void write_json(JsonWriter &w) const;
};

Outcome<SealedMessage> encrypt(std::string_view message);
Outcome<OpenedMessage> decrypt(std::string_view key_base64, std::string_view sealed_json);
Outcome<EncryptedSymmetricKey> export_vault_key(std::string_view recipient_public_key);
Outcome<EncryptedSymmetricKey> import_vault_key(std::string_view sender_public_key, std::string_view sealed_key_json);

}  // namespace keyloom::secret_messages

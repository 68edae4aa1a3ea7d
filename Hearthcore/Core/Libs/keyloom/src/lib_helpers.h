// Bodies of the exported keyring functions, on C++ types, so tests reach them without the C layer.
#pragma once

#include <string>
#include <string_view>

#include "structs.h"
#include "utils.h"

namespace keyloom {

Outcome<std::string> generate_keys_impl(std::string_view passphrase, std::string_view secondary_password,
                                        int32_t opslimit, int32_t memlimit);
Outcome<std::string> verify_passphrase_impl(std::string_view keyring_json, std::string_view passphrase,
                                            std::string_view secondary_password);
Outcome<std::string> change_passphrase_impl(std::string_view keyring_json, std::string_view passphrase,
                                            std::string_view secondary_password, std::string_view new_passphrase,
                                            std::string_view new_secondary_password, int32_t opslimit,
                                            int32_t memlimit);

// Parses the keyring and opens its secret key; refuses a keyring whose pk is not the public key of the opened sk
// (its supplier could otherwise choose the vault key).
Outcome<SecretBytes> open_secret_key(const KeyRing &keyring, std::string_view passphrase,
                                     std::string_view secondary_password);

}  // namespace keyloom

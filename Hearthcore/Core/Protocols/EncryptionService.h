// The encryption service: the only door to the crypto core. Every operation runs synchronously on the calling
// thread and reports a failure as a SharedError, never by throwing. Dictionaries are JSON objects.
#pragma once

#include <string>

#include "Core/Common/Export.h"
#include "Core/Common/Result.h"
#include "Core/Extensions/Json.h"

namespace hearthcore {

class HEARTHCORE_EXPORT EncryptionService {
public:
    virtual ~EncryptionService();

    // Encrypts the compact JSON text of `content` under the item key derived from `keyGenerator` and the vault
    // key; the result is the ciphertext object {"ciphertext", "nonce"} (Base64 texts). Fails with
    // encryptionError(.other) when the core refuses or its answer is not a JSON object.
    virtual Result<Json> encrypt(const Json& content, const std::string& keyGenerator) = 0;
    // The same for a text, encrypted as it is. (Pass a std::string: a bare literal would fit both forms.)
    virtual Result<Json> encrypt(const std::string& text, const std::string& keyGenerator) = 0;

    // The plain text of a ciphertext object made by encrypt; fails with encryptionError(.other).
    virtual Result<std::string> decrypt(const Json& ciphertext, const std::string& keyGenerator) = 0;
};

}  // namespace hearthcore

// A key pair bound to this machine's secure hardware, addressed by an application tag, with public-key
// encryption to it. Linux offers no such hardware to programs: its form reports every operation unavailable, so
// the account backup that uses it is skipped. Tests put in a fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace hearthcore {

class HEARTHCORE_EXPORT SecureEnclave {
public:
    virtual ~SecureEnclave();

    // Whether the machine has the hardware at all; false makes the backup take its not-supported path.
    virtual bool isAvailable() const = 0;
    // Whether the permanent key with this tag exists; enclaveError(.keypairNotFound) when it does not.
    virtual Result<Unit> findKey(const std::string &tag) = 0;
    // Creates the permanent key with this tag; enclaveError(.notSupported) when it cannot be made.
    virtual Result<Unit> createKey(const std::string &tag) = 0;
    // Encrypts to the public key of the tagged key; enclaveError(.encryption) on failure.
    virtual Result<std::vector<std::uint8_t>> encrypt(const std::string &tag,
                                                      const std::vector<std::uint8_t> &plaintext) = 0;
    // Decrypts with the tagged private key; enclaveError(.decryption) on failure.
    virtual Result<std::vector<std::uint8_t>> decrypt(const std::string &tag,
                                                      const std::vector<std::uint8_t> &ciphertext) = 0;

    // The form of this platform: on Linux, one that is never available.
    static std::shared_ptr<SecureEnclave> platformDefault();
};

// Reports no hardware: every operation fails with enclaveError(.notSupported).
class HEARTHCORE_EXPORT UnavailableSecureEnclave final : public SecureEnclave {
public:
    bool isAvailable() const override { return false; }
    Result<Unit> findKey(const std::string &tag) override;
    Result<Unit> createKey(const std::string &tag) override;
    Result<std::vector<std::uint8_t>> encrypt(const std::string &tag,
                                              const std::vector<std::uint8_t> &plaintext) override;
    Result<std::vector<std::uint8_t>> decrypt(const std::string &tag,
                                              const std::vector<std::uint8_t> &ciphertext) override;
};

}  // namespace hearthcore

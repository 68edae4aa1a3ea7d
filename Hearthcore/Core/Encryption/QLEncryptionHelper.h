// The bridge to the crypto core: one method per C function, each a synchronous call on the calling thread whose
// status and body come back as a QLResult. The bridge judges nothing; its callers decide what a result means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "keyloom.h"

namespace hearthcore {

// The outcome of one core call: the status (200 success, 403 failure) and the body text, absent only when the
// core's text was not UTF-8. An empty text is an empty body, not an absent one. The body may be a key, a password
// or a decrypted item, so its buffer is wiped whenever the result lets it go (destroyed, or assigned another).
struct HEARTHCORE_EXPORT QLResult {
    int32_t code = 0;
    std::optional<std::string> body;

    QLResult() = default;
    QLResult(int32_t status, std::optional<std::string> text) : code(status), body(std::move(text)) {}
    QLResult(const QLResult &) = default;
    QLResult(QLResult &&other) noexcept : code(other.code), body(std::move(other.body)) { other.wipeBody(); }
    QLResult &operator=(const QLResult &other) {
        if (this != &other) {
            wipeBody();
            code = other.code;
            body = other.body;
        }
        return *this;
    }
    QLResult &operator=(QLResult &&other) noexcept {
        if (this != &other) {
            wipeBody();
            code = other.code;
            body = std::move(other.body);
            other.wipeBody();
        }
        return *this;
    }
    ~QLResult() { wipeBody(); }
    // Overwrites the body's whole buffer and lets it go.
    void wipeBody() noexcept {
        if (body) wipe(*body);
        body.reset();
    }

    // Copies the core's text and then releases it with free(); the result never holds the core's buffer.
    static QLResult qlResultWith(ExternalResult result);
};

// The body of the failure (status 403) that a call gets, without reaching the core, when one of its texts holds a
// NUL byte: the core reads texts up to their first NUL and would see only the part before it.
inline constexpr const char *kTextWithNulMessage = "A text argument holds a NUL byte";

// Holds no state: every instance reaches the same process-wide core state. Text arguments pass as their UTF-8
// bytes; a text that holds a NUL byte is refused (see kTextWithNulMessage).
class HEARTHCORE_EXPORT QLEncryptionHelper {
public:
    void initialiseLibrary() const;
    QLResult checkInitialised() const;
    QLResult wipeKeyRing() const;

    QLResult generate(const std::string &password, const std::string &secondaryPassword, int32_t opsLimit,
                      int32_t memLimit) const;
    QLResult verifyPassphrase(const std::string &keyring, const std::string &password,
                              const std::string &secondaryPassword) const;
    QLResult changePassphrase(const std::string &keyring, const std::string &password,
                              const std::string &secondaryPassword, const std::string &newPassword,
                              const std::string &newSecondaryPassword, int32_t opsLimit, int32_t memLimit) const;

    QLResult prepareHelper(const std::string &keyring, const std::string &password,
                           const std::string &secondaryPassword) const;
    QLResult changeKeyringTimeOut(int32_t seconds) const;
    // Registers the function the core calls after it has wiped an open keyring; null clears it.
    void update_vault_lock_callback(VaultLockCallback callback) const;

    QLResult encrypt(const std::string &plainText, const std::string &keyGenerator) const;
    // The same for a text held in wiped memory, handed to the core where it stands (no plain copy is made of it).
    QLResult encrypt(const SecretString &plainText, const std::string &keyGenerator) const;
    QLResult decrypt(const std::string &ciphertext, const std::string &keyGenerator) const;
    // The same for texts that need not be whole strings of their own (a column read where it stands); a text
    // holding a NUL byte is refused as above.
    QLResult decryptText(std::string_view ciphertext, std::string_view keyGenerator) const;
    // decryptText whose result is the plain bytes themselves, without the Base64 and JSON around them: the core
    // opens them straight into `plain` (sized here to what the text can hold, then cut to their length), so they
    // exist in that wiped buffer only. Success is status 200 with an empty body; on failure `plain` is empty and
    // the body is the core's message (or the refusal of a text holding a NUL byte).
    QLResult decryptTextInto(std::string_view ciphertext, std::string_view keyGenerator, SecretString &plain) const;

    QLResult initializeTransportNonces(const std::string &nonces) const;
    QLResult encryptTransportMessage(const std::string &transportKey, const std::string &message,
                                     const std::string &label) const;
    QLResult decryptTransportMessage(const std::string &transportKey, const std::string &message,
                                     const std::string &label) const;
    QLResult sealTransportPart(const std::string &transportKey, const std::string &message,
                               const std::string &label) const;
    QLResult openTransportPart(const std::string &transportKey, const std::string &ciphertext, const std::string &nonce,
                               const std::string &label) const;
    // The seal of sealTransportPart into the caller's buffers (seal_transport_part_into): 200 with no body once
    // sealed, 403 with no body when a buffer is too small (the lengths give the room needed), else 403 and why.
    struct TransportPartBuffers {
        char *box;
        std::size_t boxCapacity;
        std::size_t boxLength;
        std::uint8_t *nonce;  // 24 bytes
        char *counters;
        std::size_t countersCapacity;
        std::size_t countersLength;
    };
    QLResult sealTransportPartInto(const std::string &transportKey, std::string_view message, const std::string &label,
                                   TransportPartBuffers &out) const;

    QLResult srpCalculateVerifier(const std::string &identity, const std::string &password,
                                  const std::string &secondaryPassword, int32_t opsLimit, int32_t memLimit) const;
    QLResult srpCalculateA() const;
    QLResult srpCalculateM1(const std::string &identity, const std::string &password,
                            const std::string &secondaryPassword, const std::string &salt,
                            const std::string &saltSlowHash, const std::string &B, int32_t opsLimit,
                            int32_t memLimit) const;
    QLResult srpVerifyM2(const std::string &m2) const;

    QLResult encryptSecretMessage(const std::string &message) const;
    QLResult decryptSecretMessage(const std::string &key, const std::string &message) const;

    QLResult generatePassword(int32_t length, int32_t digits, int32_t capitals, int32_t symbols) const;
    QLResult generatePassphrase(int32_t words, const std::string &seperator) const;
    QLResult generateSecondaryPassword() const;
    QLResult generateOTP(const std::string &url) const;
    QLResult generateOTPFromSecret(const std::string &secret) const;

    QLResult initialisePublicSuffixList(const std::string &path) const;
    QLResult getHostRoot(const std::string &host) const;
    QLResult getHostSuffix(const std::string &host) const;
    QLResult checkHostsMatch(const std::string &host, const std::string &withHost) const;
    QLResult normaliseHost(const std::string &host) const;

    QLResult validateEmail(const std::string &address) const;
    QLResult generateRSAKeys(int32_t bits) const;
    QLResult chromeDecrypt(const std::string &password, const std::string &data) const;
    QLResult chromeDecrypt(const std::string &password, const std::string &data, int32_t iterations) const;
};

}  // namespace hearthcore

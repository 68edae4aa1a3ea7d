// The encryption service: the only door to the crypto core. Every operation runs synchronously on the calling
// thread and reports a failure as a SharedError, never by throwing. Dictionaries are JSON objects, passed to the
// core as JSON text; key material never crosses this door.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Hearthcore/Core/Encryption/QLEncryptionHelper.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore {

// Which part of a web-service request or response a transport message carries; the raw value is the label.
enum class RequestSection { body, header };

namespace requestsection {
HEARTHCORE_EXPORT std::string_view rawValue(RequestSection section);                  // "body", "header"
HEARTHCORE_EXPORT std::optional<RequestSection> fromRawValue(std::string_view text);  // exact match only
}  // namespace requestsection

// One sealed transport part as it travels (Base64 texts), and the counters the core holds after it.
struct SealedTransportPart {
    std::string ciphertext;
    std::string nonce;
    std::string newNonces;  // {"rec_nonces":[…],"sent_nonce":N}
};

// The message of an opened transport part, and the counters the core holds after it.
struct OpenedTransportPart {
    std::string message;
    std::string newNonces;
};

class HEARTHCORE_EXPORT EncryptionService {
public:
    virtual ~EncryptionService();

    // Opens the key set with the password and new-device key (empty for none); the core then holds the keyring.
    virtual Result<Unit> initEncryption(const Json &keySet, const std::string &password,
                                        const std::string &newDeviceKey) = 0;
    // Fails with encryptionError(.uninitialized) when no keyring is open.
    virtual Result<Unit> checkInitialised() = 0;
    // Wipes the open keyring; fails with encryptionError(.uninitialized) when the core refuses.
    virtual Result<Unit> wipeKeyRing() = 0;
    // A new key set sealed under the password and new-device key (empty for none).
    virtual Result<Json> generate(const std::string &password, const std::string &newDeviceKey, int32_t opsLimit,
                                  int32_t memLimit) = 0;
    virtual Result<Unit> verifyPassphrase(const Json &keySet, const std::string &password,
                                          const std::string &newDeviceKey) = 0;
    // The key set re-sealed under the new password and new-device key.
    virtual Result<Json> changePassphrase(const Json &keySet, const std::string &password,
                                          const std::string &newDeviceKey, const std::string &newPassword,
                                          const std::string &newNewDeviceKey, int32_t opsLimit, int32_t memLimit) = 0;

    // Loads the transport counters (an empty text starts fresh ones); reports nothing.
    virtual void initializeTransportNonces(const std::string &nonces) = 0;
    virtual Result<Json> encryptTransportMessage(const std::string &transportKey, const std::string &message,
                                                 RequestSection contentType) = 0;
    virtual Result<Json> decryptTransportMessage(const std::string &transportKey, const std::string &message,
                                                 RequestSection contentType) = 0;
    // The same two without JSON around the parts. These forms go through the two above; the core's door does
    // without their JSON texts, which a large part would pay for several times over.
    virtual Result<SealedTransportPart> sealTransportPart(const std::string &transportKey, const std::string &message,
                                                          RequestSection contentType);
    virtual Result<OpenedTransportPart> openTransportPart(const std::string &transportKey,
                                                          const std::string &ciphertext, const std::string &nonce,
                                                          RequestSection contentType);
    // One part sealed straight into the caller's texts, for a caller that writes the part where it travels: the
    // Base64 of its box is appended to `box`, the nonce's bytes go to `nonce`, and the counters the core holds after
    // it replace the text of `counters` (whose room is kept). This form goes through sealTransportPart; the crypto
    // core's service hands the core the caller's buffers.
    using TransportNonce = std::array<std::uint8_t, 24>;
    virtual Result<Unit> sealTransportPartInto(const std::string &transportKey, std::string_view message,
                                               RequestSection contentType, std::string &box, TransportNonce &nonce,
                                               std::string &counters);

    // Encrypts the compact JSON text of `content` under the item key derived from `keyGenerator` and the vault
    // key; the result is the ciphertext object {"ciphertext", "nonce"} (Base64 texts). Fails with
    // encryptionError(.other) when the core refuses or its answer is not a JSON object.
    virtual Result<Json> encrypt(const Json &content, const std::string &keyGenerator) = 0;
    // The same for a text, encrypted as it is. (A bare literal goes to this form through the overload below.)
    virtual Result<Json> encrypt(const std::string &text, const std::string &keyGenerator) = 0;
    Result<Json> encrypt(const char *text, const std::string &keyGenerator) {
        return encrypt(std::string(text), keyGenerator);
    }
    // The plain text of a ciphertext object made by encrypt, in a buffer wiped when released; fails with
    // encryptionError(.other).
    virtual Result<SecretString> decrypt(const Json &ciphertext, const std::string &keyGenerator) = 0;
    // The same for the stored text of a ciphertext object, read where it stands; a text that is no JSON object
    // fails as decrypt fails. This form parses the text and goes through decrypt; the crypto core's service hands
    // the text as encrypt writes it straight to the core, without a JSON value in between.
    virtual Result<SecretString> decryptText(std::string_view ciphertext, const std::string &keyGenerator);
    // decryptText into a buffer the caller keeps: the plain text is written into `plain` (its storage reused, so
    // one buffer serves a whole read), which is empty after a failure. This form goes through decryptText; the
    // crypto core's service has the core open the record as encrypt writes it straight into `plain`, without the
    // Base64 and JSON the core's text result wraps around it.
    virtual Result<Unit> decryptTextInto(std::string_view ciphertext, const std::string &keyGenerator,
                                         SecretString &plain);

    // Seconds the open keyring lives from now; 0 keeps it until it is wiped.
    virtual Result<Unit> changeKeyringTimeout(int32_t seconds) = 0;
    // The function the core calls after it has wiped an open keyring.
    virtual void onVaultLock(VaultLockCallback callback) = 0;

    // The SRP steps, unjudged: the login reads the status and the JSON body itself.
    virtual QLResult srpCalculateVerifier(const std::string &identity, const std::string &password,
                                          const std::string &newDeviceKey, int32_t opsLimit, int32_t memLimit) = 0;
    virtual QLResult srpCalculateA() = 0;
    virtual QLResult srpCalculateM1(const std::string &identity, const std::string &password,
                                    const std::string &newDeviceKey, const std::string &salt,
                                    const std::string &saltSlowHash, const std::string &b, int32_t opsLimit,
                                    int32_t memLimit) = 0;
    virtual QLResult srpVerifyM2(const std::string &m2) = 0;

    // The certificate and the private key, in this order.
    virtual Result<std::pair<std::string, std::string>> generateRSAKeys(int32_t size) = 0;
    // A new-device key without its "-" separators.
    virtual Result<std::string> generateNewDeviceKey() = 0;
    // Whether the core accepts the address; fails only when the core gives no readable answer.
    virtual Result<bool> validateEmail(const std::string &address) = 0;
    // The decrypted password of a Chrome login.
    virtual Result<std::string> chromeDecrypt(const std::string &password, const std::string &data) = 0;
    // The same for Chrome's other storage formats, whose key is derived in `iterations` rounds (1 on Linux).
    virtual Result<std::string> chromeDecrypt(const std::string &password, const std::string &data, int iterations) = 0;
    virtual Result<Json> encryptSecretMessage(const std::string &message) = 0;
    // The opened message, in memory that is wiped when released.
    virtual Result<SecretString> decryptSecretMessage(const std::string &key, const Json &message) = 0;
    // The current code of an otpauth URL or of a bare secret.
    virtual Result<Json> generateOTP(const std::string &value) = 0;
    virtual Result<Unit> initialisePublicSuffixList(const std::string &path) = 0;
    virtual Result<std::string> getHostRoot(const std::string &host) = 0;
    virtual Result<std::string> getHostSuffix(const std::string &host) = 0;
    // Never fails: a failed comparison is false.
    virtual bool checkHostMatch(const std::string &host, const std::string &otherHost) = 0;
    // The host as host comparisons read it: lower-cased and IDNA-mapped to its ASCII form, or an IP address in
    // its canonical text. Fails for a text that is neither a domain nor an IP address; a service without the
    // crypto core fails for every host.
    virtual Result<std::string> normaliseHost(const std::string &host);

protected:
    // An opened text moved into the caller's buffer (its old storage wiped as it goes); the buffer is emptied
    // when it did not open.
    static Result<Unit> keptIn(SecretString &plain, Result<SecretString> opened);
};

}  // namespace hearthcore

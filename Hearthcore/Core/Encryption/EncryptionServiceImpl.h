// The encryption service over the crypto core. Each construction starts the core (once per process); the
// service holds no state of its own and may be called from several threads at once.
#pragma once

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Encryption/QLEncryptionHelper.h"
#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

class HEARTHCORE_EXPORT EncryptionServiceImpl : public EncryptionService {
public:
    EncryptionServiceImpl();

    Result<Unit> checkInitialised() override;
    Result<Unit> wipeKeyRing() override;
    Result<Json> generate(const std::string &password, const std::string &newDeviceKey, int32_t opsLimit,
                          int32_t memLimit) override;
    Result<std::string> generateNewDeviceKey() override;
    Result<Unit> verifyPassphrase(const Json &keySet, const std::string &password,
                                  const std::string &newDeviceKey) override;
    Result<Json> changePassphrase(const Json &keySet, const std::string &password, const std::string &newDeviceKey,
                                  const std::string &newPassword, const std::string &newNewDeviceKey, int32_t opsLimit,
                                  int32_t memLimit) override;
    Result<Unit> initEncryption(const Json &keySet, const std::string &password,
                                const std::string &newDeviceKey) override;
    using EncryptionService::encrypt;
    Result<Json> encrypt(const Json &content, const std::string &keyGenerator) override;
    Result<Json> encrypt(const std::string &text, const std::string &keyGenerator) override;
    Result<SecretString> decrypt(const Json &ciphertext, const std::string &keyGenerator) override;
    Result<SecretString> decryptText(std::string_view ciphertext, const std::string &keyGenerator) override;
    Result<Unit> decryptTextInto(std::string_view ciphertext, const std::string &keyGenerator,
                                 SecretString &plain) override;
    Result<Unit> changeKeyringTimeout(int32_t seconds) override;
    void onVaultLock(VaultLockCallback callback) override;
    void initializeTransportNonces(const std::string &nonces) override;
    Result<Json> encryptTransportMessage(const std::string &transportKey, const std::string &message,
                                         RequestSection contentType) override;
    Result<Json> decryptTransportMessage(const std::string &transportKey, const std::string &message,
                                         RequestSection contentType) override;
    Result<SealedTransportPart> sealTransportPart(const std::string &transportKey, const std::string &message,
                                                  RequestSection contentType) override;
    Result<OpenedTransportPart> openTransportPart(const std::string &transportKey, const std::string &ciphertext,
                                                  const std::string &nonce, RequestSection contentType) override;
    Result<Unit> sealTransportPartInto(const std::string &transportKey, std::string_view message,
                                       RequestSection contentType, std::string &box, TransportNonce &nonce,
                                       std::string &counters) override;
    QLResult srpCalculateVerifier(const std::string &identity, const std::string &password,
                                  const std::string &newDeviceKey, int32_t opsLimit, int32_t memLimit) override;
    QLResult srpCalculateA() override;
    QLResult srpCalculateM1(const std::string &identity, const std::string &password, const std::string &newDeviceKey,
                            const std::string &salt, const std::string &saltSlowHash, const std::string &b,
                            int32_t opsLimit, int32_t memLimit) override;
    QLResult srpVerifyM2(const std::string &m2) override;
    Result<Json> generateOTP(const std::string &value) override;
    Result<std::pair<std::string, std::string>> generateRSAKeys(int32_t size) override;
    Result<bool> validateEmail(const std::string &address) override;
    Result<std::string> chromeDecrypt(const std::string &password, const std::string &data) override;
    Result<std::string> chromeDecrypt(const std::string &password, const std::string &data, int iterations) override;
    Result<Json> encryptSecretMessage(const std::string &message) override;
    Result<SecretString> decryptSecretMessage(const std::string &key, const Json &message) override;
    Result<Unit> initialisePublicSuffixList(const std::string &path) override;
    Result<std::string> getHostRoot(const std::string &host) override;
    Result<std::string> getHostSuffix(const std::string &host) override;
    bool checkHostMatch(const std::string &host, const std::string &otherHost) override;
    Result<std::string> normaliseHost(const std::string &host) override;

    const QLEncryptionHelper &helper() const { return helper_; }

private:
    static Result<std::string> chromeText(const QLResult &r);
    const QLEncryptionHelper helper_{};
};

}  // namespace hearthcore

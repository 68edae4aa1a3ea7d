// An encryption service whose every operation fails (encryptionError(.other), .uninitialized where the service
// would say so), for fakes that stand in for a few operations only.
#pragma once

#include <string>
#include <utility>

#include "Hearthcore/Core/Encryption/EncryptionService.h"

namespace hearthcore::fakes {

class StubEncryptionService : public EncryptionService {
public:
    static SharedError failure() { return SharedError::encryptionError(EncryptionError::other); }

    Result<Unit> initEncryption(const Json &, const std::string &, const std::string &) override { return failure(); }
    Result<Unit> checkInitialised() override { return SharedError::encryptionError(EncryptionError::uninitialized); }
    Result<Unit> wipeKeyRing() override { return SharedError::encryptionError(EncryptionError::uninitialized); }
    Result<Json> generate(const std::string &, const std::string &, int32_t, int32_t) override { return failure(); }
    Result<Unit> verifyPassphrase(const Json &, const std::string &, const std::string &) override { return failure(); }
    Result<Json> changePassphrase(const Json &, const std::string &, const std::string &, const std::string &,
                                  const std::string &, int32_t, int32_t) override {
        return failure();
    }
    void initializeTransportNonces(const std::string &) override {}
    Result<Json> encryptTransportMessage(const std::string &, const std::string &, RequestSection) override {
        return failure();
    }
    Result<Json> decryptTransportMessage(const std::string &, const std::string &, RequestSection) override {
        return failure();
    }
    using EncryptionService::encrypt;
    Result<Json> encrypt(const Json &, const std::string &) override { return failure(); }
    Result<Json> encrypt(const std::string &, const std::string &) override { return failure(); }
    Result<SecretString> decrypt(const Json &, const std::string &) override { return failure(); }
    Result<Unit> changeKeyringTimeout(int32_t) override { return failure(); }
    void onVaultLock(VaultLockCallback) override {}
    QLResult srpCalculateVerifier(const std::string &, const std::string &, const std::string &, int32_t,
                                  int32_t) override {
        return {403, ""};
    }
    QLResult srpCalculateA() override { return {403, ""}; }
    QLResult srpCalculateM1(const std::string &, const std::string &, const std::string &, const std::string &,
                            const std::string &, const std::string &, int32_t, int32_t) override {
        return {403, ""};
    }
    QLResult srpVerifyM2(const std::string &) override { return {403, ""}; }
    Result<std::pair<std::string, std::string>> generateRSAKeys(int32_t) override { return failure(); }
    Result<std::string> generateNewDeviceKey() override { return failure(); }
    Result<bool> validateEmail(const std::string &) override { return failure(); }
    Result<std::string> chromeDecrypt(const std::string &, const std::string &) override { return failure(); }
    Result<std::string> chromeDecrypt(const std::string &, const std::string &, int) override { return failure(); }
    Result<Json> encryptSecretMessage(const std::string &) override { return failure(); }
    Result<SecretString> decryptSecretMessage(const std::string &, const Json &) override { return failure(); }
    Result<Json> generateOTP(const std::string &) override { return failure(); }
    Result<Unit> initialisePublicSuffixList(const std::string &) override { return failure(); }
    Result<std::string> getHostRoot(const std::string &) override { return failure(); }
    Result<std::string> getHostSuffix(const std::string &) override { return failure(); }
    bool checkHostMatch(const std::string &, const std::string &) override { return false; }
};

}  // namespace hearthcore::fakes

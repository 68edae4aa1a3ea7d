// Sign-up and login with the SRP-6a exchange between the crypto core and the web service, so that the master
// password and the new-device key never travel. The service stores nothing: it hands back the key set or the
// session values, and the account service stores them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"

namespace hearthcore {

// What a login yields.
struct HEARTHCORE_EXPORT SRPLogin {
    std::string transportKey;
    std::string deviceId;
    std::string cookie;
};

class HEARTHCORE_EXPORT SRPAuthService {
public:
    virtual ~SRPAuthService();
    // The new key set, once the web service has taken the account.
    virtual Future<Json> createAccount(const std::string &email, const std::string &vaultPass,
                                       const std::string &newDeviceKey, std::int32_t opsLimit,
                                       std::int32_t memLimit) = 0;
    virtual Future<SRPLogin> login(const std::string &email, const std::string &vaultPass,
                                   const std::string &newDeviceKey) = 0;
};

class HEARTHCORE_EXPORT SRPAuthServiceImpl final : public SRPAuthService {
public:
    // The work factors of a sign-up: the slow hash of a login is never run with less.
    static constexpr std::int32_t kSignUpOpsLimit = 1572864;
    static constexpr std::int32_t kSignUpMemLimit = 16777216;
    // Nor with more than this, whatever the server asks for.
    static constexpr std::int32_t kMaxOpsLimit = 16 * kSignUpOpsLimit;
    static constexpr std::int32_t kMaxMemLimit = 1 << 30;

    SRPAuthServiceImpl(std::shared_ptr<ApiClientService> apiClient,
                       std::shared_ptr<EncryptionService> encryptionService);

    Future<Json> createAccount(const std::string &email, const std::string &vaultPass, const std::string &newDeviceKey,
                               std::int32_t opsLimit, std::int32_t memLimit) override;
    Future<SRPLogin> login(const std::string &email, const std::string &vaultPass,
                           const std::string &newDeviceKey) override;

    struct M1 {
        std::string m1;
        std::string deviceId;
        std::string transportKey;
    };
    Future<M1> calculateM1(const std::string &email, const std::string &vaultPass, const std::string &newDeviceKey,
                           const std::string &a);

private:
    std::shared_ptr<ApiClientService> clientService_;
    std::shared_ptr<EncryptionService> encryptionService_;
};

}  // namespace hearthcore

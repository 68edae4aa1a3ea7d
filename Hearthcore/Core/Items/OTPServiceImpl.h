// The OTP service over the encryption service. No state besides it; runs on the caller's
// thread and completes its future before it returns.
#pragma once

#include <memory>

#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Items/OTPService.h"

namespace hearthcore {

class HEARTHCORE_EXPORT OTPServiceImpl : public OTPService {
public:
    explicit OTPServiceImpl(std::shared_ptr<EncryptionService> encryptionService);

    Future<OTPTokenPtr> generateOTP(const std::string &value) override;

private:
    const std::shared_ptr<EncryptionService> encryptionService_;
};

}  // namespace hearthcore

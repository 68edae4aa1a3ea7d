// One-time passwords: the current code and parameters of a login's one-time-password setting (an otpauth
// address or a bare secret). Only time-based tokens are accepted.
#pragma once

#include <memory>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Model/OTPToken.h"

namespace hearthcore {

using OTPTokenPtr = std::shared_ptr<OTPToken>;

class HEARTHCORE_EXPORT OTPService {
public:
    virtual ~OTPService();

    // Fails with encryptionError(.other) when the core makes no code of the text, or for a token that is not
    // time-based.
    virtual Future<OTPTokenPtr> generateOTP(const std::string &value) = 0;
};

}  // namespace hearthcore

#include "Core/Items/OTPServiceImpl.h"

namespace hearthcore {

OTPService::~OTPService() = default;

OTPServiceImpl::OTPServiceImpl(std::shared_ptr<EncryptionService> encryptionService)
    : encryptionService_(std::move(encryptionService)) {}

Future<OTPTokenPtr> OTPServiceImpl::generateOTP(const std::string &value) {
    const auto failure = SharedError::encryptionError(EncryptionError::other);
    Result<Json> result = encryptionService_->generateOTP(value);
    if (result.hasError()) return Future<OTPTokenPtr>::failed(failure);
    auto token = std::make_shared<OTPToken>(result.value());
    // Counter-based tokens, and tokens of no known kind, are refused even when the core made a code.
    if (token->type != TokenType::TOTP) return Future<OTPTokenPtr>::failed(failure);
    return Future<OTPTokenPtr>::succeeded(std::move(token));
}

}  // namespace hearthcore

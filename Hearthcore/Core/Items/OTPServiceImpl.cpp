#include "Hearthcore/Core/Items/OTPServiceImpl.h"

#include "Hearthcore/Core/Foundation/JsonHelpers.h"

namespace hearthcore {

OTPService::~OTPService() = default;

OTPServiceImpl::OTPServiceImpl(std::shared_ptr<EncryptionService> encryptionService)
    : encryptionService_(std::move(encryptionService)) {}

Future<OTPTokenPtr> OTPServiceImpl::generateOTP(const std::string &value) {
    const auto failure = SharedError::encryptionError(EncryptionError::other);
    Result<Json> result = encryptionService_->generateOTP(value);
    if (result.hasError()) return Future<OTPTokenPtr>::failed(failure);
    Json dictionary = std::move(result).value();
    auto token = std::make_shared<OTPToken>(dictionary);
    JsonHelpers::wipeTexts(dictionary);
    // Counter-based tokens, and tokens of no known kind, are refused even when the core made a code.
    if (token->type != TokenType::TOTP) return Future<OTPTokenPtr>::failed(failure);
    return Future<OTPTokenPtr>::succeeded(std::move(token));
}

}  // namespace hearthcore

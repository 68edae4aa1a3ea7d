// A one-time-password token as the crypto core reports it: the current code and the token's parameters. It
// crosses the process link as a keyed archive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"

namespace hearthcore {

enum class TokenType { TOTP, HOTP };
enum class TokenAlgorithm { SHA1, SHA256, SHA512 };

namespace tokentype {
HEARTHCORE_EXPORT std::string_view rawValue(TokenType type);                     // "totp", "hotp"
HEARTHCORE_EXPORT std::optional<TokenType> fromRawValue(std::string_view text);  // exact match only
}  // namespace tokentype
namespace tokenalgorithm {
HEARTHCORE_EXPORT std::string_view rawValue(TokenAlgorithm algorithm);                // "SHA1", "SHA256", "SHA512"
HEARTHCORE_EXPORT std::optional<TokenAlgorithm> fromRawValue(std::string_view text);  // exact match only
}  // namespace tokenalgorithm

class HEARTHCORE_EXPORT OTPToken : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.OTPToken";

    // From the crypto core's result: "account_name", "issuer", "password" (empty texts when missing or not text)
    // and "details" {"otp_type", "secret", "digits", "period", "counter", "algorithm"}, the numbers as decimal
    // texts; a value of another kind leaves its field absent.
    explicit OTPToken(const Json &dictionary);
    OTPToken(const OTPToken &) = default;
    OTPToken &operator=(const OTPToken &) = default;
    // The code and the secret are wiped when the token goes.
    ~OTPToken() override;

    std::string accountName;
    std::string issuer;
    std::string password;
    std::optional<std::string> url;
    std::optional<std::string> secret;
    std::optional<int64_t> digits;
    std::optional<int64_t> period;
    std::optional<int64_t> counter;
    std::optional<TokenType> type;
    std::optional<TokenAlgorithm> algorithm;

    // Fails without a text "accountName", "issuer" or "password"; other values of the wrong kind are absent.
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;

private:
    OTPToken() = default;
};

}  // namespace hearthcore

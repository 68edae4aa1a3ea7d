#include "Hearthcore/Core/Model/OTPToken.h"

#include <charconv>

namespace hearthcore {

namespace tokentype {
std::string_view rawValue(TokenType type) {
    return type == TokenType::TOTP ? "totp" : "hotp";
}
std::optional<TokenType> fromRawValue(std::string_view text) {
    if (text == "totp") return TokenType::TOTP;
    if (text == "hotp") return TokenType::HOTP;
    return std::nullopt;
}
}  // namespace tokentype

namespace tokenalgorithm {
std::string_view rawValue(TokenAlgorithm algorithm) {
    switch (algorithm) {
        case TokenAlgorithm::SHA1:
            return "SHA1";
        case TokenAlgorithm::SHA256:
            return "SHA256";
        case TokenAlgorithm::SHA512:
            return "SHA512";
    }
    return "SHA1";
}
std::optional<TokenAlgorithm> fromRawValue(std::string_view text) {
    if (text == "SHA1") return TokenAlgorithm::SHA1;
    if (text == "SHA256") return TokenAlgorithm::SHA256;
    if (text == "SHA512") return TokenAlgorithm::SHA512;
    return std::nullopt;
}
}  // namespace tokenalgorithm

namespace {

std::optional<std::string> text(const Json &dict, const char *key) {
    auto it = dict.find(key);
    if (it == dict.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A decimal text as an integer; nothing for anything else (a number included).
std::optional<int64_t> decimal(const Json &dict, const char *key) {
    auto value = text(dict, key);
    if (!value || value->empty()) return std::nullopt;
    int64_t out = 0;
    const char *end = value->data() + value->size();
    auto [ptr, ec] = std::from_chars(value->data(), end, out, 10);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return out;
}

std::optional<int64_t> archivedInteger(const archive::KeyedDecoder &coder, std::string_view key) {
    const archive::Value *value = coder.decodePropertyList(key);
    if (value == nullptr) return std::nullopt;
    if (const int64_t *i = value->get<int64_t>()) return *i;
    return std::nullopt;
}

}  // namespace

OTPToken::~OTPToken() {
    wipe(password);
    if (secret) wipe(*secret);
    if (url) wipe(*url);
}

OTPToken::OTPToken(const Json &dictionary) {
    if (!dictionary.is_object()) return;
    accountName = text(dictionary, "account_name").value_or("");
    issuer = text(dictionary, "issuer").value_or("");
    password = text(dictionary, "password").value_or("");
    auto details = dictionary.find("details");
    if (details == dictionary.end() || !details->is_object()) return;
    secret = text(*details, "secret");
    digits = decimal(*details, "digits");
    period = decimal(*details, "period");
    counter = decimal(*details, "counter");
    if (auto otpType = text(*details, "otp_type")) type = tokentype::fromRawValue(*otpType);
    if (auto hash = text(*details, "algorithm")) algorithm = tokenalgorithm::fromRawValue(*hash);
}

void OTPToken::encode(archive::KeyedEncoder &coder) const {
    coder.encode("accountName", accountName);
    coder.encode("issuer", issuer);
    coder.encode("password", password);
    if (url) coder.encode("url", *url);
    if (secret) coder.encode("secret", *secret);
    if (digits) coder.encode("digits", *digits);
    if (period) coder.encode("period", *period);
    if (counter) coder.encode("counter", *counter);
    if (type) coder.encode("type", std::string(tokentype::rawValue(*type)));
    if (algorithm) coder.encode("algorithm", std::string(tokenalgorithm::rawValue(*algorithm)));
}

std::shared_ptr<archive::Codable> OTPToken::decode(archive::KeyedDecoder &coder) {
    auto accountName = coder.decodeString("accountName");
    auto issuer = coder.decodeString("issuer");
    auto password = coder.decodeString("password");
    if (!accountName || !issuer || !password) {
        coder.failWith("an OTP token needs texts \"accountName\", \"issuer\" and \"password\"");
        return nullptr;
    }
    auto token = std::shared_ptr<OTPToken>(new OTPToken());
    token->accountName = std::move(*accountName);
    token->issuer = std::move(*issuer);
    token->password = std::move(*password);
    token->url = coder.decodeString("url");
    token->secret = coder.decodeString("secret");
    token->digits = archivedInteger(coder, "digits");
    token->period = archivedInteger(coder, "period");
    token->counter = archivedInteger(coder, "counter");
    if (auto type = coder.decodeString("type")) token->type = tokentype::fromRawValue(*type);
    if (auto algorithm = coder.decodeString("algorithm")) token->algorithm = tokenalgorithm::fromRawValue(*algorithm);
    return token;
}

}  // namespace hearthcore

#include <gtest/gtest.h>

#include "Hearthcore/Core/Items/OTPServiceImpl.h"
#include "Hearthcore/Core/Model/ModelClasses.h"
#include "tests/Core/Items/items_support.h"
#include "tests/support/fake_encryption_service.h"
#include "tests/support/stub_encryption_service.h"

namespace hearthcore {
namespace {

using testing::await;
using testing::awaitValue;

// Answers with a fixed result, for results the core would not give.
struct CannedGenerator : fakes::StubEncryptionService {
    Json answer;
    Result<Json> generateOTP(const std::string &) override { return answer; }
};

TEST(OTPServiceTest, BareSecretGivesTimeBasedSixDigitsThirtySecondsSHA1) {
    OTPServiceImpl service(std::make_shared<fakes::FakeEncryptionService>());
    auto token = awaitValue(service.generateOTP("JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(token->type, TokenType::TOTP);
    EXPECT_EQ(token->digits, 6);
    EXPECT_EQ(token->period, 30);
    EXPECT_EQ(token->counter, 0);
    EXPECT_EQ(token->algorithm, TokenAlgorithm::SHA1);
    EXPECT_EQ(token->secret, std::optional<std::string>("JBSWY3DPEHPK3PXP"));
    EXPECT_EQ(token->password.size(), 6u);
    EXPECT_EQ(token->url, std::nullopt);

    auto fromAddress = awaitValue(service.generateOTP(
        "otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example&digits=8&algorithm=SHA256"));
    EXPECT_EQ(fromAddress->issuer, "Example");
    EXPECT_EQ(fromAddress->digits, 8);
    EXPECT_EQ(fromAddress->algorithm, TokenAlgorithm::SHA256);
}

TEST(OTPServiceTest, CounterBasedAndUnreadableSettingsAreRefused) {
    OTPServiceImpl service(std::make_shared<fakes::FakeEncryptionService>());
    const auto failure = SharedError::encryptionError(EncryptionError::other);
    EXPECT_TRUE(await(service.generateOTP("otpauth://hotp/Example?secret=JBSWY3DPEHPK3PXP&counter=3"))
                    .error()
                    .isExactly(failure));
    EXPECT_TRUE(await(service.generateOTP("not a secret!")).error().isExactly(failure));

    auto canned = std::make_shared<CannedGenerator>();
    canned->answer = {{"password", "123456"}, {"details", {{"secret", "S"}}}};
    EXPECT_TRUE(await(OTPServiceImpl(canned).generateOTP("x")).error().isExactly(failure));
}

TEST(OTPTokenTest, ValuesOfTheWrongKindAreAbsent) {
    OTPToken token(Json{{"password", 5},
                        {"issuer", "I"},
                        {"details",
                         {{"otp_type", "totp"},
                          {"digits", 6},
                          {"period", "3x"},
                          {"counter", "-2"},
                          {"algorithm", "MD5"},
                          {"secret", "S"}}}});
    EXPECT_EQ(token.password, "");
    EXPECT_EQ(token.accountName, "");
    EXPECT_EQ(token.issuer, "I");
    EXPECT_EQ(token.digits, std::nullopt);
    EXPECT_EQ(token.period, std::nullopt);
    EXPECT_EQ(token.counter, -2);
    EXPECT_EQ(token.algorithm, std::nullopt);
    EXPECT_EQ(token.type, TokenType::TOTP);

    OTPToken bare(Json{{"password", "1"}, {"details", "none"}});
    EXPECT_EQ(bare.secret, std::nullopt);
    EXPECT_EQ(bare.type, std::nullopt);
}

TEST(OTPTokenTest, ArchiveRoundTripAndRefusals) {
    registerModelClasses();
    auto token = std::make_shared<OTPToken>(
        Json{{"password", "123456"},
             {"account_name", "ann"},
             {"issuer", "I"},
             {"details", {{"otp_type", "totp"}, {"digits", "6"}, {"period", "30"}, {"algorithm", "SHA512"}}}});
    auto back = archive::unarchive<OTPToken>(archive::archive(token), {OTPToken::kClassName});
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value->password, "123456");
    EXPECT_EQ(back.value->accountName, "ann");
    EXPECT_EQ(back.value->digits, 6);
    EXPECT_EQ(back.value->counter, std::nullopt);
    EXPECT_EQ(back.value->algorithm, TokenAlgorithm::SHA512);

    // Without a type nothing is written under "type", and the token decodes without one.
    auto untyped = std::make_shared<OTPToken>(Json{{"password", "1"}});
    const std::string data = archive::archive(untyped);
    EXPECT_EQ(data.find("\"type\""), std::string::npos);
    auto decoded = archive::unarchive<OTPToken>(data, {OTPToken::kClassName});
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value->type, std::nullopt);

    // An unknown algorithm name is absent; a missing required text fails the decoding.
    struct Forged : archive::Codable {
        archive::Dictionary fields;
        std::string archiveClassName() const override { return OTPToken::kClassName; }
        void encode(archive::KeyedEncoder &coder) const override {
            for (const auto &[k, v] : fields) coder.encode(k, v);
        }
    };
    auto forged = std::make_shared<Forged>();
    forged->fields = {{"accountName", "a"}, {"issuer", "i"}, {"password", "p"}, {"algorithm", "MD5"}, {"digits", "6"}};
    auto odd = archive::unarchive<OTPToken>(archive::archive(forged), {OTPToken::kClassName});
    ASSERT_TRUE(odd.ok());
    EXPECT_EQ(odd.value->algorithm, std::nullopt);
    EXPECT_EQ(odd.value->digits, std::nullopt);
    EXPECT_EQ(odd.value->accountName, "a");
    forged->fields = {{"accountName", "a"}, {"issuer", 3}, {"password", "p"}};
    EXPECT_FALSE(archive::unarchive<OTPToken>(archive::archive(forged), {OTPToken::kClassName}).ok());
}

}  // namespace
}  // namespace hearthcore

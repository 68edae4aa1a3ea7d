#include <gtest/gtest.h>

#include <vector>

#include "Hearthcore/Core/Foundation/SharedError.h"

namespace hearthcore {
namespace {

template <class Area>
void addEveryValue(std::vector<SharedError> &out) {
    for (std::int32_t raw = 0; raw < ErrorArea<Area>::count; ++raw) {
        out.push_back(SharedError::fromArea(*fromRawValue<Area>(raw)));
    }
}

std::vector<SharedError> everyError() {
    std::vector<SharedError> all = {
        SharedError::generalError(),           SharedError::generalError("Something went wrong"),
        SharedError::generalError(""),         SharedError::keychainError(0),
        SharedError::keychainError(-25300),    SharedError::keychainError(INT32_MIN),
        SharedError::keychainError(INT32_MAX), SharedError::userCancelled(),
        SharedError::expectedError(),          SharedError::accountChangeError(),
    };
    addEveryValue<AgentError>(all);
    addEveryValue<ApiError>(all);
    addEveryValue<EncryptionError>(all);
    addEveryValue<PersistenceError>(all);
    addEveryValue<SyncError>(all);
    addEveryValue<VaultError>(all);
    addEveryValue<TLEError>(all);
    addEveryValue<ImportError>(all);
    addEveryValue<BrowserAgentError>(all);
    addEveryValue<ExportError>(all);
    addEveryValue<BiometricIDError>(all);
    addEveryValue<EnclaveError>(all);
    addEveryValue<InAppMessageError>(all);
    return all;
}

LinkError link(const nlohmann::json &userInfo) {
    return LinkError{"org.example.other", 4097, userInfo};
}

bool isUnreadableFallback(const SharedError &e) {
    return e.errorCase() == SharedErrorCase::generalError && e.message() == SharedError::kUnreadableMessage;
}

TEST(SharedError, EveryCaseAndPayloadSurvivesTheLinkForm) {
    const auto all = everyError();
    ASSERT_EQ(all.size(), 10u + 4 + 8 + 4 + 8 + 4 + 8 + 11 + 3 + 5 + 7 + 4 + 5 + 1);
    for (const auto &e : all) {
        const LinkError l = e.toLinkError();
        SCOPED_TRACE(l.userInfo.dump());
        EXPECT_EQ(l.domain, linkErrorDomain());
        EXPECT_EQ(l.userInfo.at("SharedError"), e.name());
        const auto expectedCode = e.errorCase() == SharedErrorCase::generalError ? 600
                                  : e.errorCase() == SharedErrorCase::apiError   ? 602
                                                                                 : 601;
        EXPECT_EQ(l.code, expectedCode);
        // Only the two keys of the link form, and "param" only where there is a payload.
        for (const auto &[key, value] : l.userInfo.items()) EXPECT_TRUE(key == "SharedError" || key == "param") << key;
        const SharedError back = SharedError::fromLinkError(l);
        EXPECT_TRUE(back.isExactly(e));
    }
}

TEST(SharedError, LinkFormOfSelectedCases) {
    auto api = SharedError::apiError(ApiError::rateLimited).toLinkError();
    EXPECT_EQ(api.code, 602);
    EXPECT_EQ(api.userInfo, (nlohmann::json{{"SharedError", "apiError"}, {"param", 3}}));

    auto general = SharedError::generalError().toLinkError();
    EXPECT_EQ(general.code, 600);
    EXPECT_EQ(general.userInfo, (nlohmann::json{{"SharedError", "generalError"}}));

    auto expected = SharedError::expectedError().toLinkError();
    EXPECT_EQ(expected.code, 601);
    EXPECT_EQ(expected.userInfo, (nlohmann::json{{"SharedError", "expectedError"}}));

    // The in-app message case keeps the name peers know on the link, "clippyError".
    auto inAppMessage = SharedError::inAppMessageError().toLinkError();
    EXPECT_EQ(inAppMessage.userInfo, (nlohmann::json{{"SharedError", "clippyError"}, {"param", 0}}));

    auto keychain = SharedError::keychainError(-25300).toLinkError();
    EXPECT_EQ(keychain.code, 601);
    EXPECT_EQ(keychain.userInfo.at("param"), -25300);
}

TEST(SharedError, UnreadableLinkErrorsFallBackToGeneralError) {
    const std::vector<nlohmann::json> unreadable = {
        nlohmann::json::object(),                       // no case name
        nlohmann::json::array(),                        // not a dictionary
        {{"SharedError", 3}},                           // case name not a string
        {{"SharedError", "vaultError"}, {"param", 8}},  // one past the last value
        {{"SharedError", "vaultError"}, {"param", -1}},
        {{"SharedError", "vaultError"}},                  // param missing
        {{"SharedError", "vaultError"}, {"param", "5"}},  // param a string
        {{"SharedError", "vaultError"}, {"param", 5.5}},  // param not an integer
        {{"SharedError", "clippyError"}, {"param", 1}},   // the in-app message case's wire name
        {{"SharedError", "VaultError"}, {"param", 1}},    // other capitalisation
        {{"SharedError", "noSuchError"}, {"param", 1}},
        {{"SharedError", "keychainError"}},
        {{"SharedError", "keychainError"}, {"param", 2147483648LL}},  // wider than a status
        {{"SharedError", "keychainError"}, {"param", -2147483649LL}},
        {{"SharedError", "apiError"}, {"param", 18446744073709551615ULL}},
    };
    for (const auto &info : unreadable) {
        SCOPED_TRACE(info.dump());
        EXPECT_TRUE(info.is_object() || (info.is_array() && info.empty()));
        EXPECT_TRUE(isUnreadableFallback(SharedError::fromLinkError(link(info))));
    }
}

TEST(SharedError, DecodingIgnoresDomainCodeAndUnusedParam) {
    // A generalError whose param is not a string has no message, rather than the fallback text.
    auto general = SharedError::fromLinkError(link({{"SharedError", "generalError"}, {"param", 7}}));
    EXPECT_TRUE(general.isExactly(SharedError::generalError()));
    // Cases without a payload do not read param.
    auto cancelled = SharedError::fromLinkError(link({{"SharedError", "userCancelled"}, {"param", "x"}}));
    EXPECT_TRUE(cancelled.isExactly(SharedError::userCancelled()));
    // The code is never read: an apiError with code 601 is still an apiError.
    auto api = SharedError::fromLinkError(LinkError{"", 601, {{"SharedError", "apiError"}, {"param", 5u}}});
    EXPECT_TRUE(api.isExactly(SharedError::apiError(ApiError::cantReachApi)));
}

TEST(SharedError, DescriptiveString) {
    EXPECT_EQ(SharedError::vaultError(VaultError::keychainInteractionNotAllowed).toDescriptiveString(),
              "ErrorType: vaultError ErrorParam: 5");
    EXPECT_EQ(SharedError::syncError(SyncError::cancelled).toDescriptiveString(), "ErrorType: syncError ErrorParam: 1");
    // Described by the case's wire name.
    EXPECT_EQ(SharedError::inAppMessageError().toDescriptiveString(), "ErrorType: clippyError ErrorParam: 0");
    EXPECT_EQ(SharedError::keychainError(-25300).toDescriptiveString(), "ErrorType: keychainError ErrorParam: -25300");
    EXPECT_EQ(SharedError::generalError("x").toDescriptiveString(), std::nullopt);
    EXPECT_EQ(SharedError::generalError().toDescriptiveString(), std::nullopt);
    EXPECT_EQ(SharedError::userCancelled().toDescriptiveString(), std::nullopt);
    EXPECT_EQ(SharedError::accountChangeError().toDescriptiveString(), std::nullopt);
}

TEST(SharedError, EqualityComparesTheCaseOnlyAndIsExactlyThePayloadToo) {
    EXPECT_EQ(SharedError::persistenceError(PersistenceError::keyNotFound),
              SharedError::persistenceError(PersistenceError::keychainInteractionNotAllowed));
    EXPECT_EQ(SharedError::browserAgentError(BrowserAgentError::socketInvalid),
              SharedError::browserAgentError(BrowserAgentError::autofillError));
    EXPECT_EQ(SharedError::generalError("a"), SharedError::generalError());
    EXPECT_EQ(SharedError::keychainError(1), SharedError::keychainError(2));
    EXPECT_NE(SharedError::userCancelled(), SharedError::expectedError());
    EXPECT_NE(SharedError::vaultError(VaultError::other), SharedError::syncError(SyncError::other));

    EXPECT_FALSE(SharedError::persistenceError(PersistenceError::keyNotFound)
                     .isExactly(SharedError::persistenceError(PersistenceError::keychainInteractionNotAllowed)));
    EXPECT_FALSE(SharedError::generalError("a").isExactly(SharedError::generalError()));
    EXPECT_FALSE(SharedError::keychainError(1).isExactly(SharedError::keychainError(2)));
    EXPECT_TRUE(SharedError::keychainError(1).isExactly(SharedError::keychainError(1)));
}

TEST(SharedError, AreaRawValues) {
    EXPECT_EQ(rawValue(TLEError::serialize), 10);
    EXPECT_EQ(fromRawValue<TLEError>(10), TLEError::serialize);
    EXPECT_EQ(fromRawValue<TLEError>(11), std::nullopt);
    EXPECT_EQ(fromRawValue<AgentError>(-1), std::nullopt);
    EXPECT_EQ(fromRawValue<InAppMessageError>(0), InAppMessageError::propertyNotSupported);
    EXPECT_EQ(fromRawValue<InAppMessageError>(1), std::nullopt);

    auto e = SharedError::encryptionError(EncryptionError::wrongPassword);
    EXPECT_EQ(e.area<EncryptionError>(), EncryptionError::wrongPassword);
    EXPECT_EQ(e.area<ApiError>(), std::nullopt);
    EXPECT_EQ(e.keychainStatus(), std::nullopt);
    EXPECT_EQ(e.message(), std::nullopt);
}

}  // namespace
}  // namespace hearthcore

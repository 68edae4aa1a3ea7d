// The Touch ID service with a fake biometrics and an in-memory keychain, and with the platform's own form.
#include <gtest/gtest.h>

#include <chrono>

#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "tests/Core/Storage/storage_support.h"

using namespace hearthcore;
using namespace storagetest;

namespace {

class FakeBiometrics final : public Biometrics {
public:
    BiometricsAnswer canEvaluatePolicy() override {
        std::lock_guard lock(mutex);
        return availability;
    }
    BiometricsAnswer evaluatePolicy(const std::string &reason) override {
        std::lock_guard lock(mutex);
        reasons.push_back(reason);
        return evaluation;
    }

    std::mutex mutex;
    BiometricsAnswer availability{true, std::nullopt};
    BiometricsAnswer evaluation{true, std::nullopt};
    std::vector<std::string> reasons;
};

template <class T>
Result<T> await(const Future<T> &future) {
    auto result = future.wait(std::chrono::seconds(10));
    if (!result) return SharedError::generalError(std::string("timed out"));
    return *result;
}

class TouchIDServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeBiometrics> biometrics = std::make_shared<FakeBiometrics>();
    std::shared_ptr<FakeKeychainBackend> backend = std::make_shared<FakeKeychainBackend>();
    std::shared_ptr<KeychainWrapper> keychain = [this] {
        auto wrapper = std::make_shared<KeychainWrapper>(backend);
        wrapper->setServiceName("something else");
        return wrapper;
    }();
    TouchIDServiceImpl service{biometrics, keychain};
};

TEST_F(TouchIDServiceTest, AvailabilityFollowsTheBiometricsAnswer) {
    struct Case {
        BiometricsAnswer answer;
        std::optional<BiometricIDError> expected;
    };
    const std::vector<Case> cases = {
        {{true, std::nullopt}, std::nullopt},
        {{false, kBiometryNotAvailable}, BiometricIDError::unavailable},
        {{false, kBiometryNotEnrolled}, BiometricIDError::notEnrolled},
        {{false, kBiometryLockout}, BiometricIDError::lockedOut},
        {{false, -1}, BiometricIDError::unknown},
        {{false, std::nullopt}, BiometricIDError::unavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.errorCode.value_or(0));
        biometrics->availability = c.answer;
        Result<Unit> result = service.canAuthWithBiometrics();
        EXPECT_EQ(service.isAvailable(), !c.expected.has_value());
        if (c.expected) {
            ASSERT_TRUE(result.hasError());
            EXPECT_TRUE(result.error().isExactly(SharedError::biometricIDError(*c.expected)));
        } else {
            EXPECT_TRUE(result.isSuccess());
        }
    }
}

TEST_F(TouchIDServiceTest, AStoredSecretComesBackUnchangedAfterTheCheck) {
    const std::string password = "pässwörd ✓ 🔑";
    ASSERT_TRUE(await(service.set(password, "master")).isSuccess());
    EXPECT_EQ(backend->text("master", "com.marrowind.quenlock"), password);

    EXPECT_EQ(await(service.get("master")).value(), password);
    EXPECT_EQ(biometrics->reasons, std::vector<std::string>{"unlock"});

    ASSERT_TRUE(await(service.deleteValue("master")).isSuccess());
    Result<std::string> gone = await(service.get("master"));
    ASSERT_TRUE(gone.hasError());
    EXPECT_EQ(gone.error().keychainStatus(), keychainStatusCode(KeychainStatus::itemNotFound));
    EXPECT_EQ(await(service.deleteValue("master")).error().keychainStatus(),
              keychainStatusCode(KeychainStatus::itemNotFound));
}

TEST_F(TouchIDServiceTest, KeychainFailuresCarryTheKeychainStatus) {
    backend->storeStatus = KeychainStatus::interactionNotAllowed;
    EXPECT_EQ(await(service.set("pw", "master")).error().keychainStatus(),
              keychainStatusCode(KeychainStatus::interactionNotAllowed));
    backend->storeStatus.reset();

    // An owner who does not pass the check gets nothing, and the keychain is not even read.
    ASSERT_TRUE(await(service.set("pw", "master")).isSuccess());
    biometrics->evaluation = {false, -1};
    backend->operations.clear();
    EXPECT_EQ(await(service.get("master")).error().keychainStatus(), keychainStatusCode(KeychainStatus::authFailed));
    EXPECT_TRUE(backend->operations.empty());
}

TEST_F(TouchIDServiceTest, WithoutUsableBiometryNothingIsStoredOrRead) {
    ASSERT_TRUE(await(service.set("pw", "master")).isSuccess());
    backend->operations.clear();
    for (std::int64_t code : {kBiometryNotAvailable, kBiometryNotEnrolled, kBiometryLockout}) {
        SCOPED_TRACE(code);
        biometrics->availability = {false, code};
        Result<Unit> stored = await(service.set("other", "second"));
        ASSERT_TRUE(stored.hasError());
        EXPECT_EQ(stored.error().errorCase(), SharedErrorCase::biometricIDError);
        EXPECT_EQ(await(service.get("master")).error().errorCase(), SharedErrorCase::biometricIDError);
    }
    EXPECT_TRUE(backend->operations.empty());
}

TEST(TouchIDServiceOnLinux, ReportsNoBiometryAndStoresNothing) {
    auto backend = std::make_shared<FakeKeychainBackend>();
    TouchIDServiceImpl service(systemBiometrics(), std::make_shared<KeychainWrapper>(backend));
    EXPECT_FALSE(service.isAvailable());
    EXPECT_TRUE(service.canAuthWithBiometrics().error().isExactly(
        SharedError::biometricIDError(BiometricIDError::unavailable)));
    EXPECT_TRUE(await(service.set("pw", "master")).hasError());
    EXPECT_TRUE(backend->items.empty());
    EXPECT_TRUE(await(service.get("master")).hasError());
}

}  // namespace

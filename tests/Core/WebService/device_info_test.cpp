// The first-use date: made once, kept, replaced when not a date, and forgotten when the account is gone.
#include <gtest/gtest.h>

#include "Hearthcore/Core/WebService/AppDeviceInfoService.h"
#include "tests/Core/WebService/webservice_support.h"

using namespace hearthcore;
using namespace wstest;

namespace {

class StatusOnlyAccountService final : public AccountService {
public:
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(VaultStatus::unlocked); }
    Event<VaultStatus> &vaultLockEvent() override { return event; }
    void setLockTimeout(std::int32_t, bool) override {}
    void lockVault() override {}
    Event<VaultStatus> event;
};

class DeviceInfoTest : public ::testing::Test {
protected:
    Store store;
    StatusOnlyAccountService account;
    archive::Date clock = archive::Date(std::chrono::seconds(1'700'000'000));
    std::shared_ptr<AppDeviceInfoServiceImpl> service =
        AppDeviceInfoServiceImpl::create(account, store.persistence, [this] { return clock; });
};

TEST_F(DeviceInfoTest, TheFirstRequestFixesTheDate) {
    const archive::Date first = service->getInitDate();
    EXPECT_EQ(first, clock);
    clock += std::chrono::hours(48);
    EXPECT_EQ(service->getInitDate(), first);
}

TEST_F(DeviceInfoTest, AValueThatIsNotADateIsReplaced) {
    ASSERT_TRUE(
        store.persistence->persistToDefaults(UserDefaultKey::deviceInitDate, PropertyList("yesterday")).isSuccess());
    EXPECT_EQ(service->getInitDate(), clock);
    EXPECT_EQ(*store.persistence->getFromDefaults(UserDefaultKey::deviceInitDate).value().get<archive::Date>(), clock);
}

TEST_F(DeviceInfoTest, OnlyTheNoAccountStatusForgetsTheDate) {
    const archive::Date first = service->getInitDate();
    clock += std::chrono::hours(1);
    for (VaultStatus s :
         {VaultStatus::unknown, VaultStatus::locked, VaultStatus::unlocked, VaultStatus::accountDataMissing}) {
        account.event.raise(s);
        EXPECT_EQ(service->getInitDate(), first);
    }
    account.event.raise(VaultStatus::noAccount);
    EXPECT_EQ(service->getInitDate(), clock);
}

}  // namespace

// The lock across the link with the real account service: its reply comes once the vault is locked.
#include "tests/Core/Account/account_support.h"
#include "tests/QuenlockHelper/Agent/agent_support.h"
#include "tests/support/fake_api_client.h"

namespace quenlockhelper::agenttest {
namespace {

TEST(AgentSessionEnds, ALockIsRepliedOnlyOnceTheAccountServiceHasLockedTheVault) {
    accounttest::Device device([](accounttest::Device &) { return std::make_shared<testsupport::FakeApiClient>(); });
    // An account on this device, its keyring open.
    const std::string key = device.encryption->generateNewDeviceKey().value();
    ASSERT_TRUE(device.info->persistEmail("me@example.com").isSuccess());
    ASSERT_TRUE(device.info->persistNewDeviceKey(key).isSuccess());
    auto keys = device.encryption->generate("right horse", key, 524288, 16777216);
    ASSERT_TRUE(keys.isSuccess());
    device.info->persistKeyPair(keys.value());
    ASSERT_TRUE(accounttest::await(device.account->getVaultStatus()).isSuccess());
    ASSERT_TRUE(accounttest::await(device.account->loginVault("right horse", false)).isSuccess());
    ASSERT_TRUE(device.keyringOpen());

    auto bench = std::make_shared<AgentBench>();
    bench->add<hearthcore::AccountService>(device.account);
    bench->start();
    auto app = std::make_unique<hearthcore::link::LinkClient>(
        bench->socket(), peerIsThisProgram(),
        std::make_shared<hearthcore::link::Exports>(hearthcore::link::clientAgentProtocol()),
        hearthcore::link::agentProtocol());
    std::string error;
    ASSERT_TRUE(app->connect(error)) << error;

    // The account service is busy with earlier work.
    hearthcore::Promise<hearthcore::Unit> release;
    std::atomic<bool> busy{false};
    device.account->queue()->async([release, &busy] {
        busy = true;
        (void)release.future().wait(std::chrono::seconds(120));
    });
    ASSERT_TRUE(waitFor([&] { return busy.load(); }));

    auto lock = app->call("lockVault:", {});
    // A later message of the same connection is answered; the lock is not, while the vault is not locked yet.
    auto info = app->call("getAgentInfo:", {});
    ASSERT_TRUE(waitFor([&] { return info.isCompleted(); }));
    EXPECT_FALSE(lock.isCompleted());
    EXPECT_TRUE(device.keyringOpen());

    release.trySuccess(hearthcore::Unit{});
    ASSERT_TRUE(waitFor([&] { return lock.isCompleted(); }));
    EXPECT_TRUE(lock.result()->isSuccess());
    EXPECT_FALSE(device.keyringOpen()) << "the reply came before the keyring was wiped";
    app->disconnect();
    bench->agent->stop();
}

}  // namespace
}  // namespace quenlockhelper::agenttest

// The agent's connections: changes reaching the connected app in order, a newer connection taking the app link
// over while an older one ending late leaves it alone, the pending command, the agent information and a refused
// peer.
#include <atomic>

#include "tests/QuenlockHelper/Agent/agent_support.h"

namespace quenlockhelper::agenttest {
namespace {

using hearthcore::LocalVaultItemChange;
using hearthcore::VaultItemType;
using hearthcore::VaultStatus;
using hearthcore::link::AppCommand;
using hearthcore::link::AppCommandType;

std::shared_ptr<hearthcore::LoginItem> login(const std::string &name) {
    return std::make_shared<hearthcore::LoginItem>(
        "V", "I-" + name, "K", nullptr, std::make_shared<hearthcore::LoginItemMetadata>(name, "me", "bank.example"),
        nullptr);
}

std::string tag(const VaultItemPtr &item) {
    return "LoginItem:" + item->uuid();
}

// A bench whose listener reports each connection's end, so that a test can wait for it.
// A search that counts how often it was asked to let go of its items.
class ReleasingSearch final : public hearthcore::SearchService {
public:
    Future<hearthcore::SearchItemResults> search(const std::string &, bool, std::optional<VaultItemType>) override {
        return Future<hearthcore::SearchItemResults>::succeeded({});
    }
    Future<hearthcore::SearchItemResults> searchTrash(const std::string &) override {
        return Future<hearthcore::SearchItemResults>::succeeded({});
    }
    Future<hearthcore::SearchItemResultPtr> match(const VaultItemPtr &, bool, const std::optional<std::string> &,
                                                  std::optional<VaultItemType>, bool) override {
        return Future<hearthcore::SearchItemResultPtr>::succeeded(nullptr);
    }
    void releaseMemory() override { ++releases; }
    std::atomic<int> releases{0};
};

struct Observed {
    std::shared_ptr<AgentBench> bench = std::make_shared<AgentBench>();
    std::shared_ptr<ReleasingSearch> search = std::make_shared<ReleasingSearch>();
    std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>();
    std::shared_ptr<hearthcore::testing::FakeAccountService> account =
        std::make_shared<hearthcore::testing::FakeAccountService>();
    std::shared_ptr<FakeSync> sync = std::make_shared<FakeSync>(bench->log);
    std::unique_ptr<hearthcore::link::LinkListener> listener;
    std::atomic<int> closed{0};

    Observed() {
        bench->add<hearthcore::VaultService>(vault);
        bench->add<hearthcore::AccountService>(account);
        bench->add<SyncService>(sync);
        bench->add<hearthcore::SearchService>(search);
        hearthcore::setApplicationHost(bench);
        bench->agent = Agent::create(Json{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "34"}});
        auto config = bench->agent->listenerConfig(bench->socket(), peerIsThisProgram());
        auto agentClosed = config.onClosed;
        config.onClosed = [this, agentClosed](const auto &c) {
            agentClosed(c);
            ++closed;
        };
        std::string error;
        listener = hearthcore::link::LinkListener::start(std::move(config), error);
        EXPECT_TRUE(listener) << error;
    }
    ~Observed() {
        if (listener) listener->stop();
    }
    // Raises `status` until `app` has received it: proof that the agent now forwards to that app.
    bool reaches(FakeApp &app, SyncStatus status) {
        const std::string line = "syncStatusChanged:date: " + std::to_string(int(status)) + " nil";
        return waitFor([&] {
            auto got = app.callbacks();
            if (std::find(got.begin(), got.end(), line) != got.end()) return true;
            sync->changed.raise({status, std::nullopt});
            return false;
        });
    }
};

TEST(AgentConnections, ChangesReachTheConnectedAppAsCallbacksInTheirOrder) {
    Observed o;
    auto app = o.bench->connectedApp();
    auto before = login("before");
    auto item = login("after");
    o.vault->changed.raise(LocalVaultItemChange::newItem(item));
    o.vault->changed.raise(LocalVaultItemChange::syncNewItem(item));
    o.vault->changed.raise(LocalVaultItemChange::updateItem(before, item));
    o.vault->changed.raise(LocalVaultItemChange::deleteItem(item));
    o.vault->changed.raise(LocalVaultItemChange::syncedLocalItem(item, "OLD"));
    o.vault->changed.raise(LocalVaultItemChange::syncedDelete(item));
    o.vault->changed.raise(LocalVaultItemChange::clearItems());
    o.vault->synced.raise({item, "OLD"});
    o.account->changeStatus(VaultStatus::locked);
    o.sync->changed.raise({SyncStatus::success, hearthcore::Date(std::chrono::duration<double>(1.7e9))});
    o.sync->changed.raise({SyncStatus::syncing, std::nullopt});

    ASSERT_TRUE(app->waitForCallbacks(11));
    EXPECT_EQ(app->callbacks(), (std::vector<std::string>{
                                    "vaultItemChangedNewItem: " + tag(item),
                                    "vaultItemChangedSyncedNewItem: " + tag(item),
                                    "vaultItemChangedUpdateItem:new: " + tag(before) + " " + tag(item),
                                    "vaultItemChangedDeleteItem: " + tag(item),
                                    "vaultItemChangedSyncedLocalItem:oldUuid: " + tag(item) + " OLD",
                                    "vaultItemChangedSyncedDelete: " + tag(item),
                                    "vaultItemChangedClearItems",
                                    "vaultItemSynced:oldUuid: " + tag(item) + " OLD",
                                    "vaultStatusChanged: 1",
                                    "syncStatusChanged:date: 2 date",
                                    "syncStatusChanged:date: 3 nil",
                                }));
}

TEST(AgentConnections, ANewerConnectionTakesTheAppLinkAndAnOlderOneEndingLeavesItAlone) {
    Observed o;
    auto first = o.bench->connectedApp();
    ASSERT_TRUE(o.reaches(*first, SyncStatus::none));
    auto second = std::make_unique<FakeApp>(o.bench->socket());
    ASSERT_TRUE(second->connect());
    ASSERT_TRUE(o.reaches(*second, SyncStatus::none));
    // Callbacks go to the newer connection only.
    ASSERT_TRUE(o.reaches(*second, SyncStatus::cancelled));
    for (const auto &line : first->callbacks()) EXPECT_NE(line, "syncStatusChanged:date: 0 nil");

    // The older connection ends: the newer one keeps the link.
    first->disconnect();
    ASSERT_TRUE(waitFor([&] { return o.closed == 1; }));
    EXPECT_TRUE(o.bench->agent->isAppConnected());
    EXPECT_EQ(o.search->releases, 0);  // the app is still there: its search items stay
    o.sync->changed.raise({SyncStatus::completedWithError, std::nullopt});
    EXPECT_TRUE(second->waitForCallback("syncStatusChanged:date: 1 nil"));

    // The app link's own connection ends: nobody holds it, and changes are dropped.
    second->disconnect();
    ASSERT_TRUE(waitFor([&] { return o.closed == 2; }));
    EXPECT_FALSE(o.bench->agent->isAppConnected());
    EXPECT_EQ(o.search->releases, 1);  // without the app, the items held for its searches go
}

TEST(AgentConnections, SubscriptionsAreMadeOncePerProcessNotPerConnection) {
    Observed o;
    auto first = o.bench->connectedApp();
    auto second = std::make_unique<FakeApp>(o.bench->socket());
    ASSERT_TRUE(second->connect());
    ASSERT_TRUE(o.reaches(*second, SyncStatus::none));
    EXPECT_EQ(o.vault->changed.handlerCount(), 1u);
    EXPECT_EQ(o.account->lockEvent.handlerCount(), 1u);
    EXPECT_EQ(o.sync->changed.handlerCount(), 1u);
}

TEST(AgentConnections, APendingCommandIsDeliveredAtOnceOrKeptAndHandedOutOnce) {
    Observed o;
    auto create = std::make_shared<AppCommand>(AppCommandType::createItem, nullptr);
    auto edit = std::make_shared<AppCommand>(AppCommandType::editItem, login("edit"));
    // No app: the newest command is kept, and never pushed to an app that connects later.
    o.bench->agent->setPendingCommand(create);
    o.bench->agent->setPendingCommand(edit);
    auto app = o.bench->connectedApp();
    auto taken = app->call("getPendingCommand:", {});
    ASSERT_TRUE(taken.isSuccess());
    auto command = std::dynamic_pointer_cast<const AppCommand>(
        *taken.value().at(0).get<std::shared_ptr<const hearthcore::archive::Codable>>());
    ASSERT_TRUE(command);
    EXPECT_EQ(command->commandType(), AppCommandType::editItem);
    auto again = app->call("getPendingCommand:", {});
    ASSERT_TRUE(again.isSuccess());
    EXPECT_TRUE(again.value().at(0).isNull());
    EXPECT_TRUE(app->callbacks().empty());

    // Connected: delivered at once, nothing kept.
    ASSERT_TRUE(app->send("setPendingCommand:", {Value(std::shared_ptr<const hearthcore::archive::Codable>(create))}));
    ASSERT_TRUE(app->waitForCallbacks(1));
    EXPECT_EQ(app->callbacks().at(0), "appCommandReceivedWithAppCommand: Hearthcore.AppCommand");
    EXPECT_TRUE(app->call("getPendingCommand:", {}).value().at(0).isNull());
}

TEST(AgentConnections, AgentInfoIsTheVersionAndBuildOrNothing) {
    struct Case {
        Json info;
        std::string expected;
    } cases[] = {
        {Json{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "34"}}, "1.2 34"},
        {Json{{"CFBundleShortVersionString", "1.2"}}, "nil nil"},
        {Json{{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", 34}}, "nil nil"},
        {Json::array(), "nil nil"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.info.dump());
        auto bench = std::make_shared<AgentBench>();
        bench->start(c.info);
        auto app = bench->connectedApp();
        auto r = app->call("getAgentInfo:", {});
        ASSERT_TRUE(r.isSuccess());
        EXPECT_EQ(FakeApp::describe(r.value().at(0)) + " " + FakeApp::describe(r.value().at(1)), c.expected);
    }
}

TEST(AgentConnections, ARefusedPeerIsNotServedAndIsReportedToTheHealthMonitor) {
    auto bench = std::make_shared<AgentBench>();
    bench->add<hearthcore::HealthMonitorService>(std::make_shared<FakeHealth>(bench->log));
    bench->start(Json::object(), hearthcore::link::peerRunning(::getuid(), {"/nonexistent/Quenlock"}));
    FakeApp app(bench->socket());
    app.connect();
    ASSERT_TRUE(waitFor([&] { return bench->log.count("postEvent codesign_failed ") == 1; }));
    EXPECT_TRUE(app.call("getAgentInfo:", {}).hasError());
    EXPECT_FALSE(bench->agent->isAppConnected());
}

}  // namespace
}  // namespace quenlockhelper::agenttest

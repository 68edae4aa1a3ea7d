// The agent link against a helper served in this process: the version check, the status and its events, the
// newest connection kept, pending calls failed when the link ends, and the callbacks on the main queue.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkSocket.h"
#include "Quenlock/Link/AccountProxies.h"
#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Link/AgentTransport.h"
#include "Quenlock/Link/SemanticVersion.h"
#include "tests/Quenlock/Link/link_fixtures.h"

namespace {

namespace fs = std::filesystem;
using hearthcore::AgentError;
using hearthcore::Future;
using hearthcore::MainQueue;
using hearthcore::Promise;
using hearthcore::SharedError;
using hearthcore::archive::Null;
using hearthcore::archive::Value;
using namespace hearthcore::link;
using namespace quenlock;
using quenlock::testing::eventually;

fs::path selfProgram() {
    return fs::canonical("/proc/self/exe");
}

// A job that is in place and starts this test program, which is also the one "helper" that runs.
class InPlaceJobs final : public HelperJobs {
public:
    std::string_view form() const override { return "in place"; }
    bool isJobLoaded() override { return true; }
    std::optional<fs::path> jobProgram() override { return selfProgram(); }
    std::optional<std::string> install() override { return std::nullopt; }
    void uninstall() override {}
};

class OneHelper final : public HelperProcessTable {
public:
    std::vector<HelperProcess> list() override { return {{::getpid(), selfProgram(), nullptr}}; }
    bool signal(const HelperProcess &, int) override { return false; }
    bool awaitEnd(const HelperProcess &, int) override { return true; }
};

// The helper's side: a listener with getAgentInfo: answering `version` and `build` (or never, when `silent`),
// and getVaultItems: held until the test lets it go.
class FakeHelper {
public:
    FakeHelper(std::optional<std::string> version, std::optional<std::string> build, bool silent = false)
        : version_(std::move(version)), build_(std::move(build)), silent_(silent) {
        std::string pattern = (fs::temp_directory_path() / "ql-agent-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        socket = socketPath(root / "runtime", hearthcore::helperBundleID);
        start();
    }
    ~FakeHelper() {
        listener.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void start() {
        auto exports = std::make_shared<Exports>(agentProtocol());
        exports->on("getAgentInfo:", [this](const Values &) {
            if (silent_) return held();
            return Future<Values>::succeeded(
                {version_ ? Value(*version_) : Value(Null{}), build_ ? Value(*build_) : Value(Null{})});
        });
        exports->on("getVaultItems:", [this](const Values &) { return held(); });
        exports->on("getVaultStatus:", [](const Values &) { return Future<Values>::succeeded({Value(2)}); });
        LinkListener::Config config;
        config.path = socket;
        config.check = peerRunning(::getuid(), {selfProgram()});
        config.exports = std::move(exports);
        config.remote = &clientAgentProtocol();
        std::string error;
        listener = LinkListener::start(std::move(config), error);
        ASSERT_TRUE(listener) << error;
    }
    size_t openConnections() const {
        size_t n = 0;
        for (const auto &c : listener->connections()) n += c->isOpen() ? 1 : 0;
        return n;
    }
    std::shared_ptr<LinkConnection> newest() const {
        auto all = listener->connections();
        return all.empty() ? nullptr : all.back();
    }
    Future<Values> held() {
        std::lock_guard lock(mutex_);
        held_.emplace_back();
        return held_.back().future();
    }

    fs::path root, socket;
    std::unique_ptr<LinkListener> listener;

private:
    std::optional<std::string> version_, build_;
    bool silent_;
    std::mutex mutex_;
    std::vector<Promise<Values>> held_;
};

struct Link {
    explicit Link(FakeHelper &helper, std::string appVersion = "1.2.0", std::string appBuild = "7",
                  double probeSeconds = 5.0) {
        AgentHandler::Config config;
        config.socketPath = helper.socket;
        config.peerCheck = peerRunning(::getuid(), {selfProgram()});
        config.jobs = std::make_shared<InPlaceJobs>();
        config.processes = std::make_shared<OneHelper>();
        config.helperProgram = selfProgram();
        config.appVersion = std::move(appVersion);
        config.appBuild = std::move(appBuild);
        config.probeSeconds = probeSeconds;
        config.listenSeconds = 0;
        config.mainQueue = main;
        handler = AgentHandler::create(std::move(config));
        handler->onAgentStatusChanged.addHandler(
            recorder, [](Recorder &r, const std::pair<AgentStatus, AgentStatus> &c) { r.changes.push_back(c); });
    }
    hearthcore::Result<hearthcore::Unit> start() {
        auto result = handler->startAgent().wait(std::chrono::seconds(60));
        EXPECT_TRUE(result.has_value());
        main->runUntilIdle();
        return result.value_or(SharedError::generalError("no outcome"));
    }
    struct Recorder {
        std::vector<std::pair<AgentStatus, AgentStatus>> changes;
    };
    std::shared_ptr<MainQueue> main = std::make_shared<MainQueue>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<AgentHandler> handler;
};

using Change = std::pair<AgentStatus, AgentStatus>;
constexpr auto kConnected = AgentStatus::connected;
constexpr auto kDisconnected = AgentStatus::disconnected;
constexpr auto kNone = AgentStatus::none;

TEST(AgentHandler, VersionCheckTable) {
    struct Case {
        std::optional<std::string> helperVersion;
        std::string appVersion;
        std::optional<AgentError> error;
    };
    const std::vector<Case> cases{
        {"1.2.0", "1.2.0", std::nullopt},
        {"1.3.0", "1.2.0", std::nullopt},
        {"1.2.0", "1.3.0", AgentError::oldVersion},
        {"1.2.0-beta.2", "1.2.0-beta.11", AgentError::oldVersion},
        {"1.2.0+build.9", "1.2.0+build.1", std::nullopt},
        {std::nullopt, "1.2.0", AgentError::serviceNotStarted},
        {"1.2", "1.2.0", AgentError::serviceNotStarted},
        {"2.0.0", "not a version", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.helperVersion.value_or("none") + " / " + c.appVersion);
        FakeHelper helper(c.helperVersion, "7");
        Link link(helper, c.appVersion);
        const auto result = link.start();
        if (c.error) {
            ASSERT_FALSE(result.isSuccess());
            EXPECT_EQ(result.error(), SharedError::agentError(*c.error));
            EXPECT_EQ(link.handler->currentAgentStatus(), kNone) << "a failed start leaves the status";
            EXPECT_TRUE(link.recorder->changes.empty());
        } else {
            EXPECT_TRUE(result.isSuccess());
            EXPECT_EQ(link.recorder->changes, (std::vector<Change>{{kNone, kConnected}}));
        }
    }
}

// A job that cannot be installed, or whose helper has ended, answers the start at once: nothing waits for a
// socket that cannot appear. Each step is told to the window as it starts.
TEST(AgentHandler, AHelperThatCannotBeInstalledOrHasEndedAnswersTheStartAtOnce) {
    class ScriptedJobs final : public HelperJobs {
    public:
        std::string_view form() const override { return "scripted"; }
        bool isJobLoaded() override { return false; }
        std::optional<fs::path> jobProgram() override { return std::nullopt; }
        std::optional<std::string> install() override { return installError; }
        void uninstall() override {}
        std::optional<std::string> ended() override { return endedReason; }
        std::optional<std::string> installError, endedReason;
    };
    class NoHelpers final : public HelperProcessTable {
    public:
        std::vector<HelperProcess> list() override { return {}; }
        bool signal(const HelperProcess &, int) override { return false; }
        bool awaitEnd(const HelperProcess &, int) override { return true; }
    };
    struct Case {
        const char *what;
        std::optional<std::string> installError, endedReason;
        AgentError error;
        std::vector<std::string> steps;
    };
    const std::string socket = "/nonexistent/quenlock/helper.sock";
    const std::vector<Case> cases{
        {"cannot be installed",
         "systemctl failed with status 5",
         std::nullopt,
         AgentError::installHelperDenied,
         {"Looking for Quenlock's helper…"}},
        {"has ended",
         std::nullopt,
         "the helper (pid 5) exited with status 2",
         AgentError::serviceNotStarted,
         {"Looking for Quenlock's helper…", "Waiting for Quenlock's helper to answer at " + socket + "…"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto jobs = std::make_shared<ScriptedJobs>();
        jobs->installError = c.installError;
        jobs->endedReason = c.endedReason;
        auto main = std::make_shared<MainQueue>();
        AgentHandler::Config config;
        config.socketPath = socket;
        config.peerCheck = peerRunning(::getuid(), {selfProgram()});
        config.jobs = jobs;
        config.processes = std::make_shared<NoHelpers>();
        config.helperProgram = selfProgram();
        config.appVersion = "1.2.0";
        config.appBuild = "7";
        config.listenSeconds = 600;  // far longer than the wait below
        config.mainQueue = main;
        auto handler = AgentHandler::create(std::move(config));
        std::vector<std::string> steps;
        auto recorder = std::make_shared<int>(0);
        handler->onStartProgress.addHandler(recorder,
                                            [&steps](int &, const std::string &line) { steps.push_back(line); });
        const auto result = handler->startAgent().wait(std::chrono::seconds(60));
        ASSERT_TRUE(result.has_value()) << "the start waited";
        ASSERT_FALSE(result->isSuccess());
        EXPECT_EQ(result->error(), SharedError::agentError(c.error));
        main->runUntilIdle();
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(AgentHandler, TheTrialConnectionIsClosedAndTheProbeTimesOut) {
    FakeHelper helper("1.2.0", "7", /*silent=*/true);
    Link link(helper, "1.2.0", "7", 0.2);
    // The build check's probe gets no answer: the check fails within its time, and its connection is closed.
    EXPECT_TRUE(link.handler->installation().evaluateBuild());
    EXPECT_TRUE(eventually([&] { return helper.openConnections() == 0; }));
    // The version check's getAgentInfo: times out the same way.
    const auto result = link.start();
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error(), SharedError::agentError(AgentError::serviceNotStarted));
}

TEST(AgentHandler, OnlyTheNewestConnectionIsKeptAndPendingCallsFailWhenTheLinkEnds) {
    FakeHelper helper("1.2.0", "7");
    Link link(helper);
    ASSERT_TRUE(link.start().isSuccess());
    auto first = helper.newest();
    auto pending = link.handler->call("getVaultItems:", {});

    // A second start replaces the connection: the old one is closed, and its call fails.
    ASSERT_TRUE(link.start().isSuccess());
    auto dropped = pending.wait(std::chrono::seconds(60));
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(dropped->error(), SharedError::agentError(AgentError::serviceNotStarted));
    EXPECT_TRUE(eventually([&] { return !first->isOpen() && helper.openConnections() == 1; }));

    // The helper goes away: the call waiting on the newest connection fails, and the status says so, twice.
    auto waiting = link.handler->call("getVaultItems:", {});
    helper.listener.reset();
    auto failed = waiting.wait(std::chrono::seconds(60));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->error(), SharedError::agentError(AgentError::serviceNotStarted));
    EXPECT_TRUE(eventually([&] {
        link.main->runUntilIdle();
        return link.recorder->changes.size() == 3;
    }));
    EXPECT_EQ(link.recorder->changes,
              (std::vector<Change>{{kNone, kConnected}, {kConnected, kConnected}, {kConnected, kDisconnected}}));
    EXPECT_EQ(link.handler->currentAgentStatus(), kDisconnected);
    // Without a connection a call fails at once.
    auto none = link.handler->call("getVaultItems:", {}).wait(std::chrono::seconds(60));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->error(), SharedError::agentError(AgentError::serviceNotStarted));
    EXPECT_EQ(agentStatusFromRawValue(3), std::nullopt);
    EXPECT_EQ(agentStatusFromRawValue(1), kDisconnected);
}

TEST(AgentHandler, AProxyMadeOnceKeepsWorkingAcrossReconnects) {
    FakeHelper helper("1.2.0", "7");
    Link link(helper);
    // Made before the first connection, as the app's services are.
    auto account = std::make_shared<AppAccountServiceImpl>(transportOver(link.handler));
    auto statusNow = [&] { return account->getVaultStatus().wait(std::chrono::seconds(60)); };
    ASSERT_TRUE(link.start().isSuccess());
    auto first = statusNow();
    ASSERT_TRUE(first && first->isSuccess());
    EXPECT_EQ(first->value(), hearthcore::VaultStatus::unlocked);

    // The helper goes away: the same proxy fails clearly, then works again on the next connection.
    helper.listener.reset();
    EXPECT_TRUE(eventually([&] {
        link.main->runUntilIdle();
        return link.handler->currentAgentStatus() == kDisconnected;
    }));
    auto gone = statusNow();
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->error(), SharedError::agentError(AgentError::serviceNotStarted));
    helper.start();
    ASSERT_TRUE(link.start().isSuccess());
    auto again = statusNow();
    ASSERT_TRUE(again && again->isSuccess());
    EXPECT_EQ(again->value(), hearthcore::VaultStatus::unlocked);
}

TEST(ClientAgentService, CallbacksArriveInOrderOnTheMainQueue) {
    FakeHelper helper("1.2.0", "7");
    Link link(helper);
    ASSERT_TRUE(link.start().isSuccess());
    struct Seen {
        std::vector<std::string> events;
        bool allOnMain = true;
    };
    auto seen = std::make_shared<Seen>();
    auto &agent = link.handler->clientAgent();
    auto main = link.main;
    auto note = [main](Seen &s, const std::string &what) {
        s.allOnMain = s.allOnMain && main->isCurrent();
        s.events.push_back(what);
    };
    agent.vaultLockEvent.addHandler(seen, [note](Seen &s, const int &v) { note(s, "vault " + std::to_string(v)); });
    agent.onSyncStatusChanged.addHandler(seen, [note](Seen &s, const SyncStatusChange &c) {
        note(s, "sync " + std::to_string(c.status) + (c.date ? " dated" : " undated"));
    });
    agent.onUpdateStatusChanged.addHandler(seen, [note](Seen &s, const std::string &v) { note(s, "update " + v); });
    agent.achievementsChangedEvent.addHandler(seen,
                                              [note](Seen &s, const hearthcore::Unit &) { note(s, "achievements"); });
    agent.vaultItemChangedEvent.addHandler(seen, [note](Seen &s, const VaultItemChange &c) {
        note(s, "item " + std::to_string(int(c.kind)) + " " + c.oldUuid);
    });
    agent.vaultItemSyncedEvent.addHandler(
        seen, [note](Seen &s, const VaultItemSynced &c) { note(s, "synced " + c.oldUuid); });
    agent.browserExtensionInstalledEvent.addHandler(seen,
                                                    [note](Seen &s, const std::string &v) { note(s, "browser " + v); });

    auto connection = helper.newest();
    ASSERT_TRUE(connection);
    const std::vector<std::pair<const char *, Values>> sent{
        {"vaultStatusChanged:", {Value(int64_t(2))}},
        {"vaultItemChangedClearItems", {}},
        {"vaultStatusChanged:", {Value(int64_t(7))}},
        {"vaultStatusChanged:", {Value(int64_t(-1))}},
        {"syncStatusChanged:date:", {Value(int64_t(5)), Value(Null{})}},
        {"syncStatusChanged:date:", {Value(int64_t(2)), Value(Null{})}},
        {"updateStatusChanged:", {Value("InstallingUpdate")}},
        {"updateStatusChanged:", {Value("installingUpdate")}},
        {"achievementsChanged", {}},
        {"vaultItemChangedSyncedLocalItem:oldUuid:", {Value(Null{}), Value("old-1")}},
        {"browserExtensionInstalled:", {Value("firefox")}},
        {"vaultStatusChanged:", {Value(int64_t(0))}},
    };
    for (const auto &[selector, arguments] : sent) connection->send(selector, arguments);
    const std::vector<std::string> expected{
        "vault 2",      "item 6 ",      "sync 2 undated",  "update installingUpdate",
        "achievements", "item 4 old-1", "browser firefox", "vault 0"};
    EXPECT_TRUE(eventually([&] {
        link.main->runUntilIdle();
        return seen->events.size() >= expected.size();
    }));
    link.main->runUntilIdle();
    EXPECT_EQ(seen->events, expected);
    EXPECT_TRUE(seen->allOnMain);
}

TEST(SemanticVersion, Precedence) {
    // Each is below the next (the standard's own example list), and equal versions compare equal whatever
    // their build metadata.
    const std::vector<std::string> ordered{"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                           "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                           "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                                           "1.1.0",       "2.0.0",         "10.0.0"};
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_LT(*SemanticVersion::parse(ordered[i]), *SemanticVersion::parse(ordered[i + 1]))
            << ordered[i] << " < " << ordered[i + 1];
    }
    EXPECT_EQ(*SemanticVersion::parse("1.2.3+a"), *SemanticVersion::parse("1.2.3+b"));
    for (const char *bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b", "v1.2.3",
                            "1.2.3 ", "1.-2.3", "1.2.3-a_b", "99999999999999999999.0.0"}) {
        EXPECT_EQ(SemanticVersion::parse(bad), std::nullopt) << bad;
    }
    const auto v = SemanticVersion::parse("1.2.3-rc.1+exp.sha.5114f85");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->preRelease(), (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build(), (std::vector<std::string>{"exp", "sha", "5114f85"}));
}

}  // namespace

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "QuenlockHelper/Bridge/ExtensionCommandProcessor.h"
#include "QuenlockHelper/Bridge/WebSocketMessenger.h"
#include "QuenlockHelper/ExtensionHandler.h"
#include "QuenlockHelper/HelperAppDelegate.h"
#include "tests/QuenlockHelper/eventually.h"
#include "tests/support/scoped_environment.h"

namespace quenlockhelper {
namespace {

namespace fs = std::filesystem;
using namespace hearthcore;
using quenlockhelper::testing::eventually;

// Stands for the vault agent: serves the contract without operations and counts the listener's reports.
class StandInAgent final : public AgentListenerDelegate {
public:
    std::shared_ptr<const link::Exports> exports() const override { return exports_; }
    void connectionAccepted(const std::shared_ptr<link::LinkConnection> &) override { ++accepted; }
    void connectionClosed(const std::shared_ptr<link::LinkConnection> &) override { ++closed; }
    void connectionRefused(const link::PeerIdentity &, const std::string &) override { ++refused; }

    std::atomic<int> accepted{0}, closed{0}, refused{0};

private:
    std::shared_ptr<const link::Exports> exports_ = std::make_shared<link::Exports>(link::agentProtocol());
};

class AppDelegateTest : public hearthcore::testing::TemporaryHome {
protected:
    void SetUp() override {
        TemporaryHome::SetUp();
        environment.unset("DBUS_SESSION_BUS_ADDRESS");
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        fs::create_directories(home / "app");
        std::ofstream(home / "app/Quenlock") << "app";
        self = fs::read_symlink("/proc/self/exe");

        LaunchOptions options;
        options.bridgePorts = bridge::BridgePorts{0, 0};
        options.catalogue.settings.apiRoot = "https://127.0.0.1:9";
        options.catalogue.settings.faviconArchiveURL = "http://127.0.0.1:9/favicons.zip";
        options.catalogue.vaultDirectory = home / "vault";
        options.peerCheck = link::peerRunning(::getuid(), {self});
        options.makeAgent = [this] { return agent; };
        options.installPath = home / "app/Quenlock";
        options.uninstall = [this] { ++uninstalls; };
        adjust(options);
        std::string error;
        ASSERT_TRUE(delegate->launch(std::move(options), error)) << error;
    }
    void TearDown() override {
        delegate->stop();
        TemporaryHome::TearDown();
    }
    virtual void adjust(LaunchOptions &) {}

    fs::path self;
    std::shared_ptr<StandInAgent> agent = std::make_shared<StandInAgent>();
    std::shared_ptr<AppDelegate> delegate = AppDelegate::create();
    std::atomic<int> uninstalls{0};
};

TEST_F(AppDelegateTest, TheHelpersOwnEntriesTakeThePlaceOfTheCataloguesAndThroughTheHost) {
    const auto container = delegate->getContainer();
    ASSERT_NE(delegate->messenger(), nullptr);
    EXPECT_EQ(container->resolve<MessengerService>(), delegate->messenger());
    EXPECT_EQ(service<MessengerService>(), delegate->messenger()) << "the delegate is the process's host";
    EXPECT_NE(container->resolve<UserSettingsService>(), nullptr);
    ASSERT_NE(delegate->browserMessenger(), nullptr);
    EXPECT_EQ(container->resolve<bridge::WebSocketMessenger>(), delegate->browserMessenger());
    EXPECT_EQ(container->resolve<bridge::BrowserMessenger>(), delegate->browserMessenger());
    ASSERT_NE(delegate->browserAgent(), nullptr);
    EXPECT_EQ(service<BrowserAgentProtocol>(), delegate->browserAgent());
    EXPECT_EQ(service<InternalBrowserAgentProtocol>(), delegate->browserAgent());
    EXPECT_EQ(container->resolve<AgentListenerDelegate>(), agent);
}

TEST_F(AppDelegateTest, TheAgentServesWhatTheListenerAdmitsUntilTheStop) {
    link::LinkClient client(delegate->socketPath(), link::peerRunning(::getuid(), {self}),
                            std::make_shared<link::Exports>(link::clientAgentProtocol()), link::agentProtocol());
    std::string error;
    ASSERT_TRUE(client.connect(error)) << error;
    EXPECT_TRUE(eventually([&] { return agent->accepted == 1; }));

    delegate->stop();
    EXPECT_TRUE(eventually([&] { return agent->closed == 1; }));
    EXPECT_FALSE(fs::exists(delegate->socketPath()));
}

TEST_F(AppDelegateTest, AQuitTheUserAsksForIsRefusedAndTheSessionsEndIsNot) {
    EXPECT_FALSE(delegate->shouldTerminate(QuitReason::userRequest));
    EXPECT_TRUE(delegate->shouldTerminate(QuitReason::sessionEnd));
}

TEST_F(AppDelegateTest, MovingTheAppIntoTheTrashStopsTheHelpersUnit) {
    const fs::path trashed = home / "data/Trash/files/Quenlock.2";
    fs::create_directories(trashed.parent_path());
    fs::rename(home / "app/Quenlock", trashed);
    EXPECT_TRUE(eventually([&] { return uninstalls == 1; }));
}

}  // namespace
}  // namespace quenlockhelper

namespace quenlockhelper {
namespace {

// Records what the bridge asks of the windows over the browser, and on which thread.
class RecordingWindows final : public display::BrowserWindows {
public:
    void onExtensionOpen(const ExtensionOpenArgs &) override { record("onExtensionOpen"); }
    void onVaultUnlock(const VaultUnlockArgs &) override { record("onVaultUnlock"); }
    void handleVaultStatus(VaultStatus) override { record("handleVaultStatus"); }
    void record(const char *call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::string(call) + (isMainThread() ? "" : " off the main thread"));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

class AppDelegateWithWindows : public AppDelegateTest {
protected:
    void adjust(LaunchOptions &options) override {
        options.browserWindows = [this](const display::BrowserWindowsContext &context) {
            made = context;
            auto windows = std::make_unique<RecordingWindows>();
            recorded = windows.get();
            return windows;
        };
    }
    display::BrowserWindowsContext made;
    RecordingWindows *recorded = nullptr;
};

TEST_F(AppDelegateWithWindows, TheBridgesEventsReachTheWindowsOnTheMainQueue) {
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(made.browserAgent, delegate->browserAgent());
    EXPECT_EQ(made.pairing, delegate->browserMessenger());
    EXPECT_EQ(made.container, delegate->getContainer());
    EXPECT_EQ(delegate->extensionHandler()->windows(), recorded);

    const ScreenRect window{{0, 0}, {800, 600}};
    std::thread raiser([&] {
        delegate->browserAgent()->extensionOpenEvent().raise(
            ExtensionOpenArgs(std::nullopt, Browser::chrome, std::nullopt, std::nullopt, 0, window));
        delegate->browserAgent()->vaultUnlockEvent().raise(VaultUnlockArgs(window, std::nullopt, std::nullopt));
    });
    raiser.join();
    EXPECT_TRUE(recorded->snapshot().empty()) << "nothing runs on the raising thread";
    Queue::main()->runPending();
    EXPECT_EQ(recorded->snapshot(), (std::vector<std::string>{"onExtensionOpen", "onVaultUnlock"}));
}

}  // namespace
}  // namespace quenlockhelper

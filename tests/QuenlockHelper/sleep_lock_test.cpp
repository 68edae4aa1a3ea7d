// The helper's lock-on-sleep setting against fake logind and screen-saver services on a private bus (the test
// runs under tests/Core/Platform/run-in-session-bus.sh, which stands the session bus in for the system bus as well).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "QuenlockHelper/HelperAppDelegate.h"
#include "tests/QuenlockHelper/eventually.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/session_bus.h"

namespace quenlockhelper {
namespace {

namespace fs = std::filesystem;
using namespace hearthcore;
using quenlockhelper::testing::eventually;

class NoAgent final : public AgentListenerDelegate {
public:
    std::shared_ptr<const link::Exports> exports() const override { return exports_; }
    void connectionAccepted(const std::shared_ptr<link::LinkConnection> &) override {}
    void connectionClosed(const std::shared_ptr<link::LinkConnection> &) override {}
    void connectionRefused(const link::PeerIdentity &, const std::string &) override {}

private:
    std::shared_ptr<const link::Exports> exports_ = std::make_shared<link::Exports>(link::agentProtocol());
};

// A service on the bus under a well-known name that sends one signal.
class FakeBusService {
public:
    explicit FakeBusService(const char *name) : connection_(testsupport::connectToSessionBus()) {
        owned_ = connection_ != nullptr && testsupport::requestBusName(connection_, name);
    }
    ~FakeBusService() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    bool ready() const { return owned_; }
    void emit(const char *path, const char *interface, const char *signal, bool value) {
        g_dbus_connection_emit_signal(connection_, nullptr, path, interface, signal, g_variant_new("(b)", value),
                                      nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    GDBusConnection *connection_ = nullptr;
    bool owned_ = false;
};

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HelperSleepLock : public hearthcore::testing::TemporaryHome {
protected:
    void SetUp() override {
        if (std::getenv("QL_PRIVATE_SESSION_BUS") == nullptr)
            GTEST_SKIP() << "runs only in a private bus (tests/Core/Platform/run-in-session-bus.sh)";
        TemporaryHome::SetUp();
        // The private session bus stands in for the system bus, where logind lives.
        environment.set("DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS"));
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        LaunchOptions options;
        options.bridgePorts = bridge::BridgePorts{0, 0};
        options.catalogue.settings.apiRoot = "https://127.0.0.1:9";
        options.catalogue.settings.faviconArchiveURL = "http://127.0.0.1:9/favicons.zip";
        options.catalogue.vaultDirectory = home / "vault";
        options.peerCheck = link::peerRunning(::getuid(), {fs::read_symlink("/proc/self/exe")});
        options.makeAgent = [] { return std::make_shared<NoAgent>(); };
        options.installPath = home / "app/Quenlock";
        options.uninstall = [] {};
        std::string error;
        ASSERT_TRUE(delegate->launch(std::move(options), error)) << error;
        log = home / "state/Quenlock/logs/helper.txt";
    }
    void TearDown() override {
        if (std::getenv("QL_PRIVATE_SESSION_BUS") == nullptr) return;
        delegate->stop();
        TemporaryHome::TearDown();
    }

    std::shared_ptr<AppDelegate> delegate = AppDelegate::create();
    fs::path log;
};

TEST_F(HelperSleepLock, SleepAndScreenSaverSignalsLockTheVaultWhenTheSettingIsOn) {
    auto settings = delegate->getContainer()->resolve<UserSettingsService>();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(
        settings->setValue(PropertyList(true), UserDefaultKey::lockVaultOnSleep).wait(std::chrono::seconds(60)));
    struct Case {
        const char *what, *name, *path, *interface, *signal;
    };
    const Case cases[] = {
        {"logind's sleep", "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
         "PrepareForSleep"},
        {"the screen saver", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver", "ActiveChanged"},
    };
    size_t locks = 0;
    const auto lockLines = [&] {
        const std::string text = readFile(log);
        size_t n = 0;
        for (size_t at = text.find("Locking the vault for setting lockVaultOnSleep"); at != std::string::npos;
             at = text.find("Locking the vault for setting lockVaultOnSleep", at + 1))
            ++n;
        return n;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeBusService service(c.name);
        ASSERT_TRUE(service.ready()) << "cannot own " << c.name;
        // The monitor subscribes on its own thread: the signal is sent until it is heard.
        EXPECT_TRUE(eventually([&] {
            service.emit(c.path, c.interface, c.signal, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return lockLines() > locks;
        })) << readFile(log);
        locks = lockLines();
        // The account service carried the lock out.
        EXPECT_TRUE(eventually([&] {
            const std::string text = readFile(log);
            return text.find("vault already locked") != std::string::npos ||
                   text.find("locking vault") != std::string::npos;
        }));
    }
}

}  // namespace
}  // namespace quenlockhelper

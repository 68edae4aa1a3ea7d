// A fake Chrome extension through the real bridge, built by the extension handler, to the helper's windows: a
// login it submits while the vault is locked opens the unlock dialog; the master password typed there unlocks the
// vault, the dialog closes and leaves the registry, and the submitted login is taken up again.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>

#include "Core/Catalogue/ServiceContainer.h"
#include "Core/Encryption/EncryptionServiceImpl.h"
#include "Desktop/Testing/RecordingFakes.h"
#include "Desktop/Testing/TestApplication.h"
#include "Desktop/Testing/TestTime.h"
#include "Display/PopupWindows.h"
#include "ExtensionHandler.h"
#include "bridge_fixture.h"
#include "browser_agent_fixture.h"
#include "support/fake_extension.h"

namespace {

using namespace quenlockhelper;
using namespace quenlockhelper::bridge;
using bridgetest::spinUntil;
using hearthcore::Json;
using testsupport::FakeExtension;
using testsupport::TestCertificate;

// Locked until "right horse" is typed.
class UnlockableAccount final : public hearthcore::testing::FakeAccountService {
public:
    hearthcore::Future<hearthcore::Unit> loginVault(const std::string &password, bool) override {
        if (password != "right horse") {
            return hearthcore::Future<hearthcore::Unit>::failed(
                hearthcore::SharedError::vaultError(hearthcore::VaultError::other));
        }
        changeStatus(hearthcore::VaultStatus::unlocked);
        return hearthcore::Future<hearthcore::Unit>::succeeded(hearthcore::Unit{});
    }
};

TEST(ExtensionPopup, ALoginSubmittedWhileLockedIsSavedAfterTheUnlockDialog) {
    hearthcore::desktop::testApplication();
    bridgetest::application();
    bridgetest::MemoryKeyStore store;
    auto loaded = loadServerKeys(store.store(), std::make_shared<hearthcore::EncryptionServiceImpl>())
                      .wait(std::chrono::seconds(60));
    ASSERT_TRUE(loaded && loaded->isSuccess());
    store.keys = loaded->value();
    const TestCertificate chrome = testsupport::issueCertificate({.commonName = "Chrome browser"});

    hearthcore::desktop::TestTime time;
    hearthcore::desktop::RecordingWindowSystem windows;
    hearthcore::desktop::RecordingUrlOpener urls;
    bridgetest::AgentBench fakes;
    auto account = std::make_shared<UnlockableAccount>();
    account->status = hearthcore::VaultStatus::locked;
    fakes.services.account = account;
    // The first step of saving a submitted login.
    std::atomic<int> saves{0};
    fakes.services.mainVaultUuid = [&saves](const std::optional<std::string> &uuid) {
        ++saves;
        return hearthcore::Future<std::string>::succeeded(uuid.value_or("MAIN"));
    };
    auto container = std::make_shared<hearthcore::ServiceContainer>();
    container->registerInstance<hearthcore::AccountService>(account);

    ExtensionHandler::Options options;
    WebSocketMessenger::Services messengerServices;
    messengerServices.keys = store.store();
    messengerServices.encryption = std::make_shared<hearthcore::EncryptionServiceImpl>();
    messengerServices.allowedCertificates = [&] {
        return hearthcore::Future<std::vector<hearthcore::BrowserCertificate>>::succeeded({{"Chrome", chrome.pem()}});
    };
    options.messengerServices = messengerServices;
    options.messenger.ports = BridgePorts{0, 0};
    options.agentServices = fakes.services;
    options.agent.messengerQueue = hearthcore::Queue::main();
    display::DisplayBrowserWindows *shown = nullptr;
    options.makeWindows = [&](const display::BrowserWindowsContext &context) {
        display::DisplayBrowserWindows::Services services;
        services.lockScreen.accountService = account;
        services.lockScreen.windows = &windows;
        services.lockScreen.urls = &urls;
        services.windows = &windows;
        services.browserAgent = context.browserAgent;
        auto made = std::make_unique<display::DisplayBrowserWindows>(std::move(services));
        shown = made.get();
        return made;
    };
    auto handler = ExtensionHandler::create(container, std::move(options));
    handler->prepare();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(spinUntil([&] { return handler->messenger()->secureServerRunning(); }));

    FakeExtension::Options o;
    o.certificate = &chrome;
    o.origin = QStringLiteral("chrome-extension://abc");
    FakeExtension extension(o);
    extension.open(handler->messenger()->webSocketPort());
    ASSERT_TRUE(spinUntil([&] { return extension.handshakeDone(); }));
    const Json login{{"requestId", "save"},
                     {"type", "command"},
                     {"command", "updateVaultItem"},
                     {"param", Json{{"website", "a.example"}}}};
    ASSERT_TRUE(extension.sendMessage(login.dump()));

    auto dialog = [&]() -> display::DialogUnlockVaultController * {
        const auto &dialogs = shown->dialogs().dialogs();
        if (dialogs.empty()) return nullptr;
        return dynamic_cast<display::DialogUnlockVaultController *>(
            dialogs.front()->window()->contentViewController().get());
    };
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return dialog() != nullptr;
    })) << "the login waits for the unlock dialog";
    EXPECT_TRUE(dialog()->view()->window()->isVisible());
    EXPECT_EQ(saves, 0) << "nothing is saved while locked";

    QTest::keyClicks(dialog()->passwordTextField(), "right horse");
    QTest::keyClick(dialog()->passwordTextField(), Qt::Key_Return);
    EXPECT_TRUE(time.advanceUntil([&] { return shown->dialogs().dialogs().empty(); }, 10))
        << "the dialog closed and left the registry";
    EXPECT_EQ(account->status, hearthcore::VaultStatus::unlocked);
    EXPECT_TRUE(spinUntil([&] {
        time.settle();
        return saves == 1;
    })) << "the submitted login is taken up again once unlocked";

    handler->messenger()->stop();
}

}  // namespace

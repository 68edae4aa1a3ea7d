// Fake extensions through the real bridge, built by the extension handler, to the helper's windows: a login
// submitted while the vault is locked opens the unlock dialog; the master password typed there unlocks the
// vault, the dialog closes and leaves the registry, and the submitted login is taken up again. An unknown
// browser's pairing is asked in the pairing window, with the phrase the extension computed itself. A login
// submitted with the vault unlocked is offered for remembering, or updating, and saved from the dialog. A login
// chosen in the popup a clicked field opens is filled into the page.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <mutex>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/UserNotificationService.h"
#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/ScriptedInteractor.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "QuenlockHelper/Display/PopupWindows.h"
#include "QuenlockHelper/ExtensionHandler.h"
#include "tests/QuenlockHelper/Bridge/bridge_fixture.h"
#include "tests/QuenlockHelper/Bridge/browser_agent_fixture.h"
#include "tests/QuenlockHelper/Popups/popup_fakes.h"
#include "tests/support/fake_extension.h"
#include "tests/support/fake_vault_items.h"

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

// What an answered pairing posts, records and notifies.
class Recorded {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class RecordingHealth final : public hearthcore::HealthMonitorService {
public:
    explicit RecordingHealth(Recorded &r) : r_(r) {}
    hearthcore::Future<hearthcore::Unit> postEvent(const std::string &title,
                                                   const std::optional<std::string> &) override {
        r_.add("health " + title);
        return hearthcore::Future<hearthcore::Unit>::succeeded({});
    }
    hearthcore::Future<hearthcore::Unit> postUnauthenticatedEvent(const std::string &,
                                                                  const std::optional<std::string> &) override {
        return hearthcore::Future<hearthcore::Unit>::succeeded({});
    }
    Recorded &r_;
};

class RecordingAnalytics final : public hearthcore::OrvenelService {
public:
    using Done = hearthcore::Future<hearthcore::Unit>;
    explicit RecordingAnalytics(Recorded &r) : r_(r) {}
    Done postFeatureUsed(const std::string &) override { return ok(); }
    Done postDeviceAdded(hearthcore::OVClientType type) override {
        r_.add("device added " + std::string(hearthcore::rawValue(type)));
        return ok();
    }
    Done postAchievementObtained(const std::string &) override { return ok(); }
    Done postVaultSnapshot(std::int64_t, std::int64_t, std::int64_t) override { return ok(); }
    hearthcore::Future<bool> shouldSendSnapshot() override { return hearthcore::Future<bool>::succeeded(false); }
    Done viewedStage(hearthcore::OVStageName, std::optional<bool>, std::optional<bool>) override { return ok(); }
    Done sendPendingEvents() override { return ok(); }
    static Done ok() { return Done::succeeded({}); }
    Recorded &r_;
};

// Every achievement, the browser extension's completed when `completed` is set.
class OneAchievement final : public hearthcore::AchievementService {
public:
    using Done = hearthcore::Future<hearthcore::Unit>;
    using List = hearthcore::Future<std::vector<hearthcore::AchievementPtr>>;
    explicit OneAchievement(Recorded &r) : r_(r) {}
    hearthcore::Future<std::int64_t> getCompletedAchievementsCount() override {
        return hearthcore::Future<std::int64_t>::succeeded(0);
    }
    List getAllAchievements() override {
        std::vector<hearthcore::AchievementPtr> all;
        for (auto &[id, achievement] : hearthcore::Achievement::all()) {
            if (id == hearthcore::AchievementID::macosBrowserExtensionAdded) achievement->isCompleted = completed;
            all.push_back(achievement);
        }
        return List::succeeded(all);
    }
    hearthcore::Future<bool> isAchievementCompleted(hearthcore::AchievementID) override {
        return hearthcore::Future<bool>::succeeded(completed);
    }
    List getViewableAchievements() override { return List::succeeded({}); }
    Done syncAchievements() override { return ok(); }
    Done obtain(hearthcore::AchievementID id, bool raise) override {
        r_.add("obtain " + std::string(hearthcore::rawValue(id)) + (raise ? " raising" : ""));
        return ok();
    }
    Done seenCompletedAchievement(hearthcore::AchievementID) override { return ok(); }
    List getUnseenAchievements() override { return List::succeeded({}); }
    Done postAchievementObtained(hearthcore::AchievementID) override { return ok(); }
    Done postAchievementRevealed(hearthcore::AchievementID) override { return ok(); }
    std::shared_ptr<hearthcore::Event<hearthcore::Unit>> achievementsChangedEvent() override { return changed; }
    void setAchievementsChangedEvent(std::shared_ptr<hearthcore::Event<hearthcore::Unit>> e) override {
        changed = std::move(e);
    }
    static Done ok() { return Done::succeeded({}); }
    std::atomic<bool> completed{false};
    std::shared_ptr<hearthcore::Event<hearthcore::Unit>> changed =
        std::make_shared<hearthcore::Event<hearthcore::Unit>>();
    Recorded &r_;
};

class RecordingNotifications final : public hearthcore::UserNotificationService {
public:
    explicit RecordingNotifications(Recorded &r) : r_(r) {}
    void postNotification(hearthcore::UserNotificationType, hearthcore::QLUserNotification::Action) override {}
    void postNotification(const std::shared_ptr<hearthcore::QLUserNotification> &notification,
                          hearthcore::QLUserNotification::Action activation) override {
        r_.add("notify " + notification->title + " / " + notification->infoText + " / " + notification->imageName);
        if (activation) activation();
    }
    bool enabled() const override { return true; }
    void setEnabled(bool) override {}
    Recorded &r_;
};

// The bridge as the running helper builds it, with the display module's windows over the browser.
class ExtensionPopup : public ::testing::Test {
protected:
    ExtensionPopup() {
        hearthcore::desktop::testApplication();
        bridgetest::application();
        auto loaded = loadServerKeys(store.store(), std::make_shared<hearthcore::EncryptionServiceImpl>())
                          .wait(std::chrono::seconds(60));
        EXPECT_TRUE(loaded && loaded->isSuccess());
        if (loaded && loaded->isSuccess()) store.keys = loaded->value();
        account->status = hearthcore::VaultStatus::locked;
        fakes.services.account = account;
        // The first step of saving a submitted login.
        fakes.services.mainVaultUuid = [this](const std::optional<std::string> &uuid) {
            ++saves;
            return hearthcore::Future<std::string>::succeeded(uuid.value_or("MAIN"));
        };
        container->registerInstance<hearthcore::AccountService>(account);
    }
    ~ExtensionPopup() override {
        if (handler) handler->messenger()->stop();
    }

    void start() {
        ExtensionHandler::Options options;
        WebSocketMessenger::Services messengerServices;
        messengerServices.keys = store.store();
        messengerServices.encryption = std::make_shared<hearthcore::EncryptionServiceImpl>();
        messengerServices.allowedCertificates = [this] {
            return hearthcore::Future<std::vector<hearthcore::BrowserCertificate>>::succeeded(
                {{"Chrome", chrome.pem()}});
        };
        messengerServices.storeCertificate = [this](const hearthcore::BrowserCertificate &paired) {
            stored.push_back(paired.pem);
        };
        messengerServices.registrar = [](const std::string &) {
            return hearthcore::Future<hearthcore::Unit>::succeeded(hearthcore::Unit{});
        };
        options.messengerServices = messengerServices;
        options.messenger.ports = BridgePorts{0, 0};
        if (pairingOnTestTime) options.messenger.clock = time.clock();
        options.agentServices = fakes.services;
        options.openLink = [this](const std::string &url) { recorded.add("open " + url); };
        options.agent.messengerQueue = hearthcore::Queue::main();
        options.makeWindows = [this](const display::BrowserWindowsContext &context) {
            display::DisplayBrowserWindows::Services services;
            services.lockScreen.accountService = account;
            services.lockScreen.windows = &windows;
            services.lockScreen.urls = &urls;
            services.windows = &windows;
            services.browserAgent = context.browserAgent;
            services.pairing = context.pairing;
            services.rememberLogin.accountService = account;
            services.rememberLogin.vaultService = vault;
            services.rememberLogin.loginItemService = std::make_shared<popuptest::Contents>();
            // The popup's list shows the scripted items and fills through the real command processor.
            services.popupScreens.itemList = [this, agent = context.browserAgent](std::function<void()> closePopup) {
                hearthcore::screens::VaultItemControllerServices list;
                list.interactor = interactor;
                list.browserAgent = agent;
                list.windows = &windows;
                list.urls = &urls;
                list.closePopup = std::move(closePopup);
                return hearthcore::screens::VaultItemController::create(std::move(list));
            };
            auto made = std::make_unique<display::DisplayBrowserWindows>(std::move(services));
            shown = made.get();
            return made;
        };
        handler = ExtensionHandler::create(container, std::move(options));
        handler->prepare();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(spinUntil([&] { return handler->messenger()->secureServerRunning(); }));
    }

    std::unique_ptr<FakeExtension> connect(const TestCertificate &certificate, const char *origin) {
        FakeExtension::Options o;
        o.certificate = &certificate;
        o.origin = QString::fromLatin1(origin);
        auto extension = std::make_unique<FakeExtension>(o);
        extension->open(handler->messenger()->webSocketPort());
        return extension;
    }

    bridgetest::MemoryKeyStore store;
    const TestCertificate chrome = testsupport::issueCertificate({.commonName = "Chrome browser"});
    hearthcore::desktop::TestTime time;
    // The pairing requests' time-out on the test time too (the windows' runs on it always).
    bool pairingOnTestTime = false;
    hearthcore::desktop::RecordingWindowSystem windows;
    hearthcore::desktop::RecordingUrlOpener urls;
    bridgetest::AgentBench fakes;
    std::shared_ptr<UnlockableAccount> account = std::make_shared<UnlockableAccount>();
    std::shared_ptr<hearthcore::ServiceContainer> container = std::make_shared<hearthcore::ServiceContainer>();
    std::atomic<int> saves{0};
    std::vector<std::string> stored;
    std::shared_ptr<hearthcore::desktop::ScriptedInteractor> interactor =
        std::make_shared<hearthcore::desktop::ScriptedInteractor>();
    std::shared_ptr<popuptest::SavingVault> vault = std::make_shared<popuptest::SavingVault>();
    display::DisplayBrowserWindows *shown = nullptr;
    std::shared_ptr<ExtensionHandler> handler;
    Recorded recorded;
};

TEST_F(ExtensionPopup, ALoginSubmittedWhileLockedIsSavedAfterTheUnlockDialog) {
    start();
    auto extension = connect(chrome, "chrome-extension://abc");
    ASSERT_TRUE(spinUntil([&] { return extension->handshakeDone(); }));
    const Json login{{"requestId", "save"},
                     {"type", "command"},
                     {"command", "updateVaultItem"},
                     {"param", Json{{"website", "a.example"}}}};
    ASSERT_TRUE(extension->sendMessage(login.dump()));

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
}

TEST_F(ExtensionPopup, ABrowserAskingToBePairedIsAnsweredInThePairingWindow) {
    account->status = hearthcore::VaultStatus::unlocked;
    start();
    const TestCertificate firefox = testsupport::issueCertificate({.commonName = "Firefox browser"});
    auto phraseShown = [&]() -> display::CommonPhraseController * {
        const auto &open = shown->pairingWindows().windows();
        return open.empty() ? nullptr : shown->pairingWindows().phraseController(open.front().args.commonPhrase);
    };
    auto textOf = [](display::CommonPhraseController &question) {
        QString text;
        for (int index = 0; index < display::CommonPhraseController::kPhraseLength; ++index) {
            text += question.character(index)->text();
        }
        return text.toStdString();
    };

    // Closed without an answer: refused, nothing stored, the window gone.
    auto refused = connect(firefox, "moz-extension://def");
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return phraseShown() != nullptr && refused->phrase();
    }));
    EXPECT_EQ(textOf(*phraseShown()), *refused->phrase()) << "the phrase the extension computed itself";
    shown->pairingWindows().windows().front().controller->window()->close();
    time.settle();
    EXPECT_TRUE(shown->pairingWindows().windows().empty());
    EXPECT_TRUE(spinUntil([&] { return refused->closed(); }));
    EXPECT_TRUE(stored.empty());

    // Yes: the certificate is paired, and the next connection is let through.
    auto asking = connect(firefox, "moz-extension://def");
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return phraseShown() != nullptr;
    }));
    QTest::mouseClick(phraseShown()->yesButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return stored.size() == 1;
    }));
    EXPECT_EQ(stored[0], firefox.pem());
    EXPECT_TRUE(shown->pairingWindows().windows().empty());
}

}  // namespace

TEST_F(ExtensionPopup, ALoginSubmittedInThePageIsRememberedOrUpdatedFromTheDialog) {
    account->status = hearthcore::VaultStatus::unlocked;
    const auto captured =
        hearthcore::testing::makeLogin({.name = "bank.example", .username = "bea", .website = "bank.example"});
    const auto existing =
        hearthcore::testing::makeLogin({.name = "Bank", .username = "ana", .website = "bank.example"});
    const auto merged = hearthcore::testing::makeLogin({.name = "Bank", .username = "bea", .website = "bank.example"});
    fakes.capturedLogin = captured;
    start();
    auto extension = connect(chrome, "chrome-extension://abc");
    ASSERT_TRUE(spinUntil([&] { return extension->handshakeDone(); }));
    auto dialog = [&]() -> display::DialogRememberLoginController * {
        const auto &dialogs = shown->dialogs().dialogs();
        if (dialogs.empty()) return nullptr;
        return dynamic_cast<display::DialogRememberLoginController *>(
            dialogs.front()->window()->contentViewController().get());
    };
    auto submit = [&](const char *request) {
        const Json login{{"requestId", request},
                         {"type", "command"},
                         {"command", "updateVaultItem"},
                         {"param", Json{{"website", "bank.example"}}}};
        EXPECT_TRUE(extension->sendMessage(login.dump()));
        return spinUntil([&] {
            time.settle();
            return dialog() != nullptr;
        });
    };

    // A new login: remembered.
    fakes.response.shouldUpdate = hearthcore::BrowserUpdate::no;
    ASSERT_TRUE(submit("new")) << "the new login is offered";
    EXPECT_EQ(dialog()->dialogType(), display::DialogType::newLogin);
    QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return shown->dialogs().dialogs().empty();
    }));
    ASSERT_EQ(vault->saves.size(), 1u);
    EXPECT_EQ(vault->saves[0].oldItem, nullptr);

    // A changed login: the first save is refused and the dialog stays with the reason; the second updates.
    fakes.response.updatedItem = merged;
    fakes.response.oldItem = existing;
    fakes.response.shouldUpdate = hearthcore::BrowserUpdate::prompt;
    ASSERT_TRUE(submit("changed")) << "the update is offered";
    EXPECT_EQ(dialog()->dialogType(), display::DialogType::updateLogin);
    vault->fail = true;
    QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
    time.settle();
    ASSERT_NE(dialog(), nullptr) << "a refused save keeps the dialog";
    EXPECT_TRUE(dialog()->errorLabel()->isVisibleTo(dialog()->view()));
    vault->fail = false;
    QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
    time.settle();
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_EQ(vault->saves.size(), 3u);
    EXPECT_EQ(vault->saves[2].oldItem, existing);
}

TEST_F(ExtensionPopup, ALoginChosenInTheFieldsPopupIsFilledIntoThePage) {
    hearthcore::EXTENSION = true;
    account->status = hearthcore::VaultStatus::unlocked;
    const auto bank = hearthcore::testing::makeLogin(
        {.name = "Bank", .username = "me", .website = "bank.example", .loginUrl = "bank.example/login"});
    fakes.loginContents[bank->uuid()] = Json{{"password", "s3cret"}};
    fakes.hosts->answer("bank.example/login", "https://bank.example/login", hearthcore::HostMatchType::match);
    interactor->pageQuery = "https://bank.example/login";
    start();
    auto extension = connect(chrome, "chrome-extension://abc");
    ASSERT_TRUE(spinUntil([&] { return extension->handshakeDone(); }));

    const Json click{{"requestId", "field"},
                     {"type", "command"},
                     {"command", "fieldClicked"},
                     {"param", Json{{"query", "https://bank.example/login"}, {"fieldType", "password"}}}};
    ASSERT_TRUE(extension->sendMessage(click.dump()));
    auto list = [&]() -> hearthcore::screens::VaultItemController * {
        return dynamic_cast<hearthcore::screens::VaultItemController *>(
            shown->popup().navigationController().topViewController());
    };
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return shown->popup().window()->isVisible() && list() != nullptr;
    })) << "the field's popup opens with the list";
    EXPECT_EQ(list()->visibleItems, hearthcore::screens::VisibleItems::widgetLogins);
    interactor->show({bank});
    interactor->raise(hearthcore::VaultItemChange::Kind::query);
    ASSERT_TRUE(time.advanceUntil([&] { return list()->view(bank) != nullptr; }, 5));

    list()->tableCellViewDidSelect(*list()->view(bank));
    EXPECT_TRUE(spinUntil([&] {
        time.settle();
        return extension->received().find("s3cret") != std::string::npos;
    })) << "the fill reached the page";
    EXPECT_NE(extension->received().find("\"fillVaultItem\""), std::string::npos);
    EXPECT_FALSE(shown->popup().window()->isVisible());
    hearthcore::EXTENSION = false;
}

TEST_F(ExtensionPopup, AnAnsweredPairingIsPostedAndItsAchievementNotifiedOnce) {
    auto achievements = std::make_shared<OneAchievement>(recorded);
    container->registerInstance<hearthcore::HealthMonitorService>(std::make_shared<RecordingHealth>(recorded));
    container->registerInstance<hearthcore::OrvenelService>(std::make_shared<RecordingAnalytics>(recorded));
    container->registerInstance<hearthcore::AchievementService>(achievements);
    container->registerInstance<hearthcore::UserNotificationService>(
        std::make_shared<RecordingNotifications>(recorded));
    start();
    const hearthcore::ValidateCertificateArgs asked("PEM", "abcdef", hearthcore::Browser::firefox);
    auto answered = [&](bool success) {
        std::thread([&] { handler->messenger()->verifiedBrowserEvent().raise({success, asked}); }).join();
    };
    const std::string achievement =
        std::string(hearthcore::rawValue(hearthcore::AchievementID::macosBrowserExtensionAdded));
    const auto expectedName = [] {
        std::string name =
            hearthcore::Achievement::all().at(hearthcore::AchievementID::macosBrowserExtensionAdded)->alternateName();
        std::replace(name.begin(), name.end(), '\n', ' ');
        return name;
    }();
    const std::string image =
        hearthcore::Achievement::all().at(hearthcore::AchievementID::macosBrowserExtensionAdded)->content().imageName;

    answered(true);
    ASSERT_TRUE(spinUntil([&] { return recorded.lines().size() == 5; }));
    EXPECT_EQ(recorded.lines(),
              (std::vector<std::string>{
                  "health browser_install",
                  "device added " + std::string(hearthcore::rawValue(hearthcore::OVClientType::browserExtension)),
                  "obtain " + achievement + " raising",
                  "notify Quenlock Achievement / " + expectedName + " / " + image + "Complete",
                  "open quenlock://achievements"}));

    // Already completed: posted, nothing notified. Refused: the failure alone.
    achievements->completed = true;
    answered(true);
    answered(false);
    ASSERT_TRUE(spinUntil([&] { return recorded.lines().size() == 8; }));
    const auto lines = recorded.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
              (std::vector<std::string>{
                  "health browser_install",
                  "device added " + std::string(hearthcore::rawValue(hearthcore::OVClientType::browserExtension)),
                  "health browser_install_failed"}));
}

TEST_F(ExtensionPopup, PairingsAskedTogetherAreAnsweredApartAndAnUnansweredOneTimesOut) {
    account->status = hearthcore::VaultStatus::unlocked;
    pairingOnTestTime = true;
    start();
    const TestCertificate firefox = testsupport::issueCertificate({.commonName = "Firefox browser"});
    const TestCertificate chromium = testsupport::issueCertificate({.commonName = "Another Chrome"});
    const TestCertificate late = testsupport::issueCertificate({.commonName = "Late browser"});
    auto &pairing = shown->pairingWindows();
    auto windowOf = [&](FakeExtension &extension) -> display::CommonPhraseController * {
        const auto phrase = extension.phrase();
        return phrase ? pairing.phraseController(*phrase) : nullptr;
    };
    auto textOf = [](display::CommonPhraseController &question) {
        QString text;
        for (int index = 0; index < display::CommonPhraseController::kPhraseLength; ++index) {
            text += question.character(index)->text();
        }
        return text.toStdString();
    };

    // Two at once: a window each, each with its own extension's phrase; each answer reaches only its own.
    auto first = connect(firefox, "moz-extension://def");
    auto second = connect(chromium, "chrome-extension://xyz");
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return pairing.windows().size() == 2 && windowOf(*first) && windowOf(*second);
    }));
    EXPECT_NE(*first->phrase(), *second->phrase());
    EXPECT_EQ(textOf(*windowOf(*first)), *first->phrase());
    EXPECT_EQ(textOf(*windowOf(*second)), *second->phrase());
    QTest::mouseClick(windowOf(*second)->yesButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return stored.size() == 1 && pairing.windows().size() == 1;
    }));
    EXPECT_EQ(stored[0], chromium.pem());
    ASSERT_NE(windowOf(*first), nullptr) << "the other question is still open";
    QTest::mouseClick(windowOf(*first)->noButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return pairing.windows().empty() && first->closed();
    }));
    EXPECT_EQ(stored.size(), 1u) << "no pairs nothing";

    // Unanswered: refused once its five minutes are up, and not before.
    auto unanswered = connect(late, "moz-extension://ghi");
    ASSERT_TRUE(spinUntil([&] {
        time.settle();
        return windowOf(*unanswered) != nullptr;
    }));
    const hearthcore::ValidateCertificateArgs asked = pairing.windows().front().args;
    time.advance(display::CommonPhraseController::kAnswerSeconds - 1);
    EXPECT_NE(windowOf(*unanswered), nullptr);
    EXPECT_TRUE(time.advanceUntil([&] { return pairing.windows().empty(); }, 2)) << "the window closes";
    EXPECT_TRUE(spinUntil([&] {
        time.settle();
        return unanswered->closed();
    }));
    // A yes after the time-out pairs nothing: the bridge answered already.
    handler->messenger()->validateBrowser(asked, true);
    time.settle();
    EXPECT_EQ(stored.size(), 1u);
}

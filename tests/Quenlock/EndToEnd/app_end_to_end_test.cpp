// The app's registered services against the real helper and the local web service. The outer test starts the
// web service on a free port, and a copy of this program named as the app (the one program the helper admits),
// beside a copy of the helper, in a temporary home with its own XDG folders and a private session bus. That copy
// starts the helper as a child and works through the container: an account, items, a search, a sync, a lock and
// an unlock, and one call through every service the container holds. Every wait is bounded; the outer test ends
// only what it started (the copy's process group and helpers running from its folder) and removes the home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Engagement/MessengerService.h"
#include "Hearthcore/Core/Engagement/UserNotificationService.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/FaviconDownloadService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/NoteItem.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"
#include "Hearthcore/Core/Platform/Biometrics.h"
#include "Hearthcore/Core/Platform/DesktopNotifications.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "Hearthcore/Core/Search/SearchService.h"
#include "Hearthcore/Core/Search/VaultItemsInteractor.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Link/AppServiceRegistration.h"
#include "Quenlock/Link/EngagementProxies.h"
#include "Quenlock/Link/HelperJobs.h"
#include "Quenlock/Link/ImportExportProxies.h"
#include "tests/Quenlock/EndToEnd/end_to_end_fixtures.h"
#include "tests/Quenlock/Link/link_fixtures.h"
#include "tests/support/local_service_process.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlock;
using namespace hearthcore;
using Clock = std::chrono::steady_clock;

constexpr const char *kAsApp = "QL_E2E_AS_APP";
constexpr const char *kEmail = "e2e@example.com";
constexpr const char *kPassword = "correct horse battery staple";

TEST(AppEndToEnd, AccountItemsSearchSyncLockAndUnlockThroughTheRegisteredServices) {
    if (std::getenv(kAsApp)) GTEST_SKIP() << "the outer half of the test";
    if (!testsupport::localServiceBuilt()) GTEST_SKIP() << "the local web service is not built";
    endtoend::expectTheAppsHalfPasses(kAsApp, "AppEndToEnd.AsTheApp", QL_HELPER_EXECUTABLE);
}

// --- The app's half. ---

using endtoend::SilentCenter;

class AsTheApp {
public:
    explicit AsTheApp(std::shared_ptr<MainQueue> main) : main_(std::move(main)) {}

    // The result of `future`, serving the main queue (where the helper's callbacks arrive) while it waits; nothing
    // when it did not complete within `patience`.
    template <class T>
    std::optional<Result<T>> await(const Future<T> &future, Clock::duration patience = std::chrono::minutes(2)) {
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            main_->runPending();
            if (auto r = future.wait(std::chrono::milliseconds(20))) return r;
        }
        return std::nullopt;
    }
    template <class T>
    T value(const Future<T> &future, const char *what) {
        auto r = await(future);
        if (!r) {
            ADD_FAILURE() << what << ": no answer";
            return T{};
        }
        if (r->hasError()) {
            ADD_FAILURE() << what << ": " << r->error().name();
            return T{};
        }
        return r->value();
    }
    // Serves the main queue until `condition` holds; false when it did not within the bound.
    bool until(const std::function<bool()> &condition) {
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        while (!condition()) {
            if (Clock::now() > deadline) return false;
            if (main_->runPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // "ok", "error <case>" or "no answer": how one call through a registered service ended.
    template <class T>
    std::string outcome(const Future<T> &future) {
        auto r = await(future);
        if (!r) return "no answer";
        return r->hasError() ? std::string("error ") + r->error().name() : "ok";
    }

    // A whole sync. Saving items starts a partial sync of the helper's own: one that is still running is waited
    // for, and the sync asked again.
    std::string syncOnce(SyncService &sync) {
        const auto deadline = Clock::now() + std::chrono::minutes(3);
        while (Clock::now() < deadline) {
            auto r = await(sync.sync());
            if (!r) return "no answer";
            if (!r->hasError()) return "ok";
            if (r->error().area<SyncError>() != SyncError::inProgress) return std::string("error ") + r->error().name();
            until([&] {
                auto status = await(sync.getSyncStatus(), std::chrono::seconds(30));
                return !status || status->hasError() || status->value().status != SyncStatus::syncing;
            });
        }
        return "still syncing";
    }

private:
    std::shared_ptr<MainQueue> main_;
};

std::set<std::string> names(const std::vector<VaultItemPtr> &items) {
    std::set<std::string> out;
    for (const auto &i : items) out.insert(i->metadata()->name());
    return out;
}

TEST(AppEndToEnd, AsTheApp) {
    if (!std::getenv(kAsApp)) GTEST_SKIP() << "runs as the app, from the end-to-end test";
    auto main = std::make_shared<MainQueue>();
    quenlock::testing::ChildLink link;
    ASSERT_TRUE(link.create(main, 120));
    std::shared_ptr<HelperJobs> jobs = link.jobs;
    auto handler = link.handler;
    AsTheApp app(main);

    // Registered once, before the link is up: the same objects serve it once it is.
    ServiceContainer container;
    AppServiceOptions options;
    options.notificationCenter = std::make_shared<SilentCenter>();
    options.biometrics = std::make_shared<NoBiometrics>();
    registerAppServices(container, handler, options);
    auto account = container.resolve<AccountService>();
    auto accountInfo = container.resolve<AccountInfoService>();
    auto vault = container.resolve<VaultService>();
    auto factory = container.resolve<VaultItemFactoryService>();
    auto search = container.resolve<SearchService>();
    auto sync = container.resolve<SyncService>();
    ASSERT_TRUE(account && accountInfo && vault && factory && search && sync);
    EXPECT_EQ(app.outcome(accountInfo->hasAccount()), "error agentError") << "no link yet";

    auto target = std::make_shared<int>(0);
    std::mutex heardMutex;
    std::vector<VaultStatus> statuses;
    int itemChanges = 0, syncChanges = 0;
    auto s1 = account->vaultLockEvent().addHandler(target, [&](int &, const VaultStatus &s) {
        std::lock_guard lock(heardMutex);
        statuses.push_back(s);
    });
    auto s2 = vault->vaultItemChangedEvent().addHandler(target, [&](int &, const LocalVaultItemChange &) {
        std::lock_guard lock(heardMutex);
        ++itemChanges;
    });
    auto s3 = sync->onSyncStatusChanged().addHandler(target, [&](int &, const SyncStatusReport &) {
        std::lock_guard lock(heardMutex);
        ++syncChanges;
    });
    auto heard = [&](VaultStatus s) {
        std::lock_guard lock(heardMutex);
        return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
    };

    // The helper is started as a child and linked to.
    auto started = app.await(handler->startAgent(), std::chrono::minutes(4));
    ASSERT_TRUE(started && started->isSuccess()) << (started ? started->error().name() : "no answer");

    // The helper's favicon download trusts the service its service file names: the local service's archive
    // arrives and is unpacked.
    EXPECT_TRUE(app.until([] {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(hearthcore::xdg::cacheHome() / "Quenlock/favicons", ec), end;
             !ec && it != end; it.increment(ec))
            if (it->path().filename() == "example.com.png") return true;
        return false;
    })) << "no favicons from the local service";

    // An account.
    EXPECT_FALSE(app.value(accountInfo->hasAccount(), "hasAccount"));
    EXPECT_EQ(app.value(account->getVaultStatus(), "status"), VaultStatus::noAccount);
    ASSERT_EQ(app.outcome(vault->createDB()), "ok");
    ASSERT_EQ(app.outcome(account->createAccount(kEmail, kPassword)), "ok");
    ASSERT_EQ(app.outcome(account->login(kEmail, kPassword, std::nullopt)), "ok");
    EXPECT_TRUE(app.value(accountInfo->hasAccount(), "hasAccount"));
    EXPECT_EQ(app.value(accountInfo->currentAccount(), "currentAccount"), std::optional<std::string>(kEmail));
    EXPECT_EQ(app.value(account->getVaultStatus(), "status"), VaultStatus::unlocked);
    EXPECT_TRUE(app.until([&] { return heard(VaultStatus::unlocked); })) << "the helper's status callback";
    // The first sync brings the account's vault from the web service.
    ASSERT_EQ(app.syncOnce(*sync), "ok");
    ASSERT_FALSE(app.value(vault->getMainVaultUuid(std::nullopt), "main vault").empty());

    // Items of the three kinds, made by the app's item factory over the item and vault proxies.
    auto bank =
        app.value(factory->newLoginItem("s3cret-pass", std::nullopt, "",
                                        std::make_shared<LoginItemMetadata>("Bank", "me", "https://bank.example.com"),
                                        std::nullopt, nullptr, true),
                  "new login");
    ASSERT_TRUE(bank);
    ASSERT_TRUE(app.value(
        factory->newNoteItem("the door code is 1234",
                             std::make_shared<NoteItemMetadata>("Door", std::nullopt, std::nullopt, "the door code"),
                             std::nullopt, nullptr, true),
        "new note"));
    ASSERT_TRUE(app.value(factory->newCreditCardItem(
                              "A Person", "4111111111111111", "123", 12, 2030, "0000", "12345", "",
                              std::make_shared<CreditCardItemMetadata>("Visa", std::nullopt, std::nullopt, std::nullopt,
                                                                       std::nullopt, std::nullopt, "4111111111111111"),
                              std::nullopt, nullptr, true),
                          "new card"));
    const std::set<std::string> three{"Bank", "Door", "Visa"};
    EXPECT_EQ(names(app.value(vault->getVaultItems(), "items")), three);
    EXPECT_TRUE(app.until([&] {
        std::lock_guard lock(heardMutex);
        return itemChanges >= 3;
    })) << "the helper's item callbacks";
    auto content = app.value(container.resolve<LoginItemService>()->getLoginContent(bank), "login content");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->password(), std::optional<std::string>("s3cret-pass"));

    // A search finds the login.
    auto found = app.value(search->search("bank", true, std::nullopt), "search");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front()->item()->metadata()->name(), "Bank");

    // The next sync uploads them.
    ASSERT_EQ(app.syncOnce(*sync), "ok");
    auto report = app.value(sync->getSyncStatus(), "sync status");
    EXPECT_TRUE(report.lastSyncDate);
    EXPECT_TRUE(app.until([&] {
        std::lock_guard lock(heardMutex);
        return syncChanges > 0;
    })) << "the helper's sync callbacks";

    // Lock, a wrong password, then the right one.
    ASSERT_EQ(app.outcome(account->lockVaultConfirmed()), "ok");
    EXPECT_EQ(app.value(account->getVaultStatus(), "status"), VaultStatus::locked);
    EXPECT_TRUE(app.until([&] { return heard(VaultStatus::locked); }));
    EXPECT_NE(app.outcome(account->loginVault("not the password", false)), "ok");
    EXPECT_EQ(app.value(account->getVaultStatus(), "status"), VaultStatus::locked);
    ASSERT_EQ(app.outcome(account->loginVault(kPassword, false)), "ok");
    EXPECT_EQ(app.value(account->getVaultStatus(), "status"), VaultStatus::unlocked);
    EXPECT_EQ(names(app.value(vault->getVaultItems(), "items after unlock")), three);

    // One call through every service the container holds. A helper's refusal is an answer; what must never come
    // is no answer, or the link's own failure.
    const fs::path csv = fs::path(std::getenv("HOME")) / "import.csv";
    std::ofstream(csv) << "name,url,username,password\nShop,https://shop.example.com,me,pw1\n";
    std::vector<std::pair<const char *, std::string>> calls = {
        {"CsvImportService",
         app.outcome(container.resolve<CsvImportService>()->getUnimportedItems(std::any(std::string(csv.string()))))},
        {"ChromeImportService", app.outcome(container.resolve<ChromeImportService>()->getUnimportedItems(std::any()))},
        {"OTPService", app.outcome(container.resolve<OTPService>()->generateOTP("JBSWY3DPEHPK3PXP"))},
        {"VaultService", app.outcome(vault->getBrowsers())},
        {"CreditCardItemService", app.outcome(container.resolve<CreditCardItemService>()->createCreditCardContent(
                                      "A", "4111", "1", 1, 2031, "", "", "", "AAAA", nullptr))},
        {"NoteItemService", app.outcome(container.resolve<NoteItemService>()->createNoteContent("n", "AAAA", nullptr))},
        {"TouchIDService", app.outcome(container.resolve<TouchIDService>()->get("unlock"))},
        {"UpdateService", app.outcome(container.resolve<UpdateService>()->getReleaseNotesURL())},
        {"HealthMonitorService",
         app.outcome(container.resolve<HealthMonitorService>()->postEvent("e2e", std::nullopt))},
        {"OrvenelService", app.outcome(container.resolve<OrvenelService>()->shouldSendSnapshot())},
        {"BrowserAgentProtocol", app.outcome(container.resolve<BrowserAgentProtocol>()->fillPassword("pw"))},
        {"UserSettingsService",
         app.outcome(container.resolve<UserSettingsService>()->getValue(UserDefaultKey::keyringTimeout))},
        {"FeedbackService", app.outcome(container.resolve<FeedbackService>()->submitFeedback("from the test"))},
        {"AppAchievementServiceImpl",
         app.outcome(container.resolve<AppAchievementServiceImpl>()->getAllAchievements())},
        {"ExportService", app.outcome(container.resolve<ExportService>()->exportToFilePath(
                              (fs::path(std::getenv("HOME")) / "export.csv").string()))},
        {"AppItemSharingService", app.outcome(container.resolve<AppItemSharingService>()->shareItem(bank, true))},
        {"InAppMessageService",
         app.outcome(container.resolve<InAppMessageService>()->shouldShow(InAppMessageAppContext::items, false))},
        {"HostResolverSyncService", app.outcome(container.resolve<HostResolverSyncService>()->shouldUpdatePSL())},
        {"loadPublicSuffixList", app.outcome(loadPublicSuffixList(container))},
    };
    std::string table;
    for (const auto &[name, got] : calls) {
        table += std::string(name) + ": " + got + "\n";
        EXPECT_NE(got, "no answer") << name;
        EXPECT_NE(got, "error agentError") << name;
    }
    std::cout << table;
    // The one-way messages leave on the link.
    container.resolve<ClipboardService>()->copyToClipboard("copied");
    container.resolve<InAppMessageService>()->registerMessages({});
    sync->cancelSync();
    // The app's own services answer without the helper.
    EXPECT_TRUE(container.resolve<PasswordService>()->generatePassword(20, 3, 3, 3));
    auto interactor = container.resolve<VaultItemsInteractor>();
    ASSERT_TRUE(interactor);
    EXPECT_NE(interactor, container.resolve<VaultItemsInteractor>());
    EXPECT_TRUE(container.resolve<HostResolverService>()->isValidURL("https://bank.example.com"));
    EXPECT_EQ(container.resolve<OnBoardingService>()->onBoardingStatus(), OnBoardingStatus::unknown);
    for (bool present :
         {container.resolve<MessengerService>() != nullptr, container.resolve<UserNotificationService>() != nullptr,
          container.resolve<PersistenceService>() != nullptr, container.resolve<FaviconDownloadService>() != nullptr})
        EXPECT_TRUE(present);
    // The link still answers after the one-way messages.
    EXPECT_EQ(app.value(account->getVaultStatus(), "status"), VaultStatus::unlocked);

    // The helper goes: calls fail at once rather than wait. A new helper comes: the objects registered at the start
    // serve it, with the vault as it was stored, locked until the password is given again.
    jobs->uninstall();
    EXPECT_TRUE(app.until([&] { return handler->currentAgentStatus() == AgentStatus::disconnected; }));
    EXPECT_EQ(app.outcome(account->getVaultStatus()), "error agentError");
    auto restarted = app.await(handler->startAgent(), std::chrono::minutes(4));
    ASSERT_TRUE(restarted && restarted->isSuccess()) << (restarted ? restarted->error().name() : "no answer");
    EXPECT_EQ(container.resolve<AccountService>(), account);
    EXPECT_EQ(app.value(account->getVaultStatus(), "status after the restart"), VaultStatus::locked);
    // Unlocked as the lock screen does, with a sync.
    ASSERT_EQ(app.outcome(account->loginVault(kPassword, true)), "ok");
    EXPECT_EQ(names(app.value(vault->getVaultItems(), "items after the restart")), three);
    const int changesBefore = [&] {
        std::lock_guard lock(heardMutex);
        return itemChanges;
    }();
    ASSERT_TRUE(
        app.value(factory->newNoteItem("after the restart",
                                       std::make_shared<NoteItemMetadata>("Later", std::nullopt, std::nullopt, "after"),
                                       std::nullopt, nullptr, true),
                  "a note after the restart"));
    EXPECT_TRUE(app.until([&] {
        std::lock_guard lock(heardMutex);
        return itemChanges > changesBefore;
    })) << "the new helper's item callbacks reach the same vault service";
    EXPECT_TRUE(app.until([&] {
        std::lock_guard lock(heardMutex);
        return std::count(statuses.begin(), statuses.end(), VaultStatus::unlocked) >= 3;
    })) << "the new helper's status callback reaches the same account service";
    jobs->uninstall();
    main->runUntilIdle();
}

}  // namespace

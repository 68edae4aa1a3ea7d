// The app's own services (the sounds and the onboarding state) and its container: every interface the screens
// look up is there, in its scope, with the proxies tied to the helper's callbacks, and the helper's public suffix
// list reaches the app's host resolver only when the helper says it is current.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Hearthcore/Core/Account/HostResolverSyncService.h"
#include "Hearthcore/Core/Account/SyncService.h"
#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Engagement/AchievementService.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Engagement/FeedbackService.h"
#include "Hearthcore/Core/Engagement/InAppMessageService.h"
#include "Hearthcore/Core/Engagement/MessengerService.h"
#include "Hearthcore/Core/Engagement/UserNotificationService.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/ImportExport/ExportService.h"
#include "Hearthcore/Core/ImportExport/KeychainImportService.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/FaviconDownloadService.h"
#include "Hearthcore/Core/Items/ItemSharingService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/NoteItemService.h"
#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryService.h"
#include "Hearthcore/Core/Platform/Biometrics.h"
#include "Hearthcore/Core/Platform/DesktopNotifications.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Hearthcore/Core/Search/SearchService.h"
#include "Hearthcore/Core/Search/VaultItemsInteractor.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Core/WebService/AccountInfoService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"
#include "Quenlock/Link/AccountProxies.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Link/AppServiceRegistration.h"
#include "Quenlock/Link/ClientAgentService.h"
#include "Quenlock/Link/EngagementProxies.h"
#include "Quenlock/Link/ImportExportProxies.h"
#include "tests/Quenlock/Link/link_fixtures.h"
#include "tests/Quenlock/Link/proxy_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlock;
using hearthcore::ServiceContainer;
using quenlock::testing::eventually;
using quenlock::testing::RecordingTransport;

// Records what is loaded and played, in order; files named "broken…" do not load.
class RecordingAudio final : public AudioBackend {
public:
    std::shared_ptr<Sound> load(const fs::path &file) override {
        std::lock_guard lock(mutex_);
        log_.push_back("load " + file.filename().string());
        if (file.filename().string().rfind("broken", 0) == 0) return nullptr;
        return std::make_shared<Played>(*this, file.stem().string());
    }
    std::vector<std::string> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    class Played final : public Sound {
    public:
        Played(RecordingAudio &audio, std::string name) : audio_(audio), name_(std::move(name)) {}
        void play() override {
            std::lock_guard lock(audio_.mutex_);
            audio_.log_.push_back("play " + name_);
        }

    private:
        RecordingAudio &audio_;
        std::string name_;
    };
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

TEST(AppAudioPlayer, LoadsEachSoundOnceAndPlaysInCallOrder) {
    struct Case {
        const char *name;
        std::function<void(AppAudioPlayer &)> calls;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"preloaded, then played without loading again",
         [](AppAudioPlayer &p) {
             p.preload("quen-chomp");
             p.preload("quen-chomp");
             p.play("quen-chomp");
             p.play("quen-chomp");
         },
         {"load quen-chomp.wav", "play quen-chomp", "play quen-chomp"}},
        {"played without preloading: loaded and played in one step",
         [](AppAudioPlayer &p) { p.play("quen-rawr"); },
         {"load quen-rawr.wav", "play quen-rawr"}},
        {"a sound that does not load is tried again and never plays",
         [](AppAudioPlayer &p) {
             p.preload("broken");
             p.play("broken");
         },
         {"load broken.wav", "load broken.wav"}},
        {"a name that is not a plain file name names no sound",
         [](AppAudioPlayer &p) {
             p.play("../quen-chomp");
             p.play(".hidden");
             p.play("");
         },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = std::make_shared<RecordingAudio>();
        {
            AppAudioPlayer player("/sounds", audio);
            c.calls(player);
            player.play("end");  // the last step: once it has run, every earlier one has
            ASSERT_TRUE(eventually([&] { return !audio->log().empty() && audio->log().back() == "play end"; }));
        }
        auto log = audio->log();
        log.resize(log.size() - 2);
        EXPECT_EQ(log, c.expected);
    }
}

TEST(AppAudioPlayer, CallsFromSeveralThreadsRunOneAtATimeInTheOrderMade) {
    auto audio = std::make_shared<RecordingAudio>();
    AppAudioPlayer player("/sounds", audio);
    std::mutex order;
    std::vector<std::string> asked;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                std::lock_guard lock(order);  // the order the calls are made in is the order asked
                const std::string name = "s" + std::to_string(t) + "-" + std::to_string(i % 3);
                asked.push_back(name);
                player.play(name);
            }
        });
    }
    for (auto &t : threads) t.join();
    ASSERT_TRUE(eventually([&] {
        size_t plays = 0;
        for (const auto &l : audio->log()) plays += l.rfind("play ", 0) == 0;
        return plays == asked.size();
    }));
    std::vector<std::string> played;
    std::map<std::string, int> loads;
    for (const auto &l : audio->log()) {
        if (l.rfind("play ", 0) == 0)
            played.push_back(l.substr(5));
        else
            ++loads[l];
    }
    EXPECT_EQ(played, asked);
    EXPECT_EQ(loads.size(), 12u);
    for (const auto &[file, n] : loads) EXPECT_EQ(n, 1) << file;
}

// The effects made by the build: readable WAVE files, 16-bit mono, that the system's backend takes.
TEST(AppAudioPlayer, TheBuiltSoundsAreShortMonoWaveFiles) {
    const fs::path folder = QL_SOUNDS_DIR;
    for (const char *name : {AppAudioPlayer::kChomp, AppAudioPlayer::kRawr}) {
        SCOPED_TRACE(name);
        std::ifstream in(folder / (std::string(name) + AppAudioPlayer::kExtension), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GE(bytes.size(), 44u);
        auto u16 = [&](size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
        };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(u32(4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u16(20), 1u);  // PCM
        EXPECT_EQ(u16(22), 1u);  // mono
        EXPECT_EQ(u16(34), 16u);
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(u32(40), bytes.size() - 44);
        const double seconds = static_cast<double>(u32(40)) / 2 / u32(24);
        EXPECT_GT(seconds, 0.2);
        EXPECT_LT(seconds, 1.5);
    }
    EXPECT_EQ(silentAudio()->load(folder / "quen-chomp.wav"), nullptr);
    EXPECT_EQ(systemAudio()->load(folder / "missing.wav"), nullptr);
    EXPECT_EQ(systemAudio()->load(fs::path(QL_SOUNDS_DIR).parent_path()), nullptr);
}

TEST(OnBoardingService, StartsUnknownAndOnlyTheTwoFlowsAreOnboarding) {
    const std::vector<std::pair<OnBoardingStatus, bool>> table = {
        {OnBoardingStatus::unknown, false}, {OnBoardingStatus::creatingAccount, true}, {OnBoardingStatus::login, true}};
    for (const auto &[status, onboarding] : table) EXPECT_EQ(isOnBoarding(status), onboarding);
    OnBoardingServiceImpl service;
    EXPECT_EQ(service.onBoardingStatus(), OnBoardingStatus::unknown);
    service.setOnBoardingStatus(OnBoardingStatus::login);
    EXPECT_TRUE(service.isOnBoarding());
}

class SilentCenter final : public hearthcore::DesktopNotificationCenter {
public:
    void setDelegate(std::weak_ptr<Delegate>) override {}
    Id deliver(const hearthcore::DesktopNotification &) override { return ++last; }
    void removeDelivered(Id) override {}
    void removeAllDelivered() override {}
    Id last = 0;
};

// The product's folders in a temporary home, for the app's preferences and the public suffix list.
class AppContainer : public ::testing::Test {
protected:
    void SetUp() override {
        hearthcore::link::registerLinkClasses();
        std::string pattern = (fs::temp_directory_path() / "ql-app-services-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const char *old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::setenv(name, (home_ / name).c_str(), 1);
        }
        AppServiceOptions options;
        options.notificationCenter = std::make_shared<SilentCenter>();
        options.biometrics = std::make_shared<hearthcore::NoBiometrics>();
        registerAppServices(container_, agent_, callbacks_, options);
    }
    void TearDown() override {
        for (const auto &[name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    fs::path home_;
    std::map<std::string, std::optional<std::string>> saved_;
    std::shared_ptr<RecordingTransport> agent_ = std::make_shared<RecordingTransport>();
    ClientAgentService callbacks_;
    ServiceContainer container_;
};

template <class Interface>
std::pair<const char *, bool> row(ServiceContainer &c, const char *name) {
    return {name, c.resolve<Interface>() != nullptr};
}

TEST_F(AppContainer, EveryInterfaceTheScreensLookUpIsRegistered) {
    auto &c = container_;
    const std::vector<std::pair<const char *, bool>> rows = {
        row<hearthcore::CsvImportService>(c, "CsvImportService"),
        row<hearthcore::ChromeImportService>(c, "ChromeImportService"),
        row<hearthcore::MessengerService>(c, "MessengerService"),
        row<hearthcore::AccountService>(c, "AccountService"),
        row<hearthcore::AccountInfoService>(c, "AccountInfoService"),
        row<hearthcore::OTPService>(c, "OTPService"),
        row<hearthcore::ClipboardService>(c, "ClipboardService"),
        row<hearthcore::VaultService>(c, "VaultService"),
        row<hearthcore::LoginItemService>(c, "LoginItemService"),
        row<hearthcore::CreditCardItemService>(c, "CreditCardItemService"),
        row<hearthcore::NoteItemService>(c, "NoteItemService"),
        row<hearthcore::SearchService>(c, "SearchService"),
        row<hearthcore::SyncService>(c, "SyncService"),
        row<hearthcore::VaultItemFactoryService>(c, "VaultItemFactoryService"),
        row<hearthcore::PasswordService>(c, "PasswordService"),
        row<hearthcore::TouchIDService>(c, "TouchIDService"),
        row<hearthcore::UpdateService>(c, "UpdateService"),
        row<hearthcore::VaultItemsInteractor>(c, "VaultItemsInteractor"),
        row<hearthcore::FaviconDownloadService>(c, "FaviconDownloadService"),
        row<hearthcore::PersistenceService>(c, "PersistenceService"),
        row<hearthcore::HealthMonitorService>(c, "HealthMonitorService"),
        row<hearthcore::OrvenelService>(c, "OrvenelService"),
        row<hearthcore::BrowserAgentProtocol>(c, "BrowserAgentProtocol"),
        row<hearthcore::UserSettingsService>(c, "UserSettingsService"),
        row<hearthcore::FeedbackService>(c, "FeedbackService"),
        row<AppAchievementServiceImpl>(c, "AppAchievementServiceImpl"),
        row<hearthcore::UserNotificationService>(c, "UserNotificationService"),
        row<hearthcore::ExportService>(c, "ExportService"),
        row<OnBoardingService>(c, "OnBoardingService"),
        row<AppItemSharingService>(c, "AppItemSharingService"),
        row<hearthcore::InAppMessageService>(c, "InAppMessageService"),
        row<hearthcore::HostResolverSyncService>(c, "HostResolverSyncService"),
        row<hearthcore::HostResolverService>(c, "HostResolverService"),
        // Not in the app: the encryption service serves only its resolver and preferences, achievements and
        // sharing are looked up as the app's own classes, and the helper keeps the keychain import.
        {"no EncryptionService", c.resolve<hearthcore::EncryptionService>() == nullptr},
        {"no AchievementService", c.resolve<hearthcore::AchievementService>() == nullptr},
        {"no ItemSharingService", c.resolve<hearthcore::ItemSharingService>() == nullptr},
        {"no KeychainImportService", c.resolve<hearthcore::KeychainImportService>() == nullptr},
    };
    for (const auto &[name, ok] : rows) EXPECT_TRUE(ok) << name;
    EXPECT_TRUE(agent_->sent().empty()) << "registering sends nothing";

    // Scopes: a new list interactor at each lookup, one of everything else.
    EXPECT_NE(c.resolve<hearthcore::VaultItemsInteractor>(), c.resolve<hearthcore::VaultItemsInteractor>());
    EXPECT_EQ(c.resolve<hearthcore::HealthMonitorService>(), c.resolve<hearthcore::HealthMonitorService>());
    EXPECT_EQ(c.resolve<hearthcore::OrvenelService>(), c.resolve<hearthcore::OrvenelService>());
    EXPECT_EQ(c.resolve<OnBoardingService>()->onBoardingStatus(), OnBoardingStatus::unknown);
}

TEST_F(AppContainer, TheRegisteredProxiesSendToTheHelperAndRaiseItsCallbacks) {
    auto &c = container_;
    auto vault = c.resolve<hearthcore::VaultService>();
    vault->getVaultItems();
    c.resolve<hearthcore::HealthMonitorService>()->postEvent("started", std::nullopt);
    c.resolve<hearthcore::InAppMessageService>()->registerMessages({});
    std::vector<std::string> selectors;
    for (const auto &s : agent_->sent()) selectors.push_back(s.selector);
    EXPECT_EQ(selectors,
              (std::vector<std::string>{"getVaultItems:", "postEvent:body:reply:", "registerWithMessages:"}));

    // Each proxy with events hears the callbacks once, on the very object registered.
    auto target = std::make_shared<int>(0);
    std::vector<std::string> heard;
    auto a = c.resolve<hearthcore::AccountService>()->vaultLockEvent().addHandler(
        target, [&](int &, const hearthcore::VaultStatus &s) { heard.push_back("vault " + std::to_string(int(s))); });
    auto s = c.resolve<hearthcore::SyncService>()->onSyncStatusChanged().addHandler(
        target, [&](int &, const hearthcore::SyncStatusReport &) { heard.push_back("sync"); });
    auto u = c.resolve<hearthcore::UpdateService>()->onUpdateStatusChanged().addHandler(
        target, [&](int &, const hearthcore::UpdateStatus &) { heard.push_back("update"); });
    auto b = c.resolve<hearthcore::BrowserAgentProtocol>()->browserExtensionInstalledEvent().addHandler(
        target, [&](int &, const std::string &browser) { heard.push_back("browser " + browser); });
    auto ach = c.resolve<AppAchievementServiceImpl>()->achievementsChangedEvent()->addHandler(
        target, [&](int &, const hearthcore::Unit &) { heard.push_back("achievements"); });
    auto v = vault->vaultItemChangedEvent().addHandler(
        target, [&](int &, const hearthcore::LocalVaultItemChange &) { heard.push_back("items"); });
    callbacks_.vaultLockEvent.raise(2);
    callbacks_.onSyncStatusChanged.raise({1, std::nullopt});
    callbacks_.onUpdateStatusChanged.raise(ClientAgentService::updateStatusNames().front());
    callbacks_.browserExtensionInstalledEvent.raise("firefox");
    callbacks_.achievementsChangedEvent.raise({});
    callbacks_.vaultItemChangedEvent.raise({VaultItemChange::Kind::clearItems, {}, {}, {}});
    EXPECT_EQ(heard,
              (std::vector<std::string>{"vault 2", "sync", "update", "browser firefox", "achievements", "items"}));
}

TEST_F(AppContainer, TheHelpersSuffixListIsLoadedOnlyWhenItIsCurrent) {
    // The helper's stored list, where both programs find it.
    const fs::path stored = hearthcore::Utils::getPSLPath();
    fs::copy_file(hearthcore::HostResolverServiceImpl::kDefaultPublicSuffixListPath, stored);
    std::ofstream(stored, std::ios::app) << "\nexample.test\n";
    struct Case {
        const char *name;
        hearthcore::Result<hearthcore::link::Values> reply;
        bool loaded;
    };
    const std::vector<Case> cases = {
        {"current", hearthcore::link::Values{hearthcore::archive::Value(false)}, true},
        {"the helper wants a newer list", hearthcore::link::Values{hearthcore::archive::Value(true)}, false},
        {"the helper could not say", hearthcore::SharedError::agentError(hearthcore::AgentError::serviceNotStarted),
         false},
        {"no answer", hearthcore::link::Values{}, false},
    };
    auto resolver = container_.resolve<hearthcore::HostResolverService>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resolver->setPublicSuffixListDefault();
        agent_->reply("shouldUpdatePSL:", c.reply);
        auto r = loadPublicSuffixList(container_).wait(std::chrono::seconds(20));
        ASSERT_TRUE(r && r->isSuccess());
        EXPECT_EQ(r->value(), c.loaded);
        // With the stored list "example.test" is a public suffix, so the site's name is the label before it.
        EXPECT_EQ(resolver->getNameOfTopLevelHost("https://a.b.example.test/"),
                  std::optional<std::string>(c.loaded ? "b" : "example"));
    }
    ServiceContainer empty;
    auto none = loadPublicSuffixList(empty).wait(std::chrono::seconds(20));
    ASSERT_TRUE(none && none->isSuccess());
    EXPECT_FALSE(none->value());
}

}  // namespace

#include "Quenlock/Link/AppServiceRegistration.h"

#include <utility>

#include "Hearthcore/Core/Catalogue/ServiceCatalogue.h"
#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Engagement/MessengerService.h"
#include "Hearthcore/Core/Engagement/UserNotificationService.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "Hearthcore/Core/Items/FaviconDownloadService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryServiceImpl.h"
#include "Hearthcore/Core/Platform/Biometrics.h"
#include "Hearthcore/Core/Platform/DesktopNotifications.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Core/Search/VaultItemsInteractorImpl.h"
#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"
#include "Hearthcore/Core/Storage/VaultItemSource.h"
#include "Quenlock/Link/AccountProxies.h"
#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Link/EngagementProxies.h"
#include "Quenlock/Link/HelperServiceProxies.h"
#include "Quenlock/Link/ImportExportProxies.h"
#include "Quenlock/Link/VaultProxies.h"

namespace quenlock {

using namespace hearthcore;

namespace {

template <class Interface>
void put(ServiceContainer &container, std::shared_ptr<Interface> instance) {
    container.registerInstance<Interface>(std::move(instance));
}

}  // namespace

void registerAppServices(ServiceContainer &container, std::shared_ptr<AgentTransport> agent,
                         ClientAgentService &callbacks, const AppServiceOptions &options) {
    // The proxies, each tied once to the helper's callbacks that raise its events.
    auto account = std::make_shared<AppAccountServiceImpl>(agent);
    account->listenTo(callbacks);
    auto accountInfo = std::make_shared<AppAccountInfoServiceImpl>(agent);
    auto otp = std::make_shared<AppOTPServiceImpl>(agent);
    auto clipboard = std::make_shared<AppClipboardServiceImpl>(agent);
    auto vault = std::make_shared<AppVaultServiceImpl>(agent);
    vault->listenTo(callbacks);
    auto logins = std::make_shared<AppLoginItemServiceImpl>(agent);
    auto cards = std::make_shared<AppCreditCardItemServiceImpl>(agent);
    auto notes = std::make_shared<AppNoteItemServiceImpl>(agent);
    auto search = std::make_shared<AppSearchServiceImpl>(agent);
    auto sync = std::make_shared<AppSyncService>(agent);
    sync->listenTo(callbacks);
    auto itemFactory = std::make_shared<VaultItemFactoryServiceImpl>(itemStoreOf(vault), logins, cards, notes);
    auto messenger = std::make_shared<MessengerServiceImpl>();
    auto csvImport = std::make_shared<AppCsvImportService>(agent);
    auto chromeImport = std::make_shared<AppChromeImportService>(agent);
    auto touchID =
        std::make_shared<AppTouchIDService>(agent, options.biometrics ? options.biometrics : systemBiometrics());
    auto update = std::make_shared<AppUpdateServiceImpl>(agent, [terminate = options.terminate] {
        if (terminate) terminate();
    });
    update->listenTo(callbacks);
    auto browser = std::make_shared<AppBrowserAgent>(agent);
    browser->listenTo(callbacks);
    auto notifications = options.notificationCenter ? UserNotificationServiceImpl::create(options.notificationCenter)
                                                    : UserNotificationServiceImpl::create();
    auto achievements = std::make_shared<AppAchievementServiceImpl>(
        agent,
        AppAchievementServiceImpl::Notices{notifications, options.markAchievementsRow, options.openAchievements});
    achievements->listenTo(callbacks);
    auto feedback = std::make_shared<AppFeedbackService>(agent);
    // The app's own encryption service only serves its host resolver and preferences; it is not registered.
    auto encryption = std::make_shared<EncryptionServiceImpl>();
    auto settings =
        std::make_shared<AppUserSettingsServiceImpl>(agent, options.clock ? options.clock : Clock::system());
    settings->setStartAtLogin(options.startAtLogin);
    auto hostResolver = std::make_shared<HostResolverServiceImpl>(encryption);
    auto persistence = std::make_shared<PersistenceServiceImpl>(encryption);
    auto password = std::make_shared<PasswordServiceImpl>(persistence);
    auto faviconDownload = FaviconDownloadServiceImpl::create(persistence, ServiceCatalogue::kFaviconSessionIdentifier);
    auto exporter = std::make_shared<AppExportService>(agent);
    auto onBoarding = std::make_shared<OnBoardingServiceImpl>();
    auto sharing = std::make_shared<AppItemSharingService>(agent);
    auto inAppMessages = std::make_shared<AppInAppMessageServiceImpl>(agent);
    auto hostResolverSync = std::make_shared<AppHostResolverSyncServiceImpl>(agent);

    put<CsvImportService>(container, csvImport);
    put<ChromeImportService>(container, chromeImport);
    put<MessengerService>(container, messenger);
    put<AccountService>(container, account);
    put<AccountInfoService>(container, accountInfo);
    put<OTPService>(container, otp);
    put<ClipboardService>(container, clipboard);
    put<VaultService>(container, vault);
    put<LoginItemService>(container, logins);
    put<CreditCardItemService>(container, cards);
    put<NoteItemService>(container, notes);
    put<SearchService>(container, search);
    put<SyncService>(container, sync);
    put<VaultItemFactoryService>(container, itemFactory);
    put<PasswordService>(container, password);
    put<TouchIDService>(container, touchID);
    put<UpdateService>(container, update);
    const auto items = itemSourceOf(vault);
    container.registerFactory<VaultItemsInteractor>(
        [items, search, account] { return VaultItemsInteractorImpl::create(items, search, account); },
        ObjectScope::perLookup);
    put<FaviconDownloadService>(container, faviconDownload);
    put<PersistenceService>(container, persistence);
    container.registerFactory<HealthMonitorService>([agent] { return std::make_shared<AppHealthMonitorImpl>(agent); });
    container.registerFactory<OrvenelService>([agent] { return std::make_shared<AppOrvenelServiceImpl>(agent); });
    put<BrowserAgentProtocol>(container, browser);
    put<UserSettingsService>(container, settings);
    put<FeedbackService>(container, feedback);
    put<AppAchievementServiceImpl>(container, achievements);
    put<UserNotificationService>(container, notifications);
    put<ExportService>(container, exporter);
    put<OnBoardingService>(container, onBoarding);
    put<AppItemSharingService>(container, sharing);
    put<InAppMessageService>(container, inAppMessages);
    put<HostResolverSyncService>(container, hostResolverSync);
    put<HostResolverService>(container, hostResolver);
}

void registerAppServices(ServiceContainer &container, const std::shared_ptr<AgentHandler> &handler,
                         const AppServiceOptions &options) {
    registerAppServices(container, transportOver(handler), handler->clientAgent(), options);
}

Future<bool> loadPublicSuffixList(ServiceContainer &container) {
    auto sync = container.resolve<HostResolverSyncService>();
    auto resolver = container.resolve<HostResolverService>();
    if (!sync || !resolver) return Future<bool>::succeeded(false);
    hearthcore::Promise<bool> loaded;
    sync->shouldUpdatePSL().onComplete(ExecutionContext::immediate(), [loaded,
                                                                       resolver](const Result<bool> &r) mutable {
        loaded.trySuccess(r.isSuccess() && !r.value() && resolver->setPublicSuffixList(Utils::getPSLPath().string()));
    });
    return loaded.future();
}

}  // namespace quenlock

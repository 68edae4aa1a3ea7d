#include "Hearthcore/Core/Catalogue/ServiceCatalogue.h"

#include "Hearthcore/Core/Catalogue/CatalogueSteps.h"
#include "Hearthcore/Core/Encryption/EncryptionServiceImpl.h"
#include "Hearthcore/Core/Engagement/AchievementCatalog.h"
#include "Hearthcore/Core/Engagement/MessengerService.h"
#include "Hearthcore/Core/Engagement/UserNotificationService.h"
#include "Hearthcore/Core/Hosts/HostResolverServiceImpl.h"
#include "Hearthcore/Core/ImportExport/ChromeImportService.h"
#include "Hearthcore/Core/ImportExport/CsvImportService.h"
#include "Hearthcore/Core/ImportExport/KeychainImportService.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/CreditCardItemServiceImpl.h"
#include "Hearthcore/Core/Items/FaviconDownloadService.h"
#include "Hearthcore/Core/Items/ItemServicesRowCodec.h"
#include "Hearthcore/Core/Items/ItemSharingServiceImpl.h"
#include "Hearthcore/Core/Items/LoginItemServiceImpl.h"
#include "Hearthcore/Core/Items/NoteItemServiceImpl.h"
#include "Hearthcore/Core/Items/OTPServiceImpl.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Core/Items/VaultItemFactoryServiceImpl.h"
#include "Hearthcore/Core/Items/VaultItemServiceImpl.h"
#include "Hearthcore/Core/Platform/Pasteboard.h"
#include "Hearthcore/Core/Platform/Utils.h"
#include "Hearthcore/Core/Search/SearchServiceImpl.h"
#include "Hearthcore/Core/Search/VaultItemsInteractorImpl.h"
#include "Hearthcore/Core/Storage/CacheService.h"
#include "Hearthcore/Core/Storage/PersistenceServiceImpl.h"
#include "Hearthcore/Core/Storage/TouchIDService.h"
#include "Hearthcore/Core/Storage/VaultServiceImpl.h"
#include "Hearthcore/Core/WebService/AccountInfoServiceImpl.h"
#include "Hearthcore/Core/WebService/ApiClientServiceImpl.h"
#include "Hearthcore/Core/WebService/AppDeviceInfoService.h"
#include "Hearthcore/Core/WebService/SRPAuthService.h"
#include "Hearthcore/Core/WebService/TLEApiServiceImpl.h"

namespace hearthcore {

namespace {

// A program without a desktop connection has no clipboard: every write is refused.
class NoPasteboard final : public Pasteboard {
public:
    void clearContents() override {}
    bool write(const std::vector<PasteboardEntry> &) override { return false; }
    std::optional<std::vector<std::uint8_t>> read(std::string_view) const override { return std::nullopt; }
};

template <class Interface>
void put(ServiceContainer &container, std::shared_ptr<Interface> instance) {
    container.registerInstance<Interface>(std::move(instance));
}

}  // namespace

std::shared_ptr<ServiceContainer> ServiceCatalogue::setupContainer(std::shared_ptr<ServiceContainer> container,
                                                                   const CatalogueOptions &options) {
    catalogue::Built b;
    b.trace = options.constructionTrace;

    // Phase 1: construction, each service after every service it is handed.
    auto encryption = std::make_shared<EncryptionServiceImpl>();
    b.encryption = encryption;
    b.built("EncryptionServiceImpl");
    auto hostResolver = std::make_shared<HostResolverServiceImpl>(b.encryption);
    b.hostResolver = hostResolver;
    b.built("HostResolverServiceImpl");
    auto persistence = std::make_shared<PersistenceServiceImpl>(b.encryption);
    b.persistence = persistence;
    b.built("PersistenceServiceImpl");
    auto cache = std::make_shared<CacheServiceImpl>(b.persistence);
    b.built("CacheServiceImpl");
    auto otp = std::make_shared<OTPServiceImpl>(b.encryption);
    b.built("OTPServiceImpl");
    auto vaultItemService = std::make_shared<VaultItemServiceImpl>(b.encryption);
    b.built("VaultItemServiceImpl");
    auto loginItems = std::make_shared<LoginItemServiceImpl>(b.hostResolver, b.encryption);
    b.built("LoginItemServiceImpl");
    auto creditCardItems = std::make_shared<CreditCardItemServiceImpl>(b.encryption);
    b.built("CreditCardItemServiceImpl");
    auto noteItems = std::make_shared<NoteItemServiceImpl>(b.encryption);
    b.built("NoteItemServiceImpl");
    auto tle = TLEApiServiceImpl::create();
    b.tle = tle;
    b.built("TLEApiServiceImpl");
    auto vault = VaultServiceImpl::create(
        b.persistence, std::make_shared<ItemServicesRowCodec>(vaultItemService, loginItems, creditCardItems, noteItems),
        VaultServiceImpl::Environment{options.vaultDirectory, {}, {}});
    b.vault = vault;
    b.vaultItems = itemSourceOf(vault);
    b.vaultStore = itemStoreOf(vault);
    b.built("VaultServiceImpl");
    // The received transport counters are recorded beside the vault database.
    const std::filesystem::path dataFolder = options.vaultDirectory.empty()
                                                 ? std::filesystem::path(Utils::getApplicationSupportDir())
                                                 : options.vaultDirectory;
    auto accountInfo = std::make_shared<InternalAccountInfoServiceImpl>(b.persistence, SecureEnclave::platformDefault(),
                                                                        dataFolder / "transport_receipts");
    b.accountInfo = accountInfo;
    b.built("InternalAccountInfoServiceImpl");
    auto apiClient =
        ApiClientServiceImpl::create(options.settings, b.accountInfo, b.tle,
                                     ApiItemServices{vaultItemService, loginItems, creditCardItems, noteItems});
    b.apiClient = apiClient;
    b.built("ApiClientServiceImpl");
    catalogue::connectWebServiceSenders(b);
    b.healthMonitor = std::make_shared<HealthMonitorImpl>(b.clientEventSender);
    b.built("HealthMonitorImpl");
    b.orvenel = std::make_shared<OrvenelServiceImpl>(b.analyticsEventSender, b.persistence, b.deviceNameSource);
    b.built("OrvenelServiceImpl");
    auto srp = std::make_shared<SRPAuthServiceImpl>(b.apiClient, b.encryption);
    b.srp = srp;
    b.built("SRPAuthServiceImpl");
    catalogue::buildVaultItemsSyncService(b);
    catalogue::buildHostResolverSyncService(b);
    auto achievementCatalog = std::make_shared<AchievementCatalogImpl>();
    b.built("AchievementCatalogImpl");
    b.achievements =
        std::make_shared<AchievementServiceImpl>(achievementCatalog, b.achievementRecords, b.orvenel, b.persistence);
    b.built("AchievementServiceImpl");
    catalogue::buildSyncService(b);
    auto password = std::make_shared<PasswordServiceImpl>(b.persistence);
    b.password = password;
    b.built("PasswordServiceImpl");
    catalogue::buildAccountService(b);
    auto search = SearchServiceImpl::create(b.vaultItems, b.hostResolver, b.account);
    b.built("SearchServiceImpl");
    auto itemFactory =
        std::make_shared<VaultItemFactoryServiceImpl>(b.vaultStore, loginItems, creditCardItems, noteItems);
    b.built("VaultItemFactoryServiceImpl");
    auto sharing = std::make_shared<ItemSharingServiceImpl>(vaultItemService, b.encryption, b.secretMessagePoster);
    b.built("ItemSharingServiceImpl");
    // The importers find the vault's store and the item factory at each import; they are the ones built here.
    const auto vaultStore = b.vaultStore;
    const auto vaultLookup = [vaultStore] { return vaultStore; };
    auto csvImport = CsvImportServiceImpl::create(b.account, itemFactory, vaultLookup);
    b.built("CsvImportServiceImpl");
    auto chromeImport =
        std::make_shared<ChromeImportServiceImpl>(itemFactory, b.vaultStore, b.encryption, b.hostResolver);
    b.built("ChromeImportServiceImpl");
    const std::shared_ptr<VaultItemFactoryService> factory = itemFactory;
    auto keychainImport = KeychainImportServiceImpl::create(
        b.account, vaultLookup, [factory] { return factory; }, NetworkPasswords::secretService());
    b.built("KeychainImportServiceImpl");
    catalogue::buildUpdateService(b);
    auto clipboard = std::make_shared<ClipboardServiceImpl>(options.pasteboard ? options.pasteboard
                                                                               : std::make_shared<NoPasteboard>());
    b.built("ClipboardServiceImpl");
    auto notifications = options.notificationCenter ? UserNotificationServiceImpl::create(options.notificationCenter)
                                                    : UserNotificationServiceImpl::create();
    b.built("UserNotificationServiceImpl");
    FaviconDownloadSettings faviconSettings;
    if (!options.settings.faviconArchiveURL.empty()) faviconSettings.archiveURL = options.settings.faviconArchiveURL;
    // The archive comes from the service the settings name, so it is trusted as that service is.
    faviconSettings.caFile = options.settings.caFile;
    auto faviconDownload =
        FaviconDownloadServiceImpl::create(b.persistence, kFaviconSessionIdentifier, std::move(faviconSettings));
    b.built("FaviconDownloadServiceImpl");
    catalogue::buildFaviconService(b, faviconDownload);
    auto feedback = std::make_shared<FeedbackServiceImpl>(b.feedbackPoster);
    b.built("FeedbackServiceImpl");
    catalogue::buildInAppMessageService(b);
    auto deviceInfo = AppDeviceInfoServiceImpl::create(*b.account, b.persistence);
    b.built("AppDeviceInfoServiceImpl");

    // Phase 2: registration, one interface per entry, the shared scope but for the list interactor.
    auto &c = *container;
    put<EncryptionService>(c, encryption);
    put<ApiClientService>(c, apiClient);
    put<PasswordService>(c, password);
    put<PersistenceService>(c, persistence);
    put<CacheService>(c, cache);
    put<VaultService>(c, vault);
    put<SRPAuthService>(c, srp);
    catalogue::registerAccountServices(c, b);
    catalogue::registerSyncServices(c, b);
    put<SearchService>(c, search);
    put<HostResolverService>(c, hostResolver);
    put<LoginItemService>(c, loginItems);
    put<CreditCardItemService>(c, creditCardItems);
    put<NoteItemService>(c, noteItems);
    put<InternalVaultService>(c, vault);
    put<InternalAccountInfoService>(c, accountInfo);
    put<InternalVaultItemService>(c, vaultItemService);
    put<InternalLoginItemService>(c, loginItems);
    c.registerFactory<TouchIDService>([] { return std::make_shared<TouchIDServiceImpl>(); });
    put<VaultItemFactoryService>(c, itemFactory);
    put<FaviconDownloadService>(c, faviconDownload);
    catalogue::registerFaviconService(c, b);
    c.registerFactory<MessengerService>([] { return std::make_shared<MessengerServiceImpl>(); });
    put<HealthMonitorService>(c, b.healthMonitor);
    put<OrvenelService>(c, b.orvenel);
    put<AppDeviceInfoService>(c, deviceInfo);
    put<ItemSharingService>(c, sharing);
    auto exportService = std::make_shared<ExportServiceImpl>(b.exportItemFetcher, b.vaultItems, b.encryption);
    b.built("ExportServiceImpl");
    put<ExportService>(c, exportService);
    put<CsvImportService>(c, csvImport);
    put<KeychainImportService>(c, keychainImport);
    put<ChromeImportService>(c, chromeImport);
    catalogue::registerUpdateService(c, b);
    put<ClipboardService>(c, clipboard);
    put<UserNotificationService>(c, notifications);
    const auto vaultItems = b.vaultItems;
    const auto account = b.account;
    c.registerFactory<VaultItemsInteractor>(
        [vaultItems, search, account] { return VaultItemsInteractorImpl::create(vaultItems, search, account); },
        ObjectScope::perLookup);
    put<FeedbackService>(c, feedback);
    put<AchievementService>(c, b.achievements);
    put<OTPService>(c, otp);
    catalogue::registerInAppMessageService(c, b);
    return container;
}

}  // namespace hearthcore

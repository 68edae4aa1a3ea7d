// The app's container: every service the app's screens look up, registered under the interface they look it up
// by. Nearly all are proxies of the helper's services; the rest (the item factory, the list interactor, the
// password generator, the host resolver and the stored preferences, the messenger, the desktop notices and the
// onboarding state) run in the app itself.
//
// The proxies send through the agent transport, which uses whatever connection the handler has, so the app
// registers once, at launch: the same objects serve every connection, before the first one (their calls fail with
// agentError(serviceNotStarted)) and after a reconnect, and their events are tied to the helper's callbacks once.
// Registering again replaces every entry with a new set; objects already looked up keep working.
//
// Interfaces registered (the container's shared scope but for the list interactor, which is new at each lookup):
// CsvImportService, ChromeImportService, MessengerService, AccountService, AccountInfoService, OTPService,
// ClipboardService, VaultService, LoginItemService, CreditCardItemService, NoteItemService, SearchService,
// SyncService, VaultItemFactoryService, PasswordService, TouchIDService, UpdateService, VaultItemsInteractor,
// FaviconDownloadService, PersistenceService, HealthMonitorService, OrvenelService, BrowserAgentProtocol,
// UserSettingsService, FeedbackService, AppAchievementServiceImpl (the achievements with the app's notices),
// UserNotificationService, ExportService, OnBoardingService, AppItemSharingService, InAppMessageService (the in-app
// messages), HostResolverSyncService, HostResolverService. There is no EncryptionService, AchievementService,
// ItemSharingService or keychain import entry: the app's encryption service only serves its host resolver and
// preferences, and the helper keeps the keychain import.
#pragma once

#include <functional>
#include <memory>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Quenlock/Link/AgentTransport.h"
#include "Quenlock/Link/ClientAgentService.h"

namespace hearthcore {
class Biometrics;
class DesktopNotificationCenter;
}  // namespace hearthcore

namespace quenlock {

class AgentHandler;

struct AppServiceOptions {
    // Asked to quit the app once the helper has begun installing an update; none: nothing happens.
    std::function<void()> terminate;
    // The mark on the sidebar's achievements row (true: marked) and the app's own link to its achievements, which
    // a clicked achievement notice opens; either may be left out.
    std::function<void(bool marked)> markAchievementsRow;
    std::function<void()> openAchievements;
    // Where desktop notices go; none: the desktop's notification service on the session bus.
    std::shared_ptr<hearthcore::DesktopNotificationCenter> notificationCenter;
    // This machine's biometrics; none: the system's.
    std::shared_ptr<hearthcore::Biometrics> biometrics;
    // The clock of the user-activity reports' rate limit; none: the system clock.
    std::shared_ptr<hearthcore::Clock> clock;
    // Carries out the start-at-login setting once the helper has stored it; none: nothing is carried out.
    std::function<void(bool on)> startAtLogin;
};

// Builds every service of the app and registers it into `container`, the proxies sending through `agent` and
// raising their events from `callbacks`, which must live as long as the services (the agent handler's do).
void registerAppServices(hearthcore::ServiceContainer &container, std::shared_ptr<AgentTransport> agent,
                         ClientAgentService &callbacks, const AppServiceOptions &options = {});

// The same over the app's agent handler: its transport and its callbacks.
void registerAppServices(hearthcore::ServiceContainer &container, const std::shared_ptr<AgentHandler> &handler,
                         const AppServiceOptions &options = {});

// Hands the app's host resolver the public suffix list the helper keeps, when the helper says its stored list is
// current (the app downloads none itself). Completes with whether the list was loaded; false when the helper
// wants a newer list, could not be asked, or a service is not registered.
hearthcore::Future<bool> loadPublicSuffixList(hearthcore::ServiceContainer &container);

}  // namespace quenlock

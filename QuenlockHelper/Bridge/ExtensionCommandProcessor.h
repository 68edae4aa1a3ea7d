// The command processor of the browser extensions: it reads each message a messenger delivers, serves it or
// holds it until the vault is unlocked, replies through the messenger that delivered it, and sends the fills the
// user picks (a login, a card or a generated password) to the browser that asked for them.
//
// Threads: every entry point (a delivered message, a change of the vault status, a fill asked by the app or a
// screen, the popup side's calls, every service's completion and the held fills' timer) moves onto one serial
// executor, so the processor's state is only read and written there. Replies go out from it; the messengers'
// start and stop run on their own queue (the main queue, where the WebSocket servers live). The extensions' storage
// is read and written on a queue of its own, so that no write keeps another extension's command waiting.
//
// While the vault is locked the commands that need it are held and an unlock is asked for. The held ones are
// replayed in their order of arrival when the vault unlocks; a replay works on the messages held when it starts,
// so a message held again during it waits for the next unlock.
//
// A fill that no browser takes is held for 30 seconds for the browser whose page is opened for it, wiped by a
// timer after that, and delivered only to that browser when it says "ready". A connection stands for a browser
// ("ready", the fills of the default browser, the held ones) only when its messenger vouches for it: for the
// WebSocket messenger, the origin of its WebSocket and the browser its certificate was paired for agree.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/Hosts/HostResolverService.h"
#include "Hearthcore/Core/Items/BrowserLoginUpdates.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Items/OTPService.h"
#include "Hearthcore/Core/Model/CreditCardItem.h"
#include "Hearthcore/Core/Model/LoginItem.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"
#include "Hearthcore/Core/Storage/AccountService.h"
#include "Hearthcore/Core/Storage/CacheService.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "QuenlockHelper/Bridge/BrowserMessenger.h"
#include "QuenlockHelper/Bridge/ExtensionStorage.h"

namespace quenlockhelper::bridge {

// Where a message came from, and where its reply goes.
struct BrowserConnection {
    std::string uuid;
    std::weak_ptr<BrowserMessenger> messenger;
    // The browser the messenger vouches for; none when it cannot tell.
    std::optional<hearthcore::Browser> browser;
};

enum class CommandType {
    ready,
    extensionClicked,
    fieldClicked,
    updateVaultItem,
    fillVaultItem,
    fillPassword,
    openAndFillVaultItem,
    addException,
    getExceptions,
    getWeights,
    getAppStatus,
    getLoginToken,
    storageGet,
    storageSet,
    storageRemove,
};
std::optional<CommandType> commandTypeFromRawValue(std::string_view rawValue);

class BrowserAgent final : public hearthcore::InternalBrowserAgentProtocol,
                           public std::enable_shared_from_this<BrowserAgent> {
public:
    // How long a held fill waits for its browser.
    static constexpr double kHeldFillSeconds = 30;
    // The largest value an extension may store (its compact JSON text), and the longest key.
    static constexpr std::size_t kMaxStoredValue = ExtensionStorage::Limits{}.valueBytes;
    static constexpr std::size_t kMaxStorageKey = ExtensionStorage::Limits{}.keyBytes;
    // Exceptions and weights are fetched again after this long.
    static constexpr double kCacheSeconds = 21600;

    struct Services {
        std::shared_ptr<hearthcore::AccountService> account;
        // Raised when a new vault database exists; may be none.
        hearthcore::Event<hearthcore::Unit> *vaultCreated = nullptr;
        std::function<hearthcore::Future<std::string>(const std::optional<std::string> &)> mainVaultUuid;
        std::function<hearthcore::Future<hearthcore::VaultItemPtr>(const std::string &uuid)> vaultItem;
        std::function<hearthcore::Future<hearthcore::VaultItemPtr>(const std::string &)> itemWithUniqueKeyGenerator;
        // Stores `item` in place of `oldItem`.
        std::function<hearthcore::Future<hearthcore::VaultItemPtr>(const hearthcore::VaultItemPtr &item,
                                                                   const hearthcore::VaultItemPtr &oldItem)>
            saveItem;
        // The logins that match a page address, best first.
        std::function<hearthcore::Future<hearthcore::SearchItemResults>(const std::string &query)> searchLogins;
        // A captured login: of the item the dictionary names (`known`), or a new one.
        std::function<hearthcore::Future<hearthcore::LoginItemPtr>(const hearthcore::Json &, bool known)>
            loginFromBrowser;
        std::function<hearthcore::Future<hearthcore::BrowserExtensionUpdateResponse>(
            const hearthcore::LoginItemPtr &browserItem, const hearthcore::LoginItemPtr &oldItem)>
            updateResponse;
        std::function<hearthcore::Future<std::shared_ptr<hearthcore::LoginItemContent>>(
            const hearthcore::LoginItemPtr &)>
            loginContent;
        std::function<hearthcore::Future<std::shared_ptr<hearthcore::CreditCardItemContent>>(
            const hearthcore::CreditCardItemPtr &)>
            cardContent;
        std::shared_ptr<hearthcore::ApiClientService> api;
        std::shared_ptr<hearthcore::CacheService> cache;
        // The extensions' storage, used on the storage queue only.
        std::shared_ptr<ExtensionStorage> storage;
        std::shared_ptr<hearthcore::HostResolverService> hostResolver;
        std::function<hearthcore::Future<hearthcore::OTPTokenPtr>(const std::string &)> otp;
        // Puts a secret on the clipboard, marked for clipboard managers to skip, cleared after a while.
        std::function<void(const std::string &)> copyToClipboard;
        std::function<void(const std::string &title, const std::string &text)> notify;
        // The user did something (renews the idle lock).
        std::function<void()> userDidInteract;
        std::function<std::optional<hearthcore::Browser>()> defaultBrowser;
        // Opens an http or https address in the default browser.
        std::function<bool(const std::string &url)> openInDefaultBrowser;
        // Opens the extension's store page for the default browser.
        std::function<bool()> installExtension;
        std::function<std::optional<hearthcore::ScreenPoint>()> mouseLocation;

        // From the helper's services.
        static Services of(const hearthcore::ServiceContainer &container);
    };
    struct Options {
        // The serial executor of the processor; a queue of its own when empty.
        std::shared_ptr<hearthcore::Queue> queue;
        // Where the messengers are started and stopped; the main queue when empty.
        std::shared_ptr<hearthcore::Queue> messengerQueue;
        // Where the extensions' storage is read and written; a queue of its own when empty.
        std::shared_ptr<hearthcore::Queue> storageQueue;
        std::shared_ptr<hearthcore::Clock> clock = hearthcore::Clock::system();
    };

    static std::shared_ptr<BrowserAgent> create(Services services,
                                                std::vector<std::shared_ptr<BrowserMessenger>> messengers,
                                                Options options);
    ~BrowserAgent() override;

    // BrowserAgentProtocol.
    hearthcore::Future<hearthcore::Unit> fillVaultItem(const hearthcore::VaultItemRef &item,
                                                       const std::optional<std::string> &query) override;
    // Succeeds only when the password was handed to the connection of the last click.
    hearthcore::Future<hearthcore::Unit> fillPassword(const std::string &password) override;
    hearthcore::Event<std::string> &browserExtensionInstalledEvent() override { return installed_; }
    // There is no Safari on this system: logged, nothing else.
    void installSafari() override;

    // InternalBrowserAgentProtocol.
    void notifyDismissLock() override;
    void processPendingMessages() override;
    void processManualQueue() override;
    hearthcore::Event<hearthcore::VaultItemConflictArgs> &vaultItemConflictEvent() override { return conflict_; }
    hearthcore::Event<hearthcore::VaultItemCreationArgs> &vaultItemCreationEvent() override { return creation_; }
    hearthcore::Event<hearthcore::VaultUnlockArgs> &vaultUnlockEvent() override { return unlock_; }
    hearthcore::Event<hearthcore::WidgetOpenArgs> &widgetOpenEvent() override { return widgetOpen_; }
    hearthcore::Event<hearthcore::ExtensionOpenArgs> &extensionOpenEvent() override { return extensionOpen_; }
    void clearManualQueue();

    // Handles one message of one connection (on the executor).
    void processMessage(const BrowserConnection &connection, const hearthcore::SecretString &message);

    // For the tests: counts of what is held (read on the executor).
    std::size_t heldMessageCount() const { return pending_.size(); }
    std::size_t heldFillCount() const { return heldFills_.size(); }
    bool manualMessageHeld() const { return manual_.has_value(); }

private:
    struct Held {
        BrowserConnection connection;
        hearthcore::SecretString message;
    };
    struct HeldFill {
        hearthcore::Clock::TimePoint at;
        hearthcore::Browser browser;
        hearthcore::SecretString message;
    };
    struct LoginTokenRequest {
        BrowserConnection connection;
        std::string requestId;
    };
    struct Parsed;

    BrowserAgent(Services services, std::vector<std::shared_ptr<BrowserMessenger>> messengers, Options options);
    void begin();
    // Runs `task` on the executor while the agent lives.
    void post(std::function<void(BrowserAgent &)> task);
    hearthcore::ExecutionContext onQueue() const { return hearthcore::ExecutionContext(queue_); }

    void onVaultStatusChanged(hearthcore::VaultStatus status);
    void onVaultCreated();
    void startMessengers();
    void stopMessengers();
    void clearPendingState();
    void replay(std::vector<Held> held);

    // The commands served alike whether the vault is locked or not; false for the others.
    bool serveInEitherState(const Parsed &message, bool locked);
    void processLocked(const Parsed &message);
    void processCommand(const Parsed &message);
    void requestVaultUnlock(const std::optional<std::string> &id, const Parsed *message);

    // The browser the message named, recorded with its connection; none for a name that is none of ours.
    std::optional<hearthcore::Browser> processReady(const Parsed &message);
    void processExtensionClicked(const Parsed &message);
    void processFieldClicked(const Parsed &message);
    void processUpdateVaultItem(const Parsed &message);
    void processAddException(const Parsed &message);
    void processCached(const Parsed &message, hearthcore::UserDefaultKey key,
                       hearthcore::Future<hearthcore::Json> (hearthcore::ApiClientService::*fetch)());
    void processGetLoginToken(const Parsed &message);
    void processStorageGet(const Parsed &message);
    void processStorageSet(const Parsed &message);
    void processStorageRemove(const Parsed &message);
    // Runs `work` on the storage queue with the browser whose storage the message's connection uses; the reply
    // it gives, if any, goes back to the connection from the executor.
    void onStorage(const Parsed &message,
                   std::function<std::optional<hearthcore::Json>(ExtensionStorage &, hearthcore::Browser)> work);
    hearthcore::ExtensionOpenArgs makeExtensionOpenArgs(const Parsed &message) const;
    std::optional<hearthcore::WidgetOpenArgs> makeWidgetOpenArgs(const Parsed &message) const;

    hearthcore::Result<bool> send(const BrowserConnection &connection, hearthcore::Json result,
                                  const std::optional<std::string> &requestId);

    hearthcore::Future<hearthcore::Json> loginFillMessage(const hearthcore::LoginItemPtr &login,
                                                          const std::optional<std::string> &query);
    hearthcore::Future<hearthcore::Json> cardFillMessage(const hearthcore::CreditCardItemPtr &card);
    void deliverFill(const hearthcore::VaultItemRef &item, hearthcore::Json message);
    std::optional<BrowserConnection> connectionForFill() const;
    void holdFill(hearthcore::Browser browser, hearthcore::SecretString message);
    void dropExpiredFills();
    void flushHeldFills(const BrowserConnection &connection, hearthcore::Browser browser);
    void openItemInDefaultBrowser(const hearthcore::VaultItemRef &item);
    void copyTwoStepCode(const hearthcore::VaultItemRef &item);

    Services services_;
    Options options_;
    std::shared_ptr<hearthcore::Queue> queue_;
    std::shared_ptr<hearthcore::Queue> storageQueue_;
    std::vector<std::shared_ptr<BrowserMessenger>> messengers_;
    std::vector<std::shared_ptr<hearthcore::Disposable>> subscriptions_;
    bool messengersSubscribed_ = false;

    std::vector<Held> pending_;
    std::optional<Held> manual_;
    std::optional<LoginTokenRequest> loginToken_;
    std::optional<BrowserConnection> uiConnection_;
    std::vector<HeldFill> heldFills_;
    std::map<hearthcore::Browser, BrowserConnection> browserToConnection_;
    int currentVaultStatus_ = 0;

    hearthcore::Event<std::string> installed_;
    hearthcore::Event<hearthcore::VaultItemConflictArgs> conflict_;
    hearthcore::Event<hearthcore::VaultItemCreationArgs> creation_;
    hearthcore::Event<hearthcore::VaultUnlockArgs> unlock_;
    hearthcore::Event<hearthcore::WidgetOpenArgs> widgetOpen_;
    hearthcore::Event<hearthcore::ExtensionOpenArgs> extensionOpen_;
};

}  // namespace quenlockhelper::bridge

#include "QuenlockHelper/Bridge/ExtensionCommandProcessor.h"

#include <QUuid>

#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Engagement/UserNotificationService.h"
#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Items/ClipboardService.h"
#include "Hearthcore/Core/Items/CreditCardItemService.h"
#include "Hearthcore/Core/Items/LoginItemService.h"
#include "Hearthcore/Core/Platform/Browsers.h"
#include "Hearthcore/Core/Platform/Preferences.h"
#include "Hearthcore/Core/Search/SearchService.h"
#include "Hearthcore/Core/Storage/PersistenceService.h"
#include "Hearthcore/Core/Storage/UserSettingsService.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "QuenlockHelper/Bridge/ExtensionMessage.h"

namespace quenlockhelper::bridge {

using hearthcore::Browser;
using hearthcore::BrowserAgentError;
using hearthcore::Future;
using hearthcore::Json;
using hearthcore::JsonHelpers;
using hearthcore::Promise;
using hearthcore::Result;
using hearthcore::ScreenRect;
using hearthcore::SecretString;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::VaultStatus;
using namespace extensionmessage;

namespace {

constexpr std::string_view kCommandNames[] = {
    "ready",        "extensionClicked",     "fieldClicked", "updateVaultItem", "fillVaultItem",
    "fillPassword", "openAndFillVaultItem", "addException", "getExceptions",   "getWeights",
    "getAppStatus", "getLoginToken",        "storageGet",   "storageSet",      "storageRemove",
};

std::string newIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

bool withoutUsableAccount(int status) {
    return status == 0 || status == 3 || status == 4;
}

}  // namespace

std::optional<CommandType> commandTypeFromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < std::size(kCommandNames); ++i) {
        if (kCommandNames[i] == rawValue) return static_cast<CommandType>(i);
    }
    return std::nullopt;
}

BrowserAgent::Services BrowserAgent::Services::of(const hearthcore::ServiceContainer &container) {
    using namespace hearthcore;
    Services s;
    s.account = container.resolve<AccountService>();
    const auto vault = container.resolve<InternalVaultService>();
    if (vault) {
        s.vaultCreated = &vault->vaultCreatedEvent();
        s.mainVaultUuid = [vault](const std::optional<std::string> &uuid) { return vault->getMainVaultUuid(uuid); };
        s.vaultItem = [vault](const std::string &uuid) { return vault->getVaultItem(uuid); };
        s.itemWithUniqueKeyGenerator = [vault](const std::string &keyGenerator) {
            return vault->getVaultItemOnlyIfUniqueKeyGenerator(keyGenerator);
        };
        s.saveItem = [vault](const VaultItemPtr &item, const VaultItemPtr &oldItem) {
            return vault->updateVaultItem(item, oldItem, true);
        };
    }
    if (const auto search = container.resolve<SearchService>()) {
        s.searchLogins = [search](const std::string &query) {
            return search->search(query, false, VaultItemType::loginItem);
        };
    }
    if (const auto logins = container.resolve<InternalLoginItemService>()) {
        s.loginFromBrowser = [logins](const Json &dictionary, bool known) {
            return known ? logins->instanceFromBrowserDictionary(dictionary)
                         : logins->newItemFromBrowserDictionary(dictionary);
        };
        s.updateResponse = [logins](const LoginItemPtr &browserItem, const LoginItemPtr &oldItem) {
            return logins->getBrowserExtensionUpdateResponse(browserItem, oldItem);
        };
        s.loginContent = [logins](const LoginItemPtr &item) { return logins->getLoginContent(item); };
    }
    if (const auto cards = container.resolve<CreditCardItemService>()) {
        s.cardContent = [cards](const CreditCardItemPtr &item) { return cards->getCreditCardItemContent(item); };
    }
    s.api = container.resolve<ApiClientService>();
    s.cache = container.resolve<CacheService>();
    ExtensionStorage::Options storage;
    storage.file = ExtensionStorage::defaultFile();
    storage.legacy = ExtensionStorage::fromPreferences(container.resolve<PersistenceService>(),
                                                       {PreferencesSuite::appGroup(), PreferencesSuite::standard()});
    s.storage = std::make_shared<ExtensionStorage>(std::move(storage));
    s.hostResolver = container.resolve<HostResolverService>();
    if (const auto otp = container.resolve<OTPService>()) {
        s.otp = [otp](const std::string &value) { return otp->generateOTP(value); };
    }
    // Looked up at each use: the helper registers its own settings after the catalogue.
    s.copyToClipboard = [](const std::string &code) {
        if (const auto clipboard = service<ClipboardService>()) clipboard->copyToClipboard(code);
    };
    s.userDidInteract = [] {
        if (const auto settings = service<UserSettingsService>()) (void)settings->userDidInteract();
    };
    if (const auto notifications = container.resolve<UserNotificationService>()) {
        s.notify = [notifications](const std::string &title, const std::string &body) {
            auto notice = std::make_shared<QLUserNotification>(title, UserNotificationType::custom, body, "");
            notifications->postNotification(notice, QLUserNotification::Action{});
        };
    }
    s.defaultBrowser = [] { return BrowserHelper::defaultBrowser(); };
    s.openInDefaultBrowser = [](const std::string &url) { return BrowserHelper::openDefaultBrowser(url); };
    s.installExtension = [] { return BrowserHelper::installExtension(); };
    // The pointer is read by the window side when it opens, on the main thread: the display's connection is not
    // for this queue's thread.
    s.mouseLocation = {};
    return s;
}

std::shared_ptr<BrowserAgent> BrowserAgent::create(Services services,
                                                   std::vector<std::shared_ptr<BrowserMessenger>> messengers,
                                                   Options options) {
    std::shared_ptr<BrowserAgent> agent(
        new BrowserAgent(std::move(services), std::move(messengers), std::move(options)));
    agent->begin();
    return agent;
}

BrowserAgent::BrowserAgent(Services services, std::vector<std::shared_ptr<BrowserMessenger>> messengers,
                           Options options)
    : services_(std::move(services)), options_(std::move(options)), messengers_(std::move(messengers)) {
    queue_ = options_.queue ? options_.queue : hearthcore::SerialQueue::create("BrowserAgent.queue");
    storageQueue_ =
        options_.storageQueue ? options_.storageQueue : hearthcore::SerialQueue::create("BrowserAgent.storage");
    if (!options_.messengerQueue) options_.messengerQueue = hearthcore::Queue::main();
    if (!options_.clock) options_.clock = hearthcore::Clock::system();
}

BrowserAgent::~BrowserAgent() {
    for (const auto &subscription : subscriptions_) subscription->dispose();
    for (HeldFill &fill : heldFills_) release(fill.message);
}

void BrowserAgent::post(std::function<void(BrowserAgent &)> task) {
    std::weak_ptr<BrowserAgent> weak = weak_from_this();
    queue_->async([weak, task = std::move(task)] {
        if (auto agent = weak.lock()) task(*agent);
    });
}

void BrowserAgent::begin() {
    std::weak_ptr<BrowserAgent> weak = weak_from_this();
    if (services_.account) {
        services_.account->getVaultStatus().onComplete(onQueue(), [weak](const Result<VaultStatus> &status) {
            auto agent = weak.lock();
            if (!agent) return;
            if (status.isSuccess()) agent->onVaultStatusChanged(status.value());
            agent->subscriptions_.push_back(agent->services_.account->vaultLockEvent().addHandler(
                agent, [](BrowserAgent &a, const VaultStatus &next) {
                    a.post([next](BrowserAgent &b) { b.onVaultStatusChanged(next); });
                }));
        });
    }
    if (services_.vaultCreated) {
        subscriptions_.push_back(services_.vaultCreated->addHandler(
            shared_from_this(),
            [](BrowserAgent &a, const Unit &) { a.post([](BrowserAgent &b) { b.onVaultCreated(); }); }));
    }
}

void BrowserAgent::onVaultStatusChanged(VaultStatus status) {
    const int next = static_cast<int>(status);
    const int old = currentVaultStatus_;
    if (withoutUsableAccount(old) && next != 3 && next != 4) {
        startMessengers();
        currentVaultStatus_ = next;
    } else if ((next == 3 || next == 4) && old != 3) {
        stopMessengers();
        clearPendingState();
        currentVaultStatus_ = next;
    } else if (next == 2 && old == 1) {
        currentVaultStatus_ = next;
        processPendingMessages();
    } else {
        currentVaultStatus_ = next;
    }
}

void BrowserAgent::onVaultCreated() {
    if (currentVaultStatus_ != 3 && currentVaultStatus_ != 4) startMessengers();
}

void BrowserAgent::startMessengers() {
    if (!messengersSubscribed_) {
        messengersSubscribed_ = true;
        for (const auto &messenger : messengers_) {
            std::weak_ptr<BrowserMessenger> from = messenger;
            subscriptions_.push_back(messenger->onMessageReceived().addHandler(
                shared_from_this(), [from](BrowserAgent &a, const BrowserMessage &m) {
                    BrowserConnection connection{m.uuid, from, m.browser};
                    SecretString message = m.message;
                    a.post([connection, message = std::move(message)](BrowserAgent &b) {
                        b.processMessage(connection, message);
                    });
                }));
            subscriptions_.push_back(messenger->browserExtensionInstalledEvent().addHandler(
                shared_from_this(), [](BrowserAgent &a, const std::string &name) { a.installed_.raise(name); }));
        }
    }
    for (const auto &messenger : messengers_) {
        options_.messengerQueue->async([messenger] { messenger->start(); });
    }
}

void BrowserAgent::stopMessengers() {
    for (const auto &messenger : messengers_) {
        options_.messengerQueue->async([messenger] { messenger->stop(); });
    }
}

void BrowserAgent::clearPendingState() {
    pending_.clear();
    manual_.reset();
    for (HeldFill &fill : heldFills_) release(fill.message);
    heldFills_.clear();
    loginToken_.reset();
}

void BrowserAgent::processPendingMessages() {
    if (!queue_->isCurrent()) {
        post([](BrowserAgent &a) { a.processPendingMessages(); });
        return;
    }
    replay(std::exchange(pending_, {}));
}

void BrowserAgent::processManualQueue() {
    if (!queue_->isCurrent()) {
        post([](BrowserAgent &a) { a.processManualQueue(); });
        return;
    }
    std::vector<Held> held;
    if (manual_) held.push_back(std::move(*manual_));
    manual_.reset();
    replay(std::move(held));
}

void BrowserAgent::clearManualQueue() {
    post([](BrowserAgent &a) { a.manual_.reset(); });
}

void BrowserAgent::replay(std::vector<Held> held) {
    // The messages held when the replay starts, in their order; one held again now waits for the next replay.
    for (const Held &message : held) processMessage(message.connection, message.message);
}

void BrowserAgent::notifyDismissLock() {
    post([](BrowserAgent &a) {
        if (!a.loginToken_) return;
        const LoginTokenRequest request = std::move(*a.loginToken_);
        a.loginToken_.reset();
        QL_LOG_INFO("responding to pendingExtensionUnlockUuid {}", request.requestId);
        a.send(request.connection, Json{{"error", "dismissed"}}, request.requestId);
    });
}

void BrowserAgent::processMessage(const BrowserConnection &connection, const SecretString &message) {
    std::optional<Json> json = JsonHelpers::jsonObjFrom(std::string_view(message.data(), message.size()));
    if (!json) {
        QL_LOG_WARNING("received non JSON message");
        return;
    }
    Parsed parsed;
    parsed.json = std::move(*json);
    parsed.connection = connection;
    const auto requestId = text(parsed.json, "requestId");
    if (!requestId) return;
    if (text(parsed.json, "type") != "command") return;
    const auto commandName = text(parsed.json, "command");
    const auto command = commandName ? commandTypeFromRawValue(*commandName) : std::nullopt;
    if (!command) return;
    parsed.requestId = *requestId;
    parsed.command = *command;
    parsed.commandName = *commandName;
    const Json *param = parsed.param();
    const Json *position = member(parsed.json, "position");
    if (!position || !position->is_object()) position = param ? member(*param, "windowPosition") : nullptr;
    parsed.window = rectFromObject(position).value_or(ScreenRect{});
    auto browserName = text(parsed.json, "browser");
    if (!browserName && param) browserName = text(*param, "browser");
    parsed.browser =
        (browserName ? hearthcore::browserFromRawValue(*browserName) : std::nullopt).value_or(Browser::chrome);

    switch (currentVaultStatus_) {
        case 1:
            processLocked(parsed);
            break;
        case 2:
            processCommand(parsed);
            break;
        default:
            QL_LOG_WARNING("Find out when this happens");
            break;
    }
}

bool BrowserAgent::serveInEitherState(const Parsed &m, bool locked) {
    switch (m.command) {
        case CommandType::addException:
            processAddException(m);
            return true;
        case CommandType::getExceptions:
            processCached(m, hearthcore::UserDefaultKey::exceptions, &hearthcore::ApiClientService::getExceptions);
            return true;
        case CommandType::getWeights:
            processCached(m, hearthcore::UserDefaultKey::weights, &hearthcore::ApiClientService::getWeights);
            return true;
        case CommandType::getAppStatus:
            send(m.connection, Json{{"paired", true}, {"locked", locked}}, m.requestId);
            return true;
        case CommandType::storageGet:
            processStorageGet(m);
            return true;
        case CommandType::storageSet:
            processStorageSet(m);
            return true;
        case CommandType::storageRemove:
            processStorageRemove(m);
            return true;
        default:
            return false;
    }
}

void BrowserAgent::processLocked(const Parsed &m) {
    if (m.command == CommandType::ready) {
        (void)processReady(m);
        return;
    }
    if (serveInEitherState(m, true)) return;
    QL_LOG_WARNING("vault is locked - should prompt unlock to process message");
    const std::string id = newIdentifier();
    auto hold = [&](std::vector<Held> &into) {
        std::erase_if(into, [&](const Held &h) { return h.connection.uuid == m.connection.uuid; });
        if (auto held = JsonHelpers::secretStringFromJsonObj(m.json))
            into.push_back(Held{m.connection, std::move(*held)});
    };
    switch (m.command) {
        case CommandType::getLoginToken:
            // Another request waits already; the one recorded comes back here when a replay finds the vault locked.
            if (loginToken_ &&
                !(loginToken_->requestId == m.requestId && loginToken_->connection.uuid == m.connection.uuid)) {
                return;
            }
            loginToken_ = LoginTokenRequest{m.connection, m.requestId};
            hold(pending_);
            QL_LOG_INFO("appending to pendingExtensionUnlockUuid {}", m.requestId);
            requestVaultUnlock(std::nullopt, &m);
            return;
        case CommandType::extensionClicked:
        case CommandType::fieldClicked:
            uiConnection_ = m.connection;
            requestVaultUnlock(std::nullopt, &m);
            return;
        case CommandType::updateVaultItem: {
            std::vector<Held> one;
            hold(one);
            if (one.empty()) return;
            manual_ = std::move(one.front());
            requestVaultUnlock(id, &m);
            return;
        }
        case CommandType::fillVaultItem:
        case CommandType::openAndFillVaultItem:
            hold(pending_);
            requestVaultUnlock(id, &m);
            return;
        case CommandType::fillPassword:
            hold(pending_);
            requestVaultUnlock(id, nullptr);
            return;
        default:
            return;
    }
}

void BrowserAgent::requestVaultUnlock(const std::optional<std::string> &id, const Parsed *m) {
    if (!m) {
        unlock_.raise(hearthcore::VaultUnlockArgs(std::nullopt, id, std::nullopt));
        return;
    }
    unlock_.raise(
        hearthcore::VaultUnlockArgs(m->window, id, makeExtensionOpenArgs(*m), Json(m->commandName), m->browser));
}

void BrowserAgent::processCommand(const Parsed &m) {
    if (serveInEitherState(m, false)) return;
    switch (m.command) {
        case CommandType::ready:
            // Held fills go only to a connection that named its browser.
            if (const auto browser = processReady(m)) flushHeldFills(m.connection, *browser);
            return;
        case CommandType::extensionClicked:
            processExtensionClicked(m);
            return;
        case CommandType::fieldClicked:
            processFieldClicked(m);
            return;
        case CommandType::updateVaultItem:
            processUpdateVaultItem(m);
            return;
        case CommandType::getLoginToken:
            processGetLoginToken(m);
            return;
        // The helper's own commands, which an extension has no business sending.
        default:
            return;
    }
}

Result<bool> BrowserAgent::send(const BrowserConnection &connection, Json result,
                                const std::optional<std::string> &requestId) {
    Json reply{{"result", std::move(result)}};
    if (requestId) reply["requestId"] = *requestId;
    QL_LOG_DEBUG("sending response to: {}", requestId.value_or(""));
    const std::optional<SecretString> text = JsonHelpers::secretStringFromJsonObj(reply);
    JsonHelpers::wipeTexts(reply);
    if (!text) {
        QL_LOG_WARNING("Couldn't stringify JSON to send message");
        return SharedError::browserAgentError(BrowserAgentError::malformedMessage);
    }
    const auto messenger = connection.messenger.lock();
    if (!messenger) return false;
    return messenger->sendMessage(std::string_view(text->data(), text->size()), connection.uuid);
}

}  // namespace quenlockhelper::bridge

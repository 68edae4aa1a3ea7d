#include "ExtensionCommandProcessor.h"

#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cctype>

#include "Core/Catalogue/ServiceLookup.h"
#include "Core/Engagement/UserNotificationService.h"
#include "Core/Foundation/JsonHelpers.h"
#include "Core/Foundation/Log.h"
#include "Core/Items/ClipboardService.h"
#include "Core/Items/CreditCardItemService.h"
#include "Core/Items/LoginItemService.h"
#include "Core/Search/SearchService.h"
#include "Core/Storage/UserSettingsService.h"
#include "Core/Storage/VaultService.h"
#include "Platform/Browsers.h"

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

namespace {

constexpr std::string_view kCommandNames[] = {
    "ready",        "extensionClicked",     "fieldClicked", "updateVaultItem", "fillVaultItem",
    "fillPassword", "openAndFillVaultItem", "addException", "getExceptions",   "getWeights",
    "getAppStatus", "getLoginToken",        "storageGet",   "storageSet",      "storageRemove",
};

std::string newIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

const Json *member(const Json &object, const char *key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<double> number(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> text(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A rectangle of "left", "top", "width" and "height"; a number that is missing counts as 0.
std::optional<ScreenRect> rectFromObject(const Json *object) {
    if (!object || !object->is_object()) return std::nullopt;
    return ScreenRect{{number(*object, "left").value_or(0), number(*object, "top").value_or(0)},
                      {number(*object, "width").value_or(0), number(*object, "height").value_or(0)}};
}

// Frees a secret text at once (its memory is wiped as it goes).
void release(SecretString &text) {
    SecretString().swap(text);
}

bool withoutUsableAccount(int status) {
    return status == 0 || status == 3 || status == 4;
}

// The address a fill may open: an http or https URL with a host, as written or with "https://" before a bare
// address; nothing for any other scheme.
std::optional<std::string> openableAddress(const std::string &address) {
    std::string lower = address;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string candidate;
    if (lower.starts_with("http://") || lower.starts_with("https://")) {
        candidate = address;
    } else if (lower.find("://") != std::string::npos || lower.starts_with("//")) {
        return std::nullopt;
    } else {
        candidate = "https://" + address;
    }
    const QUrl url(QString::fromStdString(candidate), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return std::nullopt;
    if (!hearthcore::BrowserHelper::isValidUrl(candidate)) return std::nullopt;
    return candidate;
}

}  // namespace

std::optional<CommandType> commandTypeFromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < std::size(kCommandNames); ++i) {
        if (kCommandNames[i] == rawValue) return static_cast<CommandType>(i);
    }
    return std::nullopt;
}

// One message as the commands read it.
struct BrowserAgent::Parsed {
    BrowserConnection connection;
    Json json;
    std::string requestId;
    CommandType command;
    std::string commandName;
    ScreenRect window;
    Browser browser = Browser::chrome;
    const Json *param() const { return member(json, "param"); }
    ~Parsed() { JsonHelpers::wipeTexts(json); }
};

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
    s.persistence = container.resolve<PersistenceService>();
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
                    BrowserConnection connection{m.uuid, from};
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

hearthcore::ExtensionOpenArgs BrowserAgent::makeExtensionOpenArgs(const Parsed &m) const {
    const Json empty = Json::object();
    const Json &param = m.param() && m.param()->is_object() ? *m.param() : empty;
    std::optional<std::string> query = text(param, "query");
    if (query && query->empty()) query.reset();
    const auto fieldName = text(param, "fieldType");
    const std::optional<double> time = number(param, "time");
    const double timestamp = time ? *time
                                  : static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::system_clock::now().time_since_epoch())
                                                            .count());
    const Json *windowPosition = member(param, "windowPosition");
    const auto mouse = services_.mouseLocation ? services_.mouseLocation() : std::nullopt;
    return hearthcore::ExtensionOpenArgs(query, m.browser, rectFromObject(member(param, "position")),
                                         fieldName ? hearthcore::fieldTypeFromRawValue(*fieldName) : std::nullopt,
                                         timestamp, m.window, mouse, makeWidgetOpenArgs(m),
                                         windowPosition ? number(*windowPosition, "topBar") : std::nullopt,
                                         m.command == CommandType::getLoginToken);
}

std::optional<hearthcore::WidgetOpenArgs> BrowserAgent::makeWidgetOpenArgs(const Parsed &m) const {
    const Json *param = m.param();
    if (!param || !param->is_object()) return std::nullopt;
    const auto fieldName = text(*param, "fieldType");
    const Json *screen = member(*param, "screen");
    std::optional<hearthcore::ScreenSize> screenSize;
    if (screen && screen->is_object()) {
        screenSize =
            hearthcore::ScreenSize{number(*screen, "width").value_or(0), number(*screen, "height").value_or(0)};
    }
    const Json *windowPosition = member(*param, "windowPosition");
    return hearthcore::WidgetOpenArgs(text(*param, "query").value_or(""),
                                      (fieldName ? hearthcore::fieldTypeFromRawValue(*fieldName) : std::nullopt)
                                          .value_or(hearthcore::FieldType::unknown),
                                      m.window, rectFromObject(member(*param, "position")), screenSize, m.browser,
                                      windowPosition ? number(*windowPosition, "topBar") : std::nullopt,
                                      services_.mouseLocation ? services_.mouseLocation() : std::nullopt);
}

std::optional<Browser> BrowserAgent::processReady(const Parsed &m) {
    const auto name = text(m.json, "browser");
    const auto browser = name ? hearthcore::browserFromRawValue(*name) : std::nullopt;
    if (!browser) {
        QL_LOG_ERROR("unknown browser? {}", name.value_or(""));
        return std::nullopt;
    }
    const auto known = browserToConnection_.find(*browser);
    if (known != browserToConnection_.end() && known->second.uuid == m.connection.uuid) {
        QL_LOG_DEBUG("process ready acknowledged");
        return browser;
    }
    browserToConnection_[*browser] = m.connection;
    QL_LOG_DEBUG("process ready updated connectionUuid for browser {}", hearthcore::rawValue(*browser));
    return browser;
}

void BrowserAgent::processExtensionClicked(const Parsed &m) {
    if (services_.userDidInteract) services_.userDidInteract();
    uiConnection_ = m.connection;
    extensionOpen_.raise(makeExtensionOpenArgs(m));
}

void BrowserAgent::processFieldClicked(const Parsed &m) {
    if (services_.userDidInteract) services_.userDidInteract();
    auto args = makeWidgetOpenArgs(m);
    if (!args) return;
    uiConnection_ = m.connection;
    widgetOpen_.raise(*args);
}

void BrowserAgent::processUpdateVaultItem(const Parsed &m) {
    const Json *param = m.param();
    if (!param || !param->is_object() || !services_.mainVaultUuid || !services_.loginFromBrowser ||
        !services_.updateResponse) {
        return;
    }
    auto captured = std::make_shared<Json>(*param);
    const ScreenRect window = m.window;
    const Browser browser = m.browser;
    std::weak_ptr<BrowserAgent> weak = weak_from_this();
    auto failed = [](const SharedError &error) { QL_LOG_DEBUG("error processing update vaultitem {}", error.name()); };
    services_.mainVaultUuid(text(*param, "vaultUuid"))
        .onComplete(onQueue(), [weak, captured, window, browser, failed](const Result<std::string> &vaultUuid) {
            auto agent = weak.lock();
            if (!agent || vaultUuid.hasError()) return;
            (*captured)["vaultUuid"] = vaultUuid.value();
            const auto uuid = text(*captured, "uuid");
            const auto keyGenerator = text(*captured, "keyGenerator");
            auto converted = agent->services_.loginFromBrowser(*captured, uuid.has_value());
            // The captured form may hold the password; it is not needed past the conversion.
            JsonHelpers::wipeTexts(*captured);
            converted
                .flatMap(
                    agent->onQueue(),
                    [weak, uuid, keyGenerator](const hearthcore::LoginItemPtr &login) {
                        auto a = weak.lock();
                        if (!a || !login)
                            return Future<hearthcore::BrowserExtensionUpdateResponse>::failed(
                                SharedError::browserAgentError(BrowserAgentError::malformedMessage));
                        // The stored login the captured one belongs to, or none.
                        auto asLogin = [](const hearthcore::VaultItemPtr &item) {
                            return std::dynamic_pointer_cast<hearthcore::LoginItem>(item);
                        };
                        Future<hearthcore::LoginItemPtr> stored = Future<hearthcore::LoginItemPtr>::succeeded(nullptr);
                        if (uuid && a->services_.vaultItem) {
                            auto services = a->services_;
                            const auto here = a->onQueue();
                            stored = services.vaultItem(*uuid).flatMap(
                                here, [services, keyGenerator, asLogin, here](const hearthcore::VaultItemPtr &item) {
                                    if (auto found = asLogin(item))
                                        return Future<hearthcore::LoginItemPtr>::succeeded(found);
                                    if (!keyGenerator || !services.itemWithUniqueKeyGenerator) {
                                        return Future<hearthcore::LoginItemPtr>::succeeded(nullptr);
                                    }
                                    return services.itemWithUniqueKeyGenerator(*keyGenerator).map(here, asLogin);
                                });
                        } else if (!uuid && a->services_.searchLogins) {
                            const auto *meta =
                                dynamic_cast<const hearthcore::LoginItemMetadata *>(login->metadata().get());
                            if (meta && meta->website() && meta->username()) {
                                const std::string username = *meta->username();
                                stored = a->services_.searchLogins(*meta->website())
                                             .map(a->onQueue(),
                                                  [username, asLogin](const hearthcore::SearchItemResults &results) {
                                                      for (const auto &result : results) {
                                                          auto found = result ? asLogin(result->item()) : nullptr;
                                                          const auto *fm =
                                                              found
                                                                  ? dynamic_cast<const hearthcore::LoginItemMetadata *>(
                                                                        found->metadata().get())
                                                                  : nullptr;
                                                          if (fm && fm->username() == username) return found;
                                                      }
                                                      return hearthcore::LoginItemPtr{};
                                                  });
                            }
                        }
                        auto respond = a->services_.updateResponse;
                        return stored.flatMap(a->onQueue(), [respond, login](const hearthcore::LoginItemPtr &old) {
                            return respond(login, old);
                        });
                    })
                .onComplete(agent->onQueue(), [weak, window, browser, failed](
                                                  const Result<hearthcore::BrowserExtensionUpdateResponse> &response) {
                    auto a = weak.lock();
                    if (!a) return;
                    if (response.hasError()) {
                        failed(response.error());
                        return;
                    }
                    const auto &r = response.value();
                    if (r.updatedItem && r.oldItem) {
                        if (r.browserItem && r.shouldUpdate == hearthcore::BrowserUpdate::prompt) {
                            QL_LOG_DEBUG("prompt for vaultitem update");
                            a->conflict_.raise(hearthcore::VaultItemConflictArgs(r.browserItem, r.updatedItem,
                                                                                 r.oldItem, window, browser));
                        } else if (r.shouldUpdate == hearthcore::BrowserUpdate::silent && a->services_.saveItem) {
                            // Only the login page or the icon moved: kept without asking the user.
                            a->services_.saveItem(r.updatedItem, r.oldItem)
                                .onFailure(a->onQueue(), [](const SharedError &error) {
                                    QL_LOG_WARNING("couldn't keep a login's new page or icon: {}", error.name());
                                });
                        }
                        QL_LOG_DEBUG("no vaultitem update required");
                    } else if (r.browserItem && r.shouldUpdate == hearthcore::BrowserUpdate::no) {
                        a->creation_.raise(hearthcore::VaultItemCreationArgs(r.browserItem, window, browser));
                    }
                });
        });
}

void BrowserAgent::processAddException(const Parsed &m) {
    const Json *param = m.param();
    if (!param || !services_.api) return;
    const auto host = text(*param, "host");
    const Json *exceptions = member(*param, "exceptions");
    if (!host || !exceptions || !exceptions->is_array() ||
        !std::all_of(exceptions->begin(), exceptions->end(), [](const Json &e) { return e.is_object(); })) {
        return;
    }
    const std::string where = *host;
    services_.api->addException(where, *exceptions, text(*param, "raw_html"))
        .onComplete(onQueue(), [where](const Result<Unit> &sent) {
            if (sent.isSuccess()) {
                QL_LOG_DEBUG("Successfully sent exception for {}", where);
            } else {
                QL_LOG_WARNING("error sending exception for {}", where);
            }
        });
}

void BrowserAgent::processCached(const Parsed &m, hearthcore::UserDefaultKey key,
                                 Future<Json> (hearthcore::ApiClientService::*fetch)()) {
    if (services_.cache) {
        const auto cached = services_.cache->getValue(key);
        if (cached.isSuccess()) {
            if (auto json = hearthcore::archive::toOrderedJson(cached.value()); json && json->is_object()) {
                send(m.connection, std::move(*json), m.requestId);
                return;
            }
        }
    }
    if (!services_.api) {
        send(m.connection, Json::array(), m.requestId);
        return;
    }
    std::weak_ptr<BrowserAgent> weak = weak_from_this();
    const BrowserConnection connection = m.connection;
    const std::string requestId = m.requestId;
    ((*services_.api).*fetch)().onComplete(onQueue(), [weak, key, connection, requestId](const Result<Json> &fetched) {
        auto agent = weak.lock();
        if (!agent) return;
        if (fetched.hasError()) {
            agent->send(connection, Json::array(), requestId);
            return;
        }
        if (agent->services_.cache) {
            (void)agent->services_.cache->persist(key, hearthcore::archive::fromJson(fetched.value()), kCacheSeconds);
        }
        agent->send(connection, fetched.value(), requestId);
    });
}

void BrowserAgent::processGetLoginToken(const Parsed &m) {
    loginToken_ = LoginTokenRequest{m.connection, m.requestId};
    if (!services_.api) return;
    std::weak_ptr<BrowserAgent> weak = weak_from_this();
    const BrowserConnection connection = m.connection;
    const std::string requestId = m.requestId;
    services_.api->getLoginToken().onComplete(
        onQueue(), [weak, connection, requestId](const Result<hearthcore::SecretText> &token) {
            auto agent = weak.lock();
            if (!agent) return;
            Json reply = token.isSuccess() ? Json{{"token", token.value().str()}} : Json{{"error", "authFailed"}};
            agent->send(connection, std::move(reply), requestId);
            // Answered: a later dismissal of the unlock has nothing left to answer.
            if (agent->loginToken_ && agent->loginToken_->requestId == requestId &&
                agent->loginToken_->connection.uuid == connection.uuid) {
                agent->loginToken_.reset();
            }
        });
}

namespace {
// A key the extension may use: not empty, not too long, printable ASCII only.
bool usableStorageKey(const std::string &key) {
    return !key.empty() && key.size() <= BrowserAgent::kMaxStorageKey &&
           std::all_of(key.begin(), key.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}
}  // namespace

void BrowserAgent::processStorageGet(const Parsed &m) {
    const Json *param = m.param();
    if (!param || !param->is_string() || !services_.persistence) return;
    const std::string key = param->get<std::string>();
    if (!usableStorageKey(key)) {
        send(m.connection, Json("undefined"), m.requestId);
        return;
    }
    const auto stored = services_.persistence->getFromDefaultsForBrowserAppExtension(key);
    std::optional<Json> value;
    if (stored.isSuccess()) value = hearthcore::archive::toOrderedJson(stored.value());
    send(m.connection, value ? std::move(*value) : Json("undefined"), m.requestId);
}

void BrowserAgent::processStorageSet(const Parsed &m) {
    const Json *param = m.param();
    if (!param || !param->is_object() || !services_.persistence) return;
    const auto key = text(*param, "key");
    const Json *value = member(*param, "value");
    if (!key || !value) return;
    if (!usableStorageKey(*key)) {
        QL_LOG_WARNING("an extension's storage key refused: {} bytes", key->size());
        return;
    }
    if (value->dump().size() > kMaxStoredValue) {
        QL_LOG_WARNING("an extension's stored value refused: over {} bytes", kMaxStoredValue);
        return;
    }
    (void)services_.persistence->persistToDefaultsForBrowserAppExtension(*key, hearthcore::archive::fromJson(*value));
}

void BrowserAgent::processStorageRemove(const Parsed &m) {
    const Json *param = m.param();
    if (!param || !param->is_string() || !services_.persistence) return;
    const std::string key = param->get<std::string>();
    if (!usableStorageKey(key)) return;
    (void)services_.persistence->deleteFromDefaultsForBrowserAppExtension(key);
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

// ---- Filling

Future<Unit> BrowserAgent::fillVaultItem(const hearthcore::VaultItemRef &item,
                                         const std::optional<std::string> &query) {
    Promise<Unit> promise;
    post([promise, item, query](BrowserAgent &a) mutable {
        const SharedError failure = SharedError::browserAgentError(BrowserAgentError::autofillError);
        if (!item || !item->metadata()) {
            promise.failure(failure);
            return;
        }
        Future<Json> message = Future<Json>::failed(failure);
        const auto type = item->metadata()->type();
        if (auto login = std::dynamic_pointer_cast<hearthcore::LoginItem>(item);
            login && type == hearthcore::VaultItemType::loginItem) {
            message = a.loginFillMessage(login, query);
        } else if (auto card = std::dynamic_pointer_cast<hearthcore::CreditCardItem>(item);
                   card && type == hearthcore::VaultItemType::creditCardItem) {
            message = a.cardFillMessage(card);
        } else {
            QL_LOG_ERROR("vaultItemType not supported for autofill");
            promise.failure(failure);
            return;
        }
        std::weak_ptr<BrowserAgent> weak = a.weak_from_this();
        message.onComplete(a.onQueue(), [weak, promise, item](const Result<Json> &made) mutable {
            if (made.hasError()) {
                promise.failure(made.error());
                return;
            }
            if (auto agent = weak.lock()) agent->deliverFill(item, made.value());
            promise.success(Unit{});
        });
    });
    return promise.future();
}

namespace {
Json itemKeys(const hearthcore::VaultItem &item) {
    return Json{{"uuid", item.uuid()},
                {"vaultUuid", item.vaultUuid()},
                {"itemUuid", item.itemUuid()},
                {"keyGenerator", item.keyGenerator()},
                {"previousUuid", item.previousUuid().value_or("")},
                {"metadata", item.metadata()->toDictionary()}};
}
}  // namespace

Future<Json> BrowserAgent::loginFillMessage(const hearthcore::LoginItemPtr &login,
                                            const std::optional<std::string> &query) {
    const SharedError failure = SharedError::browserAgentError(BrowserAgentError::autofillError);
    const auto *meta = dynamic_cast<const hearthcore::LoginItemMetadata *>(login->metadata().get());
    std::optional<std::string> address = meta ? meta->website() : std::nullopt;
    if (meta && (!address || address->empty())) address = meta->loginUrl();
    if (!meta || !address || address->empty()) {
        QL_LOG_INFO("Can't fill loginitem: invalid meta or no URL");
        return Future<Json>::failed(failure);
    }
    if (!address->starts_with("http://") && !address->starts_with("https://")) address = "https://" + *address;
    std::string lower = *address;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!services_.hostResolver || !services_.hostResolver->isValidURL(lower) || !services_.loginContent) {
        QL_LOG_INFO("Can't fill loginitem: invalid URL");
        return Future<Json>::failed(failure);
    }
    std::string command = "openAndFillVaultItem";
    std::string queryMatch;
    std::vector<std::string> whitelist;
    if (query) {
        std::vector<std::string> pages;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = query->find(',', start);
            pages.push_back(query->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        const auto match = login->matchesHost(pages, services_.hostResolver.get());
        if (match && match->match() != hearthcore::HostMatchType::no) {
            command = "fillVaultItem";
            if (match->url()) {
                queryMatch = *match->url();
                whitelist = services_.hostResolver->getWhitelistMatch(queryMatch);
            }
        }
    }
    Json keys = itemKeys(*login);
    return services_.loginContent(login).map(
        onQueue(),
        [command, queryMatch, whitelist, keys](const std::shared_ptr<hearthcore::LoginItemContent> &content) {
            Json param = keys;
            param["content"] = Json{{"password", content && content->password() ? Json(*content->password()) : Json()}};
            param["queryMatch"] = queryMatch;
            param["whitelistMatch"] = whitelist;
            return Json{{"command", command}, {"param", std::move(param)}};
        });
}

Future<Json> BrowserAgent::cardFillMessage(const hearthcore::CreditCardItemPtr &card) {
    if (!services_.cardContent) {
        return Future<Json>::failed(SharedError::browserAgentError(BrowserAgentError::autofillError));
    }
    Json keys = itemKeys(*card);
    return services_.cardContent(card).map(onQueue(),
                                           [keys](const std::shared_ptr<hearthcore::CreditCardItemContent> &content) {
                                               Json param = keys;
                                               param["content"] = content ? content->toDictionary() : Json::object();
                                               return Json{{"command", "fillVaultItem"}, {"param", std::move(param)}};
                                           });
}

std::optional<BrowserConnection> BrowserAgent::connectionForFill() const {
    if (uiConnection_) return uiConnection_;
    if (services_.defaultBrowser) {
        if (const auto browser = services_.defaultBrowser()) {
            if (const auto found = browserToConnection_.find(*browser); found != browserToConnection_.end()) {
                return found->second;
            }
        }
    }
    if (!browserToConnection_.empty()) return browserToConnection_.begin()->second;
    return std::nullopt;
}

void BrowserAgent::deliverFill(const hearthcore::VaultItemRef &item, Json message) {
    const auto connection = connectionForFill();
    if (connection) {
        const Result<bool> sent = send(*connection, message, std::nullopt);
        if (sent.isSuccess() && sent.value()) {
            JsonHelpers::wipeTexts(message);
            copyTwoStepCode(item);
            return;
        }
        QL_LOG_DEBUG("couldn't send autofill message to browser with error: {} - So opening a new one",
                     sent.hasError() ? sent.error().name() : std::string("no error"));
    }
    // Held for the browser the item's page opens in, and only for it.
    const std::optional<Browser> target = services_.defaultBrowser ? services_.defaultBrowser() : std::nullopt;
    if (target) {
        const auto text = JsonHelpers::secretStringFromJsonObj(Json{{"result", message}});
        if (text) holdFill(*target, *text);
    } else {
        QL_LOG_INFO("no supported default browser: the fill is not held");
    }
    JsonHelpers::wipeTexts(message);
    openItemInDefaultBrowser(item);
}

void BrowserAgent::holdFill(Browser browser, SecretString message) {
    // A newer fill for the same browser replaces the older one.
    for (HeldFill &fill : heldFills_) {
        if (fill.browser == browser) release(fill.message);
    }
    std::erase_if(heldFills_, [browser](const HeldFill &fill) { return fill.browser == browser; });
    heldFills_.push_back(HeldFill{options_.clock->now(), browser, std::move(message)});
    std::weak_ptr<BrowserAgent> weak = weak_from_this();
    queue_->asyncLater(
        kHeldFillSeconds,
        [weak] {
            if (auto agent = weak.lock()) agent->dropExpiredFills();
        },
        options_.clock);
}

void BrowserAgent::dropExpiredFills() {
    const auto now = options_.clock->now();
    const auto limit =
        std::chrono::duration_cast<hearthcore::Clock::Duration>(std::chrono::duration<double>(kHeldFillSeconds));
    for (HeldFill &fill : heldFills_) {
        if (fill.at + limit <= now) release(fill.message);
    }
    std::erase_if(heldFills_, [&](const HeldFill &fill) { return fill.at + limit <= now; });
}

void BrowserAgent::flushHeldFills(const BrowserConnection &connection, Browser browser) {
    dropExpiredFills();
    for (HeldFill &fill : heldFills_) {
        if (fill.browser != browser) continue;
        const auto messenger = connection.messenger.lock();
        if (messenger)
            (void)messenger->sendMessage(std::string_view(fill.message.data(), fill.message.size()), connection.uuid);
        release(fill.message);
    }
    std::erase_if(heldFills_, [browser](const HeldFill &fill) { return fill.browser == browser; });
}

void BrowserAgent::openItemInDefaultBrowser(const hearthcore::VaultItemRef &item) {
    const auto *meta = item ? dynamic_cast<const hearthcore::LoginItemMetadata *>(item->metadata().get()) : nullptr;
    std::optional<std::string> address = meta ? meta->loginUrl() : std::nullopt;
    if (meta && (!address || address->empty())) address = meta->website();
    if (!meta || !address || address->empty()) {
        if (services_.installExtension) services_.installExtension();
        return;
    }
    const auto url = openableAddress(*address);
    if (!url) {
        QL_LOG_WARNING("a login's address is not an http or https address: not opened");
        return;
    }
    if (services_.openInDefaultBrowser) services_.openInDefaultBrowser(*url);
}

void BrowserAgent::copyTwoStepCode(const hearthcore::VaultItemRef &item) {
    auto login = std::dynamic_pointer_cast<hearthcore::LoginItem>(item);
    if (!login || !services_.loginContent || !services_.otp) return;
    const std::string name = login->metadata() ? login->metadata()->name() : std::string();
    std::weak_ptr<BrowserAgent> weak = weak_from_this();
    services_.loginContent(login).onSuccess(
        onQueue(), [weak, name](const std::shared_ptr<hearthcore::LoginItemContent> &content) {
            auto agent = weak.lock();
            if (!agent || !content || !content->otp() || content->otp()->empty()) return;
            agent->services_.otp(*content->otp())
                .onSuccess(agent->onQueue(), [weak, name](const hearthcore::OTPTokenPtr &token) {
                    auto a = weak.lock();
                    if (!a || !token) return;
                    if (a->services_.notify) a->services_.notify(name + " two-step code", "Copied to clipboard");
                    if (a->services_.copyToClipboard) a->services_.copyToClipboard(token->password);
                });
        });
}

Future<Unit> BrowserAgent::fillPassword(const std::string &password) {
    Promise<Unit> promise;
    SecretString secret(password.begin(), password.end());
    post([promise, secret = std::move(secret)](BrowserAgent &a) mutable {
        if (!a.uiConnection_) {
            promise.failure(SharedError::browserAgentError(BrowserAgentError::noBrowserOpened));
            return;
        }
        Json message{{"command", "fillPassword"}, {"param", {{"password", std::string(secret.begin(), secret.end())}}}};
        release(secret);
        const Result<bool> sent = a.send(*a.uiConnection_, std::move(message), std::nullopt);
        if (sent.hasError()) {
            promise.failure(sent.error());
        } else if (!sent.value()) {
            promise.failure(SharedError::browserAgentError(BrowserAgentError::noBrowserOpened));
        } else {
            promise.success(Unit{});
        }
    });
    return promise.future();
}

void BrowserAgent::installSafari() {
    QL_LOG_INFO("there is no Safari extension on this system");
}

}  // namespace quenlockhelper::bridge

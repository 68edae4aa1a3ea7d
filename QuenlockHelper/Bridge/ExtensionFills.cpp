#include <QUrl>
#include <algorithm>
#include <cctype>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/Browsers.h"
#include "QuenlockHelper/Bridge/ExtensionCommandProcessor.h"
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

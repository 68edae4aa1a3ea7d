#include <algorithm>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/Foundation/Log.h"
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
    // What a message says of its browser is a claim: only a connection its messenger vouches for stands for it.
    if (m.connection.browser != browser) {
        QL_LOG_WARNING("a connection said it is {}, which its messenger does not vouch for: not recorded",
                       hearthcore::rawValue(*browser));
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

void BrowserAgent::onStorage(const Parsed &m, std::function<std::optional<Json>(ExtensionStorage &, Browser)> work) {
    std::weak_ptr<BrowserAgent> weak = weak_from_this();
    const std::shared_ptr<ExtensionStorage> storage = services_.storage;
    // The browser its messenger vouches for, else the one the message names: each has its own bounded storage.
    const Browser browser = m.connection.browser.value_or(m.browser);
    storageQueue_->async(
        [weak, storage, browser, connection = m.connection, requestId = m.requestId, work = std::move(work)] {
            std::optional<Json> reply = work(*storage, browser);
            if (!reply) return;
            if (auto agent = weak.lock()) {
                agent->post([connection, requestId, reply = std::move(*reply)](BrowserAgent &a) mutable {
                    a.send(connection, std::move(reply), requestId);
                });
            }
        });
}

void BrowserAgent::processStorageGet(const Parsed &m) {
    const Json *param = m.param();
    if (!param || !param->is_string() || !services_.storage) return;
    onStorage(m, [key = param->get<std::string>()](ExtensionStorage &storage, Browser browser) {
        return std::optional<Json>(storage.get(browser, key).value_or(Json("undefined")));
    });
}

void BrowserAgent::processStorageSet(const Parsed &m) {
    const Json *param = m.param();
    if (!param || !param->is_object() || !services_.storage) return;
    const auto key = text(*param, "key");
    const Json *value = member(*param, "value");
    if (!key || !value) return;
    auto held = std::make_shared<Json>(*value);
    onStorage(m, [key = *key, held](ExtensionStorage &storage, Browser browser) -> std::optional<Json> {
        const ExtensionStorage::Outcome outcome = storage.set(browser, key, *held);
        JsonHelpers::wipeTexts(*held);
        if (outcome == ExtensionStorage::Outcome::done) return std::nullopt;
        const std::string error(ExtensionStorage::errorName(outcome));
        QL_LOG_WARNING("an extension's value is refused: {}", error);
        return Json{{"error", error}};
    });
}

void BrowserAgent::processStorageRemove(const Parsed &m) {
    const Json *param = m.param();
    if (!param || !param->is_string() || !services_.storage) return;
    onStorage(m, [key = param->get<std::string>()](ExtensionStorage &storage, Browser browser) {
        (void)storage.remove(browser, key);
        return std::optional<Json>();
    });
}

}  // namespace quenlockhelper::bridge

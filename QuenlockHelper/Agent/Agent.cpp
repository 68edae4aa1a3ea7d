#include "QuenlockHelper/Agent/Agent.h"

#include <type_traits>
#include <variant>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "QuenlockHelper/Agent/AgentSupport.h"

namespace quenlockhelper {

using hearthcore::Future;
using hearthcore::Json;
using hearthcore::SharedError;
using hearthcore::archive::Null;
using hearthcore::archive::Value;
using hearthcore::link::AppCommand;
using hearthcore::link::LinkConnection;
using hearthcore::link::Values;

namespace agent {

const std::string &text(const Values &a, size_t i) {
    static const std::string empty;
    if (i >= a.size()) return empty;
    const auto *s = a[i].get<std::string>();
    return s ? *s : empty;
}

std::optional<std::string> optionalText(const Values &a, size_t i) {
    return hearthcore::link::textAt(a, i);
}

bool flag(const Values &a, size_t i) {
    return hearthcore::link::flagAt(a, i).value_or(false);
}

int64_t integer(const Values &a, size_t i) {
    return hearthcore::link::integerAt(a, i).value_or(0);
}

std::optional<std::map<std::string, std::string>> textDictionary(const Values &a, size_t i) {
    if (i >= a.size()) return std::nullopt;
    const auto *d = a[i].get<hearthcore::archive::Dictionary>();
    if (d == nullptr) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto &[key, value] : *d)
        if (const auto *s = value.get<std::string>()) out.emplace(key, *s);
    return out;
}

}  // namespace agent

Agent::Agent(Json bundleInfo)
    : bundleInfo_(std::move(bundleInfo)),
      exports_(std::make_shared<hearthcore::link::Exports>(hearthcore::link::agentProtocol())),
      services_(std::make_unique<agent::Services>()) {}

Agent::~Agent() {
    stop();
}

std::shared_ptr<Agent> Agent::create(Json bundleInfo) {
    hearthcore::link::registerLinkClasses();
    std::shared_ptr<Agent> agent(new Agent(std::move(bundleInfo)));
    agent->serveAll();
    return agent;
}

std::shared_ptr<Agent> Agent::create() {
    return create(hearthcore::mainBundleInfo());
}

template <class T>
std::function<Future<T>(const Values &)> Agent::served(std::function<Future<T>(Agent &, const Values &)> operation) {
    std::weak_ptr<Agent> weak = weak_from_this();
    return [weak, operation = std::move(operation)](const Values &arguments) -> Future<T> {
        auto self = weak.lock();
        if (!self) return Future<T>::failed(SharedError::agentError(hearthcore::AgentError::serviceNotStarted));
        Future<T> reply = operation(*self, arguments);
        // The reply is archived and written once it completes; the quiet wait outlasts that.
        reply.onComplete(hearthcore::ExecutionContext::immediate(),
                         [trim = self->heapTrim_](const hearthcore::Result<T> &) { trim->request(); });
        return reply;
    };
}

Future<Values> Agent::proving(Future<Values> reply) {
    LinkConnection *connection = LinkConnection::serving();
    if (connection == nullptr) return reply;
    std::weak_ptr<LinkConnection> weak = connection->weak_from_this();
    reply.onSuccess(hearthcore::ExecutionContext::immediate(), [proofs = freshProofs_, weak](const Values &) {
        // A connection that has ended meanwhile proves nothing (its address may be a newer one's).
        if (auto live = weak.lock(); live && live->isOpen()) proofs->proven(live.get());
    });
    return reply;
}

Future<Values> Agent::afterFreshProof(const std::function<Future<Values>()> &reply,
                                      std::optional<SharedError> refusal) {
    if (!freshProofs_->isFresh(LinkConnection::serving()))
        return Future<Values>::failed(
            refusal.value_or(SharedError::generalError("the master password must be given again first")));
    return reply();
}

void Agent::serve(std::string_view selector, std::function<Future<Values>(Agent &, const Values &)> operation) {
    exports_->on(selector, served(std::move(operation)));
}

void Agent::serveResults(std::string_view selector,
                         std::function<Future<hearthcore::SearchItemResults>(Agent &, const Values &)> operation) {
    exports_->onResults(selector, served(std::move(operation)));
}

void Agent::serveAll() {
    serveConnectionOperations();
    serveAccountOperations();
    serveVaultOperations();
    serveSearchAndSyncOperations();
    serveEngagementOperations();
    serveImportOperations();
    serveUtilityOperations();
}

// Connections.

hearthcore::link::LinkListener::Config Agent::listenerConfig(std::filesystem::path socket,
                                                             hearthcore::link::PeerCheck check,
                                                             hearthcore::link::LinkOptions options) {
    hearthcore::link::LinkListener::Config config;
    config.path = std::move(socket);
    config.check = std::move(check);
    config.exports = exports_;
    config.remote = &hearthcore::link::clientAgentProtocol();
    config.options = std::move(options);
    std::weak_ptr<Agent> weak = weak_from_this();
    config.onAccepted = [weak](const std::shared_ptr<LinkConnection> &c) {
        if (auto self = weak.lock()) self->connectionAccepted(c);
    };
    config.onClosed = [weak](const std::shared_ptr<LinkConnection> &c) {
        if (auto self = weak.lock()) self->connectionClosed(c);
    };
    config.onRefused = [weak](const hearthcore::link::PeerIdentity &peer, const std::string &reason) {
        if (auto self = weak.lock()) self->connectionRefused(peer, reason);
    };
    // The app's link is never closed to make room for another connection.
    config.isHeld = [weak](const std::shared_ptr<LinkConnection> &c) {
        auto self = weak.lock();
        return self && self->holdsLink(c);
    };
    return config;
}

bool Agent::listen(std::filesystem::path socket, hearthcore::link::PeerCheck check, std::string &error,
                   hearthcore::link::LinkOptions options) {
    auto listener =
        hearthcore::link::LinkListener::start(listenerConfig(std::move(socket), std::move(check), options), error);
    if (!listener) return false;
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
    return true;
}

void Agent::stop() {
    std::unique_ptr<hearthcore::link::LinkListener> listener;
    {
        std::lock_guard lock(listenerMutex_);
        listener = std::move(listener_);
    }
    if (listener) listener->stop();
}

void Agent::connectionAccepted(const std::shared_ptr<LinkConnection> &connection) {
    // Subscribed first, so that every change from the moment the app holds the link reaches it.
    registerChangeHandlers();
    {
        std::lock_guard lock(clientMutex_);
        agentClient_ = connection;
    }
    QL_LOG_INFO("App connected (process {})", connection->peer().pid);
}

void Agent::connectionClosed(const std::shared_ptr<LinkConnection> &connection) {
    freshProofs_->forget(connection.get());
    {
        std::lock_guard lock(clientMutex_);
        // Only the connection that holds the link clears it: an older one ending late leaves the newer one alone.
        if (agentClient_ != connection) return;
        agentClient_.reset();
    }
    // Without the app nobody lists the vault: the items held for its searches go until the next one.
    if (auto search = services_->search.get()) search->releaseMemory();
    // What the connection's own threads free as they end.
    heapTrim_->request();
}

void Agent::connectionRefused(const hearthcore::link::PeerIdentity &peer, const std::string &reason) {
    std::string body = "pid " + std::to_string(peer.pid) + ",uid " + std::to_string(peer.uid) + "," +
                       peer.executable.string() + "," + reason;
    if (auto health = services_->healthMonitor.get()) health->postEvent("codesign_failed", body);
}

std::shared_ptr<LinkConnection> Agent::client() const {
    std::lock_guard lock(clientMutex_);
    return agentClient_;
}

bool Agent::isAppConnected() const {
    return client() != nullptr;
}

void Agent::forward(std::string_view selector, Values values) const {
    if (auto c = client()) c->send(selector, std::move(values));
}

// Change forwarding.

namespace {

Value item(const hearthcore::VaultItemPtr &i) {
    return agent::objectValue(i);
}

Value dateOrNull(const std::optional<hearthcore::Date> &d) {
    return d ? Value(*d) : Value(Null{});
}

}  // namespace

void Agent::registerChangeHandlers() {
    std::lock_guard lock(handlersMutex_);
    auto self = shared_from_this();
    if (!syncStatusChangeHandler_) {
        if (auto s = services_->sync.get())
            syncStatusChangeHandler_ = s->onSyncStatusChanged().addHandler(self, [](Agent &a, const SyncState &state) {
                if (state.status != SyncStatus::syncing) a.heapTrim_->request();
                a.forward("syncStatusChanged:date:",
                          {Value(int64_t(static_cast<int>(state.status))), dateOrNull(state.lastSyncDate)});
            });
    }
    if (!vaultStatusChangeHandler_) {
        if (auto s = services_->account.get())
            vaultStatusChangeHandler_ =
                s->vaultLockEvent().addHandler(self, [](Agent &a, const hearthcore::VaultStatus &status) {
                    a.forward("vaultStatusChanged:", {Value(int64_t(static_cast<int>(status)))});
                });
    }
    if (!vaultItemSynced_ || !vaultItemChangeHandler_) {
        if (auto s = services_->vault.get()) {
            if (!vaultItemSynced_)
                vaultItemSynced_ =
                    s->vaultItemSyncedEvent().addHandler(self, [](Agent &a, const hearthcore::VaultItemSynced &synced) {
                        a.forward("vaultItemSynced:oldUuid:", {item(synced.first), Value(synced.second)});
                    });
            if (!vaultItemChangeHandler_)
                vaultItemChangeHandler_ = s->vaultItemChangedEvent().addHandler(self, [](Agent &a,
                                                                                         const hearthcore::
                                                                                             LocalVaultItemChange
                                                                                                 &change) {
                    using C = hearthcore::LocalVaultItemChange;
                    std::visit(
                        [&a](const auto &c) {
                            using T = std::decay_t<decltype(c)>;
                            if constexpr (std::is_same_v<T, C::NewItem>) {
                                a.forward("vaultItemChangedNewItem:", {item(c.item)});
                            } else if constexpr (std::is_same_v<T, C::SyncNewItem>) {
                                a.forward("vaultItemChangedSyncedNewItem:", {item(c.item)});
                            } else if constexpr (std::is_same_v<T, C::UpdateItem>) {
                                a.forward("vaultItemChangedUpdateItem:new:", {item(c.oldItem), item(c.newItem)});
                            } else if constexpr (std::is_same_v<T, C::DeleteItem>) {
                                a.forward("vaultItemChangedDeleteItem:", {item(c.item)});
                            } else if constexpr (std::is_same_v<T, C::SyncedLocalItem>) {
                                a.forward("vaultItemChangedSyncedLocalItem:oldUuid:", {item(c.item), Value(c.oldUuid)});
                            } else if constexpr (std::is_same_v<T, C::SyncedDelete>) {
                                a.forward("vaultItemChangedSyncedDelete:", {item(c.item)});
                            } else {
                                a.forward("vaultItemChangedClearItems", {});
                            }
                        },
                        change.change);
                });
        }
    }
    if (!browserExtensionInstalledHandler_) {
        if (auto s = services_->browserAgent.get())
            browserExtensionInstalledHandler_ =
                s->browserExtensionInstalledEvent().addHandler(self, [](Agent &a, const std::string &browser) {
                    a.forward("browserExtensionInstalled:", {Value(browser)});
                });
    }
    if (!achievementsChangedHandler_) {
        if (auto s = services_->achievements.get())
            if (auto event = s->achievementsChangedEvent())
                achievementsChangedHandler_ = event->addHandler(
                    self, [](Agent &a, const hearthcore::Unit &) { a.forward("achievementsChanged", {}); });
    }
    if (!updateStatusChangedHandler_) {
        if (auto s = services_->update.get())
            updateStatusChangedHandler_ =
                s->onUpdateStatusChanged().addHandler(self, [](Agent &a, const UpdateStatus &status) {
                    a.forward("updateStatusChanged:", {Value(std::string(rawValue(status)))});
                });
    }
}

// Pending command.

void Agent::setPendingCommand(std::shared_ptr<const AppCommand> command) {
    if (!command) return;
    std::lock_guard lock(commandMutex_);
    if (auto c = client(); c && c->send("appCommandReceivedWithAppCommand:", {agent::objectValue(command)})) return;
    pendingAppCommand_ = std::move(command);
}

std::shared_ptr<const AppCommand> Agent::takePendingCommand() {
    std::lock_guard lock(commandMutex_);
    return std::exchange(pendingAppCommand_, nullptr);
}

void Agent::serveConnectionOperations() {
    serve("getAgentInfo:", [](Agent &a, const Values &) {
        auto textOf = [&a](const char *key) -> const std::string * {
            if (!a.bundleInfo_.is_object()) return nullptr;
            auto it = a.bundleInfo_.find(key);
            return it != a.bundleInfo_.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
        };
        const std::string *version = textOf("CFBundleShortVersionString");
        const std::string *build = textOf("CFBundleVersion");
        if (!version || !build) return Future<Values>::succeeded({Value(Null{}), Value(Null{})});
        QL_LOG_DEBUG("{} build {}", *version, *build);
        return Future<Values>::succeeded({Value(*version), Value(*build)});
    });
    serve("getPendingCommand:", [](Agent &a, const Values &) {
        return Future<Values>::succeeded({agent::objectValue(a.takePendingCommand())});
    });
    serve("setPendingCommand:", [](Agent &a, const Values &args) {
        a.setPendingCommand(agent::object<const AppCommand>(args, 0));
        return Future<Values>::succeeded({});
    });
}

}  // namespace quenlockhelper

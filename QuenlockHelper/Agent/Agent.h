// The vault agent: the one object the app reaches in the helper. It serves every message of the helper's
// process-link contract by calling one shared service and turning the service's future into exactly one reply,
// and it forwards the services' changes to the connected app as one-way callbacks.
//
// Every accepted connection is served by this one agent. Callbacks go to the most recently accepted connection
// only, and are dropped while none is up; a connection that ends clears that link only while it still is that
// connection's, so an old connection closing late never silences the newer one. A command for the app is
// delivered at once when an app is connected, and otherwise kept (the newest one) until the app asks for it.
//
// Services are looked up in the process's service container on first use and kept. A service that is not
// registered is answered with a generalError naming it; the health monitor may be absent.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "QuenlockHelper/Agent/FreshProof.h"
#include "QuenlockHelper/Agent/HeapTrim.h"

namespace quenlockhelper {

namespace agent {
struct Services;
}

class Agent : public std::enable_shared_from_this<Agent> {
public:
    // `bundleInfo` is the program's information, whose "CFBundleShortVersionString" and "CFBundleVersion" the
    // agent reports.
    static std::shared_ptr<Agent> create(hearthcore::Json bundleInfo);
    static std::shared_ptr<Agent> create();
    ~Agent();
    Agent(const Agent &) = delete;
    Agent &operator=(const Agent &) = delete;

    // What every connection serves.
    std::shared_ptr<const hearthcore::link::Exports> exports() const { return exports_; }
    // A listener's settings that serve this agent at `socket` to the peers `check` admits.
    hearthcore::link::LinkListener::Config listenerConfig(std::filesystem::path socket,
                                                          hearthcore::link::PeerCheck check,
                                                          hearthcore::link::LinkOptions options = {});
    // Starts listening; false with the reason when the socket cannot be opened.
    bool listen(std::filesystem::path socket, hearthcore::link::PeerCheck check, std::string &error,
                hearthcore::link::LinkOptions options = {});
    // Stops listening and ends every connection.
    void stop();

    // The listener's reports.
    void connectionAccepted(const std::shared_ptr<hearthcore::link::LinkConnection> &connection);
    void connectionClosed(const std::shared_ptr<hearthcore::link::LinkConnection> &connection);
    void connectionRefused(const hearthcore::link::PeerIdentity &peer, const std::string &reason);

    bool isAppConnected() const;
    // Whether `connection` is the one the app holds the link by (the newest admitted one, while it lasts).
    bool holdsLink(const std::shared_ptr<hearthcore::link::LinkConnection> &connection) const {
        return connection && client() == connection;
    }

    // Delivers the command to the connected app, or keeps it (replacing a kept one).
    void setPendingCommand(std::shared_ptr<const hearthcore::link::AppCommand> command);
    // The kept command, handed out once.
    std::shared_ptr<const hearthcore::link::AppCommand> takePendingCommand();

private:
    explicit Agent(hearthcore::Json bundleInfo);
    void serveAll();
    void serveConnectionOperations();
    void serveAccountOperations();
    void serveVaultOperations();
    void serveSearchAndSyncOperations();
    void serveEngagementOperations();
    void serveImportOperations();
    void serveUtilityOperations();
    void serve(std::string_view selector,
               std::function<hearthcore::Future<hearthcore::link::Values>(Agent &, const hearthcore::link::Values &)>
                   operation);
    // The same for a message answered with search results alone: they leave as rows from the service's own list.
    void serveResults(
        std::string_view selector,
        std::function<hearthcore::Future<hearthcore::SearchItemResults>(Agent &, const hearthcore::link::Values &)>
            operation);
    // An operation as the exports call it: on this agent while it lives, its end asking for a heap trim.
    template <class T>
    std::function<hearthcore::Future<T>(const hearthcore::link::Values &)> served(
        std::function<hearthcore::Future<T>(Agent &, const hearthcore::link::Values &)> operation);
    void registerChangeHandlers();
    // Sends a callback to the connected app; nothing when none is connected.
    void forward(std::string_view selector, hearthcore::link::Values values) const;
    std::shared_ptr<hearthcore::link::LinkConnection> client() const;
    // The reply of an operation that proves the master password: once it succeeds, the connection it came on
    // holds a fresh proof.
    hearthcore::Future<hearthcore::link::Values> proving(hearthcore::Future<hearthcore::link::Values> reply);
    // Serves `reply` only to a connection that holds a fresh proof; the others are refused with `refusal`
    // (by default a general error saying so) without asking it.
    hearthcore::Future<hearthcore::link::Values> afterFreshProof(
        const std::function<hearthcore::Future<hearthcore::link::Values>()> &reply,
        std::optional<hearthcore::SharedError> refusal = std::nullopt);

    hearthcore::Json bundleInfo_;
    std::shared_ptr<hearthcore::link::Exports> exports_;
    std::unique_ptr<agent::Services> services_;

    mutable std::mutex clientMutex_;
    std::shared_ptr<hearthcore::link::LinkConnection> agentClient_;

    std::mutex commandMutex_;
    std::shared_ptr<const hearthcore::link::AppCommand> pendingAppCommand_;

    std::mutex handlersMutex_;
    std::shared_ptr<hearthcore::Disposable> syncStatusChangeHandler_;
    std::shared_ptr<hearthcore::Disposable> vaultStatusChangeHandler_;
    std::shared_ptr<hearthcore::Disposable> vaultItemSynced_;
    std::shared_ptr<hearthcore::Disposable> vaultItemChangeHandler_;
    std::shared_ptr<hearthcore::Disposable> browserExtensionInstalledHandler_;
    std::shared_ptr<hearthcore::Disposable> achievementsChangedHandler_;
    std::shared_ptr<hearthcore::Disposable> updateStatusChangedHandler_;

    std::mutex listenerMutex_;
    std::unique_ptr<hearthcore::link::LinkListener> listener_;
    // After each served call, the end of a sync pass and the app's leaving.
    std::shared_ptr<QuietHeapTrim> heapTrim_ = std::make_shared<QuietHeapTrim>();
    // The new-device key leaves only for a connection that has lately proven the master password.
    std::shared_ptr<FreshProofs> freshProofs_ = std::make_shared<FreshProofs>();
};

}  // namespace quenlockhelper

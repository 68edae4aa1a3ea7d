// The app's one link to the helper: makes sure the right helper runs (HelperInstallation), connects to its
// socket with the helper's peer checked before anything is sent, asks for its version, and keeps a status that
// every change announces. Only the newest connection is kept: a new start closes the one it replaces, and that
// fails the calls still waiting on it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "Quenlock/Link/ClientAgentService.h"
#include "Quenlock/Link/HelperInstallation.h"
#include "Quenlock/Link/HelperJobs.h"

namespace quenlock {

enum class AgentStatus : int { connected = 0, disconnected = 1, none = 2 };
std::optional<AgentStatus> agentStatusFromRawValue(int rawValue);

class AgentHandler : public std::enable_shared_from_this<AgentHandler> {
public:
    struct Config {
        std::filesystem::path socketPath;
        // The helper's instance lock beside the vault: its holder is this session's helper.
        std::filesystem::path lockPath;
        // Admits the helper at the other end (our user, the holder of the vault's instance lock).
        hearthcore::link::PeerCheck peerCheck;
        std::shared_ptr<HelperJobs> jobs;
        std::shared_ptr<HelperProcessTable> processes;
        std::filesystem::path helperProgram;
        std::string appVersion;
        std::string appBuild;
        // The trial connection's getAgentInfo: and the version check's.
        double probeSeconds = 5.0;
        // How long a helper may take to listen once it has been started.
        double listenSeconds = 20.0;
        // Where the callbacks are served and the status events raised.
        std::shared_ptr<hearthcore::Queue> mainQueue;
        hearthcore::link::LinkOptions options;

        // This app's: the helper beside its program and the unit template there, the job form for this session,
        // the helpers of this session (the lock's holder and the socket's listener), the socket in the runtime
        // folder, the check of the helper, this build's version. Nothing when no helper is beside the app or there
        // is no runtime folder, with the reason in `problem` (the path where the helper was looked for).
        static std::optional<Config> forThisApp(std::string *problem = nullptr);
    };

    static std::shared_ptr<AgentHandler> create(Config config);
    ~AgentHandler();

    // Checks and installs the helper, connects and checks its version, on the handler's own queue. Succeeds when
    // the status became connected; fails with agentError(installHelperDenied) at once when the helper's job
    // cannot be installed, agentError(serviceNotStarted) when the helper could not be reached (it ended, or did
    // not listen in time) or answered no usable version, and agentError(oldVersion) when it is older than the app.
    hearthcore::Future<hearthcore::Unit> startAgent();

    AgentStatus currentAgentStatus() const;
    // (previous, new), raised on the main queue at every change, also when the status stays the same.
    hearthcore::Event<std::pair<AgentStatus, AgentStatus>> onAgentStatusChanged;
    // What a start is doing or waiting for, as a line for the window, raised on the main queue at each step.
    hearthcore::Event<std::string> onStartProgress;

    ClientAgentService &clientAgent() { return *clientAgent_; }
    HelperInstallation &installation() { return *installation_; }

    // A message to the helper on the current connection; without one it fails with
    // agentError(serviceNotStarted). Its calls fail the same way when the connection ends.
    hearthcore::Future<hearthcore::link::Values> call(std::string_view selector, hearthcore::link::Values arguments,
                                                      std::optional<double> timeoutSeconds = {});
    // A message answered with search results alone, taken as they are read (see LinkConnection).
    hearthcore::Future<hearthcore::SearchItemResults> callForResults(std::string_view selector,
                                                                     hearthcore::link::Values arguments);
    bool send(std::string_view selector, hearthcore::link::Values arguments);
    bool isConnected() const;
    // Closes the connection (its pending calls fail); the status is left as it is.
    void disconnect();

private:
    explicit AgentHandler(Config config);
    hearthcore::Result<hearthcore::Unit> start();
    hearthcore::Result<hearthcore::Unit> connectToHelper();
    hearthcore::Result<hearthcore::Unit> validateHelperConnection();
    std::optional<std::string> probeBuild();
    void onAgentConnectionInterrupted();
    void setStatus(AgentStatus status);
    void progress(std::string line);

    Config config_;
    std::shared_ptr<ClientAgentService> clientAgent_;
    std::shared_ptr<HelperInstallation> installation_;
    std::shared_ptr<hearthcore::SerialQueue> queue_;
    std::unique_ptr<hearthcore::link::LinkClient> client_;
    mutable std::mutex mutex_;
    AgentStatus status_ = AgentStatus::none;
};

}  // namespace quenlock

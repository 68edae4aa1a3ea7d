#include "Quenlock/Link/AgentHandler.h"

#include <chrono>
#include <thread>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/Platform/AppInfo.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "Hearthcore/Core/ProcessLink/LinkModels.h"
#include "Quenlock/Link/SemanticVersion.h"

namespace quenlock {

using hearthcore::AgentError;
using hearthcore::Future;
using hearthcore::Promise;
using hearthcore::Result;
using hearthcore::SharedError;
using hearthcore::Unit;
using hearthcore::link::LinkClient;
using hearthcore::link::Values;

namespace {

SharedError notStarted() {
    return SharedError::agentError(AgentError::serviceNotStarted);
}

std::optional<std::string> textAt(const Values &values, size_t index) {
    if (index >= values.size()) return std::nullopt;
    if (const auto *s = values[index].get<std::string>()) return *s;
    return std::nullopt;
}

// Waits for a call sent with a time-out of `seconds`: the link answers it by then, so the extra second only
// covers a loaded machine.
std::optional<Result<Values>> awaitReply(const Future<Values> &reply, double seconds) {
    return reply.wait(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds + 1.0)));
}

}  // namespace

std::optional<AgentStatus> agentStatusFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > 2) return std::nullopt;
    return static_cast<AgentStatus>(rawValue);
}

std::optional<AgentHandler::Config> AgentHandler::Config::forThisApp(std::string *problem) {
    const auto fail = [problem](std::string why) -> std::optional<Config> {
        if (problem) *problem = std::move(why);
        return std::nullopt;
    };
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("the app's own program file cannot be read: " + ec.message());
    const auto helper = helperBeside(self);
    if (!helper) {
        return fail("Quenlock's helper is missing: it was looked for at " +
                    (self.parent_path() / kHelperProgramName).string());
    }
    const auto socket = hearthcore::link::defaultSocketPath(hearthcore::helperBundleID);
    if (!socket) return fail("XDG_RUNTIME_DIR is not set; the helper keeps its socket there");
    Config config;
    config.socketPath = *socket;
    config.lockPath = hearthcore::link::helperLockPath(hearthcore::helperBundleID);
    config.peerCheck = hearthcore::link::helperPeerCheck(config.lockPath, *helper);
    const std::string unitTemplate = std::string(hearthcore::helperBundleID) + ".service.in";
    config.jobs = makeHelperJobs({*helper, self.parent_path() / unitTemplate, hearthcore::xdg::configHome()},
                                 std::make_shared<hearthcore::ProcessCommandRunner>());
    config.processes = std::make_shared<SessionHelperProcessTable>(config.lockPath, config.socketPath);
    config.helperProgram = *helper;
    config.appVersion = hearthcore::getAppVersion();
    config.appBuild = hearthcore::getBuildNumber();
    return config;
}

std::shared_ptr<AgentHandler> AgentHandler::create(Config config) {
    // The classes the helper's replies and callbacks carry: without them an item, its content or a search result
    // would be refused as it arrives.
    hearthcore::link::registerLinkClasses();
    auto handler = std::shared_ptr<AgentHandler>(new AgentHandler(std::move(config)));
    std::weak_ptr<AgentHandler> weak = handler;
    handler->client_->setDisconnectHandler([weak] {
        if (auto self = weak.lock()) self->onAgentConnectionInterrupted();
    });
    return handler;
}

AgentHandler::AgentHandler(Config config)
    : config_(std::move(config)),
      clientAgent_(std::make_shared<ClientAgentService>()),
      queue_(hearthcore::SerialQueue::create("agent link")) {
    if (!config_.mainQueue) config_.mainQueue = hearthcore::Queue::main();
    // The helper is checked before anything is sent to it, always.
    if (!config_.peerCheck) config_.peerCheck = hearthcore::link::companionPeerCheck();
    installation_ = std::make_shared<HelperInstallation>(*config_.jobs, *config_.processes, config_.helperProgram,
                                                         config_.appBuild, [this] { return probeBuild(); });
    // Every connection exports the same callback object, served on the main queue.
    client_ =
        std::make_unique<LinkClient>(config_.socketPath, config_.peerCheck, clientAgent_->exports(config_.mainQueue),
                                     hearthcore::link::agentProtocol(), config_.options);
}

AgentHandler::~AgentHandler() {
    client_->disconnect();
}

Future<Unit> AgentHandler::startAgent() {
    Promise<Unit> promise;
    auto future = promise.future();
    std::weak_ptr<AgentHandler> weak = weak_from_this();
    queue_->async([weak, promise]() mutable {
        auto self = weak.lock();
        if (!self) return promise.failure(notStarted());
        auto result = self->start();
        // Let go of the handler before the caller hears of the outcome: its last owner may be waiting for it.
        self.reset();
        promise.complete(std::move(result));
    });
    return future;
}

Result<Unit> AgentHandler::start() {
    progress("Looking for Quenlock's helper…");
    auto installed = installation_->evaluate();
    if (installed.hasError() && installed.error().area<AgentError>() == AgentError::reinstallRequired) {
        progress("Starting Quenlock's helper again…");
        installed = installation_->reinstall();
    }
    // A helper that cannot be installed never listens: that is the start's answer, at once.
    if (installed.hasError()) return installed.error();
    return connectToHelper();
}

Result<Unit> AgentHandler::connectToHelper() {
    progress("Waiting for Quenlock's helper to answer at " + config_.socketPath.string() + "…");
    // A helper just started needs a moment before it listens; one that is refused stays refused, and one that
    // has ended never will.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(config_.listenSeconds));
    std::string error;
    while (!client_->connect(error)) {
        const auto ended = config_.jobs ? config_.jobs->ended() : std::nullopt;
        if (ended || error.starts_with("the helper was refused") || std::chrono::steady_clock::now() >= deadline) {
            QL_LOG_ERROR("Could not fetch remote object: {}", ended ? *ended : error);
            return notStarted();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return validateHelperConnection();
}

Result<Unit> AgentHandler::validateHelperConnection() {
    progress("Checking the version of Quenlock's helper…");
    QL_LOG_INFO("Validating helper connection...");
    const auto reply = awaitReply(client_->call("getAgentInfo:", {}, config_.probeSeconds), config_.probeSeconds);
    if (!reply || reply->hasError()) {
        QL_LOG_ERROR(
            "Lost connection to QuenlockHelper {}",
            reply ? std::string(reply->error().name()) + " " + reply->error().message().value_or("") : "no reply");
        return notStarted();
    }
    QL_LOG_INFO("getting agent version");
    const auto helperText = textAt(reply->value(), 0);
    const auto helperVersion = helperText ? SemanticVersion::parse(*helperText) : std::nullopt;
    if (!helperVersion || config_.appVersion.empty() || config_.appBuild.empty()) return notStarted();
    QL_LOG_INFO("app version: {} build: {}", config_.appVersion, config_.appBuild);
    QL_LOG_INFO("helper version: {} build: {}", *helperText, textAt(reply->value(), 1).value_or("none"));
    const auto appVersion = SemanticVersion::parse(config_.appVersion);
    if (appVersion && *appVersion > *helperVersion) {
        QL_LOG_INFO("-- older version --");
        return SharedError::agentError(AgentError::oldVersion);
    }
    QL_LOG_INFO("-- returning connected --");
    setStatus(AgentStatus::connected);
    return Unit{};
}

std::optional<std::string> AgentHandler::probeBuild() {
    // A connection of its own, with no callbacks served, closed whatever the outcome.
    auto exports = std::make_shared<hearthcore::link::Exports>(hearthcore::link::clientAgentProtocol());
    LinkClient trial(config_.socketPath, config_.peerCheck, exports, hearthcore::link::agentProtocol(),
                     config_.options);
    std::string error;
    if (!trial.connect(error)) {
        QL_LOG_ERROR("Could not connect to running helper: {}", error);
        return std::nullopt;
    }
    const auto reply = awaitReply(trial.call("getAgentInfo:", {}, config_.probeSeconds), config_.probeSeconds);
    trial.disconnect();
    if (!reply || reply->hasError()) {
        QL_LOG_ERROR("Legacy helper detected");
        return std::nullopt;
    }
    return textAt(reply->value(), 1);
}

void AgentHandler::onAgentConnectionInterrupted() {
    setStatus(AgentStatus::disconnected);
    QL_LOG_ERROR("agent connection interrupted");
}

void AgentHandler::setStatus(AgentStatus status) {
    std::pair<AgentStatus, AgentStatus> change;
    {
        std::lock_guard lock(mutex_);
        change = {status_, status};
        status_ = status;
    }
    std::weak_ptr<AgentHandler> weak = weak_from_this();
    config_.mainQueue->async([weak, change] {
        if (auto self = weak.lock()) self->onAgentStatusChanged.raise(change);
    });
}

void AgentHandler::progress(std::string line) {
    std::weak_ptr<AgentHandler> weak = weak_from_this();
    config_.mainQueue->async([weak, line = std::move(line)] {
        if (auto self = weak.lock()) self->onStartProgress.raise(line);
    });
}

AgentStatus AgentHandler::currentAgentStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

Future<Values> AgentHandler::call(std::string_view selector, Values arguments, std::optional<double> timeoutSeconds) {
    return client_->call(selector, std::move(arguments), timeoutSeconds);
}

Future<hearthcore::SearchItemResults> AgentHandler::callForResults(std::string_view selector, Values arguments) {
    return client_->callForResults(selector, std::move(arguments));
}

bool AgentHandler::send(std::string_view selector, Values arguments) {
    return client_->send(selector, std::move(arguments));
}

bool AgentHandler::isConnected() const {
    return client_->isConnected();
}

void AgentHandler::disconnect() {
    client_->disconnect();
}

}  // namespace quenlock

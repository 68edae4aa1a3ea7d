// The app's side of the process link: one connection at a time to the helper's socket, its peer checked before
// anything is sent.
#include <unistd.h>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"

namespace hearthcore::link {

namespace {

SharedError notConnected() {
    return SharedError::agentError(AgentError::serviceNotStarted);
}

}  // namespace

struct LinkClient::DisconnectHandler {
    std::mutex mutex;
    std::function<void()> handler;
};

LinkClient::LinkClient(std::filesystem::path path, PeerCheck check, std::shared_ptr<const Exports> exports,
                       const Protocol &remote, LinkOptions options)
    : path_(std::move(path)),
      check_(std::move(check)),
      exports_(std::move(exports)),
      remote_(remote),
      options_(std::move(options)),
      onDisconnect_(std::make_shared<DisconnectHandler>()) {}

LinkClient::~LinkClient() {
    disconnect();
}

bool LinkClient::connect(std::string &error) {
    disconnect();
    int fd = connectTo(path_, error);
    if (fd < 0) return false;
    auto peer = readPeerIdentity(fd, error);
    std::optional<std::string> refusal = peer ? check_(*peer) : std::optional<std::string>(error);
    if (refusal) {
        ::close(fd);
        error = "the helper was refused: " + *refusal;
        QL_LOG_ERROR("Process link: {}", error);
        return false;
    }
    // Set when the client itself lets the connection go: that end is no disconnection to report.
    auto quiet = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<DisconnectHandler> weak = onDisconnect_;
    auto connection = LinkConnection::open(fd, *peer, remote_, exports_, options_,
                                           [weak, quiet](const std::shared_ptr<LinkConnection> &) {
                                               auto state = weak.lock();
                                               if (!state || quiet->load()) return;
                                               std::function<void()> handler;
                                               {
                                                   std::lock_guard lock(state->mutex);
                                                   handler = state->handler;
                                               }
                                               if (handler) handler();
                                           });
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
    quiet_ = std::move(quiet);
    return true;
}

void LinkClient::disconnect() {
    std::shared_ptr<LinkConnection> old;
    std::shared_ptr<std::atomic<bool>> quiet;
    {
        std::lock_guard lock(mutex_);
        old = std::move(connection_);
        quiet = std::move(quiet_);
    }
    if (quiet) quiet->store(true);
    if (old) old->close();
}

bool LinkClient::isConnected() const {
    std::lock_guard lock(mutex_);
    return connection_ && connection_->isOpen();
}

void LinkClient::setDisconnectHandler(std::function<void()> handler) {
    std::lock_guard lock(onDisconnect_->mutex);
    onDisconnect_->handler = std::move(handler);
}

Future<Values> LinkClient::call(std::string_view selector, Values arguments, std::optional<double> timeoutSeconds) {
    std::shared_ptr<LinkConnection> c;
    {
        std::lock_guard lock(mutex_);
        c = connection_;
    }
    if (!c) return Future<Values>::failed(notConnected());
    return c->call(selector, std::move(arguments), timeoutSeconds);
}

Future<SearchItemResults> LinkClient::callForResults(std::string_view selector, Values arguments,
                                                     std::optional<double> timeoutSeconds) {
    std::shared_ptr<LinkConnection> c;
    {
        std::lock_guard lock(mutex_);
        c = connection_;
    }
    if (!c) return Future<SearchItemResults>::failed(notConnected());
    return c->callForResults(selector, std::move(arguments), timeoutSeconds);
}

bool LinkClient::send(std::string_view selector, Values arguments) {
    std::shared_ptr<LinkConnection> c;
    {
        std::lock_guard lock(mutex_);
        c = connection_;
    }
    return c && c->send(selector, std::move(arguments));
}

}  // namespace hearthcore::link

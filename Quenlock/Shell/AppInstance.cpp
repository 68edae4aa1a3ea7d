#include "Quenlock/Shell/AppInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLocalSocket>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/ProcessLink/LinkSocket.h"
#include "Hearthcore/Desktop/System/Runtime.h"

namespace quenlock {

namespace {

using Clock = std::chrono::steady_clock;

bool hasControlCharacters(std::string_view text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

std::optional<uid_t> peerUid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

// Milliseconds left until `deadline`, never negative.
int remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, remaining(deadline));
        if (ready > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace

std::optional<std::string> encodeForwardedLaunch(const ForwardedLaunch &launch) {
    hearthcore::Json object = hearthcore::Json::object();
    object["url"] = launch.url;
    object["activationToken"] = launch.activationToken;
    std::string line;
    try {
        line = object.dump() + "\n";
    } catch (const std::exception &) {
        return std::nullopt;  // text that is not UTF-8
    }
    if (line.size() > kMaxForwardedLaunchBytes) return std::nullopt;
    return line;
}

std::optional<ForwardedLaunch> decodeForwardedLaunch(std::string_view line) {
    if (line.size() >= kMaxForwardedLaunchBytes) return std::nullopt;
    const auto object = hearthcore::Json::parse(line.begin(), line.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    ForwardedLaunch launch;
    for (const auto &[key, target] : {std::pair{"url", &launch.url}, {"activationToken", &launch.activationToken}}) {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null()) continue;
        if (!found->is_string()) return std::nullopt;
        *target = found->get<std::string>();
    }
    if (hasControlCharacters(launch.activationToken) || hasControlCharacters(launch.url)) return std::nullopt;
    return launch;
}

std::string launchActivationToken() {
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char *value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

InstancePaths InstancePaths::below(const std::filesystem::path &runtimeDirectory) {
    const auto folder = runtimeDirectory / "quenlock";
    return {folder, folder / "app.lock", folder / "app.sock"};
}

ForwardOutcome forwardToRunningInstance(const std::filesystem::path &socket, const ForwardedLaunch &launch,
                                        double patienceSeconds) {
    const auto line = encodeForwardedLaunch(launch);
    if (!line) return ForwardOutcome::tooLong;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(patienceSeconds));

    // The running app takes its lock before it listens: until then the socket is missing or stale.
    int fd = -1;
    for (;;) {
        std::string error;
        fd = hearthcore::link::connectTo(socket, error);
        if (fd >= 0 || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return ForwardOutcome::unreachable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (peerUid(fd) != ::getuid()) return ForwardOutcome::unreachable;

    size_t written = 0;
    while (written < line->size()) {
        if (!waitFor(fd, POLLOUT, deadline)) return ForwardOutcome::noAnswer;
        const ssize_t n = ::send(fd, line->data() + written, line->size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return ForwardOutcome::noAnswer;
        written += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[16];
    while (answer.size() < 16 && answer.find('\n') == std::string::npos) {
        if (!waitFor(fd, POLLIN, deadline)) return ForwardOutcome::noAnswer;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    return answer == "ok\n" ? ForwardOutcome::delivered : ForwardOutcome::noAnswer;
}

InstanceServer::InstanceServer(std::filesystem::path socket, double lineSeconds)
    : socket_(std::move(socket)), lineSeconds_(lineSeconds) {
    server_.setMaxPendingConnections(kMaxPendingConnections);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

InstanceServer::~InstanceServer() {
    server_.close();
    ::unlink(socket_.c_str());
}

std::unique_ptr<InstanceServer> InstanceServer::listen(const std::filesystem::path &socket, std::string &error,
                                                       double lineSeconds) {
    const int fd = hearthcore::link::listenAt(socket, error);
    if (fd < 0) return nullptr;
    std::unique_ptr<InstanceServer> server(new InstanceServer(socket, lineSeconds));
    if (!server->server_.listen(fd)) {
        error = "cannot listen at " + socket.string() + ": " + server->server_.errorString().toStdString();
        ::close(fd);
        return nullptr;
    }
    return server;
}

void InstanceServer::accept() {
    while (QLocalSocket *connection = server_.nextPendingConnection()) {
        if (pending_ >= kMaxPendingConnections) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        const auto uid = peerUid(static_cast<int>(connection->socketDescriptor()));
        if (uid != ::getuid()) {
            QL_LOG_WARNING("a launch from another user's process refused");
            connection->abort();
            connection->deleteLater();
            continue;
        }
        serve(connection);
    }
}

void InstanceServer::serve(QLocalSocket *connection) {
    ++pending_;
    auto buffer = std::make_shared<std::string>();
    auto counted = std::make_shared<bool>(true);
    const auto finished = [this, counted] {
        if (std::exchange(*counted, false)) --pending_;
    };
    connect(connection, &QLocalSocket::disconnected, this, finished);
    connect(connection, &QObject::destroyed, this, finished);
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    connect(connection, &QLocalSocket::readyRead, this, [this, connection, buffer] {
        const QByteArray bytes = connection->read(static_cast<qint64>(kMaxForwardedLaunchBytes - buffer->size()));
        buffer->append(bytes.constData(), static_cast<size_t>(bytes.size()));
        const size_t end = buffer->find('\n');
        if (end == std::string::npos) {
            // A line that has used up the limit without ending is refused.
            if (buffer->size() >= kMaxForwardedLaunchBytes) connection->abort();
            return;
        }
        const auto launch = decodeForwardedLaunch(std::string_view(*buffer).substr(0, end));
        disconnect(connection, &QLocalSocket::readyRead, this, nullptr);
        if (!launch) {
            QL_LOG_WARNING("an unreadable launch message refused");
            connection->abort();
            return;
        }
        connection->write("ok\n");
        connection->disconnectFromServer();
        if (onLaunch) onLaunch(*launch);
    });
    // A peer that never finishes its line is dropped; the main thread never waits on it.
    QPointer<QLocalSocket> guard(connection);
    hearthcore::Queue::main()->asyncLater(
        lineSeconds_,
        [guard] {
            if (guard) guard->abort();
        },
        hearthcore::desktop::uiClock());
    if (connection->bytesAvailable() > 0) emit connection->readyRead();
}

InstanceClaim claimInstance(const InstancePaths &paths, const ForwardedLaunch &launch, double patienceSeconds) {
    InstanceClaim claim;
    bool busy = false;
    claim.lock = hearthcore::link::InstanceLock::acquire(paths.lock, claim.error, "Quenlock is already running", &busy);
    if (claim.lock) {
        claim.role = InstanceClaim::Role::first;
        return claim;
    }
    if (!busy) return claim;
    claim.forward = forwardToRunningInstance(paths.socket, launch, patienceSeconds);
    claim.role =
        claim.forward == ForwardOutcome::delivered ? InstanceClaim::Role::forwarded : InstanceClaim::Role::failed;
    if (claim.role == InstanceClaim::Role::failed) {
        claim.error = claim.forward == ForwardOutcome::tooLong
                          ? "the link cannot be handed over: over 4 KiB or not UTF-8"
                          : "the running Quenlock did not answer";
    }
    return claim;
}

}  // namespace quenlock

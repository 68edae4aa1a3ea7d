// One app per user session. The first launch takes the lock $XDG_RUNTIME_DIR/quenlock/app.lock and listens on
// the local socket app.sock beside it (the folder the user's own, 0700; the socket 0600). A later launch finds
// the lock taken, hands the running app its link and its activation token over that socket as one JSON line,
// {"url", "activationToken"}, of at most 4 KiB, waits a bounded time for "ok" and ends. The running app admits
// only peers of its own user (SO_PEERCRED), reads at most one bounded line from each and never waits on one.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/ProcessLink/InstanceLock.h"

class QLocalSocket;

namespace quenlock {

// What a later launch hands the running app: its link (empty: the plain launch, which reopens the window) and
// the desktop's activation token, without which a compositor may refuse to raise the window.
struct ForwardedLaunch {
    std::string url;
    std::string activationToken;
    friend bool operator==(const ForwardedLaunch &, const ForwardedLaunch &) = default;
};

// The longest line, its newline included.
inline constexpr size_t kMaxForwardedLaunchBytes = 4096;

// The line for `launch` (with its newline); nothing when it would pass the limit.
std::optional<std::string> encodeForwardedLaunch(const ForwardedLaunch &launch);
// A line without its newline: a JSON object whose "url" and "activationToken" are texts (either may be
// missing: empty); nothing for anything else, a line over the limit, or a token with control characters.
std::optional<ForwardedLaunch> decodeForwardedLaunch(std::string_view line);

// The activation token this process was started with (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID).
std::string launchActivationToken();

// The instance files below a runtime folder.
struct InstancePaths {
    std::filesystem::path folder, lock, socket;
    static InstancePaths below(const std::filesystem::path &runtimeDirectory);
};

enum class ForwardOutcome {
    delivered,    // the running app answered "ok"
    tooLong,      // the line would pass the limit; nothing was sent
    unreachable,  // nobody listened within the patience, or the listener is not our user
    noAnswer,     // the app took the line but gave no "ok" within the patience
};
// Sends `launch` to the app listening at `socket`: connects (again and again while the running app may still
// be setting up its socket), checks that the listener runs as our user, writes the line and waits for "ok".
// Everything together takes at most `patienceSeconds`.
ForwardOutcome forwardToRunningInstance(const std::filesystem::path &socket, const ForwardedLaunch &launch,
                                        double patienceSeconds = 2.0);

// The running app's side: the socket and what arrives on it, on the Qt thread that made it.
class InstanceServer final : public QObject {
    Q_OBJECT

public:
    // Connections served at once; more are closed unread.
    static constexpr int kMaxPendingConnections = 8;

    // Listens at `socket` (a stale socket is replaced); nothing, with the reason, when it cannot.
    static std::unique_ptr<InstanceServer> listen(const std::filesystem::path &socket, std::string &error,
                                                  double lineSeconds = 5.0);
    ~InstanceServer() override;

    // Called on the server's thread with each launch that was forwarded.
    std::function<void(const ForwardedLaunch &)> onLaunch;

    int pendingConnections() const { return pending_; }

private:
    InstanceServer(std::filesystem::path socket, double lineSeconds);
    void accept();
    void serve(QLocalSocket *connection);

    std::filesystem::path socket_;
    double lineSeconds_;
    QLocalServer server_;
    int pending_ = 0;
};

// What a launch became.
struct InstanceClaim {
    enum class Role { first, forwarded, failed } role = Role::failed;
    std::unique_ptr<hearthcore::link::InstanceLock> lock;  // the first instance's, held while it runs
    ForwardOutcome forward = ForwardOutcome::unreachable;  // a later launch's
    std::string error;
};
// Takes the lock, or forwards `launch` to the app holding it. The first instance then listens with
// InstanceServer::listen at the paths' socket.
InstanceClaim claimInstance(const InstancePaths &paths, const ForwardedLaunch &launch, double patienceSeconds = 2.0);

}  // namespace quenlock

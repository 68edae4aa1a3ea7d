// The helper program: the background process that owns the vault. It runs as the user's systemd service (or in
// the foreground from scripts/run) until it is told to stop.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <string>

#include "Hearthcore/Core/Foundation/Constants.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/XdgPaths.h"
#include "Hearthcore/Core/ProcessLink/InstanceLock.h"
#include "Hearthcore/Core/ProcessLink/LinkSchema.h"
#include "Hearthcore/Core/ProcessLink/LinkSocket.h"
#include "Hearthcore/Desktop/System/Texts.h"
#include "QuenlockHelper/Agent/Agent.h"
#include "QuenlockHelper/Agent/HeapTrim.h"
#include "QuenlockHelper/HelperAppDelegate.h"
#include "QuenlockHelper/HelperLoop.h"

namespace {

using namespace quenlockhelper;

// The process holds the vault's keys: no core file, and no other process of the user may read its memory.
bool keepMemoryPrivate() {
    const rlimit none{0, 0};
    const bool noCore = ::setrlimit(RLIMIT_CORE, &none) == 0;
    const bool notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return noCore && notDumpable;
}

// The vault agent as the launch's listener delegate.
class VaultAgent final : public AgentListenerDelegate {
public:
    std::shared_ptr<const hearthcore::link::Exports> exports() const override { return agent_->exports(); }
    void connectionAccepted(const std::shared_ptr<hearthcore::link::LinkConnection> &connection) override {
        agent_->connectionAccepted(connection);
    }
    void connectionClosed(const std::shared_ptr<hearthcore::link::LinkConnection> &connection) override {
        agent_->connectionClosed(connection);
    }
    void connectionRefused(const hearthcore::link::PeerIdentity &peer, const std::string &reason) override {
        agent_->connectionRefused(peer, reason);
    }
    bool holdsLink(const std::shared_ptr<hearthcore::link::LinkConnection> &connection) const override {
        return agent_->holdsLink(connection);
    }

private:
    std::shared_ptr<Agent> agent_ = Agent::create();
};

int fail(const std::string &reason) {
    std::fprintf(stderr, "QuenlockHelper: %s\n", reason.c_str());
    QL_LOG_ERROR("{}", reason);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    // Before any thread exists, so that every thread inherits the blocked stop signals and no thread has taken
    // an arena of its own yet.
    HelperLoop::blockStopSignals();
    configureHelperHeap();
    const bool memoryPrivate = keepMemoryPrivate();
    // Whatever the helper creates (its log and its rotations, the lock, the socket) is the user's alone.
    ::umask(077);

    const auto runtime = hearthcore::xdg::runtimeDirectory();
    if (!runtime) return fail("XDG_RUNTIME_DIR is not set");
    std::string error;
    // The lock sits beside the vault, so that two helpers never open one vault, whatever runtime folders
    // (and so sockets) they were given.
    const auto lock = hearthcore::link::InstanceLock::acquire(
        hearthcore::link::helperLockPath(hearthcore::helperBundleID), error, "another helper is running on this vault");
    if (!lock) {
        std::fprintf(stderr, "QuenlockHelper: %s\n", error.c_str());
        return 2;
    }

    auto settings = hearthcore::ServiceSettings::fromEnvironment();
    if (!settings.isSuccess()) {
        return fail("the service file named by QUENLOCK_SERVICE cannot be used: " +
                    settings.error().message().value_or("unusable"));
    }

    // Qt's event loop runs the main queue; without a display the helper runs windowless.
    const auto application = HelperLoop::createApplication(argc, argv);
    HelperLoop loop;
    if (!loop.isReady()) return fail("cannot set up the main loop");
    loop.attachMainQueue();
    // The windows' texts in the user's language where a catalogue ships for it; the English ones otherwise.
    QTranslator texts;
    if (hearthcore::desktop::installTexts(texts, QLocale::system()))
        QL_LOG_INFO("texts in {}", texts.language().toStdString());

    LaunchOptions options;
    options.catalogue.settings = settings.value();
    options.catalogue.pasteboard = HelperLoop::pasteboard();
    options.makeAgent = [] { return std::make_shared<VaultAgent>(); };
    const auto delegate = AppDelegate::create();
    if (!delegate->launch(std::move(options), error)) {
        delegate->stop();
        return fail("cannot start: " + error);
    }
    if (HelperLoop::hasDisplay()) {
        QL_LOG_INFO("windows on the display");
    } else if (!HelperLoop::displayModuleProblem().empty()) {
        QL_LOG_WARNING("no display: running without windows; {}", HelperLoop::displayModuleProblem());
    } else {
        QL_LOG_INFO("no display: running without windows");
    }
    if (memoryPrivate) {
        QL_LOG_INFO("core dumps off");
    } else {
        QL_LOG_WARNING("core dumps could not be turned off");
    }

    // SIGTERM: systemd stops the unit (also at the session's end); SIGINT: Ctrl-C in a foreground run; SIGHUP:
    // the terminal of a foreground run closed. Each is the session or the system ending the helper.
    const int signal = loop.run();
    QL_LOG_INFO("stopping on signal {}", signal);
    delegate->stop();
    return 0;
}

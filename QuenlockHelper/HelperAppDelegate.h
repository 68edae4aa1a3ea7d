// The helper's application object: it holds the process's service container, brings the helper up in a fixed
// order, and takes it down in order when it stops.
//
// Launch: the helper's process flag; the catalogue; the helper's own messenger and user settings (replacing the
// catalogue's messenger); the in-app message sources; the public suffix list; the helper's log file; crash
// reporting; the browser bridge (its messenger, started once an account is usable, its command processor and the
// windows over the browser); the favicons; the vault agent and its listener; last, the watch on the main app's
// install location.
//
// Stop: the browser bridge's servers first, then the listener (no call reaches a service afterwards, every connection
// ends and the socket file goes), then the vault database is closed once the steps queued before have run, then the
// open keyring is wiped. A quit the user asks for is refused; the session's end and the stop signals stop the helper.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Catalogue/ServiceCatalogue.h"
#include "Hearthcore/Core/Catalogue/ServiceLookup.h"
#include "Hearthcore/Core/Engagement/MessengerService.h"
#include "Hearthcore/Core/Platform/SystemSleepMonitor.h"
#include "Hearthcore/Core/ProcessLink/LinkConnection.h"
#include "MWFSEvents/MWFileSystemEventsService.h"
#include "QuenlockHelper/AgentListenerDelegate.h"
#include "QuenlockHelper/Bridge/BridgePorts.h"
#include "QuenlockHelper/Display/BrowserWindows.h"

namespace quenlockhelper {

class ExtensionHandler;
class InstallLocationWatch;
namespace bridge {
class BrowserAgent;
class WebSocketMessenger;
}  // namespace bridge

struct LaunchOptions {
    hearthcore::CatalogueOptions catalogue;
    // The process link's socket; empty: the default one in the user's runtime folder.
    std::filesystem::path socketPath;
    // Admits the peers of the process link; empty: the main app beside the helper, of our own user.
    hearthcore::link::PeerCheck peerCheck;
    // Builds the vault agent once the services exist.
    std::function<std::shared_ptr<AgentListenerDelegate>()> makeAgent;
    // The main app's install location; empty: Utils::getMainAppPath().
    std::filesystem::path installPath;
    // Stops the helper's own unit after the app was uninstalled; empty: systemctl, on a background thread.
    std::function<void()> uninstall;
    // Tells the user settings when the computer sleeps or the screen saver starts (the lock-on-sleep
    // setting); empty: logind and the screen saver over D-Bus.
    std::shared_ptr<hearthcore::SystemSleepMonitor> sleepMonitor;
    // The browser bridge's loopback ports; empty: QUENLOCK_BRIDGE_PORTS, else 8734 and 8735.
    std::optional<bridge::BridgePorts> bridgePorts;
    // Makes the windows over the browser; empty: the display module's where the helper has a display, else none
    // (what needs a window is refused at once).
    std::function<std::unique_ptr<display::BrowserWindows>(const display::BrowserWindowsContext &)> browserWindows;
};

enum class QuitReason { userRequest, sessionEnd };

class AppDelegate final : public hearthcore::HostContainer, public std::enable_shared_from_this<AppDelegate> {
public:
    static std::shared_ptr<AppDelegate> create();
    ~AppDelegate() override;

    std::shared_ptr<hearthcore::ServiceContainer> getContainer() override { return container_; }
    // The catalogue, then the helper's own entries.
    void registerServices() override;

    // The launch sequence; false with the reason when the helper cannot serve (its socket cannot be opened).
    bool launch(LaunchOptions options, std::string &error);
    // Whether a quit goes ahead: never when the user asks for it, always at the session's end.
    bool shouldTerminate(QuitReason reason);
    // Takes the helper down in order (once; later calls do nothing).
    void stop();

    const std::shared_ptr<AgentListenerDelegate> &agent() const { return delegate_; }
    const std::shared_ptr<hearthcore::MessengerService> &messenger() const { return messenger_; }
    const std::filesystem::path &socketPath() const { return socketPath_; }
    // The owner of the browser bridge and its windows; none when the bridge's ports are misconfigured.
    const std::shared_ptr<ExtensionHandler> &extensionHandler() const { return extensionHandler_; }
    // The browser extensions' messenger; none without the handler.
    std::shared_ptr<bridge::WebSocketMessenger> browserMessenger() const;
    // The browser extensions' command processor; none without the handler.
    std::shared_ptr<bridge::BrowserAgent> browserAgent() const;

private:
    AppDelegate();
    void registerHelperServices();
    void connectInAppMessages();
    void preparePSL();
    void startBrowserBridge();
    void prepareFavicons();
    bool prepareAgent(std::string &error);
    void watchMainApp();

    LaunchOptions options_;
    std::unique_ptr<hearthcore::link::LinkListener> listener_;
    std::shared_ptr<AgentListenerDelegate> delegate_;
    std::shared_ptr<hearthcore::ServiceContainer> container_;
    std::shared_ptr<hearthcore::MessengerService> messenger_;
    std::unique_ptr<mwfsevents::MWFileSystemEventsServiceImpl> fileSystemEventsService_;
    std::shared_ptr<InstallLocationWatch> installWatch_;
    std::shared_ptr<ExtensionHandler> extensionHandler_;
    std::filesystem::path socketPath_;
    bool stopped_ = false;
};

}  // namespace quenlockhelper

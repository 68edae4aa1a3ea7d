// The owner of the browser bridge in the running helper. prepare() builds the bridge in a fixed order: the
// messenger of the Chrome and Firefox extensions, the command processor over it (which starts and stops the
// messenger as an account becomes usable or goes away), the subscription to the vault's status, the
// subscriptions to the bridge's events, and last the windows over the browser. Each part is registered in the
// helper's container as it is made, so the rest of the helper finds it there.
//
// The events come on the threads that raise them (the command processor's queue, the account service's, the
// TLS server's handshake threads); each is handed to the windows on the main queue, except the answered
// pairing, which opens no window and is handed on where it was raised.
//
// The windows come from the display module where the helper has a display. Without one the windowless form
// takes their place and refuses at once, with its reason in the log, what would wait on a window nobody sees:
// a browser asking to pair, the unlock a login token waits for (answered "dismissed"), a submitted login to save.
//
// Released, the handler disposes the vault-status subscription, then the bridge's; later events reach nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "QuenlockHelper/Bridge/ExtensionCommandProcessor.h"
#include "QuenlockHelper/Bridge/WebSocketMessenger.h"
#include "QuenlockHelper/Display/BrowserWindows.h"

namespace quenlockhelper {

class ExtensionHandler final : public std::enable_shared_from_this<ExtensionHandler> {
public:
    using WindowsMaker =
        std::function<std::unique_ptr<display::BrowserWindows>(const display::BrowserWindowsContext &)>;

    struct Options {
        // The messenger's ports and its record. Whether it may ask the user about a new browser follows
        // whether there are windows, unless `messenger.hasDisplay` says otherwise.
        bridge::WebSocketMessenger::Options messenger;
        bridge::BrowserAgent::Options agent;
        // The messenger's and the command processor's services; empty: from the container.
        std::optional<bridge::WebSocketMessenger::Services> messengerServices;
        std::optional<bridge::BrowserAgent::Services> agentServices;
        // Makes the windows over the browser; empty: the helper has no display.
        WindowsMaker makeWindows;
        // Opens a link of the app (a notification's activation); empty: with xdg-open.
        std::function<void(const std::string &url)> openLink;
    };

    static std::shared_ptr<ExtensionHandler> create(std::shared_ptr<hearthcore::ServiceContainer> container,
                                                    Options options);
    ~ExtensionHandler();
    ExtensionHandler(const ExtensionHandler &) = delete;
    ExtensionHandler &operator=(const ExtensionHandler &) = delete;

    // The start-up (once, on the main thread, after every service is registered).
    void prepare();

    const std::shared_ptr<bridge::WebSocketMessenger> &messenger() const { return messenger_; }
    const std::shared_ptr<bridge::BrowserAgent> &browserAgent() const { return browserAgent_; }
    // The windows over the browser (the windowless form without a display); none before prepare().
    display::BrowserWindows *windows() const { return windows_.get(); }
    bool hasWindows() const { return hasWindows_; }

private:
    ExtensionHandler(std::shared_ptr<hearthcore::ServiceContainer> container, Options options);
    void prepareMessenger();
    void prepareBrowserAgent();
    void subscribeToVaultStatus();
    void subscribeToBrowserEvents();
    void preparePopup();
    // An answered pairing (the raising thread): its health and analytics events, and the achievement of a
    // browser extension added, with a notification the first time.
    void onVerifiedBrowser(const hearthcore::VerifiedCertificateArgs &args);
    void notifyAchievementCompleted(hearthcore::AchievementID achievement);
    // Runs `task` with the windows on the main queue while the handler lives.
    void onMain(std::function<void(display::BrowserWindows &)> task);

    std::shared_ptr<hearthcore::ServiceContainer> container_;
    Options options_;
    bool hasWindows_ = false;
    std::shared_ptr<bridge::WebSocketMessenger> messenger_;
    std::shared_ptr<bridge::BrowserAgent> browserAgent_;
    std::shared_ptr<hearthcore::AccountService> accountService_;
    std::shared_ptr<hearthcore::Disposable> onVaultStatusChanged_;
    std::vector<std::shared_ptr<hearthcore::Disposable>> registeredEvents_;
    std::unique_ptr<display::BrowserWindows> windows_;
};

}  // namespace quenlockhelper

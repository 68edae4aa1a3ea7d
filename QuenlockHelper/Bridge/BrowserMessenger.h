// A channel that carries the browser extensions' messages to the command processor and its replies back.
//
// Each message comes with the identifier of the connection it arrived on; a reply addressed to that identifier
// goes back on the same connection. Messages are raised on the messenger's own thread (the main queue for the
// WebSocket messenger).
//
// A message also names the browser of its connection where the messenger can vouch for it: the WebSocket
// messenger names the browser of the WebSocket's origin when the connection's certificate was paired for that
// same browser. What a message says of its browser itself is only its claim.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Foundation/SecretMemory.h"
#include "Hearthcore/Core/Platform/Browsers.h"

namespace quenlockhelper::bridge {

class BrowserMessenger;

struct BrowserMessage {
    BrowserMessenger *messenger = nullptr;
    std::string uuid;
    // The message text: a JSON object, which may hold a password.
    hearthcore::SecretString message;
    // The connection's browser, as the messenger knows it; none when it cannot tell.
    std::optional<hearthcore::Browser> browser;
};

class BrowserMessenger {
public:
    virtual ~BrowserMessenger();

    virtual void start() = 0;
    virtual void stop() = 0;
    // Whether some browser has been paired.
    virtual bool hasBrowser() const = 0;
    // Writes one message to the connection of `replyToUuid`: true when it was handed to the connection, false
    // when no connection has that identifier (nothing is written); a failure when the write failed.
    virtual hearthcore::Result<bool> sendMessage(std::string_view message, const std::string &replyToUuid) = 0;

    hearthcore::Event<BrowserMessage> &onMessageReceived() { return onMessageReceived_; }
    // Raised with the browser's name ("Chrome", "Firefox") when one was paired.
    hearthcore::Event<std::string> &browserExtensionInstalledEvent() { return browserExtensionInstalled_; }

private:
    hearthcore::Event<BrowserMessage> onMessageReceived_;
    hearthcore::Event<std::string> browserExtensionInstalled_;
};

}  // namespace quenlockhelper::bridge

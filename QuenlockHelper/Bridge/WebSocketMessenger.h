// The messenger of the Chrome and Firefox extensions: the loopback WebSocket relay, the TLS message server behind
// it, the server's keys, the paired certificates and the pairing of new browsers, started and stopped as one.
//
// start() listens for WebSockets at once, then reads the server keys and the paired certificates together and,
// once both are in, starts the TLS server with them; when either cannot be had, the WebSockets stay without a
// server behind them ("couldn't start secure websocket") until the next start(). stop() ends both servers and
// every connection, and answers every open pairing request no. start() may run again after stop(): keys and
// certificates are read again.
//
// The ports record (bridge.json) names only servers that listen: a record an earlier helper left is removed when
// the messenger is made, the record is written once both servers listen, and removed again by stop().
//
// Every TLS connection gets its own identifier (a random UUID) with its first message; every later message of
// that connection carries the same one, and a reply to it goes back on that connection. The identifier is
// forgotten when the connection ends, so a reply to it then writes nothing. Each message names the browser of
// its connection when the WebSocket's origin and the browser the certificate was paired for agree.
//
// Everything runs on the main queue (the TLS server's threads hand their messages there), except sendMessage(),
// which may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "QuenlockHelper/Bridge/BridgePorts.h"
#include "QuenlockHelper/Bridge/BrowserMessenger.h"
#include "QuenlockHelper/Bridge/BrowserPairing.h"
#include "QuenlockHelper/Bridge/PairedCertificates.h"
#include "QuenlockHelper/Bridge/QLHTTPServer.h"
#include "QuenlockHelper/Bridge/WebSocketRelay.h"

namespace quenlockhelper::bridge {

class WebSocketMessenger final : public BrowserMessenger, public hearthcore::VerifiableBrowserPairingService {
public:
    // What the messenger needs of the helper's services.
    struct Services {
        ServerKeyStore keys;
        std::shared_ptr<hearthcore::EncryptionService> encryption;
        // The paired certificates, in stored order.
        std::function<hearthcore::Future<std::vector<hearthcore::BrowserCertificate>>()> allowedCertificates;
        BrowserPairing::StoreCertificate storeCertificate;
        BrowserPairing::Registrar registrar;
        // Posts a health event without a body; its outcome is not awaited.
        std::function<void(const std::string &title)> postHealthEvent;
        // From the helper's vault, encryption, web service and health services.
        static Services of(const hearthcore::ServiceContainer &container);
    };
    struct Options {
        BridgePorts ports;
        // Whether a pairing question can be shown; without a display an unknown browser is refused at once.
        std::function<bool()> hasDisplay;
        // Where the ports in use are written once both servers listen; none: not written.
        std::optional<std::filesystem::path> portsRecord;
        // Times the server keys' retries and the pairing requests' time-out.
        std::shared_ptr<hearthcore::Clock> clock = hearthcore::Clock::system();
        // Bytes waiting for one TLS connection beyond which a reply is refused as a failed write.
        std::size_t maxQueuedBytes = 64u * 1024u * 1024u;
    };

    WebSocketMessenger(Services services, Options options);
    ~WebSocketMessenger() override;

    void start() override;
    void stop() override;
    bool hasBrowser() const override;
    hearthcore::Result<bool> sendMessage(std::string_view message, const std::string &replyToUuid) override;

    // VerifiableBrowserPairingService: the pairing questions, and the user's answer to one.
    void validateBrowser(const hearthcore::ValidateCertificateArgs &args, bool accepted) override;
    hearthcore::Event<hearthcore::ValidateCertificateArgs> &validateBrowserEvent() override { return validateBrowser_; }
    hearthcore::Event<hearthcore::VerifiedCertificateArgs> &verifiedBrowserEvent() override { return verifiedBrowser_; }

    // The ports in use (0 while that server is not listening).
    std::uint16_t webSocketPort() const { return relay_.port(); }
    std::uint16_t tlsPort() const { return tls_.port(); }
    bool secureServerRunning() const { return tls_.isRunning(); }
    std::size_t connectionCount() const {
        std::lock_guard lock(mutex_);
        return uuids_.size();
    }

private:
    void startSecureServer(const hearthcore::BrowserServerKeys &keys,
                           const std::vector<hearthcore::BrowserCertificate> &certificates);
    void received(QLHTTPServer::ConnectionId connection, const hearthcore::SecretString &message);
    void closed(QLHTTPServer::ConnectionId connection);
    void removePortsRecord();
    // The browser of the connection's WebSocket when its certificate was paired for that browser.
    std::optional<hearthcore::Browser> browserOf(QLHTTPServer::ConnectionId connection);

    Services services_;
    Options options_;
    PairedCertificates paired_;
    BrowserPairing pairing_;
    QLHTTPServer tls_;
    WebSocketRelay relay_{tls_};
    // The identifiers of the connections; replies may be sent from the command processor's thread.
    mutable std::mutex mutex_;
    struct Identified {
        std::string uuid;
        std::optional<hearthcore::Browser> browser;
    };
    std::map<QLHTTPServer::ConnectionId, Identified> uuids_;
    // Each start() counts one up, so that keys that arrive after a stop() start nothing.
    std::uint64_t generation_ = 0;
    // What this messenger wrote to the ports record, while it stands there.
    std::optional<BridgePorts> recorded_;
    hearthcore::Event<hearthcore::ValidateCertificateArgs> validateBrowser_;
    hearthcore::Event<hearthcore::VerifiedCertificateArgs> verifiedBrowser_;
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlockhelper::bridge

// The loopback WebSocket the browser extensions dial, relayed to the TLS message server.
//
// An extension cannot open a raw TLS connection, so it runs its TLS client inside a WebSocket: every text message
// carries Base64 TLS bytes. For each accepted WebSocket the relay opens one connection to the TLS server
// (QLHTTPServer::openRelayConnection, so that the server admits it) and carries the bytes both ways, decoded
// towards the server and encoded towards the extension.
//
// Only 127.0.0.1 is served. An upgrade is accepted only with an "Origin" of a browser extension (the first
// authorised row whose origin starts the header); the check keeps web pages out, the client certificate and the
// pairing phrase are the real gate. A message that is not Base64, a write that fails, or a peer that stops reading
// ends both the WebSocket and its TLS connection: a relay that dropped or kept bytes would leave the two TLS ends
// out of step for good.
//
// Any local program can open WebSockets with an extension's origin, so the links are counted by whether their TLS
// handshake has shown a paired certificate. Links not yet authenticated are few per origin and few in all; a new
// one past either bound takes the place of the oldest of its origin (or of all), so that a stranger's idle sockets
// never keep the real extension out, and each one is closed when it has not authenticated in time. Authenticated
// links are bounded in all, and a paired certificate that has no link yet always gets one.
//
// Everything runs on the thread that owns the relay (the helper's main loop); no call waits on a peer. The links'
// identities (the browser of the origin, the certificate of the handshake) are kept under a lock, since the
// TLS server's threads decide the handshakes.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Platform/Browsers.h"
#include "QuenlockHelper/Bridge/BrowserPairing.h"
#include "QuenlockHelper/Bridge/PairedCertificates.h"
#include "QuenlockHelper/Bridge/QLHTTPServer.h"

class QWebSocket;
class QWebSocketServer;
class QTcpSocket;

namespace quenlockhelper::bridge {

class WebSocketRelay : public QObject {
public:
    // The most TLS bytes one message towards the extension carries.
    static constexpr std::int64_t kMaxRelayChunk = 2'048'000;
    // An incoming message may hold the Base64 of one such chunk, and a little more; larger ones end the WebSocket.
    static constexpr std::int64_t kMaxIncomingMessage = 4 * ((kMaxRelayChunk + 2) / 3) + 64;
    // Bytes waiting for a peer that does not read, beyond which both ends are closed.
    static constexpr std::int64_t kMaxPendingBytes = 16 * 1024 * 1024;

    // Each link holds a connection and a thread of the TLS server.
    struct Limits {
        // Links whose handshake has not shown a paired certificate yet: of one origin, and in all.
        std::size_t pendingPerOrigin = 4;
        std::size_t pending = 16;
        // Links authenticated with a paired certificate; past it, only a certificate without a link gets one.
        std::size_t authenticated = 64;
        // A link not authenticated by then is closed.
        double authenticationSeconds = 10;
    };

    explicit WebSocketRelay(QLHTTPServer &tls, QObject *parent = nullptr);
    WebSocketRelay(QLHTTPServer &tls, Limits limits, QObject *parent = nullptr);
    ~WebSocketRelay() override;

    // Listens on 127.0.0.1:port (0: a free port, readable from port()); false with the reason.
    bool start(std::uint16_t port, std::string &error);
    void stop();
    std::uint16_t port() const;

    // The browser and a way to close the WebSocket of the relay connection whose local port is `relayPort`, as a
    // pairing request needs them; nothing for a port the relay did not open lately.
    struct Origin {
        hearthcore::Browser browser;
        std::function<void()> closeSocket;
    };
    std::optional<Origin> originOfRelayPort(std::uint16_t relayPort) const;

    // Who the relay connection whose local port is `relayPort` comes from: the browser of its WebSocket's origin
    // and, once its handshake has shown one, the paired certificate (PEM). Nothing for a port of no open link.
    // Callable from any thread.
    struct Identity {
        hearthcore::Browser browser;
        std::optional<std::string> certificate;
    };
    std::optional<Identity> identityOfRelayPort(std::uint16_t relayPort) const;

    std::size_t linkCount() const { return links_.size(); }
    // Links not authenticated yet.
    std::size_t pendingCount() const;

    // The TLS server's check: a paired certificate passes while the bounds on authenticated links allow it; an
    // unknown one is refused and, when `hasDisplay` says the user can be asked, becomes a pairing request of the
    // browser and WebSocket it came through (on this relay's thread).
    QLHTTPServer::CertVerifyFunc pairingCheck(PairedCertificates &paired, BrowserPairing &pairing,
                                              std::function<bool()> hasDisplay);

    class Admission;

private:
    struct Link {
        QPointer<QWebSocket> webSocket;
        QPointer<QTcpSocket> tls;
        hearthcore::Browser browser;
        std::string origin;
        std::uint16_t relayPort = 0;
        // Order of arrival: the oldest pending link makes room first.
        std::uint64_t serial = 0;
    };

    void accept(QWebSocket *webSocket);
    // Closes the oldest pending link of `origin` while that origin, and then the oldest of all while all, are at
    // their bound.
    void makeRoom(const std::string &origin);
    bool pending(const Link &link) const;
    void toTls(QWebSocket *webSocket, const QString &message);
    void toExtension(QWebSocket *webSocket);
    void closeLink(QWebSocket *webSocket);

    QLHTTPServer &tlsServer_;
    Limits limits_;
    std::shared_ptr<Admission> admission_;
    QWebSocketServer *server_ = nullptr;
    std::map<QWebSocket *, Link> links_;
    std::uint64_t nextSerial_ = 1;
    // The relay ports of recent connections: a refused handshake may be reported after its WebSocket closed.
    struct RecentPort {
        std::uint16_t port;
        hearthcore::Browser browser;
        QPointer<QWebSocket> webSocket;
    };
    std::deque<RecentPort> recentPorts_;
};

}  // namespace quenlockhelper::bridge

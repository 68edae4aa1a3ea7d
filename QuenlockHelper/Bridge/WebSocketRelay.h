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
// Everything runs on the thread that owns the relay (the helper's main loop); no call waits on a peer.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "BrowserPairing.h"
#include "PairedCertificates.h"
#include "Platform/Browsers.h"
#include "QLHTTPServer.h"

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
    // Open WebSockets at once (each holds a connection and a thread of the TLS server).
    static constexpr std::size_t kMaxLinks = 64;

    explicit WebSocketRelay(QLHTTPServer &tls, QObject *parent = nullptr);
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

    std::size_t linkCount() const { return links_.size(); }

    // The TLS server's check: a paired certificate passes; an unknown one is refused and, when `hasDisplay` says
    // the user can be asked, becomes a pairing request of the browser and WebSocket it came through (on this
    // relay's thread).
    QLHTTPServer::CertVerifyFunc pairingCheck(PairedCertificates &paired, BrowserPairing &pairing,
                                              std::function<bool()> hasDisplay);

private:
    struct Link {
        QPointer<QWebSocket> webSocket;
        QPointer<QTcpSocket> tls;
        hearthcore::Browser browser;
    };

    void accept(QWebSocket *webSocket);
    void toTls(QWebSocket *webSocket, const QString &message);
    void toExtension(QWebSocket *webSocket);
    void closeLink(QWebSocket *webSocket);

    QLHTTPServer &tlsServer_;
    QWebSocketServer *server_ = nullptr;
    std::map<QWebSocket *, Link> links_;
    // The relay ports of recent connections: a refused handshake may be reported after its WebSocket closed.
    struct RecentPort {
        std::uint16_t port;
        hearthcore::Browser browser;
        QPointer<QWebSocket> webSocket;
    };
    std::deque<RecentPort> recentPorts_;
};

}  // namespace quenlockhelper::bridge

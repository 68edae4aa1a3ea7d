#include "WebSocketRelay.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <unistd.h>

#include "Core/Foundation/Log.h"
#include "BrowserPairing.h"

namespace quenlockhelper::bridge {

namespace {
constexpr std::size_t kRecentPorts = 64;
}

WebSocketRelay::WebSocketRelay(QLHTTPServer &tls, QObject *parent) : QObject(parent), tlsServer_(tls) {}

WebSocketRelay::~WebSocketRelay() { stop(); }

bool WebSocketRelay::start(std::uint16_t port, std::string &error) {
    stop();
    server_ = new QWebSocketServer(QStringLiteral("Quenlock"), QWebSocketServer::NonSecureMode, this);
    connect(server_, &QWebSocketServer::originAuthenticationRequired, this,
            [](QWebSocketCorsAuthenticator *authenticator) {
                const std::string origin = authenticator->origin().toStdString();
                const bool allowed = browserForOrigin(origin).has_value();
                if (!allowed) QL_LOG_WARNING("WebSocket upgrade refused for the origin \"{}\"", origin);
                authenticator->setAllowed(allowed);
            },
            Qt::DirectConnection);
    connect(server_, &QWebSocketServer::newConnection, this, [this] {
        while (server_ && server_->hasPendingConnections()) accept(server_->nextPendingConnection());
    });
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        error = "the WebSocket port cannot be used: " + server_->errorString().toStdString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    QL_LOG_INFO("Websocket proxy did start");
    return true;
}

void WebSocketRelay::stop() {
    while (!links_.empty()) closeLink(links_.begin()->first);
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
        QL_LOG_INFO("Websocket proxy did stop");
    }
}

std::uint16_t WebSocketRelay::port() const { return server_ ? server_->serverPort() : 0; }

std::optional<WebSocketRelay::Origin> WebSocketRelay::originOfRelayPort(std::uint16_t relayPort) const {
    for (auto it = recentPorts_.rbegin(); it != recentPorts_.rend(); ++it) {
        if (it->port != relayPort) continue;
        QPointer<QWebSocket> webSocket = it->webSocket;
        return Origin{it->browser, [webSocket] {
                          if (webSocket) webSocket->close();
                      }};
    }
    return std::nullopt;
}

QLHTTPServer::CertVerifyFunc WebSocketRelay::pairingCheck(PairedCertificates &paired, BrowserPairing &pairing,
                                                          std::function<bool()> hasDisplay) {
    QPointer<WebSocketRelay> relay(this);
    return paired.check(std::move(hasDisplay), [relay, &pairing](const std::string &pem, std::uint16_t relayPort) {
        if (!relay) return;
        // Queued to the relay's thread; dropped when the relay is gone by then.
        QMetaObject::invokeMethod(
            relay.data(),
            [relay, &pairing, pem, relayPort] {
                std::optional<Origin> origin = relay->originOfRelayPort(relayPort);
                pairing.request(pem, origin ? origin->browser : hearthcore::Browser::chrome,
                                origin ? origin->closeSocket : BrowserPairing::CloseSocket{});
            },
            Qt::QueuedConnection);
    });
}

void WebSocketRelay::accept(QWebSocket *webSocket) {
    if (!webSocket) return;
    webSocket->setParent(this);
    webSocket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(kMaxIncomingMessage));
    // A frame that claims more is refused before it is read, not after.
    webSocket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(kMaxIncomingMessage));
    if (links_.size() >= kMaxLinks) {
        QL_LOG_WARNING("too many browser connections: refusing one more");
        webSocket->close(QWebSocketProtocol::CloseCodeTooMuchData);
        webSocket->deleteLater();
        return;
    }
    const std::optional<hearthcore::Browser> browser = browserForOrigin(webSocket->origin().toStdString());
    std::string error;
    const int fd = browser ? tlsServer_.openRelayConnection(error) : -1;
    auto *tls = new QTcpSocket(this);
    if (fd < 0 || !tls->setSocketDescriptor(fd)) {
        if (fd >= 0) ::close(fd);
        QL_LOG_ERROR("Could not open connection to ssl server {}", error);
        delete tls;
        webSocket->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
        webSocket->deleteLater();
        return;
    }
    tls->setReadBufferSize(kMaxRelayChunk);
    links_.emplace(webSocket, Link{webSocket, tls, *browser});
    recentPorts_.push_back(RecentPort{tls->localPort(), *browser, webSocket});
    if (recentPorts_.size() > kRecentPorts) recentPorts_.pop_front();

    connect(webSocket, &QWebSocket::textMessageReceived, this,
            [this, webSocket](const QString &message) { toTls(webSocket, message); });
    // Only text carries TLS bytes.
    connect(webSocket, &QWebSocket::disconnected, this, [this, webSocket] { closeLink(webSocket); });
    connect(tls, &QTcpSocket::readyRead, this, [this, webSocket] { toExtension(webSocket); });
    connect(tls, &QTcpSocket::disconnected, this, [this, webSocket] {
        QL_LOG_WARNING("bytes is null or equal to 0 -> closing (web)socket");
        closeLink(webSocket);
    });
    connect(tls, &QTcpSocket::errorOccurred, this, [this, webSocket] { closeLink(webSocket); });
}

void WebSocketRelay::toTls(QWebSocket *webSocket, const QString &message) {
    auto found = links_.find(webSocket);
    if (found == links_.end() || !found->second.tls) {
        QL_LOG_WARNING("Could not find proxy for websocket");
        webSocket->close();
        return;
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(message.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        QL_LOG_WARNING("a relayed message is not Base64: closing its WebSocket and TLS connection");
        closeLink(webSocket);
        return;
    }
    QTcpSocket *tls = found->second.tls;
    if (decoded.decoded.isEmpty()) return;
    if (tls->write(decoded.decoded) != decoded.decoded.size() || tls->bytesToWrite() > kMaxPendingBytes) {
        QL_LOG_WARNING("Failed to write bytes to ssl_proxy: closing its WebSocket and TLS connection");
        closeLink(webSocket);
    }
}

void WebSocketRelay::toExtension(QWebSocket *webSocket) {
    auto found = links_.find(webSocket);
    if (found == links_.end() || !found->second.tls) return;
    QTcpSocket *tls = found->second.tls;
    while (tls->bytesAvailable() > 0) {
        const QByteArray bytes = tls->read(std::min<qint64>(tls->bytesAvailable(), kMaxRelayChunk));
        if (bytes.isEmpty()) break;
        webSocket->sendTextMessage(QString::fromLatin1(bytes.toBase64()));
        if (webSocket->bytesToWrite() > kMaxPendingBytes) {
            QL_LOG_WARNING("the extension does not read: closing its WebSocket and TLS connection");
            closeLink(webSocket);
            return;
        }
    }
}

void WebSocketRelay::closeLink(QWebSocket *webSocket) {
    auto found = links_.find(webSocket);
    if (found == links_.end()) return;
    Link link = found->second;
    links_.erase(found);
    if (link.tls) {
        link.tls->disconnect(this);
        link.tls->abort();
        link.tls->deleteLater();
    }
    if (link.webSocket) {
        link.webSocket->disconnect(this);
        link.webSocket->close();
        link.webSocket->deleteLater();
    }
}

}  // namespace quenlockhelper::bridge

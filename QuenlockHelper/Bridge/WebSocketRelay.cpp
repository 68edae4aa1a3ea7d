#include "QuenlockHelper/Bridge/WebSocketRelay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>
#include <algorithm>
#include <chrono>
#include <mutex>

#include "Hearthcore/Core/Foundation/Log.h"
#include "QuenlockHelper/Bridge/BrowserPairing.h"

namespace quenlockhelper::bridge {

namespace {
constexpr std::size_t kRecentPorts = 64;
}

// The links by relay port, as the TLS server's handshake threads and the relay's thread both see them.
class WebSocketRelay::Admission {
public:
    explicit Admission(std::size_t authenticatedLimit) : authenticatedLimit_(authenticatedLimit) {}

    void add(std::uint16_t port, hearthcore::Browser browser) {
        std::lock_guard lock(mutex_);
        links_[port] = Identity{browser, std::nullopt};
    }
    void remove(std::uint16_t port) {
        std::lock_guard lock(mutex_);
        const auto found = links_.find(port);
        if (found == links_.end()) return;
        if (found->second.certificate) --authenticated_;
        links_.erase(found);
    }
    // The handshake of the link on `port` showed the paired certificate `pem`: true when the link may have it.
    bool authenticate(std::uint16_t port, const std::string &pem) {
        std::lock_guard lock(mutex_);
        const auto found = links_.find(port);
        // A connection of no open link: its WebSocket closed meanwhile.
        if (found == links_.end()) return false;
        if (found->second.certificate) return *found->second.certificate == pem;
        if (authenticated_ >= authenticatedLimit_) {
            const bool hasLink = std::any_of(links_.begin(), links_.end(), [&](const auto &entry) {
                return entry.second.certificate && *entry.second.certificate == pem;
            });
            if (hasLink) {
                QL_LOG_WARNING("{} browser connections are open: one more of a browser that has one is refused",
                               authenticated_);
                return false;
            }
        }
        found->second.certificate = pem;
        ++authenticated_;
        return true;
    }
    std::optional<Identity> identity(std::uint16_t port) const {
        std::lock_guard lock(mutex_);
        const auto found = links_.find(port);
        if (found == links_.end()) return std::nullopt;
        return found->second;
    }
    bool authenticated(std::uint16_t port) const {
        std::lock_guard lock(mutex_);
        const auto found = links_.find(port);
        return found != links_.end() && found->second.certificate.has_value();
    }

private:
    const std::size_t authenticatedLimit_;
    mutable std::mutex mutex_;
    std::map<std::uint16_t, Identity> links_;
    std::size_t authenticated_ = 0;
};

WebSocketRelay::WebSocketRelay(QLHTTPServer &tls, QObject *parent) : WebSocketRelay(tls, Limits{}, parent) {}

WebSocketRelay::WebSocketRelay(QLHTTPServer &tls, Limits limits, QObject *parent)
    : QObject(parent),
      tlsServer_(tls),
      limits_(limits),
      admission_(std::make_shared<Admission>(limits.authenticated)) {}

WebSocketRelay::~WebSocketRelay() {
    stop();
}

bool WebSocketRelay::start(std::uint16_t port, std::string &error) {
    stop();
    server_ = new QWebSocketServer(QStringLiteral("Quenlock"), QWebSocketServer::NonSecureMode, this);
    connect(
        server_, &QWebSocketServer::originAuthenticationRequired, this,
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
    // The extensions' connections take the listener's no-delay setting (Linux passes it on to every accepted
    // socket): a reply or a fill goes out at once, not after the extension's acknowledgement of the one before.
    const int noDelay = 1;
    (void)::setsockopt(static_cast<int>(server_->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &noDelay,
                       sizeof noDelay);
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

std::uint16_t WebSocketRelay::port() const {
    return server_ ? server_->serverPort() : 0;
}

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

std::optional<WebSocketRelay::Identity> WebSocketRelay::identityOfRelayPort(std::uint16_t relayPort) const {
    return admission_->identity(relayPort);
}

bool WebSocketRelay::pending(const Link &link) const {
    return !admission_->authenticated(link.relayPort);
}

std::size_t WebSocketRelay::pendingCount() const {
    return static_cast<std::size_t>(
        std::count_if(links_.begin(), links_.end(), [this](const auto &entry) { return pending(entry.second); }));
}

QLHTTPServer::CertVerifyFunc WebSocketRelay::pairingCheck(PairedCertificates &paired, BrowserPairing &pairing,
                                                          std::function<bool()> hasDisplay) {
    QPointer<WebSocketRelay> relay(this);
    QLHTTPServer::CertVerifyFunc unknown =
        paired.check(std::move(hasDisplay), [relay, &pairing](const std::string &pem, std::uint16_t relayPort) {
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
    return [&paired, admission = admission_, unknown = std::move(unknown)](const std::string &pem,
                                                                           std::uint16_t relayPort) {
        if (paired.contains(pem)) return admission->authenticate(relayPort, pem);
        return unknown(pem, relayPort);
    };
}

void WebSocketRelay::makeRoom(const std::string &origin) {
    auto oldestPending = [this](const std::string *of, std::size_t &count) {
        QWebSocket *oldest = nullptr;
        std::uint64_t serial = 0;
        count = 0;
        for (const auto &[webSocket, link] : links_) {
            if ((of && link.origin != *of) || !pending(link)) continue;
            ++count;
            if (!oldest || link.serial < serial) {
                oldest = webSocket;
                serial = link.serial;
            }
        }
        return oldest;
    };
    std::size_t count = 0;
    for (QWebSocket *oldest = oldestPending(&origin, count); oldest && count >= limits_.pendingPerOrigin;
         oldest = oldestPending(&origin, count)) {
        QL_LOG_WARNING("browser connections of one origin wait to authenticate: the oldest is closed");
        closeLink(oldest);
    }
    for (QWebSocket *oldest = oldestPending(nullptr, count); oldest && count >= limits_.pending;
         oldest = oldestPending(nullptr, count)) {
        QL_LOG_WARNING("browser connections wait to authenticate: the oldest is closed");
        closeLink(oldest);
    }
}

void WebSocketRelay::accept(QWebSocket *webSocket) {
    if (!webSocket) return;
    webSocket->setParent(this);
    webSocket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(kMaxIncomingMessage));
    // A frame that claims more is refused before it is read, not after.
    webSocket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(kMaxIncomingMessage));
    const std::string origin = webSocket->origin().toStdString();
    const std::optional<hearthcore::Browser> browser = browserForOrigin(origin);
    if (browser) makeRoom(origin);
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
    // Each message is a small write answered by the other end: without this, a reply waits for the delayed
    // acknowledgement of the one before (some 40 ms on loopback).
    tls->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const std::uint16_t relayPort = tls->localPort();
    links_.emplace(webSocket, Link{webSocket, tls, *browser, origin, relayPort, nextSerial_++});
    admission_->add(relayPort, *browser);
    recentPorts_.push_back(RecentPort{relayPort, *browser, webSocket});
    if (recentPorts_.size() > kRecentPorts) recentPorts_.pop_front();
    QTimer::singleShot(std::chrono::milliseconds(static_cast<std::int64_t>(limits_.authenticationSeconds * 1000)),
                       webSocket, [this, webSocket] {
                           const auto found = links_.find(webSocket);
                           if (found == links_.end() || !pending(found->second)) return;
                           QL_LOG_WARNING("a browser connection did not authenticate in time: closed");
                           closeLink(webSocket);
                       });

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
    const auto decoded = QByteArray::fromBase64Encoding(message.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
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
    admission_->remove(link.relayPort);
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

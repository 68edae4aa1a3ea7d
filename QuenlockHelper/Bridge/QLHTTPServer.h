// The helper's TLS message server for the browser extensions, on the loopback interface.
//
// An extension cannot open a raw TLS connection: the WebSocket relay opens one loopback TCP connection to this
// server per WebSocket and carries the TLS bytes both ways. The server terminates TLS (1.2 exactly,
// ECDHE-RSA-AES256-GCM-SHA384 preferred, AES256-SHA still accepted), requires a client certificate and decides it
// on the leaf alone through the pairing check, and splits the decrypted stream into frames (ProxyProtocol).
//
// Every session is a full handshake: no session cache, no tickets, no renegotiation, so the pairing check runs on
// every connection and a removed certificate is refused on the next one.
//
// Any local program can reach 127.0.0.1, so the address of the peer proves nothing. The server admits only
// connections that the relay opened through openRelayConnection(): that call binds the client socket's source
// port first and registers it, and the accepting thread admits a peer only on a registered port (each port once).
//
// Threads: one accepting thread; one thread per connection, which alone touches that connection's TLS state
// (reads, the handshake, and the writes that send() queues). No thread waits on more than its own peer, and every
// wait ends when stop() is called. Messages reach the handler through the delivery executor (the main queue).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "Hearthcore/Core/Foundation/SecretMemory.h"

using SSL_CTX = struct ssl_ctx_st;

namespace quenlockhelper::bridge {

class QLHTTPServer {
public:
    using ConnectionId = std::uint64_t;
    // The pairing check: the PEM text of the client's leaf certificate and the peer's source port (the relay
    // connection's local port; 0 when unknown); true to accept it. Runs on the connection's thread inside the
    // handshake.
    using CertVerifyFunc = std::function<bool(const std::string &leafPem, std::uint16_t peerPort)>;
    // One decoded message of a connection.
    using MessageHandler = std::function<void(ConnectionId, const hearthcore::SecretString &message)>;
    // A connection's end (after a failed handshake too, then without any message before it).
    using ClosedHandler = std::function<void(ConnectionId)>;
    using Executor = std::function<void(std::function<void()>)>;

    struct Configuration {
        std::string certificatePem;
        hearthcore::SecretString privateKeyPem;
        // 0: a free port, readable from port() after start().
        std::uint16_t port = 8735;
        CertVerifyFunc certVerifyFunc;
        MessageHandler messageHandler;
        ClosedHandler closedHandler;
        // Where handlers run; the main queue when empty.
        Executor deliver;
        // A peer that has not finished its handshake by then is dropped.
        int handshakeTimeoutMs = 30000;
        // Bytes queued for one connection beyond which send() refuses.
        std::size_t maxQueuedBytes = 64u * 1024u * 1024u;
    };

    static constexpr const char *kCipherList = "ECDHE-RSA-AES256-GCM-SHA384:AES256-SHA";

    QLHTTPServer();
    ~QLHTTPServer();
    QLHTTPServer(const QLHTTPServer &) = delete;
    QLHTTPServer &operator=(const QLHTTPServer &) = delete;

    // Binds 127.0.0.1 and starts serving; false with the reason when the keys or the port cannot be used.
    bool start(Configuration configuration, std::string &error);
    // Closes the listener and every connection and joins their threads. Handlers already queued may still run.
    void stop();
    bool isRunning() const { return listener_ >= 0; }
    std::uint16_t port() const { return port_; }

    // For the relay: a connected TCP socket to this server whose source port is registered, so that the server
    // admits it; -1 with the reason on failure. The caller owns the descriptor.
    int openRelayConnection(std::string &error);

    // Queues one outbound frame of the message for the connection; false when it is gone or its queue is full.
    bool send(ConnectionId connection, std::string_view message);
    // Whether the connection is still open.
    bool hasConnection(ConnectionId connection);
    // The source port of an open connection (for a relay connection, the relay's local port).
    std::optional<std::uint16_t> peerPort(ConnectionId connection);

    // Connections refused because the relay had not opened them (for the log and the tests).
    std::uint64_t refusedConnections() const { return refused_; }

private:
    struct Connection;

    void acceptLoop();
    void serve(const std::shared_ptr<Connection> &connection);
    void finish(const std::shared_ptr<Connection> &connection);
    void post(std::function<void()> task);

    Configuration config_;
    SSL_CTX *context_ = nullptr;
    int listener_ = -1;
    int stopFd_ = -1;
    int reapFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;

    std::mutex mutex_;
    std::set<std::uint16_t> relayPorts_;
    std::map<ConnectionId, std::shared_ptr<Connection>> connections_;
    std::map<ConnectionId, std::thread> threads_;
    std::set<ConnectionId> ended_;
    ConnectionId nextId_ = 1;
    std::atomic<std::uint64_t> refused_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace quenlockhelper::bridge

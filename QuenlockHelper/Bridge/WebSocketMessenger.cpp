#include "QuenlockHelper/Bridge/WebSocketMessenger.h"

#include <QUuid>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"

namespace quenlockhelper::bridge {

using hearthcore::BrowserAgentError;
using hearthcore::BrowserCertificate;
using hearthcore::BrowserServerKeys;
using hearthcore::Result;
using hearthcore::SharedError;

BrowserMessenger::~BrowserMessenger() = default;

WebSocketMessenger::Services WebSocketMessenger::Services::of(const hearthcore::ServiceContainer &container) {
    Services services;
    const auto vault = container.resolve<hearthcore::InternalVaultService>();
    const auto api = container.resolve<hearthcore::ApiClientService>();
    const auto health = container.resolve<hearthcore::HealthMonitorService>();
    services.encryption = container.resolve<hearthcore::EncryptionService>();
    if (vault) {
        services.keys = ServerKeyStore::of(vault);
        services.allowedCertificates = [vault] { return vault->getAllowedCertificates(); };
        services.storeCertificate = [vault](const BrowserCertificate &certificate) {
            vault->addCertificate(certificate).onFailure([](const SharedError &error) {
                QL_LOG_ERROR("couldn't store a paired browser's certificate: {}", error.name());
            });
        };
    }
    if (api) {
        services.registrar = [api](const std::string &publicCertHash) { return api->browserRegister(publicCertHash); };
    }
    if (health) {
        services.postHealthEvent = [health](const std::string &title) { (void)health->postEvent(title, std::nullopt); };
    }
    return services;
}

WebSocketMessenger::WebSocketMessenger(Services services, Options options)
    : services_(std::move(services)),
      options_(std::move(options)),
      pairing_(paired_, services_.storeCertificate, services_.registrar, options_.clock) {
    // A record left by an earlier helper names ports that nobody serves now.
    if (options_.portsRecord) {
        std::error_code ignored;
        std::filesystem::remove(*options_.portsRecord, ignored);
    }
    pairing_.onValidateBrowser = [this](const hearthcore::ValidateCertificateArgs &args) {
        validateBrowser_.raise(args);
    };
    pairing_.onVerifiedBrowser = [this](const hearthcore::VerifiedCertificateArgs &args) {
        verifiedBrowser_.raise(args);
    };
    pairing_.onBrowserExtensionInstalled = [this](const std::string &name) {
        browserExtensionInstalledEvent().raise(name);
    };
}

WebSocketMessenger::~WebSocketMessenger() {
    stop();
}

void WebSocketMessenger::start() {
    stop();
    const std::uint64_t generation = ++generation_;
    std::string error;
    if (!relay_.start(options_.ports.webSocket, error)) {
        QL_LOG_WARNING("Websocket proxy did fail with error {}", error);
        return;
    }
    if (!services_.keys.read || !services_.allowedCertificates || !services_.encryption) {
        QL_LOG_WARNING("couldn't start secure websocket: the vault or encryption service is missing");
        return;
    }
    auto keys = loadServerKeys(services_.keys, services_.encryption, options_.clock);
    auto certificates = services_.allowedCertificates();
    std::weak_ptr<bool> alive = lifetime_.token();
    const hearthcore::ExecutionContext main(hearthcore::Queue::main());
    keys.onComplete(main, [this, alive, generation, certificates, main](const Result<BrowserServerKeys> &loaded) {
        certificates.onComplete(
            main, [this, alive, generation, loaded](const Result<std::vector<BrowserCertificate>> &stored) {
                if (alive.expired() || generation != generation_) return;
                if (loaded.hasError() || stored.hasError()) {
                    const SharedError &why = loaded.hasError() ? loaded.error() : stored.error();
                    QL_LOG_WARNING("couldn't start secure websocket {}", why.name());
                    return;
                }
                startSecureServer(loaded.value(), stored.value());
            });
    });
}

void WebSocketMessenger::startSecureServer(const BrowserServerKeys &keys,
                                           const std::vector<BrowserCertificate> &certificates) {
    paired_.replace(certificates);
    pairing_.setServerCertificate(keys.publicKey);

    QLHTTPServer::Configuration config;
    config.certificatePem = keys.publicKey;
    config.privateKeyPem = hearthcore::SecretString(keys.privateKey.begin(), keys.privateKey.end());
    config.port = options_.ports.tls;
    config.maxQueuedBytes = options_.maxQueuedBytes;
    config.certVerifyFunc = relay_.pairingCheck(paired_, pairing_, options_.hasDisplay);
    std::weak_ptr<bool> alive = lifetime_.token();
    config.messageHandler = [this, alive](QLHTTPServer::ConnectionId id, const hearthcore::SecretString &message) {
        if (alive.expired()) {
            QL_LOG_WARNING("self is nil");
            return;
        }
        received(id, message);
    };
    config.closedHandler = [this, alive](QLHTTPServer::ConnectionId id) {
        if (!alive.expired()) closed(id);
    };
    std::string error;
    if (!tls_.start(std::move(config), error)) {
        QL_LOG_ERROR("couldn't start the TLS message server: {}", error);
        return;
    }
    const BridgePorts inUse{relay_.port(), tls_.port()};
    if (options_.portsRecord) {
        if (inUse.write(*options_.portsRecord)) {
            recorded_ = inUse;
        } else {
            QL_LOG_WARNING("couldn't write the bridge's ports to {}", options_.portsRecord->string());
        }
    }
    QL_LOG_INFO("the browser bridge listens: WebSocket port {}, TLS port {}", inUse.webSocket, inUse.tls);
}

void WebSocketMessenger::stop() {
    ++generation_;
    removePortsRecord();
    pairing_.clear();
    relay_.stop();
    tls_.stop();
    std::lock_guard lock(mutex_);
    uuids_.clear();
}

void WebSocketMessenger::removePortsRecord() {
    if (!recorded_ || !options_.portsRecord) return;
    // Only the record this messenger wrote: another helper's stays.
    const auto standing = BridgePorts::read(*options_.portsRecord);
    if (standing && standing->webSocket == recorded_->webSocket && standing->tls == recorded_->tls) {
        std::error_code ignored;
        std::filesystem::remove(*options_.portsRecord, ignored);
    }
    recorded_.reset();
}

bool WebSocketMessenger::hasBrowser() const {
    return !paired_.empty();
}

void WebSocketMessenger::validateBrowser(const hearthcore::ValidateCertificateArgs &args, bool accepted) {
    pairing_.validateBrowser(args, accepted);
}

void WebSocketMessenger::received(QLHTTPServer::ConnectionId connection, const hearthcore::SecretString &message) {
    // The handler may run after its connection ended; such a message has nobody to answer.
    if (!tls_.hasConnection(connection)) return;
    Identified identified;
    {
        std::lock_guard lock(mutex_);
        auto found = uuids_.find(connection);
        if (found == uuids_.end()) {
            Identified made{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(),
                            browserOf(connection)};
            found = uuids_.emplace(connection, std::move(made)).first;
            QL_LOG_DEBUG("sslSocketToUUID size is now: {}", uuids_.size());
        }
        identified = found->second;
    }
    onMessageReceived().raise(BrowserMessage{this, identified.uuid, message, identified.browser});
}

std::optional<hearthcore::Browser> WebSocketMessenger::browserOf(QLHTTPServer::ConnectionId connection) {
    const std::optional<std::uint16_t> port = tls_.peerPort(connection);
    const auto identity = port ? relay_.identityOfRelayPort(*port) : std::nullopt;
    if (!identity || !identity->certificate) return std::nullopt;
    const auto paired = paired_.browserOf(*identity->certificate);
    if (paired != identity->browser) {
        QL_LOG_WARNING("a browser connection's origin and its certificate name different browsers: it names none");
        return std::nullopt;
    }
    return identity->browser;
}

void WebSocketMessenger::closed(QLHTTPServer::ConnectionId connection) {
    std::lock_guard lock(mutex_);
    if (uuids_.erase(connection) == 1) QL_LOG_DEBUG("sslSocketToUUID size is now: {}", uuids_.size());
}

Result<bool> WebSocketMessenger::sendMessage(std::string_view message, const std::string &replyToUuid) {
    QLHTTPServer::ConnectionId connection = 0;
    {
        std::lock_guard lock(mutex_);
        auto found = uuids_.begin();
        while (found != uuids_.end() && found->second.uuid != replyToUuid) ++found;
        if (found == uuids_.end()) return false;
        connection = found->first;
        if (!tls_.hasConnection(connection)) {
            QL_LOG_WARNING("writing in invalid socket");
            uuids_.erase(found);
            return SharedError::browserAgentError(BrowserAgentError::socketInvalid);
        }
    }
    if (!tls_.send(connection, message)) {
        if (services_.postHealthEvent) services_.postHealthEvent("agent_write_failed");
        QL_LOG_ERROR("error writingFully to socket");
        return SharedError::browserAgentError(BrowserAgentError::socketWriteFailure);
    }
    return true;
}

}  // namespace quenlockhelper::bridge

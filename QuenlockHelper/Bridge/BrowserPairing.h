// Browser pairing: which browser an extension's "Origin" names, the TLS server's own keys, the phrase the user
// compares, and the open pairing requests.
//
// The "Origin" check only keeps web pages out; the real gate is the client certificate, which the user confirms by
// comparing the phrase the extension shows with the one the helper shows. Both are derived from the server's and the
// client's certificates, so each side computes it alone.
//
// Every request is kept apart by its phrase with its own browser, WebSocket and certificate: a second browser that
// asks while the first one's question is open is neither named after the first nor closed by its answer. At most
// kMaxPendingRequests wait at once (one more is refused at once); a request nobody answers within
// kRequestSeconds is answered no, and so is every open one when the bridge stops (clear()).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Encryption/EncryptionService.h"
#include "Hearthcore/Core/Foundation/Clock.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Platform/Browsers.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "QuenlockHelper/Bridge/PairedCertificates.h"

namespace quenlockhelper::bridge {

// The browser whose extensions send `origin`: the first authorised row whose origin starts the header. Nothing for
// an absent or empty origin, a web page, or an origin of a browser that has no extension on this system (Safari).
std::optional<hearthcore::Browser> browserForOrigin(std::string_view origin);

// The first 6 characters of the standard Base64 of SHA-256(serverPem ‖ clientPem); nothing when the digest fails.
std::optional<std::string> pairingPhrase(std::string_view serverPem, std::string_view clientPem);
// The standard Base64 (44 characters) of SHA-256 of the text; nothing when the digest fails.
std::optional<std::string> sha256Base64(std::string_view text);

// The server keys stored by the vault service. Only a store that has none ("not found") gets a new RSA-2048 pair
// with its self-signed certificate, which is stored before it is handed out. While the database migrates the read
// is tried again on the main queue, 1 s after each of up to 3 failed reads; any other failure, and a migration
// that outlasts the retries, is passed on, so a pair the browsers know is never replaced because a read failed.
struct ServerKeyStore {
    std::function<hearthcore::Future<hearthcore::BrowserServerKeys>()> read;
    std::function<hearthcore::Future<hearthcore::Unit>(const std::string &publicKey, const std::string &privateKey)>
        write;
    // The vault service's general table.
    static ServerKeyStore of(const std::shared_ptr<hearthcore::InternalVaultService> &vault);
};
hearthcore::Future<hearthcore::BrowserServerKeys> loadServerKeys(
    ServerKeyStore store, std::shared_ptr<hearthcore::EncryptionService> encryption,
    std::shared_ptr<hearthcore::Clock> clock = hearthcore::Clock::system(), int attempt = 0);

class BrowserPairing {
public:
    static constexpr std::size_t kMaxPendingRequests = 4;
    static constexpr double kRequestSeconds = 300;

    // A relay connection's WebSocket as pairing needs it: closed when the request is decided.
    using CloseSocket = std::function<void()>;
    struct Request {
        hearthcore::Browser browser;
        std::string certificate;
        CloseSocket closeSocket;
    };
    // Registers the server certificate's digest with the web service.
    using Registrar = std::function<hearthcore::Future<hearthcore::Unit>(const std::string &publicCertHash)>;

    // Keeps a paired certificate (the vault service's certificate table); its outcome is not awaited.
    using StoreCertificate = std::function<void(const hearthcore::BrowserCertificate &)>;

    // The time-outs run on the main queue, timed on `clock`.
    BrowserPairing(PairedCertificates &paired, StoreCertificate storeCertificate, Registrar registrar,
                   std::shared_ptr<hearthcore::Clock> clock = hearthcore::Clock::system());

    void setServerCertificate(std::string pem) { serverPem_ = std::move(pem); }
    const std::string &serverCertificate() const { return serverPem_; }

    // Raised for each new request; the answer comes through validateBrowser().
    std::function<void(const hearthcore::ValidateCertificateArgs &)> onValidateBrowser;
    std::function<void(const hearthcore::VerifiedCertificateArgs &)> onVerifiedBrowser;
    std::function<void(const std::string &browserName)> onBrowserExtensionInstalled;

    // An unknown certificate from a connection of `browser`; false when no request was raised (no server
    // certificate, no digest, the same phrase is already asked, or kMaxPendingRequests wait already).
    bool request(const std::string &pem, hearthcore::Browser browser, CloseSocket closeSocket);
    // The user's answer for the request of `args.commonPhrase`.
    void validateBrowser(const hearthcore::ValidateCertificateArgs &args, bool accepted);
    // Answers every open request no.
    void clear();

    bool pending(const std::string &phrase) const { return requests_.count(phrase) == 1; }
    std::size_t pendingCount() const { return requests_.size(); }

private:
    struct Open {
        Request request;
        // Tells this request from a later one of the same phrase, for its time-out.
        std::uint64_t serial = 0;
    };
    void expire(const std::string &phrase, std::uint64_t serial);
    // Ends an open request as refused: its WebSocket closed, the answer no.
    void refuse(const std::string &phrase, Request request);

    PairedCertificates &paired_;
    StoreCertificate storeCertificate_;
    Registrar registrar_;
    std::shared_ptr<hearthcore::Clock> clock_;
    std::string serverPem_;
    std::map<std::string, Open> requests_;
    std::uint64_t nextSerial_ = 1;
    // Answers that complete after this object is gone do nothing.
    hearthcore::Lifetime lifetime_;
};

}  // namespace quenlockhelper::bridge

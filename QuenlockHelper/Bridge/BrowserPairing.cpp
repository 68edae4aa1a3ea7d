#include "QuenlockHelper/Bridge/BrowserPairing.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"

namespace quenlockhelper::bridge {

using hearthcore::Browser;
using hearthcore::BrowserServerKeys;
using hearthcore::Future;
using hearthcore::SharedError;

std::optional<Browser> browserForOrigin(std::string_view origin) {
    if (origin.empty()) return std::nullopt;
    for (const auto &row : hearthcore::BrowserHelper::authorizedBrowsers()) {
        if (!origin.starts_with(row.origin)) continue;
        // The first matching row decides; Safari's extension talks over its own channel elsewhere, never here.
        if (row.name == Browser::safari) return std::nullopt;
        return row.name;
    }
    return std::nullopt;
}

std::optional<std::string> sha256Base64(std::string_view text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
    const int written = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
    if (written <= 0) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(encoded.data()), static_cast<std::size_t>(written));
}

std::optional<std::string> pairingPhrase(std::string_view serverPem, std::string_view clientPem) {
    std::string both;
    both.reserve(serverPem.size() + clientPem.size());
    both.append(serverPem).append(clientPem);
    std::optional<std::string> digest = sha256Base64(both);
    if (!digest) return std::nullopt;
    return digest->substr(0, 6);
}

ServerKeyStore ServerKeyStore::of(const std::shared_ptr<hearthcore::InternalVaultService> &vault) {
    return ServerKeyStore{[vault] { return vault->getBrowserServerKeys(); },
                          [vault](const std::string &publicKey, const std::string &privateKey) {
                              return vault->setBrowserServerKeys(publicKey, privateKey);
                          }};
}

Future<BrowserServerKeys> loadServerKeys(ServerKeyStore store,
                                         std::shared_ptr<hearthcore::EncryptionService> encryption,
                                         std::shared_ptr<hearthcore::Clock> clock, int attempt) {
    constexpr int kRetries = 3;
    hearthcore::Promise<BrowserServerKeys> promise;
    auto read = store.read();
    read.onComplete(
        hearthcore::ExecutionContext::immediate(),
        [promise, store, encryption, clock, attempt](const hearthcore::Result<BrowserServerKeys> &stored) mutable {
            if (stored.isSuccess()) {
                promise.success(stored.value());
                return;
            }
            const bool migrating =
                stored.error().area<hearthcore::VaultError>() == hearthcore::VaultError::migrationInProgress;
            if (migrating && attempt < kRetries) {
                hearthcore::Queue::main()->asyncLater(
                    1.0,
                    [promise, store, encryption, clock, attempt]() mutable {
                        promise.completeWith(loadServerKeys(store, encryption, clock, attempt + 1));
                    },
                    clock);
                return;
            }
            if (stored.error().errorCase() != hearthcore::SharedErrorCase::expectedError) {
                QL_LOG_WARNING("couldn't read the browser server keys: {}", stored.error().name());
                promise.failure(stored.error());
                return;
            }
            QL_LOG_WARNING("Generating new browser keys");
            auto generated = encryption->generateRSAKeys(2048);
            if (!generated.isSuccess()) {
                promise.failure(generated.error());
                return;
            }
            BrowserServerKeys keys{generated.value().first, generated.value().second};
            // Stored before use: a pair the browsers pair with must survive the next start.
            store.write(keys.publicKey, keys.privateKey)
                .onComplete(hearthcore::ExecutionContext::immediate(),
                            [promise, keys](const hearthcore::Result<hearthcore::Unit> &written) mutable {
                                if (written.isSuccess()) {
                                    promise.success(keys);
                                } else {
                                    promise.failure(written.error());
                                }
                            });
        });
    return promise.future();
}

BrowserPairing::BrowserPairing(PairedCertificates &paired, StoreCertificate storeCertificate, Registrar registrar,
                               std::shared_ptr<hearthcore::Clock> clock)
    : paired_(paired),
      storeCertificate_(std::move(storeCertificate)),
      registrar_(std::move(registrar)),
      clock_(clock ? std::move(clock) : hearthcore::Clock::system()) {}

bool BrowserPairing::request(const std::string &pem, Browser browser, CloseSocket closeSocket) {
    if (serverPem_.empty()) return false;
    std::optional<std::string> phrase = pairingPhrase(serverPem_, pem);
    if (!phrase) return false;
    if (requests_.count(*phrase)) {
        QL_LOG_INFO("already in (potential) dismiss popup phrase pile");
        // The extension tried again on a new WebSocket: the answer closes that one.
        requests_.at(*phrase).request.closeSocket = std::move(closeSocket);
        return false;
    }
    if (requests_.size() >= kMaxPendingRequests) {
        QL_LOG_WARNING("{} pairing requests wait for an answer already: one more is refused", requests_.size());
        if (closeSocket) closeSocket();
        return false;
    }
    const std::uint64_t serial = nextSerial_++;
    requests_.emplace(*phrase, Open{Request{browser, pem, std::move(closeSocket)}, serial});
    std::weak_ptr<bool> alive = lifetime_.token();
    hearthcore::Queue::main()->asyncLater(
        kRequestSeconds,
        [this, alive, phrase = *phrase, serial] {
            if (!alive.expired()) expire(phrase, serial);
        },
        clock_);
    if (onValidateBrowser) onValidateBrowser(hearthcore::ValidateCertificateArgs(pem, *phrase, browser));
    return true;
}

void BrowserPairing::expire(const std::string &phrase, std::uint64_t serial) {
    auto found = requests_.find(phrase);
    if (found == requests_.end() || found->second.serial != serial) return;
    QL_LOG_WARNING("No response yet for common phrase popup");
    Request request = std::move(found->second.request);
    requests_.erase(found);
    refuse(phrase, std::move(request));
}

void BrowserPairing::clear() {
    std::map<std::string, Open> open;
    open.swap(requests_);
    for (auto &[phrase, waiting] : open) refuse(phrase, std::move(waiting.request));
}

void BrowserPairing::refuse(const std::string &phrase, Request request) {
    if (request.closeSocket) request.closeSocket();
    if (onVerifiedBrowser) {
        onVerifiedBrowser(hearthcore::VerifiedCertificateArgs(
            false, hearthcore::ValidateCertificateArgs(request.certificate, phrase, request.browser)));
    }
}

void BrowserPairing::validateBrowser(const hearthcore::ValidateCertificateArgs &args, bool accepted) {
    auto found = requests_.find(args.commonPhrase);
    if (found == requests_.end() || found->second.request.certificate != args.cert) {
        QL_LOG_WARNING("an answer for a pairing that nobody asked");
        return;
    }
    Request request = std::move(found->second.request);
    requests_.erase(found);
    const hearthcore::ValidateCertificateArgs asked(request.certificate, args.commonPhrase, request.browser);
    auto refuse = [this, asked] {
        if (onVerifiedBrowser) onVerifiedBrowser(hearthcore::VerifiedCertificateArgs(false, asked));
    };
    std::optional<std::string> digest = sha256Base64(serverPem_);
    if (!accepted || !digest || !registrar_) {
        if (request.closeSocket) request.closeSocket();
        refuse();
        return;
    }
    std::weak_ptr<bool> alive = lifetime_.token();
    registrar_(*digest).onComplete(
        [this, alive, request, asked, refuse](const hearthcore::Result<hearthcore::Unit> &registered) {
            if (alive.expired()) return;
            if (!registered.isSuccess()) {
                refuse();
                return;
            }
            const std::string name(hearthcore::rawValue(request.browser));
            paired_.add(request.certificate, request.browser);
            if (storeCertificate_) storeCertificate_(hearthcore::BrowserCertificate{name, request.certificate});
            if (request.closeSocket) request.closeSocket();
            if (onBrowserExtensionInstalled) onBrowserExtensionInstalled(name);
            if (onVerifiedBrowser) onVerifiedBrowser(hearthcore::VerifiedCertificateArgs(true, asked));
        });
}

}  // namespace quenlockhelper::bridge

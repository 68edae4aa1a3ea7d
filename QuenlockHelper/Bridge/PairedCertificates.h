// The browsers' paired client certificates and the TLS server's check of each handshake's leaf against them.
//
// A known leaf is accepted. An unknown one is refused; where the helper can show a window, the user is asked
// (through `onUnknown`) whether to pair it, and the extension connects again once it is. Without a display nobody
// could see that question, so an unknown certificate is refused at once and nobody is asked: the extension hears
// no after one handshake, not after the question's time-out.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Model/BrowserCertificate.h"
#include "Hearthcore/Core/Platform/Browsers.h"
#include "QuenlockHelper/Bridge/QLHTTPServer.h"

namespace quenlockhelper::bridge {

class PairedCertificates {
public:
    // Replaces the list (in the stored order), each certificate with the browser it was paired for.
    void replace(const std::vector<hearthcore::BrowserCertificate> &certificates);
    // The same, for certificates of no known browser.
    void replace(std::vector<std::string> pems);
    void add(const std::string &pem, std::optional<hearthcore::Browser> browser = std::nullopt);
    bool contains(const std::string &pem) const;
    // The browser the certificate was paired for; nothing when it is not paired or its browser is none of ours.
    std::optional<hearthcore::Browser> browserOf(const std::string &pem) const;
    bool empty() const;

    // The check for QLHTTPServer::Configuration::certVerifyFunc. `hasDisplay` is asked on every unknown
    // certificate; `onUnknown` gets the certificate's PEM and the relay port of its connection (on the handshake's
    // thread) only when it says yes.
    QLHTTPServer::CertVerifyFunc check(std::function<bool()> hasDisplay,
                                       std::function<void(const std::string &pem, std::uint16_t relayPort)> onUnknown);

private:
    struct Paired {
        std::string pem;
        std::optional<hearthcore::Browser> browser;
    };
    mutable std::mutex mutex_;
    std::vector<Paired> paired_;
};

}  // namespace quenlockhelper::bridge

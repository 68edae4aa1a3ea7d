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
#include <string>
#include <vector>

#include "QLHTTPServer.h"

namespace quenlockhelper::bridge {

class PairedCertificates {
public:
    // Replaces the list (PEM texts, in the stored order).
    void replace(std::vector<std::string> pems);
    void add(const std::string &pem);
    bool contains(const std::string &pem) const;
    bool empty() const;

    // The check for QLHTTPServer::Configuration::certVerifyFunc. `hasDisplay` is asked on every unknown
    // certificate; `onUnknown` gets the certificate's PEM and the relay port of its connection (on the handshake's
    // thread) only when it says yes.
    QLHTTPServer::CertVerifyFunc check(std::function<bool()> hasDisplay,
                                       std::function<void(const std::string &pem, std::uint16_t relayPort)> onUnknown);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> pems_;
};

}  // namespace quenlockhelper::bridge

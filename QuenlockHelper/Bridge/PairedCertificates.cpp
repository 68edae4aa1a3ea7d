#include "QuenlockHelper/Bridge/PairedCertificates.h"

#include <algorithm>

#include "Hearthcore/Core/Foundation/Log.h"

namespace quenlockhelper::bridge {

void PairedCertificates::replace(const std::vector<hearthcore::BrowserCertificate> &certificates) {
    std::vector<Paired> paired;
    paired.reserve(certificates.size());
    for (const auto &certificate : certificates) {
        paired.push_back(Paired{certificate.pem, hearthcore::browserFromRawValue(certificate.browser)});
    }
    std::lock_guard lock(mutex_);
    paired_ = std::move(paired);
}

void PairedCertificates::replace(std::vector<std::string> pems) {
    std::vector<Paired> paired;
    paired.reserve(pems.size());
    for (std::string &pem : pems) paired.push_back(Paired{std::move(pem), std::nullopt});
    std::lock_guard lock(mutex_);
    paired_ = std::move(paired);
}

void PairedCertificates::add(const std::string &pem, std::optional<hearthcore::Browser> browser) {
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(paired_.begin(), paired_.end(), [&](const Paired &paired) { return paired.pem == pem; });
    if (found == paired_.end()) {
        paired_.push_back(Paired{pem, browser});
    } else if (browser) {
        found->browser = browser;
    }
}

bool PairedCertificates::contains(const std::string &pem) const {
    std::lock_guard lock(mutex_);
    return std::any_of(paired_.begin(), paired_.end(), [&](const Paired &paired) { return paired.pem == pem; });
}

std::optional<hearthcore::Browser> PairedCertificates::browserOf(const std::string &pem) const {
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(paired_.begin(), paired_.end(), [&](const Paired &paired) { return paired.pem == pem; });
    return found == paired_.end() ? std::nullopt : found->browser;
}

bool PairedCertificates::empty() const {
    std::lock_guard lock(mutex_);
    return paired_.empty();
}

QLHTTPServer::CertVerifyFunc PairedCertificates::check(
    std::function<bool()> hasDisplay, std::function<void(const std::string &pem, std::uint16_t)> onUnknown) {
    return [this, hasDisplay = std::move(hasDisplay), onUnknown = std::move(onUnknown)](const std::string &pem,
                                                                                        std::uint16_t relayPort) {
        if (contains(pem)) return true;
        if (!hasDisplay || !hasDisplay()) {
            QL_LOG_WARNING("unpaired browser certificate refused: no display to ask the user on");
            return false;
        }
        QL_LOG_INFO("unpaired browser certificate: asking the user");
        if (onUnknown) onUnknown(pem, relayPort);
        return false;
    };
}

}  // namespace quenlockhelper::bridge

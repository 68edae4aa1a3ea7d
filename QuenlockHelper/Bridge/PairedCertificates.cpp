#include "PairedCertificates.h"

#include <algorithm>

#include "Core/Foundation/Log.h"

namespace quenlockhelper::bridge {

void PairedCertificates::replace(std::vector<std::string> pems) {
    std::lock_guard lock(mutex_);
    pems_ = std::move(pems);
}

void PairedCertificates::add(const std::string &pem) {
    std::lock_guard lock(mutex_);
    if (std::find(pems_.begin(), pems_.end(), pem) == pems_.end()) pems_.push_back(pem);
}

bool PairedCertificates::contains(const std::string &pem) const {
    std::lock_guard lock(mutex_);
    return std::find(pems_.begin(), pems_.end(), pem) != pems_.end();
}

bool PairedCertificates::empty() const {
    std::lock_guard lock(mutex_);
    return pems_.empty();
}

QLHTTPServer::CertVerifyFunc PairedCertificates::check(std::function<bool()> hasDisplay,
                                                       std::function<void(const std::string &pem, std::uint16_t)> onUnknown) {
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

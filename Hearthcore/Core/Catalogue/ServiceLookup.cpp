#include "Hearthcore/Core/Catalogue/ServiceLookup.h"

#include <mutex>

namespace hearthcore {
namespace {

struct Host {
    std::mutex mutex;
    std::weak_ptr<HostContainer> host;
};

Host &applicationHost() {
    static Host instance;
    return instance;
}

}  // namespace

HostContainer::~HostContainer() = default;

void setApplicationHost(const std::shared_ptr<HostContainer> &host) {
    auto &h = applicationHost();
    std::lock_guard lock(h.mutex);
    h.host = host;
}

std::shared_ptr<ServiceContainer> grabContainer() {
    std::shared_ptr<HostContainer> host;
    {
        auto &h = applicationHost();
        std::lock_guard lock(h.mutex);
        host = h.host.lock();
    }
    return host ? host->getContainer() : nullptr;
}

}  // namespace hearthcore

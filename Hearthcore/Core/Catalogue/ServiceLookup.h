// How code without a reference to the container finds a service. Each program's application object adopts
// HostContainer and makes itself the process's host at launch (setApplicationHost); grabContainer() and
// service<T>() then reach the container it holds from anywhere in the process.
#pragma once

#include <memory>

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

class HEARTHCORE_EXPORT HostContainer {
public:
    virtual ~HostContainer();
    // The container this host holds (the same object every time).
    virtual std::shared_ptr<ServiceContainer> getContainer() = 0;
    // The program's registration (in the helper: the catalogue, then the helper's own entries).
    virtual void registerServices() = 0;
};

// Makes `host` the process's application host; a null host clears it. The host is held weakly.
HEARTHCORE_EXPORT void setApplicationHost(const std::shared_ptr<HostContainer> &host);

// The container of the process's host, or nullptr when there is no host (or it has gone).
HEARTHCORE_EXPORT std::shared_ptr<ServiceContainer> grabContainer();

// The instance of `Interface` in the host's container, or nullptr without a host or an entry.
template <class Interface>
std::shared_ptr<Interface> service() {
    const auto container = grabContainer();
    return container ? container->resolve<Interface>() : nullptr;
}

}  // namespace hearthcore

#include "Hearthcore/Core/Platform/SystemSleepMonitor.h"

namespace hearthcore {

SystemSleepMonitor::~SystemSleepMonitor() = default;

namespace {
class NoRegistration final : public Disposable {
public:
    void dispose() override {}
};
}  // namespace

std::shared_ptr<Disposable> SystemSleepMonitor::onWake(Handler) {
    return std::make_shared<NoRegistration>();
}

}  // namespace hearthcore

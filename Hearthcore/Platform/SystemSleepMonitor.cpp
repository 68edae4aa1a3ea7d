#include "Platform/SystemSleepMonitor.h"

namespace hearthcore {

SystemSleepMonitor::~SystemSleepMonitor() = default;

}  // namespace hearthcore

#include "Quenlock/Shell/MainContent.h"

namespace quenlock {

MainContentOwner::~MainContentOwner() = default;
MainContentController::~MainContentController() = default;

}  // namespace quenlock

#include "MainContent.h"

namespace quenlock {

MainContentOwner::~MainContentOwner() = default;
MainContentController::~MainContentController() = default;

}  // namespace quenlock

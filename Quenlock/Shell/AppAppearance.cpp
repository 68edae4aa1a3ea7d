#include "Quenlock/Shell/AppAppearance.h"

#include "Hearthcore/Core/Foundation/Log.h"

namespace quenlock {

namespace {
const char *nameOf(bool dark) {
    return dark ? "dark" : "light";
}
}  // namespace

AppAppearance::AppAppearance() {
    logging_ = provider_.darkModeChanged.addHandler(
        token_, [](int &, const bool &dark) { QL_LOG_INFO("appearance {}", nameOf(dark)); });
    monitor_.registerAppearance(provider_);
    QL_LOG_INFO("appearance {} at start", nameOf(provider_.isDarkMode()));
}

AppAppearance::~AppAppearance() {
    if (logging_) logging_->dispose();
}

}  // namespace quenlock

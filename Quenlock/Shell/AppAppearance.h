// The desktop's appearance for the app's life: made at start, it reads the desktop portal's colour scheme (or,
// without one, the lightness of the desktop's palette) and follows its changes, so that the kit's colours and
// every widget's palette change with it. Each reading is written to the log.
#pragma once

#include <memory>

#include "Hearthcore/Core/Foundation/Event.h"
#include "Hearthcore/Desktop/Style/AppearanceProvider.h"
#include "Hearthcore/Desktop/Windows/Windows.h"

namespace quenlock {

class AppAppearance {
public:
    AppAppearance();
    ~AppAppearance();
    AppAppearance(const AppAppearance &) = delete;
    AppAppearance &operator=(const AppAppearance &) = delete;

    const hearthcore::desktop::AppearanceProvider &provider() const { return provider_; }

private:
    hearthcore::desktop::DesktopAppearanceProvider provider_;
    hearthcore::desktop::SystemAppearanceMonitor monitor_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    std::shared_ptr<hearthcore::Disposable> logging_;
};

}  // namespace quenlock

#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreens.h"

#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyLoginManuallyController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyReceiveControllers.h"

namespace quenlock {

NewDeviceLoginDelegate::~NewDeviceLoginDelegate() = default;

void registerNewDeviceLoginScreens(hearthcore::desktop::Storyboard &storyboard, NewDeviceLoginServices services) {
    storyboard.add("NewDeviceKeyYouWillNeedController",
                   [services] { return std::make_shared<NewDeviceKeyYouWillNeedController>(services); });
    storyboard.add("NewDeviceKeyChooseMethodController",
                   [services] { return std::make_shared<NewDeviceKeyChooseMethodController>(services); });
    storyboard.add("NewDeviceKeyLoginManuallyController",
                   [services] { return std::make_shared<NewDeviceKeyLoginManuallyController>(services); });
    storyboard.add("NewDeviceKeyDetailsCapturedController",
                   [services] { return std::make_shared<NewDeviceKeyDetailsCapturedController>(services); });
}

}  // namespace quenlock

// The new-device login's screens in the storyboard the app makes them from ("NewDeviceKeyReceiveKey"), each
// under its class name and made with the services given. Whoever pushes a screen sets its delegate.
#pragma once

#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreen.h"

namespace quenlock {

void registerNewDeviceLoginScreens(hearthcore::desktop::Storyboard &storyboard, NewDeviceLoginServices services);

}  // namespace quenlock

// The shared screens the app shows, registered in the storyboards the main window makes them from, with the
// services of the app's container.
#pragma once

#include "Hearthcore/Core/Catalogue/ServiceContainer.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreen.h"

namespace quenlock {

// The favicon index (FaviconService) into the container, and into the storyboard "Main" the lock screen and its
// authenticate-only form, into "SignupLogin" the sign-up form, its confirmation and the backup kit, and into
// "Onboarding" the onboarding screens.
void registerAppScreens(hearthcore::ServiceContainer &container, hearthcore::desktop::WindowSystem &windows,
                        hearthcore::desktop::UrlOpener &urls);

// The services of the new-device login's screens and of the window that gives the key to another device.
NewDeviceLoginServices newDeviceLoginServices(hearthcore::ServiceContainer &container,
                                              hearthcore::desktop::UrlOpener &urls);

}  // namespace quenlock

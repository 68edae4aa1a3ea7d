// The sign-up flow's screens in the storyboard the app makes them from ("SignupLogin"): the form under
// "signupController" and the confirmation under "confirmPasswordController", each made with the services given.
// Whoever pushes a screen sets its delegate.
#pragma once

#include <memory>

#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Items/PasswordService.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Quenlock/Screens/SignUp/AccountCreation.h"

namespace quenlock {

struct SignUpServices {
    AccountCreationServices creation;
    std::shared_ptr<hearthcore::OrvenelService> orvenelService;
    std::shared_ptr<hearthcore::PasswordService> passwordService;
};

inline constexpr const char *kSignupStoryboardName = "SignupLogin";
inline constexpr const char *kSignupControllerIdentifier = "signupController";
inline constexpr const char *kConfirmPasswordControllerIdentifier = "confirmPasswordController";

void registerSignUpScreens(hearthcore::desktop::Storyboard &storyboard, SignUpServices services);

}  // namespace quenlock

#include "Quenlock/Screens/SignUp/SignUpScreens.h"

#include "Quenlock/Screens/SignUp/ConfirmPasswordController.h"
#include "Quenlock/Screens/SignUp/SignupController.h"

namespace quenlock {

void registerSignUpScreens(hearthcore::desktop::Storyboard &storyboard, SignUpServices services) {
    storyboard.add(kSignupControllerIdentifier, [services] {
        return std::make_shared<SignupController>(services.orvenelService, services.passwordService);
    });
    storyboard.add(kConfirmPasswordControllerIdentifier, [services] {
        return std::make_shared<ConfirmPasswordController>(services.creation, services.orvenelService);
    });
}

}  // namespace quenlock

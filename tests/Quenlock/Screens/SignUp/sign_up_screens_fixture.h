// What the sign-up screens' widget tests share: the fakes, a delegate that records what the screens ask of the
// main window, and the screens made and shown as top-level windows on the manual test time.
#pragma once

#include <QApplication>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/SignUp/ConfirmPasswordController.h"
#include "Quenlock/Screens/SignUp/SignupController.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_fakes.h"

namespace quenlock::testing {

class RecordingFlow final : public QObject, public SignupControllerDelegate, public ConfirmPasswordControllerDelegate {
public:
    void popViewController() override { asked.push_back("pop"); }
    void showConfirmPassword(SignupController &form) override {
        asked.push_back("confirm");
        handedEmail = form.email();
        const auto password = form.password();
        handedPassword = std::string(password.begin(), password.end());
        handedStrength = form.passwordStrength();
    }
    void presentAchievements(const std::vector<hearthcore::AchievementID> &achievements,
                             std::function<void()> completion) override {
        asked.push_back("achievements");
        presented = achievements;
        pendingCompletion = std::move(completion);
    }
    void showPrepareBackupKit() override { asked.push_back("backup kit"); }

    std::vector<std::string> asked;
    QString handedEmail;
    std::string handedPassword;
    int handedStrength = -1;
    std::vector<hearthcore::AchievementID> presented;
    std::function<void()> pendingCompletion;
};

class SignUpScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }

    // The screen's view shown as the active window, its first appearance reported.
    template <class Screen>
    void show(Screen &screen) {
        QWidget *view = screen.view();
        view->show();
        QApplication::setActiveWindow(view);
        screen.transitionWillAppear();
        screen.transitionDidAppear();
        time.settle();
    }

    std::shared_ptr<SignupController> makeForm() {
        auto form = std::make_shared<SignupController>(world.orvenel, world.passwords);
        form->setDelegate(&flow);
        return form;
    }

    std::shared_ptr<ConfirmPasswordController> makeConfirmation(const QString &email, const std::string &password,
                                                                int strength) {
        auto confirm = std::make_shared<ConfirmPasswordController>(world.creation(), world.orvenel);
        confirm->setDelegate(&flow);
        confirm->setup(email, hearthcore::SecretString(password.begin(), password.end()), strength);
        return confirm;
    }

    hearthcore::desktop::TestTime time;
    SignUpWorld world;
    RecordingFlow flow;
};

}  // namespace quenlock::testing

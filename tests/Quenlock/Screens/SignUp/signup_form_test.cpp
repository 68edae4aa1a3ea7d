// The sign-up form offscreen on the manual time: when it may continue, the address kept lower case as it is
// typed, the checks and their lines, the strength bar, the tips opening once, the keyboard path through it, and
// the password wiped when the form is left.
#include <gtest/gtest.h>

#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_screens_fixture.h"

namespace {

using namespace quenlock;
using namespace quenlock::testing;

class SignupFormTest : public SignUpScreensTest {
protected:
    SignupFormTest() {
        form = makeForm();
        show(*form);
    }
    void fill(const char *email, const char *password, bool ticked) {
        QTest::keyClicks(form->emailTextField(), email);
        QTest::keyClicks(form->passwordTextField(), password);
        if (ticked) QTest::mouseClick(form->policyAgreeButton(), Qt::LeftButton);
        time.settle();
    }
    std::shared_ptr<SignupController> form;
};

TEST_F(SignupFormTest, ContinueWaitsForBothFieldsAndReturnDoesNothingUntilThen) {
    EXPECT_FALSE(form->createAccountButton()->isEnabled());
    QTest::mouseClick(form->policyAgreeButton(), Qt::LeftButton);  // the box alone enables nothing
    EXPECT_TRUE(form->policyAgreeButton()->isChecked());
    EXPECT_FALSE(form->createAccountButton()->isEnabled());
    QTest::keyClicks(form->emailTextField(), "me@example.com");
    QTest::keyClick(form->emailTextField(), Qt::Key_Return);
    EXPECT_FALSE(form->createAccountButton()->isEnabled());
    EXPECT_TRUE(flow.asked.empty());
    EXPECT_FALSE(form->errorTextField()->isVisible());

    QTest::keyClicks(form->passwordTextField(), "a");
    EXPECT_TRUE(form->createAccountButton()->isEnabled());
    QTest::keyClick(form->passwordTextField(), Qt::Key_Backspace);
    EXPECT_FALSE(form->createAccountButton()->isEnabled());
}

TEST_F(SignupFormTest, TheAddressIsShownLowerCaseAsItIsTypedAndHandedOnInThatForm) {
    QTest::keyClicks(form->emailTextField(), " Me@Ex");
    EXPECT_EQ(form->emailTextField()->text(), "me@ex");
    QTest::keyClicks(form->emailTextField(), "AMPLE.Com");
    EXPECT_EQ(form->emailTextField()->text(), "me@example.com");
    QTest::keyClick(form->emailTextField(), Qt::Key_Home);
    QTest::keyClicks(form->emailTextField(), "X");  // the caret stays where the letter went
    EXPECT_EQ(form->emailTextField()->text(), "xme@example.com");
    EXPECT_EQ(form->emailTextField()->cursorPosition(), 1);
    QTest::keyClick(form->emailTextField(), Qt::Key_Delete);
    QTest::keyClick(form->emailTextField(), Qt::Key_Backspace);
    QTest::keyClicks(form->passwordTextField(), "Eight chars");
    QTest::mouseClick(form->policyAgreeButton(), Qt::LeftButton);
    QTest::mouseClick(form->createAccountButton(), Qt::LeftButton);
    ASSERT_EQ(flow.asked, (std::vector<std::string>{"confirm"}));
    EXPECT_EQ(flow.handedEmail, "e@example.com");
    EXPECT_EQ(flow.handedPassword, "Eight chars");  // the password as typed
}

TEST_F(SignupFormTest, TheFirstFailingCheckIsShownUntilTheNextAttemptAndOnlyValidInputContinues) {
    fill("not an address", "short", false);
    QTest::keyClick(form->passwordTextField(), Qt::Key_Return);
    EXPECT_TRUE(form->errorTextField()->isVisible());
    EXPECT_EQ(form->errorTextField()->text(), "Grr? That email doesn't look quite right!");
    QTest::keyClicks(form->passwordTextField(), "er");  // typing leaves the line as it is
    EXPECT_EQ(form->errorTextField()->text(), "Grr? That email doesn't look quite right!");

    form->emailTextField()->clear();
    QTest::keyClicks(form->emailTextField(), "me@example.com");
    QTest::mouseClick(form->createAccountButton(), Qt::LeftButton);
    EXPECT_EQ(form->errorTextField()->text(), "Grr… You'll need a master password at least 8 characters long");
    QTest::keyClicks(form->passwordTextField(), "s");  // eight now
    QTest::mouseClick(form->createAccountButton(), Qt::LeftButton);
    EXPECT_EQ(form->errorTextField()->text(),
              "Rawr… You’ll need to accept those wonderful terms of service to continue");
    EXPECT_TRUE(flow.asked.empty());

    // A click on the line beside the box ticks it, as a click on the box does.
    QTest::mouseClick(form->policyAgreeLabel(), Qt::LeftButton);
    EXPECT_TRUE(form->policyAgreeButton()->isChecked());
    QTest::mouseClick(form->createAccountButton(), Qt::LeftButton);
    EXPECT_EQ(flow.asked, (std::vector<std::string>{"confirm"}));
    EXPECT_FALSE(form->errorTextField()->isVisible());
}

TEST_F(SignupFormTest, TheBarFollowsTheStrengthAndAnEmptyPasswordIsZeroWithoutARating) {
    QTest::keyClicks(form->passwordTextField(), "abcd");
    EXPECT_EQ(form->passwordStrength(), 24);
    EXPECT_EQ(form->passwordBar()->passwordStrength(), 24);
    const int ratings = world.passwords->ratings;
    form->passwordTextField()->selectAll();
    QTest::keyClick(form->passwordTextField(), Qt::Key_Backspace);
    EXPECT_EQ(form->passwordStrength(), 0);
    EXPECT_EQ(form->passwordBar()->passwordStrength(), 0);
    EXPECT_EQ(world.passwords->ratings, ratings);
    QTest::keyClicks(form->emailTextField(), "me@example.com");  // the address is not rated
    EXPECT_EQ(world.passwords->ratings, ratings);
}

TEST_F(SignupFormTest, ThePasswordFieldOpensTheTipsOnceAndTheLogoMakesWayForThem) {
    EXPECT_FALSE(form->tipsContainerView()->isVisible());
    const double logo = form->logoHeight();
    EXPECT_GT(logo, 0);
    form->passwordTextField()->setFocus();
    time.advance(0.5);
    EXPECT_TRUE(form->hasAnimatedTips());
    EXPECT_TRUE(form->tipsContainerView()->isVisible());
    EXPECT_GE(form->tipsContainerView()->height(), SignupController::kTipsHeight);
    // The tips' text fits the block it opened to.
    EXPECT_GE(form->tipsContainerView()->height(),
              form->tipsTextField()->heightForWidth(SignupController::kColumnWidth));
    EXPECT_EQ(form->passwordTipVerticalSpace(), SignupController::kPasswordTipVerticalSpace);
    EXPECT_EQ(form->logoHeight(), 0);
    EXPECT_EQ(hearthcore::desktop::alpha(*form->logoImageView()), 0.0);

    const int opened = form->tipsContainerView()->height();
    form->emailTextField()->setFocus();
    form->passwordTextField()->setFocus();
    time.advance(0.5);
    EXPECT_EQ(form->tipsContainerView()->height(), opened);
}

TEST_F(SignupFormTest, TheWholeFormWorksByKeyboardInReadingOrderWithNamedControls) {
    EXPECT_EQ(QApplication::focusWidget(), form->emailTextField());  // the address takes the focus first
    QTest::keyClicks(form->emailTextField(), "me@example.com");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->passwordTextField());
    QTest::keyClicks(form->passwordTextField(), "long enough");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->policyAgreeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(form->policyAgreeButton()->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->createAccountButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->backButton());

    // Return on the box continues, as it does in the fields.
    form->policyAgreeButton()->setFocus();
    QTest::keyClick(form->policyAgreeButton(), Qt::Key_Return);
    EXPECT_EQ(flow.asked, (std::vector<std::string>{"confirm"}));
    // Return on a focused button presses it.
    form->backButton()->setFocus();
    QTest::keyClick(form->backButton(), Qt::Key_Return);
    EXPECT_EQ(flow.asked.back(), "pop");

    for (QWidget *control :
         std::initializer_list<QWidget *>{form->emailTextField(), form->passwordTextField(), form->policyAgreeButton(),
                                          form->createAccountButton(), form->backButton()}) {
        EXPECT_FALSE(control->accessibleName().isEmpty() && control->property("text").toString().isEmpty())
            << control->objectName().toStdString();
    }
    EXPECT_EQ(form->policyAgreeButton()->accessibleName(), "I accept the terms of service and privacy policy");
}

TEST_F(SignupFormTest, GoingBackWipesThePasswordAndTheFormReportsItsStage) {
    fill("me@example.com", "a password typed", true);
    QTest::mouseClick(form->backButton(), Qt::LeftButton);
    EXPECT_EQ(flow.asked, (std::vector<std::string>{"pop"}));
    EXPECT_TRUE(form->passwordTextField()->text().isEmpty());
    EXPECT_EQ(form->passwordStrength(), 0);
    EXPECT_EQ(form->emailTextField()->text(), "me@example.com");  // no secret

    ASSERT_EQ(world.orvenel->stages.size(), 1u);
    EXPECT_EQ(world.orvenel->stages[0].stage, hearthcore::OVStageName::createAccount);
    EXPECT_EQ(world.orvenel->stages[0].isNewAccount, true);
    EXPECT_EQ(world.orvenel->stages[0].isLogin, false);
}

}  // namespace

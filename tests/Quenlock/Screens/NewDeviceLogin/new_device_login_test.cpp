// The new-device login's screens offscreen on the test time: the five boxes, the login with e-mail, key and
// password, the choice of method, and the window that gives the key to another device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/Scan/CodeScanController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyDetailsCapturedController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyLoginManuallyController.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyProvideKey.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceKeyReceiveControllers.h"
#include "Quenlock/Screens/NewDeviceLogin/NewDeviceLoginScreens.h"
#include "tests/Quenlock/Screens/NewDeviceLogin/new_device_login_fakes.h"

namespace quenlock::testing {
namespace {

using hearthcore::OVStageName;
using hearthcore::SecretString;

class NewDeviceLoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }

    void SetUp() override {
        registerNewDeviceLoginScreens(hearthcore::desktop::Storyboard::named(kNewDeviceKeyReceiveKeyStoryboard),
                                      world.services());
    }

    template <class Screen>
    void show(Screen &screen) {
        QWidget *view = screen.view();
        view->show();
        QApplication::setActiveWindow(view);
        screen.transitionWillAppear();
        screen.transitionDidAppear();
        time.settle();
    }

    template <class Screen>
    std::shared_ptr<Screen> shown() {
        auto screen = std::make_shared<Screen>(world.services());
        screen->setDelegate(&window);
        show(*screen);
        return screen;
    }

    std::shared_ptr<NewDeviceKeyDetailsCapturedController> login(NewDeviceKeyDetailsCapturedStyle style,
                                                                 const char *key = kKey, const char *email = "") {
        auto screen = std::make_shared<NewDeviceKeyDetailsCapturedController>(world.services());
        screen->setDelegate(&window);
        screen->setStyle(style);
        screen->setNewDeviceKey(SecretString(key));
        screen->setEmailAddress(email);
        show(*screen);
        return screen;
    }

    hearthcore::desktop::TestTime time;
    NewDeviceWorld world;
    RecordingWindow window;
};

std::vector<QString> boxes(const NewDeviceKeyLoginManuallyController &screen) {
    std::vector<QString> out;
    for (int i = 0; i < kNewDeviceKeySegmentCount; ++i) out.push_back(screen.segmentTextField(i)->text());
    return out;
}

bool allBorders(const NewDeviceKeyLoginManuallyController &screen, bool valid) {
    for (int i = 0; i < kNewDeviceKeySegmentCount; ++i)
        if (screen.segmentBackgroundView(i)->isValid() != valid) return false;
    return true;
}

void paste(QLineEdit &field, const QString &text) {
    field.setFocus();
    field.selectAll();
    field.insert(text);  // as a paste does: one edit of the whole text
}

// ---- the five boxes

TEST_F(NewDeviceLoginTest, TypedCharactersComeOutUpperCaseAndAFullBoxMovesTheFocusOn) {
    auto screen = shown<NewDeviceKeyLoginManuallyController>();
    auto *first = screen->segmentTextField(0);
    EXPECT_TRUE(first->hasFocus());
    QTest::keyClicks(first, "ab-c d");
    EXPECT_EQ(first->text(), "ABCD");
    EXPECT_TRUE(first->hasFocus());
    QTest::keyClicks(first, "e");
    EXPECT_EQ(first->text(), "ABCDE");
    EXPECT_TRUE(screen->segmentTextField(1)->hasFocus());

    // A sixth character into a full third box is dropped and the focus goes on; in the last box it stays.
    screen->segmentTextField(2)->setText("FGHIJ");
    screen->segmentTextField(2)->setFocus();
    screen->segmentTextField(2)->end(false);
    QTest::keyClicks(screen->segmentTextField(2), "K");
    EXPECT_EQ(screen->segmentTextField(2)->text(), "FGHIJ");
    EXPECT_TRUE(screen->segmentTextField(3)->hasFocus());
    screen->segmentTextField(4)->setText("VWXYZ");
    screen->segmentTextField(4)->setFocus();
    screen->segmentTextField(4)->end(false);
    QTest::keyClicks(screen->segmentTextField(4), "1");
    EXPECT_EQ(screen->segmentTextField(4)->text(), "VWXYZ");
    EXPECT_TRUE(screen->segmentTextField(4)->hasFocus());

    // Tab from the last box goes round to the first.
    QTest::keyClick(screen->segmentTextField(4), Qt::Key_Tab);
    EXPECT_TRUE(first->hasFocus());
}

TEST_F(NewDeviceLoginTest, AWholeKeyPastedIntoTheFirstBoxFillsAllFive) {
    const struct {
        const char *pasted;
        int box;
        std::vector<QString> boxes;
        bool complete;
    } cases[] = {
        {"BROM-ABCDE-12345-FGHIJ-67890-KLMNP", 0, {"ABCDE", "12345", "FGHIJ", "67890", "KLMNP"}, true},
        {"abcde12345fghij67890klmnp", 0, {"ABCDE", "12345", "FGHIJ", "67890", "KLMNP"}, true},
        {"brom-abcde-12345-fghij-67890-klmnp", 0, {"ABCDE", "12345", "FGHIJ", "67890", "KLMNP"}, true},
        {"ABCDE12345FGHIJ67890KLMNP", 1, {"", "ABCDE", "", "", ""}, false},
        {"ABCDE12345FGHIJ67890KLMN", 0, {"ABCDE", "", "", "", ""}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pasted);
        auto screen = shown<NewDeviceKeyLoginManuallyController>();
        paste(*screen->segmentTextField(c.box), c.pasted);
        EXPECT_EQ(boxes(*screen), c.boxes);
        EXPECT_TRUE(allBorders(*screen, c.complete));
        EXPECT_EQ(screen->nextButton()->isEnabled(), c.complete);
        if (c.complete) {
            EXPECT_TRUE(screen->segmentTextField(4)->hasFocus());
        }
    }
}

TEST_F(NewDeviceLoginTest, EmptyingOneBoxTurnsEveryBorderBlueAndNextHandsTheKeyOnThenWipesTheBoxes) {
    auto screen = shown<NewDeviceKeyLoginManuallyController>();
    EXPECT_EQ(world.orvenel->stages.back().stage, OVStageName::enterNewDeviceKeyManually);
    paste(*screen->segmentTextField(0), kKey);
    ASSERT_TRUE(allBorders(*screen, true));
    screen->segmentTextField(2)->selectAll();
    QTest::keyClick(screen->segmentTextField(2), Qt::Key_Backspace);
    EXPECT_TRUE(allBorders(*screen, false));
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    screen->nextPressed();
    EXPECT_TRUE(window.pushed.empty());

    QTest::keyClicks(screen->segmentTextField(2), "fghij");
    ASSERT_TRUE(screen->nextButton()->isEnabled());
    QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
    auto next = window.last<NewDeviceKeyDetailsCapturedController>();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->style(), NewDeviceKeyDetailsCapturedStyle::manuallyCaptured);
    EXPECT_EQ(std::string(next->newDeviceKey().begin(), next->newDeviceKey().end()), kKey);
    EXPECT_EQ(boxes(*screen), std::vector<QString>(5));
}

TEST_F(NewDeviceLoginTest, TheBackupKitStyleHasItsOwnTextsAndStage) {
    auto screen = std::make_shared<NewDeviceKeyLoginManuallyController>(world.services());
    screen->setStyle(NewDeviceKeyLoginManuallyStyle::backupKit);
    show(*screen);
    EXPECT_EQ(screen->titleLabel()->text(), QString::fromUtf8("Enter Your “New\nDevice Key”"));
    EXPECT_EQ(screen->instructionTitleLabel()->text(), "Backup Kit");
    EXPECT_EQ(world.orvenel->stages.back().stage, OVStageName::enterNewDeviceKeyBackupKit);
    EXPECT_EQ(world.orvenel->stages.back().isLogin, true);
}

TEST_F(NewDeviceLoginTest, TheChoiceOfMethodOpensTheTypedEntryInItsStyle) {
    auto choose = shown<NewDeviceKeyChooseMethodController>();
    EXPECT_EQ(world.orvenel->stages.back().stage, OVStageName::selectOtherDevice);
    // No camera route in this storyboard: it is not offered.
    EXPECT_TRUE(choose->mobileDeviceButton()->isHidden());
    choose->desktopComputerPressed();
    ASSERT_TRUE(window.last<NewDeviceKeyLoginManuallyController>());
    EXPECT_EQ(window.last<NewDeviceKeyLoginManuallyController>()->style(),
              NewDeviceKeyLoginManuallyStyle::desktopComputer);
    choose->backupKitPressed();
    EXPECT_EQ(window.last<NewDeviceKeyLoginManuallyController>()->style(), NewDeviceKeyLoginManuallyStyle::backupKit);

    auto first = shown<NewDeviceKeyYouWillNeedController>();
    first->nextPressed();
    EXPECT_TRUE(window.last<NewDeviceKeyChooseMethodController>());
    first->backPressed();
    EXPECT_EQ(window.asked.back(), "pop");
}

// ---- the login

TEST_F(NewDeviceLoginTest, TheLoginLogsInMakesTheDatabaseOpensTheVaultAndWipesThePassword) {
    auto screen = login(NewDeviceKeyDetailsCapturedStyle::manuallyCaptured);
    EXPECT_EQ(screen->newDeviceKeyTextField()->text(), "BROM-ABCDE-12345-FGHIJ-67890-KLMNP");
    EXPECT_TRUE(screen->newDeviceKeyTextField()->isReadOnly());
    EXPECT_TRUE(screen->blueBarView()->isHidden());
    EXPECT_TRUE(screen->emailTextField()->hasFocus());
    EXPECT_EQ(world.orvenel->stages.back().stage, OVStageName::finishAddingDevice);

    EXPECT_FALSE(screen->nextButton()->isEnabled());
    QTest::keyClicks(screen->emailTextField(), " Me@Example.com");
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    QTest::keyClicks(screen->passwordTextField(), "master pw");
    EXPECT_TRUE(screen->nextButton()->isEnabled());

    world.script->holds = true;
    QTest::keyClick(screen->passwordTextField(), Qt::Key_Return);
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    EXPECT_FALSE(screen->emailTextField()->isEnabled());
    EXPECT_FALSE(screen->progressIndicator()->isHidden());
    for (int i = 0; i < 3; ++i) {
        world.script->answerHeld();
        time.settle();
    }
    ASSERT_EQ(world.script->names(), (std::vector<std::string>{"login", "createDB", "loginVault"}));
    const SignUpCall &first = world.script->calls[0];
    EXPECT_EQ(first.email, "me@example.com");
    EXPECT_EQ(first.password, "master pw");
    EXPECT_EQ(first.newDeviceKey, std::optional<std::string>(kKey));
    EXPECT_EQ(world.script->calls[2].password, "master pw");
    EXPECT_TRUE(world.script->calls[2].triggerSync);
    EXPECT_EQ(window.asked, (std::vector<std::string>{"logged in"}));
    EXPECT_EQ(world.orvenel->devicesAdded.size(), 1u);
    EXPECT_TRUE(screen->heldPassword().empty());
    EXPECT_TRUE(screen->passwordTextField()->text().isEmpty());
    EXPECT_TRUE(screen->newDeviceKey().empty());
    EXPECT_FALSE(screen->isBusy());
    EXPECT_TRUE(screen->progressIndicator()->isHidden());
}

TEST_F(NewDeviceLoginTest, EachFailedLoginShowsItsLineAndKeepsWhatWasTyped) {
    const struct {
        const char *call;
        SharedError error;
        QString line;
    } cases[] = {
        {"login", SharedError::apiError(hearthcore::ApiError::forbidden),
         "Rawr! That email, password and device key do not match"},
        {"login", SharedError::apiError(hearthcore::ApiError::cantReachApi),
         "Grr? Can you double check your internet connection. Seems like you're offline"},
        {"login", SharedError::apiError(hearthcore::ApiError::other), "Rawr! Something went wrong, please try again"},
        {"createDB", SharedError::vaultError(hearthcore::VaultError::sqlQuery),
         "Rawr! Something went wrong, please try again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.error.name());
        world.script->failures = {{c.call, c.error}};
        world.script->calls.clear();
        window.asked.clear();
        auto screen = login(NewDeviceKeyDetailsCapturedStyle::cameraCaptured, kKey, "me@example.com");
        EXPECT_FALSE(screen->blueBarView()->isHidden());
        EXPECT_TRUE(screen->passwordTextField()->hasFocus());
        QTest::keyClicks(screen->passwordTextField(), "master pw");
        screen->nextPressed();
        time.settle();
        EXPECT_EQ(screen->errorTextField()->text(), c.line);
        EXPECT_FALSE(screen->errorTextField()->isHidden());
        EXPECT_FALSE(screen->isBusy());
        EXPECT_TRUE(screen->nextButton()->isEnabled());
        EXPECT_EQ(screen->passwordTextField()->text(), "master pw");
        EXPECT_EQ(screen->emailTextField()->text(), "me@example.com");
        EXPECT_TRUE(screen->heldPassword().empty());
        EXPECT_TRUE(window.asked.empty());
        EXPECT_EQ(world.script->names().back(), c.call);
    }
}

TEST_F(NewDeviceLoginTest, AVaultThatDoesNotOpenLeavesItToTheWindowWithoutALine) {
    world.script->failures = {{"loginVault", SharedError::vaultError(hearthcore::VaultError::other)}};
    auto screen = login(NewDeviceKeyDetailsCapturedStyle::manuallyCaptured, kKey, "me@example.com");
    QTest::keyClicks(screen->passwordTextField(), "master pw");
    screen->nextPressed();
    time.settle();
    EXPECT_EQ(window.asked, (std::vector<std::string>{"vault not opened"}));
    EXPECT_TRUE(screen->errorTextField()->isHidden());
    EXPECT_TRUE(screen->heldPassword().empty());
}

TEST_F(NewDeviceLoginTest, TheSoftLoginReadsTheStoredDetailsAndTypesTheKeyWhenItCannotBeRead) {
    world.preferences->values[hearthcore::UserDefaultKey::softLogin] = hearthcore::PropertyList(true);
    auto screen = login(NewDeviceKeyDetailsCapturedStyle::softLogin, "");
    time.settle();
    EXPECT_EQ(screen->titleTextField()->text(), "Log In");
    EXPECT_EQ(screen->subtitleTextField()->text(), "Rawr! An error occurred while logging you in. Please try again.");
    EXPECT_TRUE(screen->backButton()->isHidden());
    EXPECT_EQ(screen->newDeviceKeyTextField()->text(), "BROM-ABCDE-12345-FGHIJ-67890-KLMNP");
    EXPECT_EQ(screen->emailTextField()->text(), "me@example.com");

    // The helper keeps the key to itself: the user types it, and a short one is refused before any call.
    world.preferences->values.clear();
    world.account->keyRefusal = SharedError::generalError("the master password must be given again first");
    screen = login(NewDeviceKeyDetailsCapturedStyle::softLogin, "");
    time.settle();
    EXPECT_EQ(screen->subtitleTextField()->text(),
              QString::fromUtf8("Looks like a change has been made to your account, you’ll need to log in again"));
    EXPECT_FALSE(screen->newDeviceKeyTextField()->isReadOnly());
    QTest::keyClicks(screen->newDeviceKeyTextField(), "BROM-ABCDE-12345-FGHIJ-67890-KLMN");
    QTest::keyClicks(screen->passwordTextField(), "master pw");
    screen->nextPressed();
    time.settle();
    EXPECT_EQ(screen->errorTextField()->text(), QString::fromUtf8("Grr… You'll need a valid new device key"));
    EXPECT_TRUE(screen->newDeviceKeyTextField()->hasFocus());
    EXPECT_TRUE(world.script->calls.empty());
    QTest::keyClicks(screen->newDeviceKeyTextField(), "p");
    screen->nextPressed();
    time.settle();
    EXPECT_EQ(world.script->calls.at(0).newDeviceKey, std::optional<std::string>(kKey));
}

// ---- giving the key to another device

TEST_F(NewDeviceLoginTest, TheProvideWindowShowsTheKeyOnlyAfterThePassword) {
    auto provide = NewDeviceKeyProvideKeyWindowController::create(world.services());
    auto password = std::dynamic_pointer_cast<NewDeviceKeyVerifyPasswordController>(provide->topScreen());
    ASSERT_TRUE(password);
    provide->window()->show();
    time.settle();
    EXPECT_EQ(world.account->keyReads, 0);

    world.script->failures = {
        {"verifyPassword", SharedError::encryptionError(hearthcore::EncryptionError::wrongPassword)}};
    QTest::keyClicks(password->passwordTextField(), "wrong");
    password->continuePressed();
    time.settle();
    EXPECT_EQ(password->errorTextField()->text(), "Rawr! That isn't your master password");
    EXPECT_EQ(provide->stackedViewControllers().size(), 1u);

    world.script->failures.clear();
    password->passwordTextField()->wipe();
    QTest::keyClicks(password->passwordTextField(), "master pw");
    QTest::keyClick(password->passwordTextField(), Qt::Key_Return);
    time.settle();
    EXPECT_EQ(world.script->calls.back().password, "master pw");
    EXPECT_TRUE(password->passwordTextField()->text().isEmpty());
    auto choice = std::dynamic_pointer_cast<NewDeviceKeyAddNewDeviceController>(provide->topScreen());
    ASSERT_TRUE(choice);

    choice->mobileDevicePressed();
    time.settle();
    auto camera = std::dynamic_pointer_cast<NewDeviceKeyAddWithCameraController>(provide->topScreen());
    ASSERT_TRUE(camera);
    EXPECT_EQ(
        hearthcore::screens::decodeQRCode(camera->qrCodeImageView()->image()),
        std::optional<std::string>(R"({"email":"me@example.com","new_device_key":")" + std::string(kKey) + "\"}"));

    camera->addWithoutCameraPressed();
    time.settle();
    auto manual = std::dynamic_pointer_cast<NewDeviceKeyAddManuallyController>(provide->topScreen());
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->newDeviceKeyTextField()->text(), "BROM - ABCDE - 12345 - FGHIJ - 67890 - KLMNP");
    // The whole key is shown: it wraps within the column rather than running out of it.
    LegibleKeyView &key = *manual->newDeviceKeyTextField();
    EXPECT_LE(key.width(), manual->view()->width());
    EXPECT_GE(key.height(), key.heightForWidth(key.width()));
    EXPECT_EQ(manual->emailAddressTextField()->text(), "me@example.com");
    manual->backPressed();
    time.settle();
    EXPECT_EQ(provide->topScreen(), camera);
    provide->window()->close();
}

TEST_F(NewDeviceLoginTest, AKeyTheHelperNoLongerGivesAsksForThePasswordAgain) {
    auto provide = NewDeviceKeyProvideKeyWindowController::create(world.services());
    provide->window()->show();
    provide->push<NewDeviceKeyAddNewDeviceController>();
    time.settle();
    world.account->keyRefusal = SharedError::generalError("the master password must be given again first");
    provide->push<NewDeviceKeyAddManuallyController>();
    time.advance(2.0);  // the slides ended
    auto password = std::dynamic_pointer_cast<NewDeviceKeyVerifyPasswordController>(provide->topScreen());
    ASSERT_TRUE(password);
    EXPECT_EQ(password->errorTextField()->text(), "Enter your master password again to show the key");
    EXPECT_FALSE(password->errorTextField()->isHidden());
    EXPECT_TRUE(password->view()->isVisible());

    // Given again, it leads to the key.
    world.account->keyRefusal.reset();
    QTest::keyClicks(password->passwordTextField(), "master pw");
    password->continuePressed();
    time.settle();
    auto choice = std::dynamic_pointer_cast<NewDeviceKeyAddNewDeviceController>(provide->topScreen());
    ASSERT_TRUE(choice);
    choice->desktopComputerPressed();
    time.settle();
    auto manual = std::dynamic_pointer_cast<NewDeviceKeyAddManuallyController>(provide->topScreen());
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->newDeviceKeyTextField()->text(), "BROM - ABCDE - 12345 - FGHIJ - 67890 - KLMNP");
    provide->window()->close();
}

}  // namespace
}  // namespace quenlock::testing

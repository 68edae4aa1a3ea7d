// The lock screen over fake services on the manual test time: unlocking and its timed success sequence, the
// failure texts and looks, authenticate-only mode, the busy state, the empty field, biometrics that do not
// exist here, the cursor's fraction, and logging out through the confirmation with its unsynced warning.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Windows/Windows.h"
#include "Hearthcore/Screens/Lock/LockScreenController.h"
#include "Hearthcore/Screens/Lock/LogoutConfirmationController.h"

using namespace hearthcore;
using namespace hearthcore::desktop;
using namespace hearthcore::screens;

namespace {

// Answers logins and checks with promises the test completes.
class ScriptedAccountService final : public AccountService {
public:
    Future<Unit> loginVault(const std::string &password, bool triggerSync) override {
        logins.push_back(password);
        EXPECT_TRUE(triggerSync);
        pending.emplace_back();
        return pending.back().future();
    }
    Future<Unit> verifyPassword(const std::string &password) override {
        checks.push_back(password);
        pending.emplace_back();
        return pending.back().future();
    }
    Future<Unit> logout() override {
        ++logouts;
        return Future<Unit>::succeeded(Unit{});
    }
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override { return Future<VaultStatus>::succeeded(VaultStatus::locked); }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }

    void answer(bool ok) {
        Promise<Unit> promise = std::move(pending.front());
        pending.erase(pending.begin());
        if (ok)
            promise.success(Unit{});
        else
            promise.failure(SharedError::vaultError(VaultError::other));
    }

    std::vector<std::string> logins, checks;
    std::vector<Promise<Unit>> pending;
    int logouts = 0;
    Event<VaultStatus> lockEvent;
};

class RecordingHealth final : public HealthMonitorService {
public:
    Future<Unit> postEvent(const std::string &title, const std::optional<std::string> &) override {
        titles.push_back(title);
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> postUnauthenticatedEvent(const std::string &, const std::optional<std::string> &) override {
        return Future<Unit>::succeeded(Unit{});
    }
    std::vector<std::string> titles;
};

// The desktop's biometrics: none, so nothing may be read or stored.
class AbsentBiometrics final : public TouchIDService {
public:
    bool isAvailable() override { return false; }
    Future<Unit> set(const std::string &, const std::string &key) override {
        stored.push_back(key);
        return Future<Unit>::succeeded(Unit{});
    }
    Future<std::string> get(const std::string &) override {
        return Future<std::string>::failed(SharedError::keychainError(-25300));
    }
    Future<Unit> deleteValue(const std::string &) override { return Future<Unit>::succeeded(Unit{}); }
    std::vector<std::string> stored;

protected:
    Biometrics &biometrics() override { return none; }
    NoBiometrics none;
};

class LockScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testApplication(); }

    std::shared_ptr<LockScreenController> make(bool authenticateOnly = false) {
        LockScreenServices services;
        services.accountService = account;
        services.touchIDService = biometrics;
        services.healthMonitorService = health;
        services.windows = &windows;
        services.urls = &urls;
        services.screenUnlocked = &screenUnlocked;
        services.unsyncedItemCount = [this] { return unsynced.future(); };
        auto screen = LockScreenController::create(std::move(services));
        screen->authenticateOnly = authenticateOnly;
        window.setContentViewController(screen);
        window.resize(300, 320);
        window.show();
        time.settle();
        return screen;
    }

    void type(LockScreenController &screen, const QString &text) { QTest::keyClicks(screen.passwordTextField(), text); }
    void pressReturn(LockScreenController &screen) { QTest::keyClick(screen.passwordTextField(), Qt::Key_Return); }

    TestTime time;
    std::shared_ptr<ScriptedAccountService> account = std::make_shared<ScriptedAccountService>();
    std::shared_ptr<AbsentBiometrics> biometrics = std::make_shared<AbsentBiometrics>();
    std::shared_ptr<RecordingHealth> health = std::make_shared<RecordingHealth>();
    RecordingWindowSystem windows;
    RecordingUrlOpener urls;
    Event<Unit> screenUnlocked;
    Promise<int> unsynced;
    QLWindow window;
};

TEST(LockScreenCursor, OneCharacterMovesAsFarAsTwoAndTheFieldCapsIt) {
    struct Case {
        int characters;
        double field, editor;
        float fraction;
    };
    const Case cases[] = {
        {0, 240, 220, 0.0F},         {1, 240, 220, 18.0F / 220},   {2, 240, 220, 18.0F / 220},
        {10, 240, 220, 90.0F / 220}, {40, 240, 220, 240.0F / 220}, {3, 240, 0, 0.0F},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(cursorFraction(c.characters, c.field, c.editor), c.fraction) << c.characters;
}

TEST(LockScreenUnlockType, RawValuesNameTheHealthEvents) {
    EXPECT_EQ(rawValue(VaultUnlockType::defaultUnlock), "vault_unlock");
    EXPECT_EQ(rawValue(VaultUnlockType::pairingUnlock), "vault_unlock_pairing");
    EXPECT_EQ(vaultUnlockTypeFromRawValue("vault_unlock_dialog"), VaultUnlockType::dialogUnlock);
    EXPECT_EQ(vaultUnlockTypeFromRawValue("vault_unlock_other"), std::nullopt);
}

TEST_F(LockScreenTest, AnUnlockWaitsItsTurnThenPlaysTheSuccessAndCallsBackOnce) {
    auto screen = make();
    screen->setVaultUnlockType(VaultUnlockType::extensionUnlock);
    int called = 0;
    screen->onSuccessfulLogin([&](QLViewController &) { ++called; });
    EXPECT_FALSE(screen->unlockButton()->isEnabled());
    type(*screen, "correct horse");
    EXPECT_TRUE(screen->unlockButton()->isEnabled());
    pressReturn(*screen);

    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(screen->passwordTextField()->isEnabled());
    EXPECT_TRUE(screen->progressIndicator()->isVisible());
    EXPECT_NE(screen->progressIndicator()->layer().animation("transform.rotation.z"), nullptr);
    EXPECT_TRUE(screen->passwordTextField()->text().isEmpty());  // no copy of the attempt stays in the field
    EXPECT_TRUE(account->logins.empty());
    time.advance(0.2);
    // The field fades with its ring while the check runs.
    EXPECT_NEAR(presentedAlpha(*screen->passwordTextField()->parentWidget()), 0.3, 1e-9);
    ASSERT_EQ(account->logins, std::vector<std::string>{"correct horse"});

    account->answer(true);
    time.settle();
    EXPECT_FALSE(screen->isBusy());
    EXPECT_EQ(health->titles, std::vector<std::string>{"vault_unlock_extension"});
    const double start = time.elapsed();
    ASSERT_TRUE(time.advanceUntil([&] { return called == 1; }, 3.0));
    // Cursor transition, success outro, then a fifth of a second.
    EXPECT_NEAR(time.elapsed() - start, 0.24 + 0.84 + 0.2, 3.0 / TestTime::kStepsPerSecond);

    screen->triggerSuccess();  // once per appearance
    time.advance(2.0);
    EXPECT_EQ(called, 1);
}

TEST_F(LockScreenTest, FailuresShowTheirCountedTextsInTheFailureLook) {
    auto screen = make();
    const char *texts[] = {"Oops, please try again", "This is getting un-brom-able", "Paws and reflect for a moment",
                           "Paws and reflect for a moment"};
    for (const char *text : texts) {
        type(*screen, "wrong");
        pressReturn(*screen);
        time.advance(0.2);
        account->answer(false);
        ASSERT_TRUE(time.advanceUntil([&] { return !screen->isBusy() && screen->isErrorLabelVisible(); }, 1.0)) << text;
        EXPECT_EQ(screen->errorLabel()->text(), text);
        EXPECT_FALSE(screen->isBusy());
        EXPECT_FALSE(screen->unlockButton()->isVisible());
        EXPECT_EQ(screen->passwordTextField()->palette().color(QPalette::Text), catalogueColor("QLWarningColor"));
        EXPECT_TRUE(screen->passwordTextField()->text().isEmpty());
        EXPECT_EQ(screen->touchIDButtonTopConstant(), 18.0);
    }
    type(*screen, "x");
    time.advance(0.3);
    EXPECT_FALSE(screen->isErrorLabelVisible());  // typing hides the label
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    EXPECT_EQ(screen->touchIDButtonTopConstant(), -18.0);
    EXPECT_EQ(screen->lockScreenAnimator().failedCount(), 4);
    EXPECT_TRUE(health->titles.empty());
}

TEST_F(LockScreenTest, ControlsAreNamedAndTabGoesAsTheScreenReads) {
    auto screen = make();
    QWidget *view = screen->view();
    const auto name = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    EXPECT_EQ(name(screen->passwordTextField()), "Master password");
    EXPECT_EQ(name(view->findChild<QWidget *>("settings")), "Settings");
    EXPECT_EQ(name(screen->unlockButton()), "Unlock");
    // Along the focus chain, the controls Tab stops at come in reading order.
    QStringList order;
    QWidget *w = view->findChild<QWidget *>("settings");
    for (int i = 0; i < 40 && order.size() < 3; ++i, w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(view) && !order.contains(w->objectName()))
            order << w->objectName();
    }
    EXPECT_EQ(order, (QStringList{"settings", "masterPassword", "unlock"}));
}

TEST_F(LockScreenTest, AuthenticateOnlyChecksAtOnceAndNeverCountsAFailure) {
    auto screen = make(true);
    int called = 0;
    screen->onSuccessfulLogin([&](QLViewController &) { ++called; });
    EXPECT_TRUE(screen->continueButton()->isVisible());
    EXPECT_FALSE(screen->continueButton()->isEnabled());
    for (int attempt = 0; attempt < 3; ++attempt) {
        type(*screen, "guess");
        QTest::mouseClick(screen->continueButton(), Qt::LeftButton);
        ASSERT_EQ(account->checks.size(), static_cast<std::size_t>(attempt + 1));  // no delay in this mode
        account->answer(false);
        ASSERT_TRUE(time.advanceUntil([&] { return !screen->isBusy() && screen->isErrorLabelVisible(); }, 1.0));
        EXPECT_EQ(screen->errorLabel()->text(), "Oops, please try again");
    }
    EXPECT_EQ(screen->lockScreenAnimator().failedCount(), 0);
    EXPECT_TRUE(account->logins.empty());

    type(*screen, "right");
    pressReturn(*screen);
    account->answer(true);
    ASSERT_TRUE(time.advanceUntil([&] { return called == 1; }, 3.0));
    EXPECT_TRUE(health->titles.empty());

    int cancelled = 0;
    screen->onCancelLogin([&](QLViewController &) { ++cancelled; });
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
}

TEST_F(LockScreenTest, AnEmptyFieldSubmitsNothing) {
    auto screen = make();
    pressReturn(*screen);
    screen->unlockButtonPressed();
    screen->continueButtonPressed();
    time.advance(0.5);
    EXPECT_TRUE(account->logins.empty());
    EXPECT_FALSE(screen->isBusy());
    type(*screen, "a");
    QTest::keyClick(screen->passwordTextField(), Qt::Key_Backspace);
    EXPECT_FALSE(screen->unlockButton()->isEnabled());
}

TEST_F(LockScreenTest, WithoutBiometricsTheButtonHidesTheScreenShrinksAndNothingIsStored) {
    auto screen = make();
    EXPECT_FALSE(screen->touchIDButton()->isVisible());
    ASSERT_TRUE(screen->contentSize());
    EXPECT_EQ(screen->contentSize()->height(), 320);
    const auto tried = screen->unlockWithTouchID().result();
    ASSERT_TRUE(tried && tried->hasError());
    EXPECT_EQ(tried->error(), SharedError::expectedError());
    EXPECT_FALSE(screen->isTryingTouchID());

    type(*screen, "correct horse");
    pressReturn(*screen);
    time.advance(0.2);
    account->answer(true);
    time.advance(2.0);
    EXPECT_TRUE(biometrics->stored.empty());  // nothing is kept under "touchID"
}

TEST_F(LockScreenTest, TheScreenRefreshesWhenTheDesktopIsUnlockedAndForgetsOnHide) {
    auto screen = make();
    time.advance(0.3);
    EXPECT_NE(screen->bromAnimationView()->layer().animation("frameAnimation"), nullptr);  // the intro
    type(*screen, "half typed");
    window.hide();
    time.settle();
    EXPECT_TRUE(screen->passwordTextField()->text().isEmpty());
    EXPECT_FALSE(screen->unlockButton()->isEnabled());
    window.show();
    screenUnlocked.raise(Unit{});
    EXPECT_EQ(screen->bromAnimationView()->layer().animation("frameAnimation"), nullptr);  // cleared for the intro
    time.advance(0.3);
    EXPECT_NE(screen->bromAnimationView()->layer().animation("frameAnimation"), nullptr);
}

TEST_F(LockScreenTest, LogoutAsksFirstAndWarnsOfUnsyncedItems) {
    auto screen = make();
    screen->forgotPassword();
    EXPECT_EQ(urls.opened, std::vector<std::string>{"https://help.quenlock.com/hc/en-us/articles/100000000001"});

    screen->logout();
    LogoutConfirmationController *confirmation = screen->logoutConfirmation();
    ASSERT_NE(confirmation, nullptr);
    ASSERT_NE(confirmation->window(), nullptr);
    EXPECT_EQ(confirmation->window()->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(confirmation->window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(confirmation->window()->windowTitle(), "Quenlock");
    EXPECT_FALSE(confirmation->confirmButton()->isEnabled());  // until the count is known
    QTest::mouseClick(confirmation->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(account->logouts, 0);

    unsynced.success(3);
    time.settle();
    EXPECT_TRUE(confirmation->warningLabel()->isVisible());
    EXPECT_EQ(confirmation->warningLabel()->text(), "3 items are not synced yet. Logging out now loses them.");
    QTest::mouseClick(confirmation->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(account->logouts, 1);
    time.settle();
    EXPECT_EQ(screen->logoutConfirmation(), nullptr);

    // Cancel leaves the account alone. A count that never comes gives the general warning after a while.
    unsynced = Promise<int>();
    screen->logout();
    auto *second = screen->logoutConfirmation();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->confirmButton()->isEnabled());
    time.advance(LogoutConfirmationController::kCountPatience + 0.1);
    EXPECT_TRUE(second->confirmButton()->isEnabled());
    EXPECT_EQ(second->warningLabel()->text(), "Items that are not synced yet may be lost by logging out.");
    QTest::mouseClick(second->cancelButton(), Qt::LeftButton);
    time.settle();
    EXPECT_EQ(account->logouts, 1);
    unsynced.success(7);  // too late: the window is gone and nothing happens
    time.settle();
    EXPECT_EQ(LogoutConfirmationController::unsyncedWarning(0), "");
    EXPECT_EQ(LogoutConfirmationController::unsyncedWarning(1), "1 item is not synced yet. Logging out now loses it.");
}

}  // namespace

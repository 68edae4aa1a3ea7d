// The windows that ask to pair a browser, on the offscreen platform and the manual test time: the phrase shown
// exactly as computed, one answer for every way a window ends (yes, no, its close button, five minutes without
// an answer, a yes and then the time-out), requests that come together, the lock screen first while locked, and
// what logging out and the pairing service's own decisions close.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "QuenlockHelper/Display/PopupWindows.h"

using namespace hearthcore;
using namespace hearthcore::desktop;
using namespace quenlockhelper::display;

namespace {

// Unlocks with "correct horse"; the status answer may be held back until release().
class PairingAccount final : public AccountService {
public:
    Future<Unit> loginVault(const std::string &password, bool) override {
        if (password != "correct horse") return Future<Unit>::failed(SharedError::vaultError(VaultError::other));
        status = VaultStatus::unlocked;
        lockEvent.raise(status);
        return Future<Unit>::succeeded(Unit{});
    }
    void lockVault() override {}
    Future<VaultStatus> getVaultStatus() override {
        ++statusQueries;
        if (!holdStatus) return Future<VaultStatus>::succeeded(status);
        held.emplace_back();
        return held.back().future();
    }
    void release() {
        for (auto &promise : held) promise.success(status);
        held.clear();
    }
    void setLockTimeout(std::int32_t, bool) override {}
    Event<VaultStatus> &vaultLockEvent() override { return lockEvent; }

    VaultStatus status = VaultStatus::unlocked;
    bool holdStatus = false;
    int statusQueries = 0;
    std::vector<Promise<VaultStatus>> held;
    Event<VaultStatus> lockEvent;
};

struct Answer {
    std::string phrase;
    bool accepted;
    bool operator==(const Answer &) const = default;
};

class RecordingPairing final : public VerifiableBrowserPairingService {
public:
    Event<ValidateCertificateArgs> &validateBrowserEvent() override { return validate; }
    Event<VerifiedCertificateArgs> &verifiedBrowserEvent() override { return verified; }
    void validateBrowser(const ValidateCertificateArgs &args, bool accepted) override {
        answers.push_back({args.commonPhrase, accepted});
    }
    std::vector<Answer> answers;
    Event<ValidateCertificateArgs> validate;
    Event<VerifiedCertificateArgs> verified;
};

ValidateCertificateArgs request(const char *phrase, Browser browser = Browser::chrome) {
    return ValidateCertificateArgs(std::string("PEM of ") + phrase, phrase, browser);
}

// One 1920 × 1080 screen under a 30-point panel.
PlacementScreens oneScreen() {
    return PlacementScreens{{ScreenRect{{0, 0}, {1920, 1080}}}, ScreenRect{{0, 0}, {1920, 1080}}, {500, 500}, 30};
}

class PairingWindowsTest : public ::testing::Test {
protected:
    PairingWindowsTest() {
        testApplication();
        DisplayBrowserWindows::Services services;
        services.lockScreen.accountService = account;
        services.lockScreen.windows = &windows;
        services.lockScreen.urls = &urls;
        services.windows = &windows;
        services.pairing = pairing;
        services.screens = [] { return std::optional<PlacementScreens>(oneScreen()); };
        // The clicks below are stamped at the start of 1970, a moment ago.
        services.nowMilliseconds = [this] { return nowMilliseconds; };
        browserWindows = std::make_unique<DisplayBrowserWindows>(std::move(services));
    }
    ~PairingWindowsTest() override {
        browserWindows.reset();
        time.settle();
    }

    PairingWindows &pairingWindows() { return browserWindows->pairingWindows(); }
    QLWindow *windowOf(const std::string &phrase) {
        for (const auto &entry : pairingWindows().windows()) {
            if (entry.args.commonPhrase == phrase) return entry.controller->window();
        }
        return nullptr;
    }
    void ask(const ValidateCertificateArgs &args) {
        browserWindows->onValidateBrowser(args);
        time.settle();
    }

    TestTime time;
    RecordingWindowSystem windows;
    RecordingUrlOpener urls;
    std::shared_ptr<PairingAccount> account = std::make_shared<PairingAccount>();
    std::shared_ptr<RecordingPairing> pairing = std::make_shared<RecordingPairing>();
    double nowMilliseconds = 0;
    std::unique_ptr<DisplayBrowserWindows> browserWindows;
};

}  // namespace

TEST_F(PairingWindowsTest, TheQuestionShowsThePhraseExactlyAsComputedAtTheTopOfTheMainScreen) {
    ask(request("aB+/9z", Browser::firefox));
    QLWindow *window = windowOf("aB+/9z");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Enable the Quenlock Extension on Firefox");
    EXPECT_EQ(windows.level(window), WindowLevel::floating);
    // 432 × 349, centred, just below the panel: x = 960 − 216.
    EXPECT_EQ(window->size(), QSize(432, 349));
    EXPECT_EQ(window->pos(), QPoint(744, 30));

    CommonPhraseController *question = pairingWindows().phraseController("aB+/9z");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->browserTitle()->text(), "Does this code match the one in Firefox?");
    QString shown;
    for (int index = 0; index < CommonPhraseController::kPhraseLength; ++index)
        shown += question->character(index)->text();
    EXPECT_EQ(shown, "aB+/9z") << "case and signs as computed, one character a box";
    EXPECT_FALSE(question->yesButton()->isDefault()) << "Return does not pair";
    EXPECT_TRUE(pairing->answers.empty());
}

TEST_F(PairingWindowsTest, EveryWayAWindowEndsGivesExactlyOneAnswer) {
    struct Case {
        const char *name;
        std::function<void(TestTime &, CommonPhraseController &, QLWindow &)> end;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"yes", [](auto &, auto &q, auto &) { QTest::mouseClick(q.yesButton(), Qt::LeftButton); }, true},
        {"no", [](auto &, auto &q, auto &) { QTest::mouseClick(q.noButton(), Qt::LeftButton); }, false},
        {"its close button", [](auto &, auto &, auto &w) { w.close(); }, false},
        {"five minutes", [](auto &t, auto &, auto &) { t.advance(CommonPhraseController::kAnswerSeconds + 1); }, false},
        {"yes, then five minutes",
         [](auto &t, auto &q, auto &) {
             const auto keep = q.shared_from_this();  // still there when its time-out comes
             q.yesPressed();
             t.advance(CommonPhraseController::kAnswerSeconds + 1);
             q.noPressed();
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pairing->answers.clear();
        ask(request("Phr4se"));
        QPointer<QLWindow> window = windowOf("Phr4se");
        CommonPhraseController *question = pairingWindows().phraseController("Phr4se");
        ASSERT_NE(question, nullptr);
        c.end(time, *question, *window);
        time.settle();
        EXPECT_EQ(pairing->answers, (std::vector<Answer>{{"Phr4se", c.accepted}}));
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        EXPECT_TRUE(pairingWindows().windows().empty()) << "the closed window left the list";
        // The pairing service's own word on the request that follows the answer closes nothing, answers nothing.
        browserWindows->onVerifiedBrowser(VerifiedCertificateArgs(c.accepted, request("Phr4se")));
        time.settle();
        EXPECT_EQ(pairing->answers.size(), 1u);
    }
}

TEST_F(PairingWindowsTest, RequestsThatComeTogether) {
    // The same phrase twice while the vault's status is still being asked: one window stands for both.
    account->holdStatus = true;
    ask(request("first1"));
    ask(request("first1"));
    account->release();
    time.settle();
    EXPECT_EQ(account->statusQueries, 1);
    ASSERT_EQ(pairingWindows().windows().size(), 1u);
    ask(request("first1"));
    EXPECT_EQ(pairingWindows().windows().size(), 1u) << "nor once the window is open";
    account->holdStatus = false;

    // Another browser's request opens a window of its own beside it.
    ask(request("foxy22", Browser::firefox));
    ASSERT_EQ(pairingWindows().windows().size(), 2u);
    EXPECT_TRUE(pairing->answers.empty());

    // A new phrase of the same browser replaces its older window, which is answered no.
    QPointer<QLWindow> older = windowOf("first1");
    ask(request("second", Browser::chrome));
    EXPECT_TRUE(older.isNull() || !older->isVisible());
    EXPECT_EQ(pairing->answers, (std::vector<Answer>{{"first1", false}}));
    ASSERT_EQ(pairingWindows().windows().size(), 2u);
    EXPECT_NE(windowOf("second"), nullptr);
    EXPECT_TRUE(windowOf("foxy22")->isVisible()) << "the Firefox window is not touched";
}

TEST_F(PairingWindowsTest, ALockedVaultIsUnlockedInThePairingWindowBeforeTheQuestion) {
    account->status = VaultStatus::locked;
    ask(request("L0cked"));
    QLWindow *window = windowOf("L0cked");
    ASSERT_NE(window, nullptr);
    auto *lock = dynamic_cast<screens::LockScreenController *>(window->contentViewController().get());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->vaultUnlockType(), screens::VaultUnlockType::pairingUnlock);
    EXPECT_EQ(lock->topConstraintConstant(), PairingWindows::kLockScreenTop);
    EXPECT_EQ(pairingWindows().phraseController("L0cked"), nullptr);

    QTest::keyClicks(lock->passwordTextField(), "correct horse");
    QTest::keyClick(lock->passwordTextField(), Qt::Key_Return);
    ASSERT_TRUE(time.advanceUntil([&] { return pairingWindows().phraseController("L0cked") != nullptr; }, 10));
    EXPECT_EQ(windowOf("L0cked"), window) << "the same window asks the question";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(pairing->answers.empty());
}

TEST_F(PairingWindowsTest, WhatClosesThePairingWindows) {
    // The pairing service gave up on the request (its time-out, or the bridge stopped): the window goes, and
    // the service is not answered again.
    ask(request("gone01"));
    QPointer<QLWindow> window = windowOf("gone01");
    browserWindows->onVerifiedBrowser(VerifiedCertificateArgs(false, request("gone01")));
    time.settle();
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_TRUE(pairingWindows().windows().empty());
    EXPECT_TRUE(pairing->answers.empty());

    // Locking leaves the windows; logging out closes every one, each answered no, and the open dialog.
    ask(request("chrom3"));
    ask(request("f1refx", Browser::firefox));
    browserWindows->onVaultUnlock(VaultUnlockArgs(ScreenRect{{100, 50}, {1200, 800}}, std::string("r"), std::nullopt,
                                                  Json("updateVaultItem"), Browser::chrome));
    time.settle();
    browserWindows->handleVaultStatus(VaultStatus::locked);
    time.settle();
    EXPECT_EQ(pairingWindows().windows().size(), 2u);
    EXPECT_EQ(browserWindows->dialogs().dialogs().size(), 1u);
    browserWindows->handleVaultStatus(VaultStatus::noAccount);
    time.settle();
    EXPECT_TRUE(pairingWindows().windows().empty());
    EXPECT_TRUE(browserWindows->dialogs().dialogs().empty());
    EXPECT_EQ(pairing->answers, (std::vector<Answer>{{"chrom3", false}, {"f1refx", false}}));

    // Without a usable account nothing can be asked: refused at once.
    account->status = VaultStatus::noAccount;
    ask(request("n0acct"));
    EXPECT_TRUE(pairingWindows().windows().empty());
    EXPECT_EQ(pairing->answers.back(), (Answer{"n0acct", false}));
}

TEST_F(PairingWindowsTest, OpenWindowsFollowTheAppearance) {
    ask(request("Dark01"));
    browserWindows->onExtensionOpen(ExtensionOpenArgs(std::nullopt, Browser::chrome, std::nullopt, std::nullopt, 0,
                                                      ScreenRect{{100, 50}, {1200, 800}}, ScreenPoint{1250, 1000}));
    time.settle();
    QWidget *question = pairingWindows().phraseController("Dark01")->view();
    QWidget *popup = browserWindows->popup().navigationController().view();
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDarkMode(dark);
        EXPECT_EQ(question->palette().color(QPalette::Window), catalogueColor("QLWindowBackgroundColor", dark));
        EXPECT_EQ(popup->palette().color(QPalette::Window), catalogueColor("QLBackgroundPrimaryColor", dark));
    }
}

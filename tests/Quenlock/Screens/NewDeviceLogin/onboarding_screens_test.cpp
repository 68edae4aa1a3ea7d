// The onboarding screens offscreen over fakes: the skip button and the stage by onboarding status and screen, the
// extension rows marked only for the browsers the helper names (once each, then the check plays), the result the
// browser buttons leave, the congratulations' lines one after the other, and the window brought forward when an
// extension reports in.
#include <gtest/gtest.h>

#include <QTest>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/NewDeviceLogin/OnboardingViewController.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_fakes.h"

namespace {

using namespace hearthcore;
using namespace quenlock;
using namespace quenlock::testing;
using Type = OnboardingScreenType;

// A vault service that lists the browsers the test names; nothing else is asked of it.
class BrowsersVault final : public VaultService {
public:
    Future<std::vector<std::string>> getBrowsers() override {
        ++requests;
        return Future<std::vector<std::string>>::succeeded(browsers);
    }
    std::vector<std::string> browsers;
    int requests = 0;

    Future<Unit> createDB() override { return no<Unit>(); }
    std::string getName() const override { return "VaultService"; }
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &) override { return no<std::string>(); }
    Future<VaultItemPtr> getVaultItem(const std::string &) override { return no<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> getVaultItems() override { return no<std::vector<VaultItemPtr>>(); }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override { return no<std::vector<VaultItemPtr>>(); }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &, const VaultItemPtr &, bool) override {
        return no<VaultItemPtr>();
    }
    Future<VaultItemPtr> trashVaultItem(const VaultItemPtr &, bool) override { return no<VaultItemPtr>(); }
    Future<VaultItemPtr> restoreVaultItem(const VaultItemPtr &, bool) override { return no<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &) override {
        return no<std::vector<VaultItemPtr>>();
    }
    Future<Unit> deleteVaultItem(const VaultItemPtr &, bool) override { return no<Unit>(); }
    Event<LocalVaultItemChange> &vaultItemChangedEvent() override { return changed_; }
    Event<VaultItemSynced> &vaultItemSyncedEvent() override { return synced_; }

private:
    template <class T>
    static Future<T> no() {
        return Future<T>::failed(SharedError::expectedError());
    }
    Event<LocalVaultItemChange> changed_;
    Event<VaultItemSynced> synced_;
};

class ExtensionAgent final : public BrowserAgentProtocol {
public:
    Future<Unit> fillVaultItem(const VaultItemRef &, const std::optional<std::string> &) override {
        return Future<Unit>::succeeded(Unit{});
    }
    Future<Unit> fillPassword(const std::string &) override { return Future<Unit>::succeeded(Unit{}); }
    Event<std::string> &browserExtensionInstalledEvent() override { return installed; }
    void installSafari() override {}
    Event<std::string> installed;
};

class Recorder final : public QObject, public OnboardingViewControllerDelegate {
public:
    void onboardingViewControllerDidSkip(OnboardingViewController &) override { calls.push_back("skip"); }
    void onboardingViewControllerDidFinish(OnboardingViewController &, std::optional<OnboardingResult> r) override {
        calls.push_back(r ? "finish with extension" : "finish");
    }
    void onboardingViewControllerDidGoBack(OnboardingViewController &) override { calls.push_back("back"); }
    void onboardingViewControllerDidChooseImport(OnboardingViewController &) override { calls.push_back("import"); }
    std::vector<std::string> calls;
};

class OnboardingScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop::testApplication(); }
    OnboardingScreensTest() { onBoarding->setOnBoardingStatus(OnBoardingStatus::creatingAccount); }

    OnboardingServices services() {
        OnboardingServices made;
        made.vaultService = vault;
        made.orvenelService = orvenel;
        made.onBoardingService = onBoarding;
        made.browserAgent = agent;
        made.windows = &windows;
        made.installChromeExtension = [this] {
            opened.push_back("chrome");
            return true;
        };
        made.installFirefoxExtension = [this] {
            opened.push_back("firefox");
            return true;
        };
        return made;
    }
    std::shared_ptr<OnboardingViewController> screen(Type type) {
        auto made = std::make_shared<OnboardingViewController>(services());
        made->screenType = type;
        made->setDelegate(&recorder);
        made->view()->show();
        return made;
    }

    desktop::TestTime time;
    std::shared_ptr<BrowsersVault> vault = std::make_shared<BrowsersVault>();
    std::shared_ptr<RecordingOrvenel> orvenel = std::make_shared<RecordingOrvenel>();
    std::shared_ptr<OnBoardingServiceImpl> onBoarding = std::make_shared<OnBoardingServiceImpl>();
    std::shared_ptr<ExtensionAgent> agent = std::make_shared<ExtensionAgent>();
    desktop::RecordingWindowSystem windows;
    std::vector<std::string> opened;
    Recorder recorder;
};

TEST_F(OnboardingScreensTest, SkipShowsDuringOnboardingOrForNoBrowserItemsAndTheStageIsReportedThen) {
    const struct {
        OnBoardingStatus status;
        Type type;
        bool skip;
        std::optional<OVStageName> stage;
    } cases[] = {
        {OnBoardingStatus::creatingAccount, Type::importScreen, true, OVStageName::importLogins},
        {OnBoardingStatus::login, Type::putBromInBrowser, true, OVStageName::addExtensions},
        {OnBoardingStatus::creatingAccount, Type::congrats, false, OVStageName::createAccountComplete},
        {OnBoardingStatus::creatingAccount, Type::noBrowserItems, true, std::nullopt},
        {OnBoardingStatus::unknown, Type::putBromInBrowser, false, std::nullopt},
        {OnBoardingStatus::unknown, Type::noBrowserItems, true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.type)) + " status " + std::to_string(static_cast<int>(c.status)));
        onBoarding->setOnBoardingStatus(c.status);
        orvenel->stages.clear();
        auto shown = screen(c.type);
        EXPECT_EQ(shown->skipButton()->isVisible(), c.skip);
        if (c.stage) {
            ASSERT_EQ(orvenel->stages.size(), 1u);
            EXPECT_EQ(orvenel->stages[0].stage, *c.stage);
            // The flags are a new account's whichever status is set.
            EXPECT_EQ(orvenel->stages[0].isNewAccount, true);
            EXPECT_EQ(orvenel->stages[0].isLogin, false);
        } else {
            EXPECT_TRUE(orvenel->stages.empty());
        }
    }
}

TEST_F(OnboardingScreensTest, OnlyTheBrowsersTheHelperNamesAreMarkedOnceEachAndTheirCheckThenPlays) {
    vault->browsers = {"Chrome", "firefox", "Safari", "Chrome"};
    auto shown = screen(Type::putBromInBrowser);
    time.advance(0.4);
    EXPECT_TRUE(shown->addButton(OnboardingBrowser::chrome)->isVisible()) << "marked only after half a second";
    time.advance(0.2);
    EXPECT_FALSE(shown->addButton(OnboardingBrowser::chrome)->isVisible());
    EXPECT_FALSE(shown->addButton(OnboardingBrowser::chrome)->isEnabled());
    EXPECT_TRUE(shown->addedLabel(OnboardingBrowser::chrome)->isVisible());
    EXPECT_TRUE(shown->addButton(OnboardingBrowser::firefox)->isVisible()) << "names are compared exactly";
    EXPECT_FALSE(shown->addedLabel(OnboardingBrowser::firefox)->isVisible());
    EXPECT_TRUE(shown->checkView(OnboardingBrowser::chrome)->layer().contents.isNull());
    time.advance(0.6);
    EXPECT_FALSE(shown->checkView(OnboardingBrowser::chrome)->layer().contents.isNull()) << "the check plays";

    // Reported in again later: the row already added stays as it is; the new one is marked.
    time.advance(2.0);
    const QImage shownCheck = shown->checkView(OnboardingBrowser::chrome)->layer().contents;
    vault->browsers = {"Chrome", "Firefox"};
    agent->installed.raise("Firefox");
    // Past both delays: a check played again would show its first frame now.
    time.advance(1.05);
    EXPECT_EQ(vault->requests, 2);
    EXPECT_TRUE(shown->addedLabel(OnboardingBrowser::firefox)->isVisible());
    EXPECT_EQ(shown->checkView(OnboardingBrowser::chrome)->layer().contents, shownCheck);
    EXPECT_FALSE(windows.calls.empty()) << "the window comes forward when an extension reports in";
}

TEST_F(OnboardingScreensTest, TheBrowserButtonsLeaveTheirResultForTheActionAndEveryButtonReportsOnce) {
    auto plain = screen(Type::putBromInBrowser);
    QTest::mouseClick(plain->actionButton(), Qt::LeftButton);
    auto added = screen(Type::putBromInBrowser);
    QTest::mouseClick(added->addButton(OnboardingBrowser::firefox), Qt::LeftButton);
    QTest::mouseClick(added->addButton(OnboardingBrowser::chrome), Qt::LeftButton);
    QTest::mouseClick(added->actionButton(), Qt::LeftButton);
    QTest::mouseClick(added->skipButton(), Qt::LeftButton);
    auto import = screen(Type::importScreen);
    QTest::mouseClick(import->importCsvButton(), Qt::LeftButton);
    QTest::mouseClick(import->actionButton(), Qt::LeftButton);
    import->backPressed();
    EXPECT_EQ(opened, (std::vector<std::string>{"firefox", "chrome"}));
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"finish", "finish with extension", "skip", "import", "finish", "back"}));
}

TEST_F(OnboardingScreensTest, TheCongratulationsLinesComeOneAfterTheOtherEachWithItsCheck) {
    auto shown = screen(Type::congrats);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(shown->congratsLine(i)->isVisible());
    const double at[] = {0.55, 1.05, 1.55};
    double now = 0;
    for (int i = 0; i < 3; ++i) {
        time.advance(at[i] - now);
        now = at[i];
        EXPECT_TRUE(shown->congratsLine(i)->isVisible()) << i;
        if (i < 2) {
            EXPECT_FALSE(shown->congratsLine(i + 1)->isVisible()) << i;
        }
        EXPECT_EQ(shown->frameAnimation()->targetView, shown->congratsCheck(i));
    }
    EXPECT_EQ(shown->frameAnimation()->frameRate(), OnboardingViewController::kCheckFrameRate);
    time.advance(1.0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(shown->congratsCheck(i)->layer().contents.isNull()) << i;
}

}  // namespace

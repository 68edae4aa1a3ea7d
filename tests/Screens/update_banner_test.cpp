// The update banner's decisions over a recording surface: the status table, the slides, the release-notes
// pane's openings and closings, the close button's order, and what the release-notes page may ask for.
#include <gtest/gtest.h>

#include <QTest>
#include <QUrl>
#include <deque>
#include <string>
#include <vector>

#include "Hearthcore/Screens/Update/UpdateBannerPresenter.h"
#include "Hearthcore/Screens/Update/WebView.h"

using namespace hearthcore;
using namespace hearthcore::screens;

namespace {

class FakeUpdateService final : public UpdateService {
public:
    void setupUpdater(const std::optional<std::string> &) override {}
    Future<Unit> checkForUpdates() override { return Future<Unit>::succeeded(Unit{}); }
    Future<Unit> restartAndUpdate() override {
        ++installs;
        return Future<Unit>::succeeded(Unit{});
    }
    Future<std::string> getReleaseNotesURL() override {
        return Future<std::string>::succeeded("https://notes.example/");
    }
    UpdateStatus currentStatus() const override { return status; }
    void setCurrentStatus(UpdateStatus s) override { status = s; }
    Event<UpdateStatus> &onUpdateStatusChanged() override { return changed; }

    UpdateStatus status = UpdateStatus::noUpdateAvailable;
    int installs = 0;
    Event<UpdateStatus> changed;
};

// Records each step; slides, container animations and the check mark complete when `finish()` runs them,
// delays when `elapse()` does.
class RecordingSurface final : public UpdateBannerSurface {
public:
    void apply(const BannerLook &look) override {
        looks.push_back(look);
        steps.push_back("look " + look.text.toStdString());
    }
    void slide(bool in, Done done) override {
        steps.push_back(in ? "slide in" : "slide out");
        pending.push_back(std::move(done));
    }
    void animateContainer(double height, Done done) override {
        steps.push_back("container " + std::to_string(static_cast<int>(height)));
        pending.push_back(std::move(done));
    }
    double collapsedHeight() const override { return 44; }
    void showCheckmark(Done done) override {
        steps.push_back("check");
        pending.push_back(std::move(done));
    }
    void loadReleaseNotes() override { steps.push_back("load notes"); }
    void dropReleaseNotes() override { steps.push_back("drop notes"); }
    void later(double seconds, Done task) override {
        steps.push_back("later " + std::to_string(static_cast<int>(seconds * 1000)));
        delayed.push_back(std::move(task));
    }
    // Completes every animation under way, and those they start, in order.
    void finish() {
        while (!pending.empty()) {
            Done done = std::move(pending.front());
            pending.pop_front();
            done();
        }
    }
    void elapse() {
        finish();
        while (!delayed.empty()) {
            Done task = std::move(delayed.front());
            delayed.pop_front();
            task();
            finish();
        }
    }
    std::vector<BannerLook> looks;
    std::vector<std::string> steps;
    std::deque<Done> pending, delayed;
};

class UpdateBannerTest : public ::testing::Test {
protected:
    FakeUpdateService service;
    RecordingSurface surface;
    UpdateBannerPresenter banner{surface, service, true};
};

TEST(UpdateBannerLook, EachStatusHasItsTextOffsetSpinnerAndButtons) {
    struct Case {
        UpdateStatus status;
        bool mainApp;
        std::optional<BannerLook> look;
    };
    const Case cases[] = {
        {UpdateStatus::updateReady, true,
         BannerLook{"New version of Quenlock available.", 0, BannerSpinner::hidden, true}},
        {UpdateStatus::updateReady, false, BannerLook{"Update ready,", 0, BannerSpinner::hidden, true}},
        {UpdateStatus::checkingForUpdates, true,
         BannerLook{"Checking for updates...", 26, BannerSpinner::started, false}},
        {UpdateStatus::noUpdateAvailable, false, BannerLook{"Up to date", 24, BannerSpinner::shownAsIs, false}},
        {UpdateStatus::updateCheckFailed, true,
         BannerLook{"Grr! Can't check for updates. Try again later", 0, BannerSpinner::hidden, false}},
        {UpdateStatus::disabled, true, std::nullopt},
        {UpdateStatus::installingUpdate, true, std::nullopt},
        {UpdateStatus::installFailed, false, std::nullopt},
    };
    for (const auto &c : cases) {
        FakeUpdateService service;
        RecordingSurface surface;
        UpdateBannerPresenter banner(surface, service, c.mainApp);
        const auto look = bannerLook(c.status, c.mainApp, banner.checkingForUpdateLeadingConstant());
        ASSERT_EQ(look.has_value(), c.look.has_value()) << rawValue(c.status);
        if (!look) continue;
        EXPECT_EQ(look->text, c.look->text);
        EXPECT_EQ(look->textOffset, c.look->textOffset);
        EXPECT_EQ(look->spinner, c.look->spinner);
        EXPECT_EQ(look->buttonsShown, c.look->buttonsShown);
    }
}

TEST_F(UpdateBannerTest, InstallingWhileHiddenDoesNothingAndWhileShownSlidesOut) {
    banner.presentBanner(UpdateStatus::installingUpdate);
    EXPECT_TRUE(surface.steps.empty());
    banner.presentBanner(UpdateStatus::checkingForUpdates);
    surface.finish();
    EXPECT_TRUE(banner.bannerVisible());
    banner.presentBanner(UpdateStatus::installingUpdate);
    EXPECT_EQ(surface.steps, (std::vector<std::string>{"look Checking for updates...", "slide in", "slide out"}));
    EXPECT_FALSE(banner.bannerVisible());
}

TEST_F(UpdateBannerTest, UpToDateShowsTheCheckThenHidesHalfASecondLater) {
    banner.presentBanner(UpdateStatus::noUpdateAvailable);
    surface.elapse();
    EXPECT_EQ(surface.steps,
              (std::vector<std::string>{"look Up to date", "slide in", "check", "later 500", "slide out"}));
    EXPECT_FALSE(banner.bannerVisible());
}

TEST_F(UpdateBannerTest, ASecondReadyClosesAnOpenPaneWithoutAPendingRequest) {
    banner.presentBanner(UpdateStatus::updateReady);
    surface.finish();
    banner.toggleWhatsNew();
    EXPECT_TRUE(banner.whatsNewVisible());
    surface.steps.clear();
    banner.presentBanner(UpdateStatus::updateReady);
    surface.finish();
    EXPECT_EQ(surface.steps,
              (std::vector<std::string>{"load notes", "look New version of Quenlock available.", "container 44"}));
    EXPECT_FALSE(banner.whatsNewVisible());
}

TEST_F(UpdateBannerTest, ARequestBeforeAnUpdateOpensThePaneWhenOneIsReady) {
    banner.showWhatsNewWhenReady();
    EXPECT_TRUE(surface.steps.empty());
    EXPECT_TRUE(banner.showWhatsNewOnAvailable());
    banner.presentBanner(UpdateStatus::updateReady);
    surface.finish();
    EXPECT_EQ(surface.steps.back(), "container 245");
    EXPECT_TRUE(banner.whatsNewVisible());
    EXPECT_FALSE(banner.showWhatsNewOnAvailable());

    // With an update already ready, the request presents it at once.
    FakeUpdateService ready;
    ready.status = UpdateStatus::updateReady;
    RecordingSurface other;
    UpdateBannerPresenter second(other, ready, false);
    second.showWhatsNewWhenReady();
    other.finish();
    EXPECT_EQ(other.steps, (std::vector<std::string>{"load notes", "look Update ready,", "slide in", "container 245"}));
}

TEST_F(UpdateBannerTest, CloseCollapsesThePaneFirstThenHidesAndDropsTheNotes) {
    banner.presentBanner(UpdateStatus::updateReady);
    surface.finish();
    banner.toggleWhatsNew();
    surface.finish();
    surface.steps.clear();
    banner.dismissBanner();
    surface.elapse();
    EXPECT_EQ(surface.steps, (std::vector<std::string>{"container 44", "later 100", "slide out", "drop notes"}));

    surface.steps.clear();
    banner.presentBanner(UpdateStatus::updateCheckFailed);
    surface.finish();
    surface.steps.clear();
    banner.dismissBanner();
    surface.elapse();
    EXPECT_EQ(surface.steps, (std::vector<std::string>{"later 100", "slide out", "drop notes"}));
}

TEST_F(UpdateBannerTest, ThePageMayAskForAHeightAndOnlyItsOwnOriginMayInstall) {
    const QUrl notes("https://notes.example/");
    struct Case {
        QVariant body;
        QUrl origin;
        int installs;
        double height;
    };
    const Case cases[] = {
        {QStringLiteral("Content Height:900"), notes, 0, 245},
        {QStringLiteral("Content Height:120"), notes, 0, 120},
        {QStringLiteral("Content Height:"), notes, 0, 120},      // no second piece: unchanged
        {QStringLiteral("Content Height:tall"), notes, 0, 120},  // no number: unchanged
        {QVariant(900), notes, 0, 120},                          // not a text
        {QStringLiteral("restart"), QUrl("https://elsewhere.example/"), 0, 120},
        {QStringLiteral("please restart now"), notes, 0, 120},  // only the exact text installs
        {QStringLiteral("restart"), notes, 1, 120},
    };
    for (const auto &c : cases) {
        const int before = service.installs;
        banner.pageMessage({QString::fromLatin1(kScriptHandlerName), c.body, c.origin}, notes);
        EXPECT_EQ(service.installs - before, c.installs) << c.body.toString().toStdString();
        EXPECT_EQ(banner.whatsNewContainerHeight(), c.height) << c.body.toString().toStdString();
    }
    banner.update();
    EXPECT_EQ(service.installs, 2);
}

}  // namespace

// ---- the banner's view over the presenter

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/Update/UpdateBannerController.h"

namespace {

class NotesFetcher final : public PageFetcher {
public:
    Future<Page> fetch(const QUrl &url, double) override {
        asked.push_back(url);
        return Future<Page>::succeeded(Page{url, html});
    }
    QByteArray html;
    std::vector<QUrl> asked;
};

class UpdateBannerViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }
    UpdateBannerViewTest() {
        banner = UpdateBannerController::create({service, nullptr, fetcher, true});
        banner->view()->resize(320, 44);
        service->changed.raise(UpdateStatus::updateReady);  // before the view shows: nothing yet
    }
    hearthcore::desktop::TestTime time;
    std::shared_ptr<FakeUpdateService> service = std::make_shared<FakeUpdateService>();
    std::shared_ptr<NotesFetcher> fetcher = std::make_shared<NotesFetcher>();
    std::shared_ptr<UpdateBannerController> banner;
};

TEST_F(UpdateBannerViewTest, AReadyUpdateSlidesInLoadsTheNotesAndTakesTheirHeight) {
    QByteArray tall = "<h1>Quenlock 2.0</h1>";
    for (int i = 0; i < 40; ++i) tall += "<p>Another improvement.</p>";
    fetcher->html = tall;
    time.settle();
    ASSERT_TRUE(
        time.advanceUntil([&] { return banner->presenter().bannerVisible() && banner->view()->isVisible(); }, 1.0));
    EXPECT_EQ(banner->statusLabel()->text(), "New version of Quenlock available.");
    EXPECT_TRUE(banner->updateButton()->isVisibleTo(banner->view()));
    ASSERT_NE(banner->releaseNotesWebView(), nullptr);
    EXPECT_EQ(fetcher->asked, std::vector<QUrl>{QUrl("https://notes.example/")});
    // The page's height arrived through the page message and was capped.
    EXPECT_EQ(banner->presenter().whatsNewContainerHeight(), 245);

    time.advance(0.5);  // the slide has ended
    QTest::mouseClick(banner->whatsNewButton(), Qt::LeftButton);
    ASSERT_TRUE(time.advanceUntil([&] { return banner->presentedHeight() == 245; }, 1.0));
    EXPECT_TRUE(banner->presenter().whatsNewVisible());

    QTest::mouseClick(banner->updateButton(), Qt::LeftButton);
    EXPECT_EQ(service->installs, 1);
}

TEST_F(UpdateBannerViewTest, UpToDateDrawsTheCheckThenSlidesAway) {
    service->changed.raise(UpdateStatus::noUpdateAvailable);
    time.settle();
    EXPECT_EQ(banner->statusLabel()->text(), "Up to date");
    EXPECT_EQ(banner->statusLabelLeading(), 12 + 26);
    ASSERT_TRUE(time.advanceUntil([&] { return !banner->presenter().bannerVisible(); }, 4.0));
    ASSERT_TRUE(time.advanceUntil([&] { return !banner->view()->isVisible(); }, 1.0));
    EXPECT_NE(banner->spinner()->checkLayer(), nullptr);
}

TEST_F(UpdateBannerViewTest, TheLinksKeepTheirTitlesApartInTheAppAndTheHelperAndClosedNotesAreHidden) {
    for (const bool mainApp : {true, false}) {
        SCOPED_TRACE(mainApp ? "app" : "helper");
        auto shown = UpdateBannerController::create({service, nullptr, fetcher, mainApp});
        shown->view()->resize(320, 44);
        shown->view()->show();
        service->changed.raise(UpdateStatus::updateReady);
        ASSERT_TRUE(time.advanceUntil([&] { return shown->updateButton()->isVisibleTo(shown->view()); }, 1.0));
        shown->updateBannerContainer()->layout()->activate();
        const QRect whatsNew = shown->whatsNewButton()->geometry(), update = shown->updateButton()->geometry();
        EXPECT_GE(whatsNew.width(), shown->whatsNewButton()->contentWidth());
        EXPECT_GE(update.width(), shown->updateButton()->contentWidth());
        EXPECT_GE(update.left() - whatsNew.right(), 8);  // apart: two links, not one
        EXPECT_LE(shown->statusLabel()->geometry().right(), whatsNew.left());
        EXPECT_FALSE(shown->whatsNewContainer()->isVisibleTo(shown->view()));
        shown->view()->hide();
    }
}

}  // namespace

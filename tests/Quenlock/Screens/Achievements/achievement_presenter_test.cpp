// The presenter offscreen on TestTime: a run always completes (no main window, a failed read, nothing left to
// show, the end of the queue), the counter and the share controls, the marks sent to the service, skipping,
// a second presentation replacing the first, and the share actions reaching the delegate.
#include <gtest/gtest.h>

#include <QTest>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Achievements/AchievementArt.h"
#include "Quenlock/Screens/Achievements/AchievementPresenter.h"
#include "tests/Quenlock/Screens/Achievements/achievement_fakes.h"

namespace {

using namespace quenlock;
using ID = hearthcore::AchievementID;

constexpr double kClip = kAchievementClipFrames / kAchievementClipFramesPerSecond;

struct RecordingDelegate final : AchievementPresenterDelegate {
    std::vector<ID> downloads;
    void downloadGIF(const hearthcore::AchievementPtr &a) override { downloads.push_back(a->achievementID()); }
};

class AchievementPresenterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }

    std::shared_ptr<AchievementPresenter> make(bool withWindow = true) {
        AchievementPresenterServices services;
        services.achievementService = service;
        services.urls = &urls;
        if (withWindow) {
            services.mainWindow.available = [] { return true; };
            services.mainWindow.present = [this](QWidget *view) {
                view->setParent(&overlay);
                view->setGeometry(overlay.rect());
                view->show();
                overlay.show();
                ++presented;
            };
            services.mainWindow.dismiss = [this] {
                overlay.hide();
                ++dismissed;
            };
        }
        overlay.resize(800, 560);
        return AchievementPresenter::create(std::move(services));
    }
    std::function<void()> counting() {
        return [this] { ++completions; };
    }

    hearthcore::desktop::TestTime time;
    std::shared_ptr<quenlock::testing::KeptAchievements> service =
        std::make_shared<quenlock::testing::KeptAchievements>(std::set<ID>{ID::shareABrom});
    hearthcore::desktop::RecordingUrlOpener urls;
    QWidget overlay;
    int presented = 0, dismissed = 0, completions = 0;
};

TEST_F(AchievementPresenterTest, EveryWayOutCompletesOnce) {
    const struct {
        const char *name;
        bool window;
        bool failRead;
        std::vector<ID> ids;
        bool checkCompleted;
        int presented;
        double seconds;
    } cases[] = {
        {"no main window", false, false, {ID::creditCardAdded}, true, 0, 0},
        {"a failed read", true, true, {ID::creditCardAdded}, true, 0, 0},
        {"only completed ones", true, false, {ID::shareABrom}, true, 0, 0},
        {"an id the catalogue lacks", true, false, {ID::other}, false, 1, 0.1},
        {"the end of the queue", true, false, {ID::creditCardAdded, ID::secureNoteAdded}, true, 1, 2 * kClip + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        completions = presented = dismissed = 0;
        service->failing.clear();
        if (c.failRead) service->failing.insert("getAllAchievements");
        auto presenter = make(c.window);
        presenter->presentInMainWindow(c.ids, c.checkCompleted, false, counting());
        time.advance(c.seconds);
        time.settle();
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(presented, c.presented);
        EXPECT_EQ(dismissed, c.presented);
        EXPECT_FALSE(presenter->isRunning());
        time.advance(kClip);
        EXPECT_EQ(completions, 1);
    }
}

TEST_F(AchievementPresenterTest, ShowsEachInTurnAndMarksItObtainedAndSeen) {
    auto presenter = make();
    presenter->presentInMainWindow({ID::secureNoteAdded, ID::creditCardAdded, ID::strongMasterPassword}, true, false,
                                   counting());
    time.settle();
    // The service's order, the counter from the first.
    ASSERT_TRUE(presenter->shownAchievement());
    EXPECT_EQ(presenter->shownAchievement()->achievementID(), ID::strongMasterPassword);
    EXPECT_EQ(presenter->counterLabel()->text(), "1 of 3");
    EXPECT_FALSE(presenter->counterLabel()->isHidden());
    EXPECT_TRUE(presenter->shareButtonContainer()->isHidden());  // a fresh unlock offers no sharing
    EXPECT_TRUE(presenter->descriptionLabel()->isHidden());
    time.advance(AchievementPresenter::kLabelsInDelay + 0.05);
    EXPECT_FALSE(presenter->descriptionLabel()->isHidden());
    EXPECT_EQ(presenter->descriptionLabel()->text().toStdString(), presenter->shownAchievement()->alternateName());
    time.advance(kClip - AchievementPresenter::kLabelsInDelay - AchievementPresenter::kLabelsOutBeforeEnd + 0.05);
    EXPECT_TRUE(presenter->descriptionLabel()->isHidden());  // out before the end
    time.advance(AchievementPresenter::kLabelsOutBeforeEnd + 0.1);
    EXPECT_EQ(presenter->counterLabel()->text(), "2 of 3");
    EXPECT_EQ(presenter->shownAchievement()->achievementID(), ID::creditCardAdded);
    time.advance(2 * kClip);
    EXPECT_EQ(completions, 1);
    const std::vector<std::string> expected = {
        "getAllAchievements",   "obtain strongMasterPassword", "seen strongMasterPassword", "obtain creditCardAdded",
        "seen creditCardAdded", "obtain secureNoteAdded",      "seen secureNoteAdded"};
    EXPECT_EQ(service->calls, expected);
}

TEST_F(AchievementPresenterTest, OneAchievementHidesTheCounterAndAReplayOffersSharing) {
    auto presenter = make();
    auto delegate = std::make_shared<RecordingDelegate>();
    presenter->setDelegate(delegate);
    presenter->presentInMainWindow({ID::shareABrom}, false, true, counting());
    time.settle();
    EXPECT_TRUE(presenter->counterLabel()->isHidden());
    EXPECT_FALSE(presenter->shareButtonContainer()->isHidden());

    presenter->shareThisBrom();
    EXPECT_FALSE(presenter->videoView()->isPlaying());  // paused while the menu is open
    presenter->shareMenu()->close();
    time.settle();
    EXPECT_TRUE(presenter->videoView()->isPlaying());

    presenter->shareOnFirstNetwork();
    presenter->shareOnSecondNetwork();
    presenter->shareDownload();
    ASSERT_EQ(urls.opened.size(), 2U);
    EXPECT_NE(urls.opened[0].find("twitter.com"), std::string::npos);
    EXPECT_NE(urls.opened[1].find("facebook.com"), std::string::npos);
    EXPECT_EQ(delegate->downloads, std::vector<ID>{ID::shareABrom});

    time.advance(kClip + 0.5);
    EXPECT_EQ(completions, 1);
    // The delegate goes with the run: sharing does nothing after it.
    EXPECT_FALSE(presenter->hasDelegate());
    presenter->shareDownload();
    EXPECT_EQ(delegate->downloads.size(), 1U);
}

TEST_F(AchievementPresenterTest, EveryAchievementHasItsClipInBothAppearances) {
    for (bool dark : {false, true}) {
        hearthcore::desktop::setDarkMode(dark);
        for (const auto &[id, achievement] : hearthcore::Achievement::all()) {
            auto presenter = make();
            presenter->presentInMainWindow({id}, false, false);
            EXPECT_TRUE(presenter->videoView()->currentItem()) << quenlock::testing::KeptAchievements::name(id) << dark;
            EXPECT_TRUE(presenter->videoView()->isPlaying());
        }
    }
    hearthcore::desktop::setDarkMode(false);
}

TEST_F(AchievementPresenterTest, SkipAdvancesEvenBeforeTheLabelsCameIn) {
    auto presenter = make();
    presenter->presentInMainWindow({ID::creditCardAdded, ID::secureNoteAdded}, false, false, counting());
    time.advance(0.1);
    presenter->skip();
    time.advance(0.2);
    EXPECT_EQ(presenter->counterLabel()->text(), "2 of 2");
    EXPECT_TRUE(presenter->descriptionLabel()->isHidden());  // the first's late labels never show
    presenter->skip();
    time.advance(0.2);
    EXPECT_EQ(completions, 1);
}

TEST_F(AchievementPresenterTest, ASecondPresentationReplacesTheFirstAndItsCompletion) {
    auto presenter = make();
    int first = 0;
    presenter->presentInMainWindow({ID::creditCardAdded}, false, false, [&first] { ++first; });
    time.advance(0.5);
    presenter->presentInMainWindow({ID::secureNoteAdded, ID::strongMasterPassword}, false, false, counting());
    time.settle();
    EXPECT_EQ(presenter->counterLabel()->text(), "1 of 2");
    time.advance(3 * kClip);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(completions, 1);
}

}  // namespace

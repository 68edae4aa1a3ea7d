// The share prompt and its carousel: the compose page's query encoded with the unreserved set, the post text's
// highlights (first occurrences, missing ones skipped), the carousel's one selection with its video playing and
// the previous one stopped, the loop restarting only the selected player, pausing while the application is
// inactive, and Share opening the page, closing the window, reporting the message's action and celebrating the
// share achievement.
#include <gtest/gtest.h>

#include <QTest>

#include "Hearthcore/Core/Engagement/InAppMessageCatalog.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Sharing/PostAboutQuenlockViewController.h"

using namespace quenlock;
using hearthcore::SocialShareCatalog;
using hearthcore::desktop::TestTime;

namespace {

TEST(SharePrompt, ComposeAddressCarriesThePercentEncodedText) {
    const std::string compose = kSocialComposeAddress;
    struct Case {
        std::string text;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"a&b", compose + "text=a%26b"},
        {"unreserved -._~ stay", compose + "text=unreserved%20-._~%20stay"},
        {"@quenlock #brompuns", compose + "text=%40quenlock%20%23brompuns"},
        {"line\nbreak?x=1/y", compose + "text=line%0Abreak%3Fx%3D1%2Fy"},
        {"It\u2019s +100%", compose + "text=It%E2%80%99s%20%2B100%25"},
        {"", compose},               // nothing to fill in: the page alone
        {"bad \xff byte", compose},  // not UTF-8: left out
    };
    for (const auto &c : cases) EXPECT_EQ(shareComposeURL(c.text), c.url) << c.text;

    EXPECT_EQ(shareComposeURL("a", "not an address ?"), std::nullopt);
    EXPECT_EQ(shareComposeURL("a", "file:///etc/passwd?"), std::nullopt);
    EXPECT_EQ(shareComposeURL("a", "https://share.example/post?"), "https://share.example/post?text=a");
}

TEST(SharePrompt, HighlightsTheFirstOccurrenceOfEachStringAndSkipsMissingOnes) {
    struct Case {
        const char *what;
        QString text;
        std::vector<QString> parts;
        std::vector<PostTextRun> runs;
    };
    const Case cases[] = {
        {"none", "plain", {}, {{"plain", false}}},
        {"first occurrence only", "go @q and @q", {"@q"}, {{"go ", false}, {"@q", true}, {" and @q", false}}},
        {"missing skipped", "hi #tag", {"@absent", "#tag"}, {{"hi ", false}, {"#tag", true}}},
        {"at both ends", "@a mid #b", {"#b", "@a"}, {{"@a", true}, {" mid ", false}, {"#b", true}}},
        {"adjacent parts join", "@a#b!", {"@a", "#b"}, {{"@a#b", true}, {"!", false}}},
        {"empty part ignored", "x", {""}, {{"x", false}}},
        {"empty text", "", {"@a"}, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(postTextRuns(c.text, c.parts), c.runs) << c.what;
}

struct Told final : QLHorizontalCarouselDelegate {
    std::vector<std::string> ids;
    void horizontalCarousel(QObject &, const hearthcore::SocialShareContent &content) override {
        ids.push_back(content.id);
    }
};

struct CarouselStage {
    CarouselStage() {
        hearthcore::desktop::testApplication();
        carousel->setCarouselDelegate(told);
        carousel->setSocialShareContents(SocialShareCatalog::contents());
        carousel->view()->resize(520, 180);
        carousel->view()->show();
        carousel->viewDidAppear();
    }
    TestTime time;
    hearthcore::desktop::RecordingWindowSystem windows;
    std::shared_ptr<QLHorizontalCarouselCollectionViewController> carousel =
        std::make_shared<QLHorizontalCarouselCollectionViewController>(&windows);
    std::shared_ptr<Told> told = std::make_shared<Told>();
};

TEST(ShareCarousel, SelectsTheFirstEntryAfterAppearingThenFollowsClicks) {
    CarouselStage stage;
    auto &carousel = *stage.carousel;
    ASSERT_EQ(carousel.numberOfItems(), 3);
    EXPECT_EQ(carousel.sectionInset(), (520 - 180) / 2);
    // Nothing plays before the first selection; every item shows its still preview.
    stage.time.advance(0.3);
    EXPECT_TRUE(stage.told->ids.empty());
    EXPECT_TRUE(carousel.item(0)->isShowingStill());
    stage.time.advance(0.2);
    ASSERT_EQ(stage.told->ids, std::vector<std::string>{"shareBromOnARocket"});
    EXPECT_EQ(carousel.currentVideoPlayer(), carousel.item(0)->videoView());
    EXPECT_TRUE(carousel.item(0)->videoView()->isPlaying());
    EXPECT_TRUE(carousel.item(0)->isActivated);
    EXPECT_FALSE(carousel.item(0)->isShowingStill());

    // A click on the second item moves the selection: it plays, the first stops and shows its still.
    stage.time.advance(0.5);
    QTest::mouseClick(carousel.item(1), Qt::LeftButton);
    EXPECT_EQ(stage.told->ids.back(), "shareLockScreen");
    EXPECT_EQ(carousel.currentSelectedIndex, 1);
    EXPECT_EQ(carousel.selectedIndexes(), std::vector<int>{1});
    EXPECT_EQ(carousel.currentVideoPlayer(), carousel.item(1)->videoView());
    EXPECT_TRUE(carousel.item(1)->videoView()->isPlaying());
    EXPECT_FALSE(carousel.item(0)->videoView()->isPlaying());
    EXPECT_EQ(carousel.item(0)->videoView()->currentTime(), 0);
    EXPECT_FALSE(carousel.item(0)->isActivated);
    EXPECT_TRUE(carousel.item(0)->isShowingStill());

    // Of several proposed items only the first is taken; none of none, and out of range is refused.
    EXPECT_EQ(carousel.shouldSelectItems({2, 0}), 2);
    EXPECT_EQ(carousel.shouldSelectItems({}), std::nullopt);
    EXPECT_EQ(carousel.shouldSelectItems({7}), std::nullopt);
    carousel.selectItems({2, 0});
    EXPECT_EQ(carousel.selectedIndexes(), std::vector<int>{2});
    EXPECT_FALSE(carousel.item(1)->isActivated);
    EXPECT_TRUE(carousel.item(2)->isActivated);
    EXPECT_FALSE(carousel.item(0)->isActivated);
    EXPECT_EQ(stage.told->ids.size(), 3u);
}

TEST(ShareCarousel, OnlyTheSelectedPlayersEndRestartsItAndInactivityPausesIt) {
    CarouselStage stage;
    auto &carousel = *stage.carousel;
    stage.time.advance(0.5);
    auto *selected = carousel.item(0)->videoView();
    auto *other = carousel.item(1)->videoView();
    const double clip = selected->currentItem()->duration();

    // Another player's end leaves the selected video where it is.
    stage.time.advance(clip / 2);
    const double halfway = selected->currentTime();
    EXPECT_GT(halfway, 0);
    carousel.playerDidFinishPlaying(*other);
    EXPECT_FALSE(other->isPlaying());
    EXPECT_DOUBLE_EQ(selected->currentTime(), halfway);

    // Its own end starts it again: it is still playing after several lengths of the clip.
    stage.time.advance(clip * 2.2);
    EXPECT_TRUE(selected->isPlaying());
    EXPECT_LT(selected->currentTime(), clip);

    // Inactive: paused where it was; active again: goes on from there.
    stage.windows.setApplicationActive(false);
    EXPECT_FALSE(selected->isPlaying());
    const double paused = selected->currentTime();
    stage.time.advance(0.5);
    EXPECT_DOUBLE_EQ(selected->currentTime(), paused);
    stage.windows.setApplicationActive(true);
    EXPECT_TRUE(selected->isPlaying());
    EXPECT_DOUBLE_EQ(selected->currentTime(), paused);
}

struct RecordingMessages final : hearthcore::InAppMessageService {
    std::vector<hearthcore::InAppMessageActionPtr> posted;
    std::string getName() const override { return "InAppMessageService"; }
    hearthcore::Future<bool> shouldShowMessage(const hearthcore::InAppMessageConditionPtr &,
                                               const hearthcore::InAppMessagePtr &) override {
        return hearthcore::Future<bool>::succeeded(false);
    }
    hearthcore::Future<hearthcore::InAppMessagePtr> shouldShow(hearthcore::InAppMessageAppContext,
                                                               std::optional<bool>) override {
        return hearthcore::Future<hearthcore::InAppMessagePtr>::succeeded(nullptr);
    }
    void postAction(const hearthcore::InAppMessageActionPtr &action, const hearthcore::InAppMessagePtr &) override {
        posted.push_back(action);
    }
    void registerMessage(hearthcore::InAppMessagePtr) override {}
    void registerMessages(const std::vector<hearthcore::InAppMessagePtr> &) override {}
};

struct WithApplication {
    WithApplication() { hearthcore::desktop::testApplication(); }
};

struct PromptStage : WithApplication {
    PromptStage() {
        services.urls = &urls;
        services.windows = &windows;
        services.messages = messages;
        services.presentAchievements = [this](std::vector<hearthcore::AchievementID> ids, bool checkCompleted,
                                              bool isReplay) {
            presented.push_back({std::move(ids), checkCompleted, isReplay});
        };
        prompt = std::make_shared<QLPostAboutQuenlockViewController>(services);
        window.resize(560, 480);
        prompt->view()->setParent(&window);
        window.show();
        prompt->viewDidAppear();
        time.advance(0.5);
    }
    struct Presented {
        std::vector<hearthcore::AchievementID> ids;
        bool checkCompleted, isReplay;
    };
    TestTime time;
    hearthcore::desktop::RecordingUrlOpener urls;
    hearthcore::desktop::RecordingWindowSystem windows;
    std::shared_ptr<RecordingMessages> messages = std::make_shared<RecordingMessages>();
    SharePromptServices services;
    std::vector<Presented> presented;
    QWidget window;
    std::shared_ptr<QLPostAboutQuenlockViewController> prompt;
};

TEST(SharePrompt, ShowsTheSelectedPostAndSharesIt) {
    PromptStage stage;
    auto &prompt = *stage.prompt;
    const auto &first = SocialShareCatalog::contents()[0];
    EXPECT_EQ(prompt.postText().toStdString(), first.twitterText);
    ASSERT_FALSE(prompt.postTextRunsShown().empty());
    EXPECT_TRUE(prompt.postTextLabel()->text().contains("<span"));

    // Another entry replaces the whole text, highlights included.
    QTest::mouseClick(prompt.carousel()->item(2), Qt::LeftButton);
    const auto &third = SocialShareCatalog::contents()[2];
    EXPECT_EQ(prompt.postText().toStdString(), third.twitterText);
    EXPECT_FALSE(prompt.postTextLabel()->text().contains("qR0ck3tBr0"));

    prompt.message = hearthcore::InAppMessageCatalog::tweetPromptPaid();
    QTest::mouseClick(prompt.shareButton(), Qt::LeftButton);
    ASSERT_EQ(stage.urls.opened.size(), 1u);
    EXPECT_EQ(stage.urls.opened[0], *shareComposeURL(third.twitterText));
    EXPECT_NE(stage.urls.opened[0].find("text=It%E2%80%99s%20unbromable"), std::string::npos);
    EXPECT_FALSE(stage.window.isVisible());
    ASSERT_EQ(stage.presented.size(), 1u);
    EXPECT_EQ(stage.presented[0].ids, std::vector{hearthcore::AchievementID::shareABrom});
    EXPECT_TRUE(stage.presented[0].checkCompleted);
    EXPECT_FALSE(stage.presented[0].isReplay);
    // The message's network-open action is reported; its dismiss action when the prompt goes.
    ASSERT_EQ(stage.messages->posted.size(), 1u);
    EXPECT_EQ(stage.messages->posted[0]->id(), std::optional<std::string>(kNetworkOpenActionId));
    stage.prompt.reset();
    ASSERT_EQ(stage.messages->posted.size(), 2u);
    EXPECT_EQ(stage.messages->posted[1]->command(), hearthcore::InAppMessageInteractionCommand::dismiss);
}

TEST(SharePrompt, AnInvalidComposeAddressOpensNothingButStillClosesAndCelebrates) {
    PromptStage stage;
    stage.prompt->composeAddress = "no address at all?";
    stage.prompt->shareButtonPressed();
    EXPECT_TRUE(stage.urls.opened.empty());
    EXPECT_FALSE(stage.window.isVisible());
    EXPECT_EQ(stage.presented.size(), 1u);
    // Without a message nothing is reported, now or when the prompt goes.
    stage.prompt.reset();
    EXPECT_TRUE(stage.messages->posted.empty());
}

}  // namespace

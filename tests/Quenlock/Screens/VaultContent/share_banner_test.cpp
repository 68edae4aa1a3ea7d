// The share banner: which answer of the in-app message service brings it in and which message it then stands
// for, which of that message's actions its own button carries; and on the screen, that it slides in for the share
// prompt only, that its button reports the use, goes and opens the share prompt for the message, that its close
// control reports one dismissal of the message shown, and that once out of view it no longer covers the screen.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <vector>

#include "Hearthcore/Core/Engagement/InAppMessageCatalog.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/VaultContent/BannerSlide.h"
#include "Quenlock/Screens/VaultContent/ShareBanner.h"

using namespace quenlock;
using namespace hearthcore;
using hearthcore::desktop::TestTime;

namespace {

InAppMessageActionPtr button(InAppMessageInteractionCommand command, const char *id, bool dismisses,
                             bool withButton = true) {
    return std::make_shared<InAppMessageAction>(
        command,
        withButton ? std::make_shared<InAppMessageButton>("Open it", dismisses, std::nullopt, std::nullopt) : nullptr,
        id ? std::optional<std::string>(id) : std::nullopt);
}

InAppMessagePtr message(const std::string &id, std::vector<InAppMessageActionPtr> actions) {
    return std::make_shared<InAppMessage>(
        id, 1, "", "a prompt", std::vector{InAppMessageAppContext::items}, std::move(actions),
        std::make_shared<InAppMessageFrequency>(true, std::nullopt, nullptr, true, false), std::nullopt, std::nullopt);
}

TEST(ShareBannerPresenter, TheShareAnswerAloneBringsTheBannerInWithItsOwnAction) {
    using Cmd = InAppMessageInteractionCommand;
    const auto builtIn = InAppMessageCatalog::tweetPromptPaid();
    const auto other = InAppMessageCatalog::storeReviewMessageForPaid();
    struct Case {
        const char *what;
        Result<InAppMessagePtr> picked;
        bool slidesIn;
        std::optional<std::string> buttonTitle;  // of the message current afterwards
        bool dismisses;
    };
    const Case cases[] = {
        {"the service failed", Result<InAppMessagePtr>(SharedError::expectedError()), false, "Share About Your Brom",
         true},
        {"no message is due", Result<InAppMessagePtr>(InAppMessagePtr()), false, "Share About Your Brom", true},
        {"another message is due", Result<InAppMessagePtr>(other), false, "Share About Your Brom", true},
        {"another message with the share action", message("tip", {button(Cmd::interaction, "open_modal", true)}), false,
         "Share About Your Brom", true},
        {"the built-in share prompt", builtIn, true, "Share About Your Brom", true},
        {"the share prompt, its action kept up",
         message(kShareBannerMessageId, {button(Cmd::interaction, "open_modal", false)}), true, "Open it", false},
        {"the share prompt without the action",
         message(kShareBannerMessageId,
                 {button(Cmd::interaction, "open_twitter", true), button(Cmd::dismiss, nullptr, true)}),
         true, std::nullopt, false},
        {"the share prompt, the action without a button",
         message(kShareBannerMessageId, {button(Cmd::interaction, "open_modal", true, false)}), true, std::nullopt,
         false},
        {"the share prompt, the id on a dismissal",
         message(kShareBannerMessageId, {button(Cmd::dismiss, "open_modal", true)}), true, std::nullopt, false},
    };
    for (const Case &c : cases) {
        ShareBannerPresenter presenter;
        EXPECT_EQ(presenter.messagePicked(c.picked) == ShareBannerPresenter::Outcome::slideIn, c.slidesIn) << c.what;
        EXPECT_EQ(presenter.currentMessage(), c.slidesIn ? c.picked.value() : builtIn) << c.what;
        EXPECT_EQ(presenter.sharePromptButtonTitle(), c.buttonTitle) << c.what;
        EXPECT_EQ(presenter.sharePromptActionDismissesBanner(), c.dismisses) << c.what;
        if (c.buttonTitle) {
            EXPECT_EQ(presenter.sharePromptAction()->id(), std::optional<std::string>("open_modal")) << c.what;
        }
    }
}

TEST(ShareBannerPresenter, ALaterAnswerLeavesTheShownMessageUnlessItIsTheShareOneAgain) {
    ShareBannerPresenter presenter;
    const auto first = message(kShareBannerMessageId, {});
    ASSERT_EQ(presenter.messagePicked(first), ShareBannerPresenter::Outcome::slideIn);
    EXPECT_EQ(presenter.messagePicked(InAppMessageCatalog::storeReviewMessageForPaid()),
              ShareBannerPresenter::Outcome::unchanged);
    EXPECT_EQ(presenter.messagePicked(InAppMessagePtr()), ShareBannerPresenter::Outcome::unchanged);
    EXPECT_EQ(presenter.currentMessage(), first);
    const auto again = message(kShareBannerMessageId, {});
    EXPECT_EQ(presenter.messagePicked(again), ShareBannerPresenter::Outcome::slideIn);
    EXPECT_EQ(presenter.currentMessage(), again);

    const auto close = ShareBannerPresenter::closeAction();
    EXPECT_EQ(close->command(), InAppMessageInteractionCommand::dismiss);
    EXPECT_EQ(close->button(), nullptr);
    EXPECT_EQ(close->id(), std::nullopt);
}

// Answers the next question with what it is given, and keeps what it is told.
struct ScriptedMessages final : InAppMessageService {
    struct Asked {
        InAppMessageAppContext context;
        std::optional<bool> recordImpression;
    };
    struct Posted {
        InAppMessageActionPtr action;
        InAppMessagePtr message;
    };
    Result<InAppMessagePtr> answer = Result<InAppMessagePtr>(InAppMessagePtr());
    std::vector<Asked> asked;
    std::vector<Posted> posted;

    std::string getName() const override { return "scripted"; }
    Future<bool> shouldShowMessage(const InAppMessageConditionPtr &, const InAppMessagePtr &) override {
        return Future<bool>::succeeded(true);
    }
    Future<InAppMessagePtr> shouldShow(InAppMessageAppContext context, std::optional<bool> record) override {
        asked.push_back({context, record});
        if (answer.isSuccess()) return Future<InAppMessagePtr>::succeeded(answer.value());
        return Future<InAppMessagePtr>::failed(answer.error());
    }
    void postAction(const InAppMessageActionPtr &action, const InAppMessagePtr &message) override {
        posted.push_back({action, message});
    }
    void registerMessage(InAppMessagePtr) override {}
    void registerMessages(const std::vector<InAppMessagePtr> &) override {}
};

struct BannerStage {
    BannerStage() {
        host.resize(900, 560);
        ShareBannerServices services;
        services.messages = messages;
        services.showAchievements = [this] { ++galleries; };
        services.openSharePrompt = [this](const InAppMessagePtr &shown) { prompts.push_back(shown); };
        controller = std::make_unique<ShareBannerController>(std::move(services), host);
        host.show();
    }
    // Asks, and lets the answer and the slide run.
    void check() {
        controller->checkShareAchievementsPrompt();
        time.advance(kBannerSlideSeconds + 0.1);
    }
    bool inView() const {
        QWidget *strip = controller->strip();
        auto *banner = controller->banner();
        return strip->isVisible() && banner->isVisible() &&
               banner->trailingConstraint()->constant() == kBannerShownOffset &&
               QRect(QPoint(0, 0), host.size()).contains(QRect(banner->mapTo(&host, QPoint(0, 0)), banner->size()));
    }

    // The application comes before any widget of the stage.
    struct Application {
        Application() { desktop::testApplication(); }
    } application;
    TestTime time;
    QWidget host;
    std::shared_ptr<ScriptedMessages> messages = std::make_shared<ScriptedMessages>();
    int galleries = 0;
    std::vector<InAppMessagePtr> prompts;
    std::unique_ptr<ShareBannerController> controller;
};

TEST(ShareBanner, SlidesInForTheShareMessageOnly) {
    struct Case {
        const char *what;
        Result<InAppMessagePtr> answer;
        bool shown;
    };
    const Case cases[] = {
        {"the share prompt", InAppMessageCatalog::tweetPromptPaid(), true},
        {"another message", InAppMessageCatalog::storeReviewMessageForPaid(), false},
        {"none", InAppMessagePtr(), false},
        {"a failure", Result<InAppMessagePtr>(SharedError::expectedError()), false},
    };
    for (const Case &c : cases) {
        BannerStage stage;
        stage.messages->answer = c.answer;
        stage.check();
        ASSERT_EQ(stage.messages->asked.size(), 1u) << c.what;
        EXPECT_EQ(stage.messages->asked[0].context, InAppMessageAppContext::items) << c.what;
        EXPECT_EQ(stage.messages->asked[0].recordImpression, std::optional<bool>(false)) << c.what;
        EXPECT_EQ(stage.inView(), c.shown) << c.what;
        EXPECT_EQ(stage.controller->strip()->isVisible(), c.shown) << c.what;
        EXPECT_TRUE(stage.messages->posted.empty()) << c.what;
    }
}

TEST(ShareBanner, ItsButtonReportsTheUseGoesAndOpensTheSharePromptForTheMessage) {
    BannerStage stage;
    const auto shown = InAppMessageCatalog::tweetPromptPaid();
    stage.messages->answer = shown;
    stage.check();
    ASSERT_TRUE(stage.inView());
    auto *own = stage.controller->banner()->messageButton();
    ASSERT_TRUE(own->isVisible());
    EXPECT_EQ(own->text(), "Share About Your Brom");
    EXPECT_EQ(own->accessibleName(), "Share About Your Brom");

    QTest::mouseClick(own, Qt::LeftButton);
    ASSERT_EQ(stage.messages->posted.size(), 1u);
    EXPECT_EQ(stage.messages->posted[0].action->command(), InAppMessageInteractionCommand::interaction);
    EXPECT_EQ(stage.messages->posted[0].action->id(), std::optional<std::string>("open_modal"));
    EXPECT_EQ(stage.messages->posted[0].message, shown);
    ASSERT_EQ(stage.prompts.size(), 1u);
    EXPECT_EQ(stage.prompts[0], shown);
    EXPECT_EQ(stage.galleries, 0);
    stage.time.advance(kBannerSlideSeconds + 0.1);
    EXPECT_EQ(stage.controller->banner()->trailingConstraint()->constant(), kBannerHiddenOffset);
    EXPECT_FALSE(stage.controller->strip()->isVisible());
}

TEST(ShareBanner, CloseReportsOneDismissalOfTheMessageShownAndTheStripGoes) {
    BannerStage stage;
    const auto shown = message(kShareBannerMessageId, {});
    stage.messages->answer = shown;
    stage.check();
    ASSERT_TRUE(stage.inView());
    // The message offers no share action: the banner shows no button for it.
    EXPECT_FALSE(stage.controller->banner()->messageButton()->isVisible());

    QTest::mouseClick(stage.controller->banner()->submitButton(), Qt::LeftButton);
    EXPECT_EQ(stage.galleries, 1);
    EXPECT_TRUE(stage.messages->posted.empty());

    QTest::mouseClick(stage.controller->banner()->closeButton(), Qt::LeftButton);
    ASSERT_EQ(stage.messages->posted.size(), 1u);
    EXPECT_EQ(stage.messages->posted[0].action->command(), InAppMessageInteractionCommand::dismiss);
    EXPECT_EQ(stage.messages->posted[0].message, shown);
    EXPECT_TRUE(stage.controller->strip()->isVisible()) << "the strip stays while the banner slides out";
    stage.time.advance(kBannerSlideSeconds + 0.1);
    EXPECT_EQ(stage.controller->banner()->trailingConstraint()->constant(), kBannerHiddenOffset);
    EXPECT_FALSE(stage.controller->strip()->isVisible());
    EXPECT_TRUE(stage.prompts.empty());

    // Shown again when the screen appears again and the message is still due.
    stage.check();
    EXPECT_TRUE(stage.inView());
}

TEST(ShareBanner, KeepsToTheBottomTrailingCornerOfItsHost) {
    BannerStage stage;
    stage.messages->answer = InAppMessageCatalog::tweetPromptPaid();
    stage.check();
    for (const QSize size : {QSize(900, 560), QSize(1200, 800), QSize(700, 420)}) {
        stage.host.resize(size);
        stage.time.advance(0.05);
        const QRect strip = stage.controller->strip()->geometry();
        EXPECT_EQ(strip.right(), size.width() - 1) << size.width();
        EXPECT_EQ(strip.bottom(), size.height() - 1 - ShareBannerController::kBottomInset) << size.width();
        EXPECT_TRUE(stage.inView()) << size.width();
    }
}

}  // namespace

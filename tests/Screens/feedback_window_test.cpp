// The feedback window: what the user is shown is what is sent, the sending state, a failed request that keeps
// the texts, and a window without a web-service client.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Screens/Common/FeedbackWindowController.h"

using namespace hearthcore;
using namespace hearthcore::screens;

namespace {

class PendingPoster final : public FeedbackPoster {
public:
    Future<bool> submitFeedback(const std::string &feedback) override {
        posted.push_back(feedback);
        pending.emplace_back();
        return pending.back().future();
    }
    std::vector<std::string> posted;
    std::vector<Promise<bool>> pending;
};

struct FeedbackWindowTest : ::testing::Test {
    QApplication &application = desktop::testApplication();
    desktop::TestTime time;
    std::shared_ptr<PendingPoster> poster = std::make_shared<PendingPoster>();
    int closes = 0;

    std::unique_ptr<FeedbackWindowController> open(std::optional<std::string> query) {
        auto window = std::make_unique<FeedbackWindowController>(poster);
        window->lastQuery = std::move(query);
        window->onClose = [this] { ++closes; };
        window->present();
        return window;
    }
};

TEST_F(FeedbackWindowTest, TheSentTextIsExactlyWhatTheWindowShows) {
    struct Case {
        std::optional<std::string> query;
        const char *edit;  // what the user leaves in the shown text (null: untouched)
        const char *words;
        const char *sent;
    };
    const Case cases[] = {
        {std::string("https://bank.example/login"), nullptr, "The password was not filled.",
         "https://bank.example/login The password was not filled."},
        {std::string("https://bank.example/login?token=abc"), "https://bank.example/login", "No fill",
         "https://bank.example/login No fill"},
        {std::nullopt, nullptr, "", " "},
    };
    for (const Case &c : cases) {
        auto window = open(c.query);
        EXPECT_TRUE(window->populatedTextView()->isVisibleTo(window->window()));
        EXPECT_EQ(window->populatedTextView()->toPlainText().toStdString(), c.query.value_or(""));
        if (c.edit) window->populatedTextView()->setPlainText(c.edit);
        window->feedbackTextView()->setPlainText(c.words);
        window->submitPressed();
        ASSERT_FALSE(poster->posted.empty());
        EXPECT_EQ(poster->posted.back(), c.sent);
        poster->pending.back().success(true);
        time.settle();
        EXPECT_FALSE(window->window()->isVisible());
    }
    EXPECT_EQ(closes, 3);
}

TEST_F(FeedbackWindowTest, WhileSendingNothingCanBePressedAndAFailureGivesTheWindowBack) {
    auto window = open(std::string("query"));
    EXPECT_FALSE(window->loadingIndicator()->isVisibleTo(window->window()));
    window->feedbackTextView()->setPlainText("words");
    window->submitPressed();
    EXPECT_FALSE(window->sendButton()->isEnabled());
    EXPECT_FALSE(window->dontSendButton()->isEnabled());
    EXPECT_TRUE(window->loadingIndicator()->isVisibleTo(window->window()));
    window->submitPressed();
    EXPECT_EQ(poster->posted.size(), 1U);

    poster->pending.back().failure(SharedError::expectedError());
    time.settle();
    EXPECT_TRUE(window->sendButton()->isEnabled());
    EXPECT_TRUE(window->dontSendButton()->isEnabled());
    EXPECT_FALSE(window->loadingIndicator()->isVisibleTo(window->window()));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->feedbackTextView()->toPlainText(), "words");
    EXPECT_EQ(closes, 0);

    window->dontSendPressed();
    EXPECT_EQ(closes, 1);
}

TEST_F(FeedbackWindowTest, WithoutAClientSendDoesNothingAndALongPageQueryIsCut) {
    FeedbackWindowController window(nullptr);
    window.lastQuery = std::string(5000, 'q');
    window.present();
    EXPECT_EQ(window.populatedTextView()->toPlainText().size(), FeedbackWindowController::kMaximumPrefilledLength);
    window.submitPressed();
    EXPECT_FALSE(window.isSending());
    EXPECT_TRUE(window.sendButton()->isEnabled());
    window.window()->close();
}

}  // namespace

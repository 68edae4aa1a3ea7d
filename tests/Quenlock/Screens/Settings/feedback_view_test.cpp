// The feedback form: the diagnostic text shown once the account's reply is in (with or without the e-mail),
// Send disabling both buttons with the spinner turning and sending exactly what is shown, a sent message
// closing the window, a message not sent (false or a failure) keeping the form with the reason, and Don't Send
// closing without sending.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>

#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Quenlock/Screens/Settings/FeedbackViewController.h"
#include "tests/Quenlock/Screens/Settings/settings_fakes.h"

using namespace quenlock;
using hearthcore::Future;
using hearthcore::Promise;
using hearthcore::SharedError;
namespace fs = std::filesystem;

namespace {

class PendingFeedback final : public hearthcore::FeedbackService {
public:
    Future<bool> submitFeedback(const std::string &feedback) override {
        sent.push_back(feedback);
        pending.emplace_back();
        return pending.back().future();
    }
    Future<bool> submitFeedback(const std::string &feedback, bool) override { return submitFeedback(feedback); }
    std::vector<std::string> sent;
    std::vector<Promise<bool>> pending;
};

struct FeedbackForm : ::testing::Test {
    QApplication &application = hearthcore::desktop::testApplication();
    hearthcore::desktop::TestTime time;
    hearthcore::desktop::RecordingWindowSystem windowSystem;
    fs::path logs = fs::temp_directory_path() / ("ql-feedback-form-" + std::to_string(::getpid()));
    std::shared_ptr<quenlock::testing::KeptAccountInfo> account =
        std::make_shared<quenlock::testing::KeptAccountInfo>();
    std::shared_ptr<PendingFeedback> feedback = std::make_shared<PendingFeedback>();
    QWidget owner;

    FeedbackForm() {
        fs::create_directories(logs);
        std::ofstream(logs / "quenlock.txt") << "app started\n";
        owner.resize(600, 500);
        owner.show();
    }
    ~FeedbackForm() override {
        // Closed sub-windows go on the next turn of the loop, before their owner does.
        time.advance(0.05);
        fs::remove_all(logs);
    }

    FeedbackServices services() {
        FeedbackServices s;
        s.accountInfo = account;
        s.feedback = feedback;
        s.logFilePath = [this](std::string_view name) { return logs / std::string(name); };
        s.version = "4.5.6";
        return s;
    }
    FeedbackViewController &open(FeedbackWindows &forms) {
        forms.open(&owner);
        time.advance(0.05);
        auto &window = *forms.openWindows().back();
        return *static_cast<FeedbackViewController *>(window.contentViewController().get());
    }
};

TEST_F(FeedbackForm, ShowsTheDiagnosticTextWithOrWithoutTheEmail) {
    for (bool fails : {false, true}) {
        account->fails = fails;
        FeedbackWindows windows(services(), &windowSystem);
        auto &form = open(windows);
        const std::string shown = form.populatedTextView()->toPlainText().toStdString();
        EXPECT_EQ(shown.rfind("Quenlock (Linux) 4.5.6\n", 0), 0u) << shown;
        EXPECT_EQ(shown.find("Email: me@example.com\n") != std::string::npos, !fails) << shown;
        EXPECT_NE(shown.find("Quenlock Logs:\n\napp started\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("QuenlockHelper Logs:"), std::string::npos) << "no helper log, no section";
        EXPECT_TRUE(form.populatedTextView()->isReadOnly());
        EXPECT_TRUE(form.allowsWindowResizing());
        EXPECT_TRUE(form.loadingIndicator()->isHidden());
    }
}

TEST_F(FeedbackForm, ASentMessageClosesTheWindowAndOneNotSentKeepsTheForm) {
    struct Case {
        const char *what;
        std::optional<bool> answer;  // none: the call fails
        bool closes;
        const char *reason;
    };
    const Case cases[] = {
        {"sent", true, true, ""},
        {"refused", false, false, "not sent"},
        {"failed", std::nullopt, false, "cannot be reached"},
    };
    for (const auto &c : cases) {
        feedback->sent.clear();
        feedback->pending.clear();
        FeedbackWindows windows(services(), &windowSystem);
        auto &form = open(windows);
        form.feedbackTextView()->setPlainText("The fill did not work.");
        QTest::mouseClick(form.sendButton(), Qt::LeftButton);
        EXPECT_FALSE(form.sendButton()->isEnabled()) << c.what;
        EXPECT_FALSE(form.dontSendButton()->isEnabled()) << c.what;
        EXPECT_FALSE(form.loadingIndicator()->isHidden()) << c.what;
        // A second press cannot send again.
        form.submitPressed();
        ASSERT_EQ(feedback->sent.size(), 1u) << c.what;
        EXPECT_EQ(feedback->sent[0],
                  "The fill did not work.\n\n" + form.populatedTextView()->toPlainText().toStdString())
            << c.what;

        if (c.answer) {
            feedback->pending[0].complete(*c.answer);
        } else {
            feedback->pending[0].failure(SharedError::apiError(hearthcore::ApiError::cantReachApi));
        }
        time.advance(0.05);
        if (c.closes) {
            EXPECT_TRUE(windows.openWindows().empty()) << c.what;
            continue;
        }
        ASSERT_EQ(windows.openWindows().size(), 1u) << c.what;
        EXPECT_TRUE(form.sendButton()->isEnabled()) << c.what;
        EXPECT_TRUE(form.dontSendButton()->isEnabled()) << c.what;
        EXPECT_TRUE(form.loadingIndicator()->isHidden()) << c.what;
        EXPECT_FALSE(form.errorLabel()->isHidden()) << c.what;
        EXPECT_TRUE(form.errorLabel()->text().contains(c.reason)) << c.what;
        EXPECT_EQ(form.feedbackTextView()->toPlainText(), "The fill did not work.") << c.what;
        // Sending again clears the reason while it runs.
        form.submitPressed();
        EXPECT_TRUE(form.errorLabel()->isHidden()) << c.what;
        EXPECT_EQ(feedback->sent.size(), 2u) << c.what;
    }
}

TEST_F(FeedbackForm, DontSendClosesWithoutSendingAndOpeningAgainReusesTheWindow) {
    FeedbackWindows windows(services(), &windowSystem);
    auto &form = open(windows);
    windows.open(&owner);
    EXPECT_EQ(windows.openWindows().size(), 1u);
    QTest::mouseClick(form.dontSendButton(), Qt::LeftButton);
    time.advance(0.05);
    EXPECT_TRUE(feedback->sent.empty());
    EXPECT_TRUE(windows.openWindows().empty());
}

}  // namespace

// The feedback form: filled in with the diagnostic text beside the user's words, sending, and back with the
// reason after the message was not sent.
#include <filesystem>
#include <fstream>

#include "Quenlock/Screens/Settings/FeedbackViewController.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/Settings/settings_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;

class HeldFeedback final : public FeedbackService {
public:
    std::optional<bool> answer;  // none: the request stays open
    Future<bool> submitFeedback(const std::string &) override {
        if (!answer) return pending.emplace_back().future();
        return Future<bool>::succeeded(*answer);
    }
    Future<bool> submitFeedback(const std::string &feedback, bool) override { return submitFeedback(feedback); }
    std::vector<Promise<bool>> pending;
};

struct Form {
    std::shared_ptr<HeldFeedback> feedback = std::make_shared<HeldFeedback>();
    std::shared_ptr<FeedbackViewController> controller;
};

template <int Answer>  // 0: open request, 1: refused, 2: nothing sent yet
GalleryShot form(GalleryStage &stage) {
    auto owner = std::make_shared<Form>();
    FeedbackServices services;
    services.accountInfo = std::make_shared<quenlock::testing::KeptAccountInfo>();
    services.feedback = owner->feedback;
    services.version = "2.4.0";
    // Fixed log lines, so every run draws the same.
    services.logFilePath = [](std::string_view name) {
        const auto path = std::filesystem::temp_directory_path() / ("ql-gallery-" + std::string(name));
        std::ofstream(path) << (name == "quenlock.txt" ? "2026-12-28 09:00:01 [info] app version: 2.4.0\n"
                                                         "2026-12-28 09:00:02 [info] vault unlocked\n"
                                                       : "2026-12-28 09:00:01 [info] helper started\n");
        return path;
    };
    owner->controller = std::make_shared<FeedbackViewController>(services);
    auto *view = owner->controller->view();
    stage.time.advance(0.05);
    owner->controller->feedbackTextView()->setPlainText("The password of my bank was not filled in.");
    if (Answer != 2) {
        if (Answer == 1) owner->feedback->answer = false;
        owner->controller->submitPressed();
        stage.time.advance(0.05);
    }
    return GalleryShot{view, owner};
}

const GalleryRegistration registration("FeedbackForm", {
                                                           {"filled", {520, 440}, form<2>},
                                                           {"sending", {520, 440}, form<0>, {}, {.inMotion = true}},
                                                           {"not-sent", {520, 460}, form<1>},
                                                       });

}  // namespace
}  // namespace hearthcore::gallery

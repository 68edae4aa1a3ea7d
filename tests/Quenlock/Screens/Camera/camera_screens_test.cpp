// The camera route's screens offscreen on the test time, with scripted cameras: what the camera screen does on
// every window, system and scan event, the bite and the hand-over of an accepted code, the camera chooser, the
// screen before the camera and the "no camera" screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <functional>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "tests/Quenlock/Screens/Camera/camera_fakes.h"

namespace quenlock::testing {
namespace {

using State = NewDeviceKeyScan::State;

class CameraScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hearthcore::desktop::testApplication(); }

    template <class Screen>
    std::shared_ptr<Screen> shown(ScriptedCameras &with) {
        auto screen = std::make_shared<Screen>(with.services());
        screen->setDelegate(&window);
        QWidget *view = screen->view();
        view->show();
        screen->transitionWillAppear();
        screen->transitionDidAppear();
        time.settle();
        return screen;
    }
    void show(const QImage &frame) {
        if (auto camera = cameras.running(); camera && camera->frames) camera->frames(frame);
        time.settle();
    }

    hearthcore::desktop::TestTime time;
    ScriptedCameras cameras;
    RecordingCameraWindow window;
};

TEST_F(CameraScreensTest, TheCameraFollowsTheWindowTheSystemAndTheScan) {
    auto screen = shown<NewDeviceKeyCameraController>(cameras);
    auto &s = *screen;
    struct Step {
        const char *event;
        std::function<void()> act;
        State state;
        bool running, error;
    };
    const Step steps[] = {
        {"shown", [] {}, State::scanning, true, false},
        {"minimised", [&] { s.hostWindowDidMiniaturize(); }, State::idle, false, false},
        {"restored", [&] { s.hostWindowDidDeminiaturize(); }, State::scanning, true, false},
        {"asleep", [&] { s.systemWillSleep(); }, State::idle, false, false},
        {"awake", [&] { s.systemDidWake(); }, State::scanning, true, false},
        {"window hidden", [&] { s.view()->window()->hide(); }, State::idle, false, false},
        {"window shown", [&] { s.view()->window()->show(); }, State::scanning, true, false},
        {"thirty seconds without a code", [&] { time.advance(NewDeviceKeyScan::kTimeout + 0.1); }, State::scanning,
         true, true},
        {"a code without a key, once its outline has moved",
         [&] {
             show(codeFrame(R"({"email":"me@example.com"})"));
             time.advance(QRCodeCameraView::kAnimationDuration + 0.1);
         },
         State::scanning, true, true},
        {"the camera fails",
         [&] {
             cameras.running()->error(FrameSource::Error::failed);
             time.settle();
         },
         State::failed, false, true},
        {"taken again on waking", [&] { s.systemDidWake(); }, State::scanning, true, true},
        {"window closing", [&] { s.hostWindowWillClose(); }, State::idle, false, true},
        {"covered or left", [&] { s.transitionDidDisappear(); }, State::idle, false, false},
    };
    for (const auto &step : steps) {
        step.act();
        SCOPED_TRACE(step.event);
        EXPECT_EQ(s.scanState(), step.state);
        EXPECT_EQ(cameras.running() != nullptr, step.running);
        EXPECT_EQ(s.isErrorShown(), step.error);
    }
    EXPECT_EQ(window.captured.size(), 0u);
    EXPECT_EQ(window.shakes, 0);
}

TEST_F(CameraScreensTest, ARefusedCodeSaysWhyAndScanningGoesOn) {
    struct Case {
        std::string payload;
        QString says;
    };
    const Case cases[] = {
        {"https://example.com/wrong-payload", "does not hold a New Device Key"},
        {R"({"email":"me@example.com","new_device_key":1234567890123456789012345})", "does not hold"},
        {R"({"email":"mé@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMNP"})", "e-mail address"},
        {R"({"email":"me@example.com","new_device_key":"ABCDE12345FGHIJ67890KLMN"})", "no valid New Device Key"},
        {R"({"email":"me@example.com"})", "no valid New Device Key"},
    };
    auto screen = shown<NewDeviceKeyCameraController>(cameras);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload);
        show(codeFrame(c.payload));
        EXPECT_EQ(screen->scanState(), State::capturing);
        EXPECT_EQ(screen->cameraView()->highlightLayer()->animation("strokeColor") != nullptr, true);
        time.advance(QRCodeCameraView::kAnimationDuration + 0.05);
        EXPECT_EQ(screen->scanState(), State::scanning);
        EXPECT_TRUE(screen->isErrorShown());
        EXPECT_TRUE(screen->errorView()->text().contains(c.says)) << screen->errorView()->text().toStdString();
        EXPECT_EQ(screen->cameraView()->highlightLayer()->animation("strokeColor"), nullptr)
            << "the outline is the blue square again";
    }
    EXPECT_TRUE(window.captured.empty());
    EXPECT_FALSE(screen->isChomping());
}

TEST_F(CameraScreensTest, AnAcceptedCodeIsBittenThenHandedToTheWindowOnce) {
    auto screen = shown<NewDeviceKeyCameraController>(cameras);
    time.advance(NewDeviceKeyScan::kTimeout + 0.1);
    ASSERT_TRUE(screen->isErrorShown());
    show(codeFrame(kGoodPayload));
    EXPECT_FALSE(screen->isErrorShown()) << "a found code clears the hint";
    EXPECT_FALSE(screen->cameraView()->frame().isNull()) << "the picture holds the frame with the code";
    time.advance(QRCodeCameraView::kAnimationDuration + 0.05);
    EXPECT_EQ(screen->scanState(), State::accepted);
    EXPECT_TRUE(screen->isChomping());
    EXPECT_EQ(cameras.running(), nullptr);
    ASSERT_TRUE(time.advanceUntil([&] { return window.shakes == 1; }, 1));
    EXPECT_TRUE(window.captured.empty()) << "handed over only once the bite is over";
    // Minimising during the bite changes nothing.
    screen->hostWindowDidMiniaturize();
    screen->hostWindowDidDeminiaturize();
    ASSERT_TRUE(time.advanceUntil([&] { return !window.captured.empty(); }, 2));
    EXPECT_EQ(window.captured,
              (std::vector<std::pair<QString, std::string>>{{"me@example.com", "ABCDE12345FGHIJ67890KLMNP"}}));
    EXPECT_EQ(cameras.running(), nullptr);
    screen->systemDidWake();
    EXPECT_EQ(cameras.running(), nullptr) << "the screen's work is done";
    EXPECT_EQ(window.shakes, 1);
}

// Stands in for the login screen the bite uncovers (the animator knows it by its class name).
class NewDeviceKeyDetailsCapturedController final : public ViewController {
    Q_OBJECT

public:
    int appeared = 0;
    void transitionDidAppear() override {
        ViewController::transitionDidAppear();
        ++appeared;
    }
};

TEST_F(CameraScreensTest, TheLoginScreenIsUncoveredByTheOpeningMouthAndOtherScreensSlide) {
    auto screen = shown<NewDeviceKeyCameraController>(cameras);
    screen->view()->resize(800, 560);
    show(codeFrame(kGoodPayload));
    ASSERT_TRUE(time.advanceUntil([&] { return !window.captured.empty(); }, 3));
    BromChompView *mouth = screen->bromChompView();
    QWidget *home = mouth->parentWidget();

    auto next = std::make_shared<NewDeviceKeyDetailsCapturedController>();
    screen->present(next, screen->transitionAnimator());
    EXPECT_EQ(mouth->parentWidget(), screen->view()) << "the mouth covers the whole window";
    EXPECT_EQ(mouth->size(), screen->view()->size());
    EXPECT_EQ(next->view()->parentWidget(), screen->view());
    EXPECT_EQ(next->appeared, 0);
    ASSERT_TRUE(time.advanceUntil([&] { return next->appeared == 1; }, 2));
    EXPECT_LE(mouth->mouthTopY().presented(), -mouth->height() / 2.0 + 1);
    EXPECT_EQ(mouth->parentWidget(), home) << "back in the camera picture, open";
    EXPECT_EQ(cameras.running(), nullptr);

    // Another screen slides as usual.
    auto other = std::make_shared<ViewController>();
    auto animator = screen->transitionAnimator();
    screen->present(other, animator);
    EXPECT_NE(std::dynamic_pointer_cast<ViewControllerNavigationTransitionAnimator>(animator)->cover(), nullptr);
    time.advance(1);
}

TEST_F(CameraScreensTest, CancelAndTypingTheKeyLetTheCameraGo) {
    auto screen = shown<NewDeviceKeyCameraController>(cameras);
    screen->cancelButton()->click();
    EXPECT_EQ(window.pops, 1);
    EXPECT_EQ(screen->scanState(), State::paused);
    EXPECT_EQ(cameras.running(), nullptr);
    screen->transitionWillAppear();
    EXPECT_EQ(screen->scanState(), State::scanning) << "coming back resumes the scan";
    screen->addWithoutCameraButton()->click();
    EXPECT_EQ(window.manualEntries, 1);
    EXPECT_EQ(cameras.running(), nullptr);
}

TEST_F(CameraScreensTest, TheChooserListsTwoOrMoreCamerasAndRestartsOnAnother) {
    ScriptedCameras none(0), one(1), two(2);
    for (auto *few : {&none, &one}) {
        auto screen = shown<NewDeviceKeyCameraController>(*few);
        EXPECT_TRUE(screen->cameraButton()->isHidden());
        EXPECT_TRUE(screen->cameraIconImageView()->isHidden());
        EXPECT_TRUE(screen->cameraChevronImageView()->isHidden());
        EXPECT_EQ(screen->cameraPopupMenu(), nullptr);
    }
    {
        auto screen = shown<NewDeviceKeyCameraController>(none);
        EXPECT_EQ(screen->scanState(), State::noCamera);
        EXPECT_TRUE(screen->isErrorShown());
    }

    auto screen = shown<NewDeviceKeyCameraController>(two);
    ASSERT_NE(screen->cameraPopupMenu(), nullptr);
    EXPECT_FALSE(screen->cameraButton()->isHidden());
    auto *menu = screen->cameraPopupMenu();
    ASSERT_EQ(menu->menu()->actions().size(), 2);
    EXPECT_EQ(menu->menu()->actions()[0]->text(), "Camera 1");
    EXPECT_EQ(menu->menu()->actions()[1]->text(), "Camera 2");
    menu->menuWillOpen();
    EXPECT_TRUE(menu->menu()->actions()[0]->isChecked()) << "the camera in use";
    EXPECT_FALSE(menu->menu()->actions()[1]->isChecked());

    auto first = two.camera("/dev/video0");
    menu->menuItemPressed(menu->menu()->actions()[0]);
    EXPECT_EQ(first->starts, 1) << "the camera in use again: nothing";
    menu->menuItemPressed(menu->menu()->actions()[1]);
    EXPECT_FALSE(first->running);
    EXPECT_TRUE(two.camera("/dev/video1")->running);
    EXPECT_EQ(screen->selectedCameraID(), std::optional<std::string>("/dev/video1"));
    EXPECT_TRUE(screen->cameraView()->isHorizontallyFlipped());
    menu->menuWillOpen();
    EXPECT_TRUE(menu->menu()->actions()[1]->isChecked());
}

TEST_F(CameraScreensTest, TheScreenBeforeTheCameraGoesWhereTheCameraAllows) {
    hearthcore::desktop::Storyboard &storyboard = hearthcore::desktop::Storyboard::named(kCameraRouteStoryboard);
    registerCameraRouteScreens(storyboard, cameras.services());
    // The storyboard is the process's: the other flows' tests meet it without the route.
    struct Unregister {
        hearthcore::desktop::Storyboard &storyboard;
        ~Unregister() {
            for (const char *id : {"NewDeviceKeyLoginWithCameraController", "NewDeviceKeyCameraController",
                                   "NewDeviceKeyNoCameraController"})
                storyboard.remove(id);
        }
    } unregister{storyboard};

    auto screen = std::make_shared<NewDeviceKeyLoginWithCameraController>(cameras.services());
    screen->setDelegate(&window);
    screen->view()->show();
    EXPECT_DOUBLE_EQ(screen->pictureView()->layer().presentation().opacity, 0.0);
    screen->transitionWillAppear();
    screen->transitionDidAppear();
    time.advance(NewDeviceKeyLoginWithCameraController::kFadeInDuration + 0.05);
    EXPECT_DOUBLE_EQ(screen->pictureView()->layer().presentation().opacity, 1.0);

    struct Case {
        CameraAccess access;
        const char *pushed;  // none: the screen stays, saying why
    };
    const Case cases[] = {{CameraAccess::authorised, "quenlock::NewDeviceKeyCameraController"},
                          {CameraAccess::noCamera, "quenlock::NewDeviceKeyNoCameraController"},
                          {CameraAccess::denied, nullptr}};
    for (const auto &c : cases) {
        window.pushed.clear();
        cameras.access = c.access;
        screen->nextButton()->click();
        time.settle();
        if (c.pushed) {
            ASSERT_EQ(window.pushed.size(), 1u);
            EXPECT_STREQ(window.pushed.front()->metaObject()->className(), c.pushed);
        } else {
            EXPECT_TRUE(window.pushed.empty());
            EXPECT_FALSE(screen->permissionLine()->isHidden());
            EXPECT_TRUE(screen->permissionLine()->text().contains("permission to use the camera"));
        }
    }
    window.pushed.clear();
    screen->addWithoutCameraButton()->click();
    screen->backButton()->click();
    EXPECT_EQ(window.manualEntries, 1);
    EXPECT_EQ(window.pops, 1);

    auto noCamera = shown<NewDeviceKeyNoCameraController>(cameras);
    noCamera->typeKeyButton()->click();
    noCamera->backButton()->click();
    EXPECT_EQ(window.manualEntries, 2);
    EXPECT_EQ(window.pops, 2);
}

}  // namespace
}  // namespace quenlock::testing

#include "camera_screens_test.moc"

// The camera route: the screen before the camera (shown, camera refused), the "no camera" screen, and the
// camera screen searching, gliding to a found code, refusing one, after the time-out, after a failure, without
// a camera, with two cameras to choose from, and biting an accepted code. The cameras are scripted; the frames
// hold codes drawn by the app's own QR writer.
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/Camera/camera_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using namespace quenlock::testing;

const QSize kSize{800, 560};

struct Owner {
    explicit Owner(int cameraCount) : cameras(cameraCount) {}
    ScriptedCameras cameras;
    RecordingCameraWindow window;
    std::shared_ptr<CameraRouteScreen> screen;
};

template <class Screen>
std::function<GalleryShot(GalleryStage &)> screen(int cameraCount = 1, CameraAccess access = CameraAccess::authorised) {
    return [cameraCount, access](GalleryStage &) {
        auto owner = std::make_shared<Owner>(cameraCount);
        owner->cameras.access = access;
        auto made = std::make_shared<Screen>(owner->cameras.services());
        made->setDelegate(&owner->window);
        owner->screen = made;
        return GalleryShot{made->view(), owner};
    };
}

Owner &ownerOf(GalleryShot &shot) {
    return *std::static_pointer_cast<Owner>(shot.owner);
}
template <class Screen>
Screen &of(GalleryShot &shot) {
    return static_cast<Screen &>(*ownerOf(shot).screen);
}

// Shows the screen as a push ends, then lets its first animations run.
void appear(GalleryStage &stage, GalleryShot &shot) {
    ownerOf(shot).screen->transitionWillAppear();
    ownerOf(shot).screen->transitionDidAppear();
    stage.time.advance(0.4);
}

void frame(GalleryStage &stage, GalleryShot &shot, const QImage &picture) {
    if (auto camera = ownerOf(shot).cameras.running(); camera && camera->frames) camera->frames(picture);
    stage.time.settle();
}

std::function<void(GalleryStage &, GalleryShot &)> showing(std::string payload, double after) {
    return [payload, after](GalleryStage &stage, GalleryShot &shot) {
        appear(stage, shot);
        frame(stage, shot, codeFrame(payload, {260, 110}, 220));
        stage.time.advance(after);
    };
}

const GalleryRegistration beforeCamera("NewDeviceKeyLoginWithCamera",
                                       {
                                           {"shown", kSize, screen<NewDeviceKeyLoginWithCameraController>(), appear},
                                           {"camera-refused", kSize,
                                            screen<NewDeviceKeyLoginWithCameraController>(1, CameraAccess::denied),
                                            [](GalleryStage &stage, GalleryShot &shot) {
                                                appear(stage, shot);
                                                of<NewDeviceKeyLoginWithCameraController>(shot).nextPressed();
                                                stage.time.advance(0.6);
                                            }},
                                       });

const GalleryRegistration noCamera("NewDeviceKeyNoCamera",
                                   {{"shown", kSize, screen<NewDeviceKeyNoCameraController>(), appear}});

const GalleryRegistration camera(
    "NewDeviceKeyCamera", {
                              {"searching", kSize, screen<NewDeviceKeyCameraController>(),
                               [](GalleryStage &stage, GalleryShot &shot) {
                                   appear(stage, shot);
                                   frame(stage, shot, codeFrame(""));
                               }},
                              {"code-found",
                               kSize,
                               screen<NewDeviceKeyCameraController>(),
                               showing(R"({"email":"me@example.com"})", QRCodeCameraView::kAnimationDuration * 0.8),
                               {.inMotion = true}},
                              {"code-refused", kSize, screen<NewDeviceKeyCameraController>(),
                               showing(R"({"email":"me@example.com"})", QRCodeCameraView::kAnimationDuration + 0.1)},
                              {"timed-out", kSize, screen<NewDeviceKeyCameraController>(),
                               [](GalleryStage &stage, GalleryShot &shot) {
                                   appear(stage, shot);
                                   frame(stage, shot, codeFrame(""));
                                   stage.time.advance(NewDeviceKeyScan::kTimeout + 0.1);
                               }},
                              {"camera-failed", kSize, screen<NewDeviceKeyCameraController>(),
                               [](GalleryStage &stage, GalleryShot &shot) {
                                   appear(stage, shot);
                                   if (auto c = ownerOf(shot).cameras.running()) c->error(FrameSource::Error::failed);
                                   stage.time.settle();
                               }},
                              {"no-camera", kSize, screen<NewDeviceKeyCameraController>(0), appear},
                              {"two-cameras", kSize, screen<NewDeviceKeyCameraController>(2),
                               [](GalleryStage &stage, GalleryShot &shot) {
                                   appear(stage, shot);
                                   frame(stage, shot, codeFrame(""));
                               }},
                              {"bite",
                               kSize,
                               screen<NewDeviceKeyCameraController>(),
                               showing(kGoodPayload, QRCodeCameraView::kAnimationDuration + kChompDuration + 0.1),
                               {.inMotion = true}},
                          });

}  // namespace
}  // namespace hearthcore::gallery

// The camera route of adding this computer to an account: the screen before the camera (what to do, and the
// check that a camera is there and may be used), the camera screen itself and the screen shown when this
// computer has no camera. A code read by the camera that holds a login's details goes to the main window, which
// opens the login screen with them; any other code is refused with its reason and the scan goes on.
//
// The camera is let go whenever the screen cannot be seen: the window minimised, hidden or closing, the
// computer asleep, the screen covered or left; it is taken again when the screen is seen again.
#pragma once

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Quenlock/Screens/Camera/BromChompView.h"
#include "Quenlock/Screens/Camera/NewDeviceKeyScan.h"
#include "Quenlock/Screens/Camera/QRCodeCameraView.h"
#include "Quenlock/Screens/Camera/V4L2FrameSource.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/Common/PopupMenu.h"

namespace quenlock {

inline constexpr const char *kCameraRouteStoryboard = "NewDeviceKeyReceiveKey";

// Where the camera route gets its cameras, frames and sounds.
struct CameraRouteServices {
    std::shared_ptr<hearthcore::OrvenelService> orvenelService;
    std::function<CameraAccess()> access = [] { return cameraAccess(); };
    std::function<std::vector<CameraDevice>()> cameras = [] { return availableCameras(); };
    std::function<std::unique_ptr<hearthcore::screens::FrameSource>(const CameraDevice &)> makeSource =
        [](const CameraDevice &device) { return std::make_unique<V4L2FrameSource>(device.path); };
    std::shared_ptr<AppAudioPlayer> audio;
};

// The cameras of the app: V4L2's, or, when QUENLOCK_CAMERA_FRAMES names a folder of pictures, one camera that
// shows those pictures in turn (for the app's end-to-end tests on machines without a camera).
CameraRouteServices appCameraRouteServices(std::shared_ptr<hearthcore::OrvenelService> orvenelService,
                                           std::shared_ptr<AppAudioPlayer> audio);

// The main window, as the camera route sees it.
class NewDeviceKeyCameraDelegate {
public:
    virtual ~NewDeviceKeyCameraDelegate();
    virtual void popViewController() = 0;
    // Closes the window's modal sub-windows, then pushes the screen, animated.
    virtual void pushCameraRouteScreen(const std::shared_ptr<ViewController> &screen) = 0;
    // The typed entry of the key, with the texts for a key read from another computer.
    virtual void newDeviceKeyCameraControllerDidChooseManualEntry() = 0;
    virtual void newDeviceKeyCameraControllerDidCapture(const CapturedNewDeviceKey &details) = 0;
    // Shakes the main window (the bite of the mouth); nothing for a screen in another window.
    virtual void shakeMainWindow(double duration) = 0;
};

class CameraRouteScreen : public ViewController {
    Q_OBJECT

public:
    explicit CameraRouteScreen(CameraRouteServices services) : services_(std::move(services)) {}

    // Held weakly: the delegate is a QObject as well (the main window controller).
    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }
    NewDeviceKeyCameraDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    const CameraRouteServices &services() const { return services_; }

protected:
    // Makes `identifier` of the route's storyboard, hands it the delegate and pushes it.
    template <class T>
    std::shared_ptr<T> pushNext(const char *identifier) {
        auto *window = delegate();
        if (!window) return nullptr;
        auto next = QLStoryboardFactory::instantiateController<T>(std::string(identifier), kCameraRouteStoryboard);
        if (!next) return nullptr;
        next->delegate_ = delegate_;
        next->delegateObject_ = delegateObject_;
        window->pushCameraRouteScreen(next);
        return next;
    }

private:
    CameraRouteServices services_;
    NewDeviceKeyCameraDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
};

// The screen before the camera.
class NewDeviceKeyLoginWithCameraController final : public CameraRouteScreen {
    Q_OBJECT

public:
    static constexpr double kFadeInDuration = 0.3;
    using CameraRouteScreen::CameraRouteScreen;

    void backPressed();
    // Checks the camera: the camera screen when it may be used, the "no camera" screen without one, and a
    // line saying why when the user may not use it.
    void nextPressed();
    void addWithoutCameraPressed();
    void transitionDidAppear() override;

    hearthcore::desktop::QLButton *nextButton() const { return next_; }
    hearthcore::desktop::QLButton *backButton() const { return back_; }
    hearthcore::desktop::QLButton *addWithoutCameraButton() const { return withoutCamera_; }
    hearthcore::desktop::QLView *pictureView() const { return picture_; }
    QLabel *permissionLine() const { return permission_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    QPointer<hearthcore::desktop::QLView> picture_;
    QPointer<QLabel> permission_;
    QPointer<hearthcore::desktop::QLButton> next_, back_, withoutCamera_;
};

// Where a computer without a camera is sent: it says so and offers the typed entry.
class NewDeviceKeyNoCameraController final : public CameraRouteScreen {
    Q_OBJECT

public:
    using CameraRouteScreen::CameraRouteScreen;

    hearthcore::desktop::QLButton *typeKeyButton() const { return typeKey_; }
    hearthcore::desktop::QLButton *backButton() const { return back_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;

private:
    QPointer<hearthcore::desktop::QLButton> typeKey_, back_;
};

class NewDeviceKeyCameraController final : public CameraRouteScreen {
    Q_OBJECT

public:
    static constexpr double kShakeDuration = 0.25;
    static constexpr QSize kCameraSize{440, 330};

    explicit NewDeviceKeyCameraController(CameraRouteServices services);
    ~NewDeviceKeyCameraController() override;

    void cancelPressed();
    void addWithoutCameraPressed();
    void cameraPressed();
    void selectCamera(const PopupMenuItem &item);

    // The camera is taken (a paused scan resumes; any other is made anew on the selected camera) or let go.
    void startCamera();
    void stopCamera();

    void transitionDidAppear() override;
    void transitionDidDisappear() override;
    // The screen pushed over this one is uncovered by the opening mouth.
    std::shared_ptr<hearthcore::desktop::PresentationAnimator> transitionAnimator() override;
    void hostWindowDidMiniaturize() override { stopCamera(); }
    void hostWindowDidDeminiaturize() override { startCamera(); }
    void hostWindowWillClose() override { stopCamera(); }
    void systemWillSleep() override { stopCamera(); }
    void systemDidWake() override { startCamera(); }

    // What the screen shows and does now.
    NewDeviceKeyScan::State scanState() const;
    bool isErrorShown() const;
    bool isChomping() const { return chomping_; }
    const std::optional<std::string> &selectedCameraID() const { return selectedCameraID_; }

    QRCodeCameraView *cameraView() const { return cameraView_; }
    BromChompView *bromChompView() const { return chomp_; }
    QLabel *errorView() const { return error_; }
    hearthcore::desktop::QLButton *cameraButton() const { return cameraButton_; }
    QLabel *cameraIconImageView() const { return cameraIcon_; }
    QLabel *cameraChevronImageView() const { return chevron_; }
    PopupMenu *cameraPopupMenu() const { return menu_.get(); }
    hearthcore::desktop::QLButton *cancelButton() const { return cancel_; }
    hearthcore::desktop::QLButton *addWithoutCameraButton() const { return withoutCamera_; }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct MenuDelegate;
    void showError(const QString &text);
    void hideError();
    void codeFound(const hearthcore::screens::FoundQRCode &code, const QImage &frame);
    void codeRefused(CaptureRefusal why);
    void codeAccepted(const CapturedNewDeviceKey &details);
    void watchWindow();

    std::vector<CameraDevice> cameras_;
    std::optional<std::string> selectedCameraID_;
    std::shared_ptr<NewDeviceKeyScan> scan_;
    std::unique_ptr<PopupMenu> menu_;
    std::shared_ptr<MenuDelegate> menuDelegate_;
    bool chomping_ = false;
    bool handedOver_ = false;
    QPointer<QWidget> watchedWindow_;

    QPointer<QRCodeCameraView> cameraView_;
    QPointer<BromChompView> chomp_;
    QPointer<QLabel> title_, error_, cameraIcon_, chevron_;
    QPointer<hearthcore::desktop::QLButton> cameraButton_, cancel_, withoutCamera_;
};

void registerCameraRouteScreens(hearthcore::desktop::Storyboard &storyboard, CameraRouteServices services);

}  // namespace quenlock

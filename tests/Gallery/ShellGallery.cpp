// The app's shell: its first window, the three critical alerts, the refusal of a code without a key, and the slide
// between two screens half way.
#include <QLabel>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Quenlock/Screens/Common/TransitionAnimator.h"
#include "Quenlock/Screens/Common/WindowController.h"
#include "Quenlock/Shell/AlertFactory.h"
#include "Quenlock/Shell/StartingWindow.h"
#include "tests/Gallery/Gallery.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;

GalleryShot startingWindow(GalleryStage &) {
    auto controller = std::make_shared<StartingWindowController>();
    return GalleryShot{controller->window(), controller};
}

std::function<GalleryShot(GalleryStage &)> alert(std::optional<CriticalError> error, bool missingKey = false) {
    return [error, missingKey](GalleryStage &) {
        std::shared_ptr<QLAlert> shown =
            missingKey ? QLAlertFactory::missingNewDeviceKeyAlert() : QLAlertFactory::alert(error);
        shown->resize(420, 170);
        return GalleryShot{shown.get(), shown};
    };
}

// A screen of one colour with its name in the middle.
class ColourScreen final : public quenlock::ViewController {
public:
    ColourScreen(QString name, QColor colour) : name_(std::move(name)), colour_(colour) {}

protected:
    std::unique_ptr<desktop::QLView> loadView() override {
        auto root = std::make_unique<desktop::QLView>();
        root->resize(480, 320);
        auto *content = new desktop::ColoredView(root.get());
        content->setBackgroundColor(colour_);
        content->setGeometry(0, 0, 480, 320);
        auto *label = new QLabel(name_, content);
        label->setAlignment(Qt::AlignCenter);
        (new QVBoxLayout(content))->addWidget(label);
        setContentView(content);
        return root;
    }

private:
    QString name_;
    QColor colour_;
};

struct SlideStage {
    std::unique_ptr<WindowController> controller;
};

GalleryShot slide(GalleryStage &) {
    auto stage = std::make_shared<SlideStage>();
    auto window = std::make_unique<desktop::QLWindow>();
    window->resize(480, 320);
    stage->controller = std::make_unique<WindowController>(std::move(window));
    stage->controller->setWindowMode(WindowMode::subwindow);
    stage->controller->pushViewController(
        std::make_shared<ColourScreen>("First", QColor(desktop::isDarkMode() ? "#203040" : "#D8E6F5")), false);
    return GalleryShot{stage->controller->window(), stage};
}

void halfWay(GalleryStage &stage, GalleryShot &shot) {
    auto &controller = *std::static_pointer_cast<SlideStage>(shot.owner)->controller;
    controller.pushViewController(
        std::make_shared<ColourScreen>("Second", QColor(desktop::isDarkMode() ? "#40321F" : "#F5E2C8")), true);
    stage.time.advance(ViewControllerNavigationTransitionAnimator::kDuration / 2);
}

const GalleryRegistration registration(
    "AppShell", {
                    {"starting-window", StartingWindowController::kSize, startingWindow, {}},
                    {"alert-general", {420, 170}, alert(std::nullopt), {}},
                    {"alert-keyring", {420, 170}, alert(CriticalError::keychainSecAuthError), {}},
                    {"alert-administrator", {420, 170}, alert(CriticalError::installPermissionDenied), {}},
                    {"alert-missing-new-device-key", {420, 170}, alert(std::nullopt, true), {}},
                    {"slide-half-way", {480, 320}, slide, halfWay},
                });

}  // namespace
}  // namespace hearthcore::gallery

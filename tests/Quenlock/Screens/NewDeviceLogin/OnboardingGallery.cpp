// The onboarding screens: the import offer, the extension rows before and after the helper names a browser, as
// opened from inside the app (no skip) and in the window of its own the menu opens (no continue either), the
// congratulations before, during and after its lines, and the no-browser-items clip; and the key frames of the
// pictures they play, each in its appearance's twin.
#include <QHBoxLayout>
#include <QLabel>

#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Quenlock/Screens/NewDeviceLogin/OnboardingFrames.h"
#include "Quenlock/Screens/NewDeviceLogin/OnboardingViewController.h"
#include "tests/Gallery/Gallery.h"
#include "tests/Quenlock/Screens/SignUp/sign_up_fakes.h"

namespace hearthcore::gallery {
namespace {

using namespace quenlock;
using namespace quenlock::testing;

class ListedBrowsers final : public VaultService {
public:
    Future<std::vector<std::string>> getBrowsers() override {
        return Future<std::vector<std::string>>::succeeded(browsers);
    }
    std::vector<std::string> browsers;
    Future<Unit> createDB() override { return no<Unit>(); }
    std::string getName() const override { return "VaultService"; }
    Future<std::string> getMainVaultUuid(const std::optional<std::string> &) override { return no<std::string>(); }
    Future<VaultItemPtr> getVaultItem(const std::string &) override { return no<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> getVaultItems() override { return no<std::vector<VaultItemPtr>>(); }
    Future<std::vector<VaultItemPtr>> getTrashedItems() override { return no<std::vector<VaultItemPtr>>(); }
    Future<VaultItemPtr> updateVaultItem(const VaultItemPtr &, const VaultItemPtr &, bool) override {
        return no<VaultItemPtr>();
    }
    Future<VaultItemPtr> trashVaultItem(const VaultItemPtr &, bool) override { return no<VaultItemPtr>(); }
    Future<VaultItemPtr> restoreVaultItem(const VaultItemPtr &, bool) override { return no<VaultItemPtr>(); }
    Future<std::vector<VaultItemPtr>> bulkInsertVaultItems(const std::vector<VaultItemPtr> &) override {
        return no<std::vector<VaultItemPtr>>();
    }
    Future<Unit> deleteVaultItem(const VaultItemPtr &, bool) override { return no<Unit>(); }
    Event<LocalVaultItemChange> &vaultItemChangedEvent() override { return changed_; }
    Event<VaultItemSynced> &vaultItemSyncedEvent() override { return synced_; }

private:
    template <class T>
    static Future<T> no() {
        return Future<T>::failed(SharedError::expectedError());
    }
    Event<LocalVaultItemChange> changed_;
    Event<VaultItemSynced> synced_;
};

struct Owner {
    std::shared_ptr<ListedBrowsers> vault = std::make_shared<ListedBrowsers>();
    std::shared_ptr<RecordingOrvenel> orvenel = std::make_shared<RecordingOrvenel>();
    std::shared_ptr<OnBoardingServiceImpl> onBoarding = std::make_shared<OnBoardingServiceImpl>();
    std::shared_ptr<OnboardingViewController> screen;
};

std::function<GalleryShot(GalleryStage &)> onboarding(OnboardingScreenType type, std::vector<std::string> browsers = {},
                                                      OnBoardingStatus status = OnBoardingStatus::creatingAccount) {
    return [=](GalleryStage &stage) {
        auto owner = std::make_shared<Owner>();
        owner->vault->browsers = browsers;
        owner->onBoarding->setOnBoardingStatus(status);
        OnboardingServices services;
        services.vaultService = owner->vault;
        services.orvenelService = owner->orvenel;
        services.onBoardingService = owner->onBoarding;
        services.windows = &stage.fakes.windows;
        services.installChromeExtension = [] { return true; };
        services.installFirefoxExtension = [] { return true; };
        owner->screen = std::make_shared<OnboardingViewController>(services);
        owner->screen->screenType = type;
        return GalleryShot{owner->screen->view(), owner};
    };
}

// The extension as the main window's menu opens it, in a window of its own.
std::function<GalleryShot(GalleryStage &)> extensionWindow() {
    return [](GalleryStage &stage) {
        auto shot = onboarding(OnboardingScreenType::putBromInBrowser, {"Firefox"}, OnBoardingStatus::unknown)(stage);
        std::static_pointer_cast<Owner>(shot.owner)->screen->loadForInAppWindow();
        return shot;
    };
}

std::function<void(GalleryStage &, GalleryShot &)> after(double seconds) {
    return [seconds](GalleryStage &stage, GalleryShot &) { stage.time.advance(seconds); };
}

// A row of the sequence's key frames, in the appearance's twin.
std::function<GalleryShot(GalleryStage &)> frames(std::vector<int> numbers, bool clip) {
    return [=](GalleryStage &) {
        auto strip = std::make_shared<QWidget>();
        strip->setObjectName(clip ? "clipFrames" : "checkmarkFrames");
        auto *row = new QHBoxLayout(strip.get());
        const bool dark = hearthcore::desktop::isDarkMode();
        for (const int n : numbers) {
            auto *frame = new QLabel(strip.get());
            const QImage image = clip ? drawNoBrowserItemsFrame(n, dark) : drawOnboardingCheckmark(n, dark);
            frame->setPixmap(QPixmap::fromImage(image));
            row->addWidget(frame);
        }
        return GalleryShot{strip.get(), strip};
    };
}

const QSize kSize = OnboardingViewController::kSize;

const GalleryRegistration registration(
    "Onboarding",
    {
        {"import", kSize, onboarding(OnboardingScreenType::importScreen), after(0.1)},
        {"extension", kSize, onboarding(OnboardingScreenType::putBromInBrowser), after(0.1)},
        {"extension-chrome-added", kSize, onboarding(OnboardingScreenType::putBromInBrowser, {"Chrome"}), after(2.0)},
        {"extension-in-app", kSize, onboarding(OnboardingScreenType::putBromInBrowser, {}, OnBoardingStatus::unknown),
         after(0.1)},
        {"extension-window", kSize, extensionWindow(), after(2.0)},
        {"congrats-start", kSize, onboarding(OnboardingScreenType::congrats), after(0.1)},
        {"congrats-second-line", kSize, onboarding(OnboardingScreenType::congrats), after(1.1), {.inMotion = true}},
        {"congrats-done", kSize, onboarding(OnboardingScreenType::congrats), after(3.0)},
        {"no-browser-items", kSize, onboarding(OnboardingScreenType::noBrowserItems), after(1.0)},
        {"checkmark-frames", {300, 70}, frames({1, 6, 12, 18, 24}, false), {}},
        {"no-browser-items-frames", {960, 180}, frames({1, 10, 19, 28}, true), {}},
    });

}  // namespace
}  // namespace hearthcore::gallery

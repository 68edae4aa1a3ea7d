// The onboarding screens after a new account (and after a first login on a new device): one controller for the
// four screens of OnboardingSequence.h, each its own scene of the storyboard "Onboarding". A screen never
// decides what comes next: each button ends in one delegate call, and the presenter moves on.
//
// - The import offer: import from Chrome (the action), from another password manager, or skip.
// - The extension for the browser: a row per browser this desktop has an extension for (Chrome, Firefox); its
//   button opens the extension's store page, and once the helper knows the browser (its list of browsers, read
//   when the screen loads and again whenever an extension reports in) the row is marked added with a check that
//   plays at 48 frames a second. The screen brings its window forward when an extension reports in.
// - The congratulations: three lines that come one after the other, each with its check mark.
// - No browser items: a short clip, and skip.
//
// The skip button shows during onboarding only (and always on the no-browser-items screen), never on the
// congratulations, which are the end; each screen but the no-browser-items one reports its stage then. Main thread
// only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Catalogue/BrowserAgent.h"
#include "Hearthcore/Core/Engagement/AnalyticsService.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Core/Storage/VaultService.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"
#include "Hearthcore/Screens/Common/VideoView.h"
#include "Quenlock/Link/AppLocalServices.h"
#include "Quenlock/Screens/Common/AppViewController.h"
#include "Quenlock/Screens/NewDeviceLogin/OnboardingSequence.h"

namespace quenlock {

class OnboardingViewController;

class OnboardingViewControllerDelegate {
public:
    virtual ~OnboardingViewControllerDelegate();
    virtual void onboardingViewControllerDidSkip(OnboardingViewController &controller) = 0;
    virtual void onboardingViewControllerDidFinish(OnboardingViewController &controller,
                                                   std::optional<OnboardingResult> result) = 0;
    virtual void onboardingViewControllerDidGoBack(OnboardingViewController &controller) = 0;
    virtual void onboardingViewControllerDidChooseImport(OnboardingViewController &controller) = 0;
};

struct OnboardingServices {
    std::shared_ptr<hearthcore::VaultService> vaultService;
    std::shared_ptr<hearthcore::OrvenelService> orvenelService;
    std::shared_ptr<OnBoardingService> onBoardingService;
    // The helper's browser agent: the extension-installed event.
    std::shared_ptr<hearthcore::BrowserAgentProtocol> browserAgent;
    hearthcore::desktop::WindowSystem *windows = nullptr;
    // Open the store page of the extension (BrowserHelper's by default).
    std::function<bool()> installChromeExtension, installFirefoxExtension;
};

// The browsers with a row, by the name the helper lists them under.
enum class OnboardingBrowser { chrome, firefox };

class OnboardingViewController : public ViewController {
    Q_OBJECT

public:
    static constexpr QSize kSize{800, 560};
    static constexpr double kRowMarkDelay = 0.5;
    static constexpr double kCheckFrameRate = 48;
    // The congratulations' lines come at these times.
    static constexpr double kCongratsStepDelays[3] = {0.5, 1.0, 1.5};

    explicit OnboardingViewController(OnboardingServices services);
    ~OnboardingViewController() override;

    template <class Delegate>
    void setDelegate(Delegate *delegate) {
        delegate_ = delegate;
        delegateObject_ = delegate;
    }
    // Set by the presenter before the view loads.
    std::optional<OnboardingScreenType> screenType;
    std::optional<OnboardingResult> onboardingResult() const { return onboardingResult_; }

    // Actions.
    void actionPressed();
    void skipPressed();
    void backPressed();
    void importFromAnotherPasswordManagerPressed();
    void browserPressed(OnboardingBrowser browser);
    // Reads the helper's browsers and marks their rows.
    void refreshExtension();
    // Loads the view for a window of its own opened from inside the app: no continue and no skip (the window's
    // close ends it).
    void loadForInAppWindow();

    // Outlets (each screen has the ones it uses).
    hearthcore::desktop::QLButton *actionButton() const { return actionButton_; }
    hearthcore::desktop::QLButton *skipButton() const { return skipButton_; }
    hearthcore::desktop::QLButton *importCsvButton() const { return importCsvButton_; }
    hearthcore::desktop::QLButton *addButton(OnboardingBrowser browser) const;
    QLabel *addedLabel(OnboardingBrowser browser) const;
    hearthcore::desktop::QLView *checkView(OnboardingBrowser browser) const;
    QLabel *congratsLine(int index) const { return congratsLines_[index]; }
    hearthcore::desktop::QLView *congratsCheck(int index) const { return congratsChecks_[index]; }
    hearthcore::screens::VideoView *noBrowserItemsVideoView() const { return videoView_; }
    hearthcore::desktop::FrameAnimation *frameAnimation() const { return frameAnimation_.get(); }

protected:
    std::unique_ptr<hearthcore::desktop::QLView> loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

private:
    struct Row {
        QPointer<hearthcore::desktop::QLButton> add;
        QPointer<QLabel> added;
        QPointer<hearthcore::desktop::QLView> check;
        std::unique_ptr<hearthcore::desktop::FrameAnimation> animation;
    };
    OnboardingViewControllerDelegate *delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    bool isOnboarding() const;
    void postStage();
    void updateRows(const std::vector<std::string> &browsers);
    void markAdded(OnboardingBrowser browser);
    void startCongratulations();
    void buildImport(QWidget *column, QVBoxLayout *layout);
    void buildPutExtension(QWidget *column, QVBoxLayout *layout);
    void buildCongrats(QWidget *column, QVBoxLayout *layout);
    void buildNoBrowserItems(QWidget *column, QVBoxLayout *layout);
    void extensionInstalled();

    OnboardingServices services_;
    OnboardingViewControllerDelegate *delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    std::optional<OnboardingResult> onboardingResult_;
    std::unique_ptr<hearthcore::desktop::FrameAnimation> frameAnimation_;
    std::shared_ptr<hearthcore::Disposable> onBrowserExtensionInstalledEvent_;
    std::shared_ptr<QPointer<OnboardingViewController>> eventTarget_;
    hearthcore::Lifetime lifetime_;

    QPointer<hearthcore::desktop::QLButton> actionButton_, skipButton_, importCsvButton_;
    Row rows_[2];
    QPointer<QLabel> congratsLines_[3];
    QPointer<hearthcore::desktop::QLView> congratsChecks_[3];
    QPointer<hearthcore::screens::VideoView> videoView_;
};

// The onboarding screens into the storyboard, one per screen type under its raw value, with their type set.
void registerOnboardingScreens(hearthcore::desktop::Storyboard &storyboard, OnboardingServices services);

}  // namespace quenlock

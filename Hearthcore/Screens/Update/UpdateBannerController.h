// The strip that tells the user about updates, in the app's main window and as the toast bar of the helper's
// popup. It follows the update status of the process's update service, slides in with a text that fits the
// status, shows a spinner or a check mark, offers "what's new" and the install, and opens a pane with the
// release notes in a web view. Its decisions are UpdateBannerPresenter's; this controller draws them.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <memory>

#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Foundation/Disposable.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Views/Progress.h"
#include "Hearthcore/Desktop/Windows/Navigation.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Screens/Update/UpdateBannerPresenter.h"
#include "Hearthcore/Screens/Update/WebView.h"

namespace hearthcore::screens {

struct UpdateBannerServices {
    std::shared_ptr<UpdateService> updateService;
    desktop::UrlOpener *urls = nullptr;
    // Fetches the release notes; the HTTP client's when none is given.
    std::shared_ptr<PageFetcher> pages;
    bool mainApp = true;
};

class UpdateBannerController : public desktop::QLViewController,
                               public desktop::NavigatableBarViewController,
                               public UpdateBannerSurface,
                               public WebNavigationDelegate {
    Q_OBJECT

public:
    static constexpr double kBannerHeight = 44;
    static constexpr const char *kIdentifier = "UpdateBannerController";

    static std::shared_ptr<UpdateBannerController> create(UpdateBannerServices services);
    // Registers the banner's maker under kIdentifier.
    static void registerIn(desktop::Storyboard &storyboard, UpdateBannerServices services);
    ~UpdateBannerController() override;

    // Navigatable, through the base controller.
    desktop::NavigationController *navigationController() const override {
        return QLViewController::navigationController();
    }
    void setNavigationController(desktop::NavigationController *controller) override {
        QLViewController::setNavigationController(controller);
    }
    bool isTransitioning() const override { return QLViewController::isTransitioning(); }
    void setTransitioning(bool transitioning) override { QLViewController::setTransitioning(transitioning); }

    // The app calls this for its "whatsNew" link.
    void showWhatsNewWhenReady() { presenter_->showWhatsNewWhenReady(); }
    void launchMainAppWhatsNew();
    void toggleWhatsNew() { presenter_->toggleWhatsNew(); }
    void update() { presenter_->update(); }
    void dismissBanner() { presenter_->dismissBanner(); }

    UpdateBannerPresenter &presenter() { return *presenter_; }
    desktop::QLSpinner *spinner() const { return spinner_; }
    QLabel *statusLabel() const { return statusLabel_; }
    desktop::QLButton *whatsNewButton() const { return whatsNewButton_; }
    desktop::QLButton *updateButton() const { return updateButton_; }
    desktop::QLView *whatsNewContainer() const { return whatsNewContainer_; }
    desktop::QLView *updateBannerContainer() const { return updateBannerContainer_; }
    WebView *releaseNotesWebView() const { return releaseNotesWebView_; }
    double statusLabelLeading() const { return bannerRow_ ? bannerRow_->contentsMargins().left() : 0; }
    // The banner's height as presented (collapsed, or with the notes open).
    double presentedHeight() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // UpdateBannerSurface
    void apply(const BannerLook &look) override;
    void slide(bool in, Done done) override;
    void animateContainer(double height, Done done) override;
    double collapsedHeight() const override { return kBannerHeight; }
    void showCheckmark(Done done) override;
    void loadReleaseNotes() override;
    void dropReleaseNotes() override;
    void later(double seconds, Done task) override;

    // WebNavigationDelegate
    void webViewDidFinish(WebView &webView) override;

protected:
    explicit UpdateBannerController(UpdateBannerServices services);
    std::unique_ptr<desktop::QLView> loadView() override;
    void viewDidLoad() override;

private:
    class PageMessages;

    UpdateBannerServices services_;
    std::unique_ptr<UpdateBannerPresenter> presenter_;
    std::shared_ptr<Disposable> updateStatusHandler_;
    std::shared_ptr<PageMessages> pageMessages_;
    QUrl releaseNotesOrigin_;
    std::unique_ptr<desktop::AnimatedNumber> height_;
    hearthcore::Lifetime lifetime_;

    QPointer<desktop::QLSpinner> spinner_;
    QPointer<QLabel> statusLabel_;
    QPointer<desktop::QLButton> whatsNewButton_, updateButton_, closeButton_;
    QPointer<desktop::QLView> whatsNewContainer_, updateBannerContainer_;
    QPointer<QHBoxLayout> bannerRow_;
    QPointer<WebView> releaseNotesWebView_;
};

}  // namespace hearthcore::screens

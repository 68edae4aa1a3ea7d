// The decisions of the update banner, without a display: which text, offset, spinner and buttons each update
// status shows; when the banner slides in or out; when the release-notes pane opens and closes and how tall it
// may be; and what the release-notes page may ask for. The banner's view carries them out through
// `UpdateBannerSurface`, whose steps complete through their callbacks, so the whole sequence is tested with a
// recording surface.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "Hearthcore/Core/Catalogue/UpdateService.h"
#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Screens/Update/WebView.h"

namespace hearthcore::screens {

enum class BannerSpinner { hidden, started, shownAsIs };

struct BannerLook {
    QString text;
    double textOffset = 0;
    BannerSpinner spinner = BannerSpinner::hidden;
    bool buttonsShown = false;
};

// The look of a status; none for the statuses that only hide the banner.
std::optional<BannerLook> bannerLook(UpdateStatus status, bool mainApp, double checkingOffset);

// What a message of the release-notes page asks for. Only text bodies count; an install needs the exact text
// "restart" from the release notes' own origin; a height is read from "Content Height:N" and capped.
struct PageRequest {
    bool install = false;
    std::optional<double> height;
};
PageRequest readPageMessage(const ScriptMessage &message, const QUrl &releaseNotesOrigin, double maximumHeight);

class UpdateBannerSurface {
public:
    using Done = std::function<void()>;
    virtual ~UpdateBannerSurface() = default;
    virtual void apply(const BannerLook &look) = 0;
    // Slides the banner in or out (through the navigation controller's toast bar where there is one).
    virtual void slide(bool in, Done done) = 0;
    // Animates the banner's container to `height`. The collapsed height is `collapsedHeight()`.
    virtual void animateContainer(double height, Done done) = 0;
    virtual double collapsedHeight() const = 0;
    // The spinner ends with the animated check mark, keeping its view.
    virtual void showCheckmark(Done done) = 0;
    virtual void loadReleaseNotes() = 0;
    virtual void dropReleaseNotes() = 0;
    virtual void later(double seconds, Done task) = 0;
};

class UpdateBannerPresenter {
public:
    static constexpr double kWhatsNewContainerMaxHeight = 245;
    static constexpr double kAnimationDuration = 0.28;

    UpdateBannerPresenter(UpdateBannerSurface &surface, UpdateService &service, bool mainApp);
    UpdateBannerPresenter(const UpdateBannerPresenter &) = delete;
    UpdateBannerPresenter &operator=(const UpdateBannerPresenter &) = delete;

    void presentBanner(UpdateStatus status);
    void showWhatsNewWhenReady();
    void toggleWhatsNew();
    void dismissBanner();
    void update();
    // A message of the release-notes page, whose origin is `releaseNotesOrigin`.
    void pageMessage(const ScriptMessage &message, const QUrl &releaseNotesOrigin);

    bool bannerVisible() const { return bannerVisible_; }
    bool whatsNewVisible() const { return whatsNewVisible_; }
    bool showWhatsNewOnAvailable() const { return showWhatsNewOnAvailable_; }
    double whatsNewContainerHeight() const { return whatsNewContainerHeight_; }
    double checkingForUpdateLeadingConstant() const { return mainApp_ ? 26 : 24; }

private:
    void showBanner(UpdateBannerSurface::Done done);
    void hideBanner(UpdateBannerSurface::Done done = {});
    void openWhatsNew();
    void closeWhatsNew(UpdateBannerSurface::Done done = {});

    UpdateBannerSurface &surface_;
    UpdateService &service_;
    bool mainApp_;
    double whatsNewContainerHeight_ = kWhatsNewContainerMaxHeight;
    bool whatsNewVisible_ = false, bannerVisible_ = false, showWhatsNewOnAvailable_ = false;
    hearthcore::Lifetime lifetime_;
};

}  // namespace hearthcore::screens

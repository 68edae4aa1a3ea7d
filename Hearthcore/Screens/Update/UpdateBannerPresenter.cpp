#include "Hearthcore/Screens/Update/UpdateBannerPresenter.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace hearthcore::screens {

std::optional<BannerLook> bannerLook(UpdateStatus status, bool mainApp, double checkingOffset) {
    switch (status) {
        case UpdateStatus::updateReady:
            return BannerLook{
                mainApp ? QStringLiteral("New version of Quenlock available.") : QStringLiteral("Update ready,"), 0,
                BannerSpinner::hidden, true};
        case UpdateStatus::checkingForUpdates:
            return BannerLook{QStringLiteral("Checking for updates..."), checkingOffset, BannerSpinner::started, false};
        case UpdateStatus::noUpdateAvailable:
            return BannerLook{QStringLiteral("Up to date"), checkingOffset, BannerSpinner::shownAsIs, false};
        case UpdateStatus::updateCheckFailed:
            return BannerLook{QStringLiteral("Grr! Can't check for updates. Try again later"), 0, BannerSpinner::hidden,
                              false};
        case UpdateStatus::disabled:
        case UpdateStatus::installingUpdate:
        case UpdateStatus::installFailed:
            return std::nullopt;
    }
    return std::nullopt;
}

namespace {
bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port() && !a.host().isEmpty();
}
}  // namespace

PageRequest readPageMessage(const ScriptMessage &message, const QUrl &releaseNotesOrigin, double maximumHeight) {
    PageRequest request;
    if (message.body.typeId() != QMetaType::QString) return request;
    const QString body = message.body.toString();
    if (body == QLatin1String("restart")) {
        request.install = sameOrigin(message.frameOrigin, releaseNotesOrigin);
        return request;
    }
    if (!body.contains(QLatin1String("Content Height"))) return request;
    const QStringList pieces = body.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 2) return request;
    bool ok = false;
    const double height = QLocale::c().toDouble(pieces.at(1), &ok);
    if (ok && height >= 0) request.height = std::min(maximumHeight, height);
    return request;
}

UpdateBannerPresenter::UpdateBannerPresenter(UpdateBannerSurface &surface, UpdateService &service, bool mainApp)
    : surface_(surface), service_(service), mainApp_(mainApp) {}

void UpdateBannerPresenter::presentBanner(UpdateStatus status) {
    const std::optional<BannerLook> look = bannerLook(status, mainApp_, checkingForUpdateLeadingConstant());
    if (!look) {
        hideBanner();
        return;
    }
    if (status == UpdateStatus::updateReady) surface_.loadReleaseNotes();
    surface_.apply(*look);
    const bool openNotes = status == UpdateStatus::updateReady && showWhatsNewOnAvailable_;
    std::weak_ptr<bool> alive = lifetime_.token();
    showBanner([this, alive, status, openNotes] {
        if (alive.expired()) return;
        if (status == UpdateStatus::noUpdateAvailable) {
            surface_.showCheckmark([this, alive] {
                if (alive.expired()) return;
                surface_.later(0.5, [this, alive] {
                    if (!alive.expired()) hideBanner();
                });
            });
        }
        if (openNotes) {
            if (bannerVisible_ && !whatsNewVisible_) openWhatsNew();
        } else if (whatsNewVisible_) {
            closeWhatsNew();
        }
    });
}

void UpdateBannerPresenter::showBanner(UpdateBannerSurface::Done done) {
    if (bannerVisible_) {
        done();
        return;
    }
    bannerVisible_ = true;
    surface_.slide(true, std::move(done));
}

void UpdateBannerPresenter::hideBanner(UpdateBannerSurface::Done done) {
    if (!bannerVisible_) {
        if (done) done();
        return;
    }
    bannerVisible_ = false;
    surface_.slide(
        false, done ? std::move(done) : [] {});
}

void UpdateBannerPresenter::openWhatsNew() {
    surface_.animateContainer(whatsNewContainerHeight_, [] {});
    whatsNewVisible_ = true;
    showWhatsNewOnAvailable_ = false;
}

void UpdateBannerPresenter::closeWhatsNew(UpdateBannerSurface::Done done) {
    surface_.animateContainer(
        surface_.collapsedHeight(), done ? std::move(done) : [] {});
    whatsNewVisible_ = false;
}

void UpdateBannerPresenter::showWhatsNewWhenReady() {
    if (bannerVisible_) {
        if (!whatsNewVisible_) openWhatsNew();
        return;
    }
    showWhatsNewOnAvailable_ = true;
    if (service_.currentStatus() == UpdateStatus::updateReady) presentBanner(UpdateStatus::updateReady);
}

void UpdateBannerPresenter::toggleWhatsNew() {
    if (whatsNewVisible_) {
        closeWhatsNew();
    } else if (bannerVisible_) {
        openWhatsNew();
    }
}

void UpdateBannerPresenter::dismissBanner() {
    std::weak_ptr<bool> alive = lifetime_.token();
    auto close = [this, alive] {
        if (alive.expired()) return;
        hideBanner();
        surface_.dropReleaseNotes();
    };
    if (whatsNewVisible_) {
        closeWhatsNew([this, alive, close] {
            if (!alive.expired()) surface_.later(0.1, close);
        });
    } else {
        surface_.later(0.1, close);
    }
}

void UpdateBannerPresenter::update() {
    (void)service_.restartAndUpdate();
}

void UpdateBannerPresenter::pageMessage(const ScriptMessage &message, const QUrl &releaseNotesOrigin) {
    const PageRequest request = readPageMessage(message, releaseNotesOrigin, kWhatsNewContainerMaxHeight);
    if (request.install) update();
    if (request.height) whatsNewContainerHeight_ = *request.height;
}

}  // namespace hearthcore::screens

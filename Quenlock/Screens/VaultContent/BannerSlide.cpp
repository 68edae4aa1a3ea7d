#include "Quenlock/Screens/VaultContent/BannerSlide.h"

#include <QLayout>
#include <QPointer>
#include <QVariant>

namespace quenlock {

using hearthcore::desktop::LayoutConstraint;

namespace {

constexpr const char *kAnimatingProperty = "quenlockBannerSliding";

void layOut(QWidget *superview) {
    if (!superview) return;
    hearthcore::desktop::applyConstraints(*superview);
    if (superview->layout()) superview->layout()->activate();
}

}  // namespace

bool isBannerAnimating(const QWidget &banner) {
    const QWidget *superview = banner.parentWidget();
    return superview && superview->property(kAnimatingProperty).toBool();
}

void showBanner(QWidget &banner, const std::shared_ptr<LayoutConstraint> &constraint, bool animated) {
    if (!constraint) return;
    if (constraint->constant() == kBannerShownOffset || isBannerAnimating(banner)) return;
    QWidget *superview = banner.parentWidget();
    constraint->setConstant(kBannerHiddenOffset);
    layOut(superview);
    if (!animated || !superview) {
        constraint->setConstant(kBannerShownOffset);
        layOut(superview);
        return;
    }
    auto slide = std::make_shared<hearthcore::desktop::ConstraintAnimation>(constraint, kBannerShownOffset);
    slide->duration = kBannerSlideSeconds;
    superview->setProperty(kAnimatingProperty, true);
    QPointer<QWidget> guarded(superview);
    // The slide keeps itself until it ends.
    slide->start([slide, guarded]() mutable {
        if (guarded) {
            guarded->setProperty(kAnimatingProperty, false);
            layOut(guarded);
        }
        slide.reset();
    });
}

void collapseBannerConstraint(const std::shared_ptr<LayoutConstraint> &constraint, QWidget &banner) {
    if (!constraint) return;
    constraint->setConstant(kBannerHiddenOffset);
    layOut(banner.parentWidget());
}

}  // namespace quenlock

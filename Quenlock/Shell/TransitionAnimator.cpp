#include "TransitionAnimator.h"

#include "Desktop/Animation.h"
#include "Desktop/Layer.h"
#include "Desktop/Palette.h"
#include "Desktop/PinLayout.h"
#include "Desktop/Transaction.h"
#include "Desktop/ViewAdditions.h"
#include "ViewController.h"

namespace quenlock {

using namespace hearthcore::desktop;

namespace {

quenlock::ViewController *screenOf(hearthcore::desktop::ViewController &controller) {
    return qobject_cast<quenlock::ViewController *>(&controller);
}

void slide(QLView &picture, double from, double to) {
    picture.layer().add(
        Animation::basic("transform.translation.x", from, to, ViewControllerNavigationTransitionAnimator::kDuration,
                         Curve::easeInEaseOut())
            .holdingEnd(),
        "navigationTransition");
}

// Keeps both controllers (when shared) and the animator's views until the completion has run.
struct Hold {
    std::shared_ptr<hearthcore::desktop::ViewController> first, second;
};

}  // namespace

void ViewControllerNavigationTransitionAnimator::setUpCover(QWidget &stage) {
    cover_ = new QLView(&stage);
    cover_->setObjectName(QStringLiteral("transitionCover"));
    cover_->layer().backgroundColor = palette::qlWindowBackgroundColor();
    addAndConstrainSubview(stage, *cover_, 0);
    cover_->setGeometry(stage.rect());
    cover_->raise();
    cover_->show();
}

void ViewControllerNavigationTransitionAnimator::animatePresentation(hearthcore::desktop::ViewController &presented,
                                                                     hearthcore::desktop::ViewController &presenting) {
    if (auto *screen = screenOf(presenting)) screen->transitionWillDisappear();
    if (auto *screen = screenOf(presented)) screen->transitionWillAppear();

    QLView *stage = presenting.view();
    QLView *arriving = presented.view();
    const QImage before = snapshot(*stage).value_or(QImage());
    // The new screen takes the presenting screen's size before it is pictured, so the picture has its final
    // layout.
    arriving->setGeometry(0, 0, stage->width(), stage->height());
    const QImage after = snapshot(*arriving).value_or(QImage());
    arriving->setParent(stage);
    addAndConstrainSubview(*stage, *arriving, 0);
    arriving->setGeometry(stage->rect());
    arriving->show();

    setUpCover(*stage);
    first_ = new QLView(cover_);
    second_ = new QLView(cover_);
    for (auto [picture, image] : {std::pair{first_.data(), &before}, {second_.data(), &after}}) {
        picture->setGeometry(cover_->rect());
        picture->layer().contents = *image;
        picture->layer().setNeedsDisplay();
        picture->show();
    }
    disableInteraction(*stage, true);
    disableInteraction(*arriving, true);

    const double w = stage->width();
    Hold hold{presented.weak_from_this().lock(), presenting.weak_from_this().lock()};
    QPointer<QLView> cover = cover_;
    QPointer<QLView> leavingView = stage, arrivingView = arriving;
    QPointer<hearthcore::desktop::ViewController> leaving(&presenting), coming(&presented);
    ScopedTransaction transaction([hold, cover, leavingView, arrivingView, leaving, coming] {
        if (cover) delete cover.data();
        if (leavingView) disableInteraction(*leavingView, false);
        if (leaving) {
            if (auto *screen = screenOf(*leaving)) screen->transitionDidDisappear();
        }
        if (arrivingView) disableInteraction(*arrivingView, false);
        if (coming) {
            if (auto *screen = screenOf(*coming)) screen->transitionDidAppear();
        }
    });
    slide(*first_, 0.0, -w);
    slide(*second_, w, 0.0);
}

void ViewControllerNavigationTransitionAnimator::animateDismissal(hearthcore::desktop::ViewController &dismissed,
                                                                  hearthcore::desktop::ViewController &presenting) {
    if (auto *screen = screenOf(presenting)) screen->transitionWillAppear();
    if (auto *screen = screenOf(dismissed)) screen->transitionWillDisappear();

    QLView *stage = presenting.view();
    QLView *leavingView = dismissed.view();
    const QImage leavingPicture = snapshot(*leavingView).value_or(QImage());
    leavingView->hide();
    leavingView->setParent(nullptr);
    const QImage returningPicture = snapshot(*stage).value_or(QImage());

    setUpCover(*stage);
    // The returning picture first, the leaving one over it.
    first_ = new QLView(cover_);
    second_ = new QLView(cover_);
    for (auto [picture, image] : {std::pair{first_.data(), &returningPicture}, {second_.data(), &leavingPicture}}) {
        picture->setGeometry(cover_->rect());
        picture->layer().contents = *image;
        picture->layer().setNeedsDisplay();
        picture->show();
    }
    disableInteraction(*stage, true);
    disableInteraction(*leavingView, true);

    const double w = stage->width();
    Hold hold{dismissed.weak_from_this().lock(), presenting.weak_from_this().lock()};
    QPointer<QLView> cover = cover_;
    QPointer<QLView> returningView = stage, goneView = leavingView;
    QPointer<hearthcore::desktop::ViewController> returning(&presenting), gone(&dismissed);
    ScopedTransaction transaction([hold, cover, returningView, goneView, returning, gone] {
        if (cover) delete cover.data();
        if (returningView) disableInteraction(*returningView, false);
        if (returning) {
            if (auto *screen = screenOf(*returning)) screen->transitionDidAppear();
        }
        if (goneView) disableInteraction(*goneView, false);
        if (gone) {
            if (auto *screen = screenOf(*gone)) screen->transitionDidDisappear();
        }
    });
    slide(*first_, -w, 0.0);
    slide(*second_, 0.0, w);
}

void embedChild(hearthcore::desktop::ViewController &parent,
                const std::shared_ptr<hearthcore::desktop::ViewController> &child) {
    if (!child) return;
    QLView *view = child->view();
    view->setParent(parent.view());
    parent.addChild(child);
    snapAll(*view, *parent.view());
    view->show();
}

}  // namespace quenlock

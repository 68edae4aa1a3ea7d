#include "Quenlock/Screens/Common/TransitionAnimator.h"

#include "Hearthcore/Desktop/Animation/Animation.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"
#include "Quenlock/Screens/Common/AppViewController.h"

namespace quenlock {

using namespace hearthcore::desktop;

namespace {

quenlock::ViewController *screenOf(hearthcore::desktop::ViewController &controller) {
    return qobject_cast<quenlock::ViewController *>(&controller);
}

void slideBy(QLView &picture, double from, double to) {
    picture.layer().add(Animation::basic("transform.translation.x", from, to,
                                         ViewControllerNavigationTransitionAnimator::kDuration, Curve::easeInEaseOut())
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

void ViewControllerNavigationTransitionAnimator::slide(QLView &stage, QWidget &other, const QImage &firstPicture,
                                                       const QImage &secondPicture, Positions positions,
                                                       std::function<void()> stageDone,
                                                       std::function<void()> otherDone) {
    setUpCover(stage);
    // The first picture under the second.
    first_ = new QLView(cover_);
    second_ = new QLView(cover_);
    for (auto [picture, image] : {std::pair{first_.data(), &firstPicture}, {second_.data(), &secondPicture}}) {
        picture->setGeometry(cover_->rect());
        picture->layer().contents = *image;
        picture->layer().setNeedsDisplay();
        picture->show();
    }
    disableInteraction(stage, true);
    disableInteraction(other, true);

    const double w = stage.width();
    QPointer<QLView> cover = cover_;
    QPointer<QWidget> stageView = &stage, otherView = &other;
    ScopedTransaction transaction(
        [cover, stageView, otherView, stageDone = std::move(stageDone), otherDone = std::move(otherDone)] {
            if (cover) delete cover.data();
            if (stageView) disableInteraction(*stageView, false);
            stageDone();
            if (otherView) disableInteraction(*otherView, false);
            otherDone();
        });
    slideBy(*first_, positions.firstFrom * w, positions.firstTo * w);
    slideBy(*second_, positions.secondFrom * w, positions.secondTo * w);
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

    // Both controllers are kept until the end; the hooks go to those still there.
    Hold hold{presented.weak_from_this().lock(), presenting.weak_from_this().lock()};
    QPointer<hearthcore::desktop::ViewController> leaving(&presenting), coming(&presented);
    slide(
        *stage, *arriving, before, after, {0, -1, 1, 0},
        [leaving] {
            if (auto *screen = leaving ? screenOf(*leaving) : nullptr) screen->transitionDidDisappear();
        },
        [hold, coming] {
            if (auto *screen = coming ? screenOf(*coming) : nullptr) screen->transitionDidAppear();
        });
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

    Hold hold{dismissed.weak_from_this().lock(), presenting.weak_from_this().lock()};
    QPointer<hearthcore::desktop::ViewController> returning(&presenting), gone(&dismissed);
    slide(
        *stage, *leavingView, returningPicture, leavingPicture, {-1, 0, 0, 1},
        [returning] {
            if (auto *screen = returning ? screenOf(*returning) : nullptr) screen->transitionDidAppear();
        },
        [hold, gone] {
            if (auto *screen = gone ? screenOf(*gone) : nullptr) screen->transitionDidDisappear();
        });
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

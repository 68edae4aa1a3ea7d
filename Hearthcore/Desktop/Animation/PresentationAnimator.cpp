#include "Hearthcore/Desktop/Animation/PresentationAnimator.h"

#include <QPointer>
#include <QWidget>
#include <cmath>

#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"
#include "Hearthcore/Desktop/Windows/Windows.h"

namespace hearthcore::desktop {

namespace {

// The moving origin of one widget: a child object of it, so it goes with the widget.
class OriginMover final : public QObject {
public:
    explicit OriginMover(QWidget &widget) : QObject(&widget), widget_(&widget) {
        setObjectName("OriginMover");
        number_.onChange = [this](double t) {
            if (!widget_) return;
            widget_->move(QPoint(static_cast<int>(std::lround(from_.x() + (to_.x() - from_.x()) * t)),
                                 static_cast<int>(std::lround(from_.y() + (to_.y() - from_.y()) * t))));
        };
    }
    void moveTo(QPoint origin) {
        from_ = widget_->pos();
        to_ = origin;
        withoutAnimation([this] { number_.set(0.0); });
        number_.set(1.0);
    }

private:
    static void withoutAnimation(const std::function<void()> &changes) {
        AnimationGroup::run([&](AnimationGroup::Context &context) {
            context.duration = 0;
            changes();
        });
    }
    QPointer<QWidget> widget_;
    AnimatedNumber number_{0.0};
    QPoint from_, to_;
};

}  // namespace

void moveOrigin(QWidget &widget, QPoint origin) {
    auto *mover = widget.findChild<OriginMover *>("OriginMover", Qt::FindDirectChildrenOnly);
    if (!mover) mover = new OriginMover(widget);
    mover->moveTo(origin);
}

void QLViewControllerPresentationAnimator::animatePresentation(ViewController &presented, ViewController &presenting) {
    run(presenting, presented, true);
}

void QLViewControllerPresentationAnimator::animateDismissal(ViewController &dismissed, ViewController &presenting) {
    run(dismissed, presenting, false);
}

void QLViewControllerPresentationAnimator::run(ViewController &leaving, ViewController &arriving, bool forwards) {
    QWidget *out = leaving.view();
    auto *window = qobject_cast<QLWindow *>(out->window());
    if (!window || out->window() == out) return;
    QWidget *in = arriving.view();
    disableInteraction(*out, true);
    disableInteraction(*in, true);
    const auto arrivingShared = arriving.shared_from_this();
    QPointer<QWidget> outGuard(out), inGuard(in);
    QPointer<QLWindow> windowGuard(window);
    const int outWidth = out->width();
    AnimationGroup::run(
        [&](AnimationGroup::Context &) { moveOrigin(*out, QPoint(forwards ? -outWidth : outWidth, 0)); },
        [arrivingShared, outGuard, inGuard, windowGuard, forwards] {
            if (!windowGuard || !inGuard) return;
            windowGuard->setContentViewController(arrivingShared);
            const int w = inGuard->width();
            inGuard->move(forwards ? w : -w, 0);
            AnimationGroup::run([&](AnimationGroup::Context &) { moveOrigin(*inGuard, QPoint(0, 0)); },
                                [outGuard, inGuard] {
                                    if (outGuard) disableInteraction(*outGuard, false);
                                    if (inGuard) disableInteraction(*inGuard, false);
                                });
        });
}

}  // namespace hearthcore::desktop

#include "Hearthcore/Desktop/Windows/ContainerView.h"

#include <QMoveEvent>
#include <QResizeEvent>

#include "Hearthcore/Desktop/Animation/ConstraintAnimation.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"

namespace hearthcore::desktop {

QLContainerViewDelegate::~QLContainerViewDelegate() = default;

QLContainerView::QLContainerView(QWidget *parent) : QLView(parent) {
    layer().backgroundColor = QColor(Qt::transparent);
}

QLContainerView::~QLContainerView() {
    // The controllers keep their views: take the shown one out before the container deletes its children.
    if (active_ && active_->viewIfLoaded() && active_->viewIfLoaded()->parentWidget() == this) {
        takeOut(*active_->viewIfLoaded());
    }
    if (animationBackgroundView_ && !animationBackgroundView_->parentWidget()) delete animationBackgroundView_.data();
}

void QLContainerView::setActiveViewController(std::shared_ptr<ViewController> controller) {
    active_ = std::move(controller);
    if (delegate_) delegate_->viewDidChange(active_.get());
}

void QLContainerView::resizeEvent(QResizeEvent *event) {
    QLView::resizeEvent(event);
    if (delegate_) delegate_->didLayout();
}

void QLContainerView::moveEvent(QMoveEvent *event) {
    QLView::moveEvent(event);
    if (delegate_) delegate_->didLayout();
}

void QLContainerView::takeOut(QWidget &view) {
    if (auto *layout = dynamic_cast<PinLayout *>(this->layout())) layout->unpin(view);
    view.hide();
    view.setParent(nullptr);
}

void QLContainerView::clearStage() {
    // Views leave without being deleted: they belong to their controllers.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child == animationView_.data() || child == animationBackgroundView_.data()) continue;
        takeOut(*child);
    }
}

void QLContainerView::install(QWidget &view, bool onTop) {
    addAndConstrainSubview(*this, view, 0);
    if (onTop)
        view.raise();
    else
        view.lower();
    if (layout()) layout()->activate();
}

void QLContainerView::setViewController(std::shared_ptr<ViewController> controller) {
    if (!controller) return;
    clearStage();
    backStack_.clear();
    install(*controller->view(), true);
    setActiveViewController(std::move(controller));
}

void QLContainerView::transitionViewController(std::shared_ptr<ViewController> controller) {
    if (!controller) return;
    if (!animatedTransition) {
        clearStage();
        if (active_) backStack_.push_back(active_);
        install(*controller->view(), true);
        setActiveViewController(std::move(controller));
        return;
    }
    createAnimationView();
    clearStage();
    install(*controller->view(), true);
    if (active_) backStack_.push_back(active_);
    setActiveViewController(controller);
    animate(controller, true);
}

void QLContainerView::back() {
    if (backStack_.empty()) return;
    auto previous = backStack_.back();
    backStack_.pop_back();
    if (!animatedTransition) {
        clearStage();
        install(*previous->view(), true);
        setActiveViewController(std::move(previous));
        return;
    }
    createAnimationView();
    clearStage();
    install(*previous->view(), false);  // under the picture
    animate(previous, false);
    setActiveViewController(std::move(previous));
}

void QLContainerView::animate(const std::shared_ptr<ViewController> &target, bool forwards) {
    auto transition = ContainerTransition::make();
    std::shared_ptr<LayoutConstraint> bottom;
    if (auto *animated = qobject_cast<AnimatedViewController *>(target.get())) {
        transition->configure(animated);
        bottom = animated->bottomConstraint;
    }
    QLView *incoming = target->view();
    auto completion = [container = QPointer<QLContainerView>(this), target] {
        if (!container) return;
        container->removeAnimationView();
        if (QLView *view = target->viewIfLoaded()) {
            container->takeOut(*view);
            container->install(*view, true);
        }
    };
    if (forwards)
        transition->transitionIn(*animationBackgroundView_, *incoming, bottom, completion);
    else
        transition->transitionOut(*animationBackgroundView_, *incoming, bottom, completion);
}

void QLContainerView::backToFirst() {
    if (backStack_.empty()) return;
    clearStage();
    auto first = backStack_.front();
    backStack_.clear();
    install(*first->view(), true);
    setActiveViewController(std::move(first));
}

void QLContainerView::clearContainer() {
    clearStage();
    backStack_.clear();
}

QLView *QLContainerView::createAnimationView() {
    if (animationView_ && animationBackgroundView_) {
        animationView_->layer().removeAllAnimations();
        delete animationBackgroundView_.data();  // the picture goes with its holder
    }
    auto *holder = new QLView(this);
    holder->setObjectName("AnimationBackgroundView");
    holder->layer().backgroundColor = QColor(Qt::transparent);
    holder->layer().setNeedsDisplay();
    auto *picture = new QLView(holder);
    picture->setObjectName("AnimationView");
    // The picture keeps its size, top aligned: pinned left, right and top, as high as the container is now.
    picture->setFixedHeight(height());
    pinLayoutOf(*holder)->pin(*picture, {{"AnimationView+left", PinEdge::left, 0},
                                         {"AnimationView+right", PinEdge::right, 0},
                                         {"AnimationView+top", PinEdge::top, 0}});
    // The picture is taken before the holder covers the container.
    holder->hide();
    if (auto image = snapshot(*this)) picture->layer().contents = *image;
    animationView_ = picture;
    animationBackgroundView_ = holder;
    install(*holder, true);
    holder->show();
    picture->show();
    return picture;
}

void QLContainerView::removeAnimationView() {
    // The picture stays in its holder; the holder leaves the container. Both stay until the next picture.
    if (animationBackgroundView_ && animationBackgroundView_->parentWidget() == this)
        takeOut(*animationBackgroundView_);
}

// ---- WrapperController

void WrapperController::presentViewController(const std::shared_ptr<ViewController> &controller, bool) {
    if (children().empty() || !controller) return;
    const auto leaving = children().back();
    addChild(controller);
    transition(*leaving, *controller, ChildTransition::slideLeft);
}

void WrapperController::dismiss(QObject *sender) {
    if (children().size() < 2) {
        ViewController::dismiss(sender);
        return;
    }
    const auto last = children().back();
    const auto before = children()[children().size() - 2];
    transition(*last, *before, ChildTransition::slideRight, [last] { last->removeFromParent(); });
}

}  // namespace hearthcore::desktop

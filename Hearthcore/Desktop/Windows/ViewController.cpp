#include "Hearthcore/Desktop/Windows/ViewController.h"

#include <QEvent>
#include <QKeyEvent>
#include <algorithm>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Desktop/Animation/Animation.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"

namespace hearthcore::desktop {

PresentationAnimator::~PresentationAnimator() = default;

// ---- ViewController

ViewController::ViewController(QObject *parent) : QObject(parent) {}

ViewController::~ViewController() {
    for (const auto &child : children_) child->parent_ = nullptr;
    delete view_.data();
}

QLView *ViewController::view() {
    if (!loaded_) {
        loaded_ = true;
        view_ = loadView().release();
        viewDidLoad();
    }
    return view_;
}

std::unique_ptr<QLView> ViewController::loadView() {
    return std::make_unique<QLView>();
}

void ViewController::present(const std::shared_ptr<ViewController> &controller,
                             std::shared_ptr<PresentationAnimator> animator) {
    if (!controller || controller.get() == this) return;
    presented_ = controller;
    presentedAnimator_ = animator;
    controller->presenting_ = this;
    if (animator) animator->animatePresentation(*controller, *this);
}

void ViewController::dismiss(QObject *) {
    ViewController *presenter = presenting_;
    if (!presenter || presenter->presented_.get() != this) return;
    // Keep this controller (and the animator) alive while the dismissal runs.
    const auto self = presenter->presented_;
    const auto animator = std::move(presenter->presentedAnimator_);
    presenter->presented_.reset();
    presenting_ = nullptr;
    if (animator) animator->animateDismissal(*this, *presenter);
}

std::vector<ViewController *> ViewController::getParentControllers() const {
    std::vector<ViewController *> chain;
    for (ViewController *p = presenting_; p; p = p->presenting_) {
        if (std::find(chain.begin(), chain.end(), p) != chain.end()) break;  // never loop
        chain.push_back(p);
    }
    return chain;
}

ViewController *ViewController::getRootController() {
    const auto chain = getParentControllers();
    return chain.empty() ? this : chain.back();
}

void ViewController::addChild(const std::shared_ptr<ViewController> &child) {
    if (!child || child.get() == this) return;
    if (std::find(children_.begin(), children_.end(), child) != children_.end()) return;
    child->removeFromParent();
    child->parent_ = this;
    children_.push_back(child);
}

void ViewController::removeFromParent() {
    ViewController *parent = parent_;
    if (!parent) return;
    parent_ = nullptr;
    auto &list = parent->children_;
    const auto it = std::find_if(list.begin(), list.end(), [this](const auto &c) { return c.get() == this; });
    if (it == list.end()) return;
    const auto keep = *it;  // this controller outlives its removal from the list
    list.erase(it);
}

void ViewController::transition(ViewController &from, ViewController &to, ChildTransition direction,
                                std::function<void()> completion) {
    QLView *out = from.view();
    QLView *in = to.view();
    QWidget *stage = out->parentWidget();
    if (!stage) stage = view();
    in->setParent(stage);
    in->setGeometry(out->geometry());
    in->show();
    const double w = out->width();
    const double sign = direction == ChildTransition::slideLeft ? 1.0 : -1.0;
    auto slide = [](double fromX, double toX) {
        return Animation::basic("transform.translation.x", fromX, toX, 0.25, Curve::easeInEaseOut()).holdingEnd();
    };
    QPointer<QLView> leaving(out);
    QPointer<QLView> arriving(in);
    ScopedTransaction transaction([leaving, arriving, completion = std::move(completion)] {
        if (leaving) {
            leaving->layer().removeAnimation("transition");
            leaving->hide();
            leaving->setParent(nullptr);
        }
        if (arriving) arriving->layer().removeAnimation("transition");
        if (completion) completion();
    });
    in->layer().add(slide(sign * w, 0.0), "transition");
    out->layer().add(slide(0.0, -sign * w), "transition");
}

// ---- QLViewController

QLViewController::QLViewController(QObject *parent) : ViewController(parent) {}

QLViewController::~QLViewController() = default;

NavigationController *QLViewController::navigationController() const {
    return navigationController_;
}

void QLViewController::setNavigationController(NavigationController *controller) {
    navigationController_ = controller;
}

void QLViewController::viewDidLoad() {
    QLView *root = view();
    root->installEventFilter(this);
    contentSize_ = QSizeF(root->size());
}

void QLViewController::updateFrameHeight(double height) {
    QLView *root = view();
    const QRect frame = root->geometry();
    root->setGeometry(frame.x(), frame.y(), frame.width(), static_cast<int>(height));
    contentSize_ = QSizeF(frame.width(), height);
}

bool QLViewController::eventFilter(QObject *watched, QEvent *event) {
    // Only key events are read (the view also reports its own destruction here, when it is no QLView any more).
    const auto type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyRelease) && watched == viewIfLoaded()) {
        // Key equivalents are never taken: the application's shortcuts keep working over every screen.
        if (passOnShortcutOverride(event)) return false;
        if (type == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat()) {
                if (const auto value = keyEventFor(*key)) received(*value);
            }
        }
    }
    return ViewController::eventFilter(watched, event);
}

void QLViewController::prepareForSelfTransition(QLView *target) {
    if (!target || target == viewIfLoaded() || target->parentWidget() != viewIfLoaded()) {
        QL_LOG_ERROR("Cannot self transition on the entire view. Please pass a subview");
        return;
    }
    if (selfTransitionView_) delete selfTransitionView_.data();
    selfTransitionTarget_ = target;
    auto *overlay = new QLView(view());
    overlay->setObjectName("SelfTransitionView");
    overlay->setGeometry(target->geometry());
    if (auto picture = snapshot(*target)) overlay->layer().contents = *picture;
    overlay->stackUnder(target);
    overlay->show();
    selfTransitionView_ = overlay;
    ++selfTransitionRun_;
}

void QLViewController::selfTransition(std::optional<TransitionAnimation> animation, double duration) {
    QLView *target = selfTransitionTarget_;
    QLView *overlay = selfTransitionView_;
    if (!target || !overlay) return;  // nothing prepared
    auto finish = [this, run = selfTransitionRun_, guard = QPointer<QLViewController>(this)] {
        // A newer preparation owns the overlay now: leave it alone.
        if (!guard || run != selfTransitionRun_) return;
        delete selfTransitionView_.data();
        selfTransitionView_ = nullptr;
        selfTransitionTarget_ = nullptr;
    };
    if (!animation) {
        finish();
        return;
    }
    const double w = target->width();
    const bool left = *animation == TransitionAnimation::slideLeft;
    // Positions with the anchor at the frame origin: x = 0 puts the left edge on the superview's left edge.
    setAnchorPoint(target->layer(), {0.0, 0.0});
    setAnchorPoint(overlay->layer(), {0.0, 0.0});
    auto slide = [duration](double from, double to) {
        return Animation::basic("position.x", from, to, duration, Curve::easeInEaseOut()).holdingEnd();
    };
    ScopedTransaction transaction(finish);
    overlay->layer().add(slide(0.0, left ? -w : w), "transition");
    target->layer().add(slide(left ? w : -w, 0.0), "transition");
}

}  // namespace hearthcore::desktop

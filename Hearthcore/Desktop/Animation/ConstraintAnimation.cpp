#include "Hearthcore/Desktop/Animation/ConstraintAnimation.h"

#include <algorithm>
#include <cmath>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/System/Runtime.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/PinLayout.h"
#include "Hearthcore/Desktop/Views/QLView.h"

namespace hearthcore::desktop {

namespace {

// The constraints installed on a widget, kept in a child object so they go with it.
class ConstraintHolder final : public QObject {
public:
    explicit ConstraintHolder(QWidget *view) : QObject(view) { setObjectName(kName); }
    static constexpr const char *kName = "quenlock-constraints";
    std::vector<std::shared_ptr<LayoutConstraint>> constraints;
};

ConstraintHolder *holderOf(const QWidget &view, bool make) {
    auto *holder =
        view.findChild<ConstraintHolder *>(QString::fromLatin1(ConstraintHolder::kName), Qt::FindDirectChildrenOnly);
    if (!holder && make) holder = new ConstraintHolder(const_cast<QWidget *>(&view));
    return holder;
}

}  // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::height(double constant, Relation relation) {
    auto constraint = std::make_shared<LayoutConstraint>();
    constraint->attribute_ = Attribute::height;
    constraint->relation_ = relation;
    constraint->constant_ = constant;
    return constraint;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::width(double constant) {
    auto constraint = std::make_shared<LayoutConstraint>();
    constraint->attribute_ = Attribute::width;
    constraint->constant_ = constant;
    return constraint;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::pin(QString identifier, double constant) {
    auto constraint = std::make_shared<LayoutConstraint>();
    constraint->attribute_ = Attribute::pin;
    constraint->identifier_ = std::move(identifier);
    constraint->constant_ = constant;
    return constraint;
}

void LayoutConstraint::setConstant(double constant) {
    constant_ = constant;
    if (owner_) applyConstraints(*owner_);
}

void installConstraint(QWidget &view, const std::shared_ptr<LayoutConstraint> &constraint) {
    if (!constraint) return;
    if (constraint->owner_ && constraint->owner_ != &view) removeConstraint(*constraint->owner_, constraint);
    auto &list = holderOf(view, true)->constraints;
    if (std::find(list.begin(), list.end(), constraint) == list.end()) list.push_back(constraint);
    constraint->owner_ = &view;
    applyConstraints(view);
}

void removeConstraint(QWidget &view, const std::shared_ptr<LayoutConstraint> &constraint) {
    auto *holder = holderOf(view, false);
    if (!holder || !constraint) return;
    auto &list = holder->constraints;
    list.erase(std::remove(list.begin(), list.end(), constraint), list.end());
    if (constraint->owner_ == &view) constraint->owner_ = nullptr;
    applyConstraints(view);
}

std::vector<std::shared_ptr<LayoutConstraint>> constraintsOf(const QWidget &view) {
    auto *holder = holderOf(view, false);
    return holder ? holder->constraints : std::vector<std::shared_ptr<LayoutConstraint>>{};
}

std::shared_ptr<LayoutConstraint> firstConstraint(const QWidget &view, LayoutConstraint::Attribute attribute) {
    for (const auto &constraint : constraintsOf(view)) {
        if (constraint->attribute() == attribute) return constraint;
    }
    return nullptr;
}

void applyConstraints(QWidget &view) {
    std::optional<double> equal, atLeast, width;
    for (const auto &constraint : constraintsOf(view)) {
        if (constraint->attribute() == LayoutConstraint::Attribute::height) {
            auto &slot = constraint->relation() == LayoutConstraint::Relation::equal ? equal : atLeast;
            if (!slot) slot = constraint->constant();
        } else if (constraint->attribute() == LayoutConstraint::Attribute::width) {
            if (!width) width = constraint->constant();
        } else if (auto *pins = dynamic_cast<PinLayout *>(view.layout())) {
            pins->setConstant(constraint->identifier(), constraint->constant());
        }
    }
    if (width) view.setFixedWidth(static_cast<int>(std::lround(std::max(0.0, *width))));
    if (equal) {
        view.setFixedHeight(static_cast<int>(std::lround(std::max(0.0, *equal))));
    } else {
        view.setMinimumHeight(atLeast ? static_cast<int>(std::lround(std::max(0.0, *atLeast))) : 0);
        view.setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

// ---- ConstraintAnimation

ConstraintAnimation::ConstraintAnimation() = default;

ConstraintAnimation::ConstraintAnimation(std::shared_ptr<LayoutConstraint> constraint, double target) {
    addConstraint(std::move(constraint), target);
}

ConstraintAnimation::~ConstraintAnimation() = default;

void ConstraintAnimation::addConstraint(std::shared_ptr<LayoutConstraint> constraint, double target) {
    if (!constraint) return;
    const double base = constraint->constant();
    transitions_.push_back({std::move(constraint), base, target, target - base});
}

void ConstraintAnimation::observe(double progress) {
    progress_ = progress;
    if (progress < 0.0) return;
    Queue::main()->async([alive = lifetime_.token(), this, run = run_] {
        if (alive.expired() || run != run_) return;
        apply();
    });
}

void ConstraintAnimation::apply() {
    const double p = progress_;
    if (p >= 0.0 && p < 1.0) {
        for (const auto &t : transitions_) {
            double constant = t.baseValue + p * t.diffValue;
            if (shouldRound) constant = std::trunc(constant);
            t.constraint->setConstant(constant);
        }
    } else if (p >= 1.0 && !complete_) {
        complete_ = true;
        for (const auto &t : transitions_) t.constraint->setConstant(t.targetValue);
        if (completion_) {
            auto completion = completion_;  // it stays stored
            completion();
        }
    }
}

void ConstraintAnimation::start(std::function<void()> completion) {
    completion_ = std::move(completion);
    const std::uint64_t run = ++run_;
    number_ = std::make_unique<AnimatedNumber>(0.0);
    observe(0.0);
    complete_ = false;
    Queue::main()->async([alive = lifetime_.token(), this, run] {
        if (alive.expired() || run != run_) return;
        number_->onChange = [this, run](double presented) {
            if (run == run_) observe(std::min(presented, 1.0 - 1e-9));
        };
        AnimationGroup::run(
            duration, Curve::linear(), [this] { number_->set(1.0); },
            [alive = lifetime_.token(), this, run] {
                if (alive.expired() || run != run_) return;
                observe(1.0);
            });
    });
}

void ConstraintAnimation::stop() {
    ++run_;
    progress_ = -1.0;
    number_.reset();
}

void animateConstraint(const std::shared_ptr<LayoutConstraint> &constraint, double targetConstant, double duration) {
    auto animation = std::make_shared<ConstraintAnimation>(constraint, targetConstant);
    animation->duration = duration;
    // The completion holds the animation until its end, then lets it go once the completion has returned.
    auto holder = std::make_shared<std::shared_ptr<ConstraintAnimation>>(animation);
    animation->start([holder] { Queue::main()->async([held = std::move(*holder)] {}); });
}

// ---- ContainerTransition

std::shared_ptr<ContainerTransition> ContainerTransition::make() {
    return std::shared_ptr<ContainerTransition>(new ContainerTransition());
}

void ContainerTransition::configure(QObject *incomingController) {
    auto *controller = qobject_cast<AnimatedViewController *>(incomingController);
    if (!controller) return;
    controller->calculateHeight();
    toHeight = controller->controllerHeight;
    animatedView = controller->animatedView;
}

void ContainerTransition::transitionIn(QLView &current, QLView &incoming,
                                       std::shared_ptr<LayoutConstraint> bottomConstraint,
                                       std::function<void()> completion) {
    run(current, incoming, true, std::move(bottomConstraint), std::move(completion));
}

void ContainerTransition::transitionOut(QLView &current, QLView &incoming,
                                        std::shared_ptr<LayoutConstraint> bottomConstraint,
                                        std::function<void()> completion) {
    run(current, incoming, false, std::move(bottomConstraint), std::move(completion));
}

void ContainerTransition::run(QLView &current, QLView &incoming, bool forwards,
                              std::shared_ptr<LayoutConstraint> bottom, std::function<void()> completion) {
    const QRectF r = current.layer().frame();
    setAnchorPoint(incoming.layer(), {0.0, 0.0});
    setAnchorPoint(current.layer(), {0.0, 0.0});
    const double incomingFrom = forwards ? r.x() + r.width() : r.x() - r.width();
    const double currentTo = forwards ? -r.width() : r.x() + r.width();
    auto slide = [](double from, double to) {
        Animation animation = Animation::basic("position.x", from, to, kSlideDuration, Curve::easeInEaseOut());
        return animation.holdingEnd();
    };
    ScopedTransaction transaction(std::move(completion));
    incoming.layer().add(slide(incomingFrom, r.x()), "transition");
    current.layer().add(slide(r.x(), currentTo), "transition");
    resize(current, incoming, bottom);
}

void ContainerTransition::resize(QLView &current, QLView &incoming, const std::shared_ptr<LayoutConstraint> &bottom) {
    QWidget *container = current.parentWidget();
    if (!container) return;
    auto h = firstConstraint(*container, LayoutConstraint::Attribute::height);
    if (!h) return;
    auto fixed = LayoutConstraint::height(current.height());
    std::shared_ptr<LayoutConstraint> held, loose;
    if (animatedView) {
        held = firstConstraint(*animatedView, LayoutConstraint::Attribute::height);
        loose = LayoutConstraint::height(0.0, LayoutConstraint::Relation::atLeast);
        if (held) {
            removeConstraint(*animatedView, held);
            installConstraint(*animatedView, loose);
        }
    }
    QPointer<QWidget> bottomOwner = animatedView ? animatedView->parentWidget() : nullptr;
    if (bottom && bottomOwner) removeConstraint(*bottomOwner, bottom);
    QPointer<QWidget> target = incoming.parentWidget();
    if (!target) return;
    removeConstraint(*target, h);
    installConstraint(*target, fixed);

    resizing_ = true;
    resizeAnimation_ = std::make_unique<ConstraintAnimation>(fixed, toHeight);
    resizeAnimation_->duration = kResizeDuration;
    // The completion holds the transition: what it took away is put back even when its owner let it go.
    resizeAnimation_->start([self = shared_from_this(), target, fixed, h, held, loose, bottom, bottomOwner] {
        if (target) {
            removeConstraint(*target, fixed);
            installConstraint(*target, h);
        }
        if (self->animatedView && held) {
            removeConstraint(*self->animatedView, loose);
            installConstraint(*self->animatedView, held);
        }
        if (bottom && bottomOwner) installConstraint(*bottomOwner, bottom);
        self->resizing_ = false;
        // Let the animation (which holds this completion, and so the transition) go after it has returned.
        Queue::main()->async([self] { self->resizeAnimation_.reset(); });
    });
}

}  // namespace hearthcore::desktop

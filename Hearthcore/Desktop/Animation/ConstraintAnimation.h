// Constraint records, their animation, and the container transition that slides one view out and another in
// while resizing the container to the incoming controller's height.
//
// A constraint here is a record only where a screen reads or animates a constant: the height of a widget (an
// equal height fixes it, an at-least height is its minimum) or an edge pin of a PinLayout (the constraint's
// identifier names the pin). Widgets keep the constraints installed on them; removing one leaves the widget's
// size to its layout again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Core/Foundation/Lifetime.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"

namespace hearthcore::desktop {

class QLView;

class LayoutConstraint {
public:
    enum class Attribute { height, width, pin };
    enum class Relation { equal, atLeast };

    static std::shared_ptr<LayoutConstraint> height(double constant, Relation relation = Relation::equal);
    // An equal width fixes the widget's width.
    static std::shared_ptr<LayoutConstraint> width(double constant);
    // The constant of the pin with this identifier in the layout of the widget it is installed on.
    static std::shared_ptr<LayoutConstraint> pin(QString identifier, double constant);

    Attribute attribute() const { return attribute_; }
    Relation relation() const { return relation_; }
    const QString &identifier() const { return identifier_; }
    double constant() const { return constant_; }
    // Stores the constant and applies it to the widget it is installed on.
    void setConstant(double constant);
    QWidget *installedOn() const { return owner_; }

private:
    friend void installConstraint(QWidget &, const std::shared_ptr<LayoutConstraint> &);
    friend void removeConstraint(QWidget &, const std::shared_ptr<LayoutConstraint> &);
    friend void applyConstraints(QWidget &);
    Attribute attribute_ = Attribute::height;
    Relation relation_ = Relation::equal;
    QString identifier_;
    double constant_ = 0.0;
    QPointer<QWidget> owner_;
};

void installConstraint(QWidget &view, const std::shared_ptr<LayoutConstraint> &constraint);
void removeConstraint(QWidget &view, const std::shared_ptr<LayoutConstraint> &constraint);
std::vector<std::shared_ptr<LayoutConstraint>> constraintsOf(const QWidget &view);
// The first installed constraint of the attribute, or none.
std::shared_ptr<LayoutConstraint> firstConstraint(const QWidget &view, LayoutConstraint::Attribute attribute);
// Makes the widget's size and pins follow its installed constraints.
void applyConstraints(QWidget &view);

// Moves the constants of constraints from their values when added to targets over `duration`, following the
// elapsed fraction (an animated number run in an AnimationGroup with the linear curve). Intermediate constants
// are truncated to whole points when `shouldRound`; the end sets the exact targets and calls the completion
// once per start. A stop leaves the constants where they are and never completes.
class ConstraintAnimation {
public:
    ConstraintAnimation();
    ConstraintAnimation(std::shared_ptr<LayoutConstraint> constraint, double target);
    ~ConstraintAnimation();
    ConstraintAnimation(const ConstraintAnimation &) = delete;
    ConstraintAnimation &operator=(const ConstraintAnimation &) = delete;

    double duration = 0.25;
    bool shouldRound = true;

    void addConstraint(std::shared_ptr<LayoutConstraint> constraint, double target);
    void start(std::function<void()> completion = {});
    void stop();
    bool isComplete() const { return complete_; }
    // The progress as last applied (negative after a stop).
    double progress() const { return progress_; }

private:
    struct Transition {
        std::shared_ptr<LayoutConstraint> constraint;
        double baseValue, targetValue, diffValue;
    };
    void observe(double progress);
    void apply();

    std::vector<Transition> transitions_;
    std::function<void()> completion_;
    bool complete_ = true;
    double progress_ = 0.0;
    std::uint64_t run_ = 0;
    std::unique_ptr<AnimatedNumber> number_;
    hearthcore::Lifetime lifetime_;
};

// Animates one constraint's constant to the target, without a completion. The animation keeps itself alive
// until it ends.
void animateConstraint(const std::shared_ptr<LayoutConstraint> &constraint, double targetConstant, double duration);

// What a controller tells the container transition: the height the container takes while it is shown, a view
// whose own height constraint is relaxed during the resize, and a constraint taken out of that view's
// superview meanwhile. `calculateHeight` is the hook where a subclass sets the height.
class AnimatedViewController : public QObject {
    Q_OBJECT

public:
    explicit AnimatedViewController(QObject *parent = nullptr) : QObject(parent) {}
    int controllerHeight = 0;
    QPointer<QWidget> animatedView;
    std::shared_ptr<LayoutConstraint> bottomConstraint;
    virtual void calculateHeight() {}
};

// One change of view in a container: the new view slides in (from the right going forwards, from the left going
// back) while the current one slides out, 0.35 s ease-in-ease-out on "position.x" under "transition"; the
// container (the current view's parent, when it has a height constraint) is resized to `toHeight` over 0.4 s.
//
// The transition keeps itself alive until its resize has ended and the constraints it took away are back, so
// the container is never left at a temporary fixed height.
class ContainerTransition : public std::enable_shared_from_this<ContainerTransition> {
public:
    static std::shared_ptr<ContainerTransition> make();
    // Reads the height and the animated view of the incoming controller (calling its calculateHeight first);
    // for any other controller the height stays 0 and the view none.
    void configure(QObject *incomingController);

    int toHeight = 0;
    QPointer<QWidget> animatedView;

    void transitionIn(QLView &current, QLView &incoming, std::shared_ptr<LayoutConstraint> bottomConstraint,
                      std::function<void()> completion);
    void transitionOut(QLView &current, QLView &incoming, std::shared_ptr<LayoutConstraint> bottomConstraint,
                       std::function<void()> completion);

    // True from a resize's start until everything it changed is restored.
    bool isResizing() const { return resizing_; }

    static constexpr double kSlideDuration = 0.35;
    static constexpr double kResizeDuration = 0.4;

private:
    ContainerTransition() = default;
    void run(QLView &current, QLView &incoming, bool forwards, std::shared_ptr<LayoutConstraint> bottom,
             std::function<void()> completion);
    void resize(QLView &current, QLView &incoming, const std::shared_ptr<LayoutConstraint> &bottom);

    bool resizing_ = false;
    std::unique_ptr<ConstraintAnimation> resizeAnimation_;
};

}  // namespace hearthcore::desktop

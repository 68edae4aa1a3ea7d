// QLContainerView shows the view of one controller at a time, pinned to its edges, and moves to another one with
// or without an animation; it keeps a back stack of the controllers it left. An animated move lays a picture of
// the current content over the container, puts the next view in place and lets a ContainerTransition slide the
// two. The container only hosts the views: it does not make the controllers anyone's children.
//
// WrapperController switches between its own child controllers with slides: presenting slides the next child
// in from the right, dismissing slides back to the previous child.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"

namespace hearthcore::desktop {

class QLContainerViewDelegate {
public:
    virtual ~QLContainerViewDelegate();
    // After every change of the active controller.
    virtual void viewDidChange(ViewController *) {}
    // After every change of the container's geometry.
    virtual void didLayout() {}
};

class QLContainerView : public QLView {
    Q_OBJECT

public:
    explicit QLContainerView(QWidget *parent = nullptr);
    ~QLContainerView() override;

    ViewController *activeViewController() const { return active_.get(); }
    // Tells the delegate; none of the container's own moves sets none.
    void setActiveViewController(std::shared_ptr<ViewController> controller);
    QLView *animationView() const { return animationView_; }
    QLView *animationBackgroundView() const { return animationBackgroundView_; }
    // Held weakly.
    void setDelegate(QLContainerViewDelegate *delegate) { delegate_ = delegate; }
    bool animatedTransition = true;

    // Shows the controller at once and empties the back stack.
    void setViewController(std::shared_ptr<ViewController> controller);
    // Moves forward to the controller; the current one goes on the back stack.
    void transitionViewController(std::shared_ptr<ViewController> controller);
    // Returns to the last controller of the back stack; nothing when it is empty.
    void back();
    // Returns at once to the first controller of the back stack, which is left empty; nothing when it is empty.
    void backToFirst();
    // Takes the shown view out and empties the back stack; the active controller stays recorded.
    void clearContainer();
    // Lays a picture of the current content over the container; returns it.
    QLView *createAnimationView();
    void removeAnimationView();

    const std::vector<std::shared_ptr<ViewController>> &backStack() const { return backStack_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void clearStage();
    void install(QWidget &view, bool onTop);
    void takeOut(QWidget &view);
    void animate(const std::shared_ptr<ViewController> &target, bool forwards);

    std::shared_ptr<ViewController> active_;
    QPointer<QLView> animationView_;
    QPointer<QLView> animationBackgroundView_;
    QLContainerViewDelegate *delegate_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> backStack_;
};

class WrapperController : public ViewController {
    Q_OBJECT

public:
    using ViewController::ViewController;

    // Parts of the wrapper's view for the screens that load it; the wrapper itself reads neither.
    QPointer<QLContainerView> containerView;
    QPointer<QWidget> popupView;

    // Slides from the last child to the controller (made a child first when it is none yet); nothing without
    // any child. `animated` is not used: the move always slides.
    virtual void presentViewController(const std::shared_ptr<ViewController> &controller, bool animated);
    // Slides back from the last child to the one before it and drops the last; with fewer than two children
    // the wrapper itself is dismissed.
    void dismiss(QObject *sender = nullptr) override;
};

}  // namespace hearthcore::desktop

// The view-controller stack of the popup: one controller's view at a time in a content area under optional
// bars, horizontal slides (push and pop) on "transform.translation.x", a reveal from the bottom, events to both
// controllers of a transition, and controllers that hold back their own presentation until their content is
// ready. The navigation bar (title, back button, accessory buttons) and three bar slots (top, bottom, toast)
// follow the top controller's styles; the host window follows the top controller's height and stays on its
// anchor on the screen.
//
// Transition bodies never run inline: each waits one turn of the main queue. From the moment a body is queued
// until its transition has ended, further stack changes are refused (a refused push still runs its completion),
// so two transitions never overlap.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Desktop/Animation/Animation.h"
#include "Hearthcore/Desktop/Windows/Navigation.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"

class QAbstractButton;
class QLabel;
class QPushButton;

namespace hearthcore::desktop {

class AnimatedNumber;
class ColoredView;
class QLButton;
class ScreenInfo;

class NavigationController : public ViewController {
    Q_OBJECT

public:
    static constexpr double transitionDuration = 0.28;
    static constexpr double kNavigationBarHeight = 40;

    // `screens` places the host window; the primary screen when none is given. `width` is the width of every
    // content view and the distance of every horizontal slide.
    explicit NavigationController(double width = 320, std::shared_ptr<ScreenInfo> screens = nullptr,
                                  QObject *parent = nullptr);
    ~NavigationController() override;

    bool isPresentationStalled() const { return presentationStalled_; }
    void setPresentationStalled(bool stalled) { presentationStalled_ = stalled; }
    // The top-level window whose frame follows the content; the owner keeps it.
    QWidget *hostWindow() const { return hostWindow_; }
    void setHostWindow(QWidget *window) { hostWindow_ = window; }
    // Held weakly.
    void setDelegate(NavigationControllerDelegate *delegate) { delegate_ = delegate; }
    NavigationControllerDelegate *delegate() const { return delegate_; }

    // --- the stack
    const std::vector<std::shared_ptr<ViewController>> &viewControllers() const { return viewControllers_; }
    ViewController *rootViewController() const;
    ViewController *topViewController() const;
    // True from the moment a transition body is queued until its transition has ended.
    bool isTransitioning() const { return transitioning_; }

    // Puts the controller on top and shows it; `completion` runs when the transition has ended (at once when
    // the push is refused during a transition).
    void push(std::shared_ptr<ViewController> controller, bool animated, NavigationAction transition,
              std::function<void()> completion = {});
    // Removes `from` (none: the top) and every controller above it, and shows the one below.
    void pop(ViewController *from, bool animated, NavigationAction transition);
    void popToRootViewController(bool animated);
    // Keeps the controllers up to and including `index`.
    void popToViewController(int index, bool animated, NavigationAction transition);
    // Replaces the whole stack with one controller, without animation.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // Shows a held-back presentation; `resizeFirst` resizes the window first when the recorded transition is
    // not animated. Every completion recorded while the presentation was held back runs at its end.
    void releaseStalledPresentation(bool resizeFirst);

    // The horizontal slide: "transform.translation.x" over the transition's duration, holding its end.
    static Animation translationAnimation(double from, double to);

    // --- bars (the slots hold whole controllers)
    // Installs a new controller of class T, made by the storyboard "Main" from the identifier T's class name;
    // none, and nothing installed, when the storyboard makes a controller of another class. A controller
    // installed earlier in the slot leaves, view and all.
    template <class T>
    std::shared_ptr<T> setBarViewController(NavigationBarType type) {
        auto made = std::dynamic_pointer_cast<T>(makeBarViewController(T::staticMetaObject));
        if (made) installBarViewController(made, type);
        return made;
    }
    // A new controller from the storyboard, identified by the class's name without its namespace.
    std::shared_ptr<ViewController> makeBarViewController(const QMetaObject &type) const;
    void installBarViewController(const std::shared_ptr<ViewController> &controller, NavigationBarType slot);
    ViewController *barViewController(NavigationBarType slot) const;
    void setToastVisible(bool visible, bool animated, std::function<void()> completion = {});
    void backButtonPressed(QAbstractButton *sender);
    void accessoryButtonPressed(QAbstractButton *sender);
    void setDefaultNavigationBarBackgroundColor(std::optional<QColor> colour) { defaultBarColour_ = colour; }
    QString storyboardName = "Main";

    // --- the host window
    // The anchor's y (screen coordinates, y up), its height, and the tallest content the window may show; the
    // window is held by its top edge again.
    void autoRepositionAbout(double origin, double height, double maxHeight);
    // Makes the host window's height follow the content (applied one main-queue turn later).
    void resizeToContent(bool animated);
    bool hostWindowAnchorBottom() const { return anchorBottom_; }
    // The heights of the bars the top controller shows (the toast never counts).
    double visibleNavigationBarHeights() const;
    // The top controller's wanted height plus the visible bars.
    double recalculateContentHeight() const;

    // --- parts of the view, for the screens and tests
    double controllerWidth() const { return controllerWidth_; }
    QLView *topBarContainerView() const { return topBar_; }
    ColoredView *navigationBarContainerView() const { return navigationBar_; }
    QLView *contentContainerView() const { return content_; }
    QLView *bottomBarContainerView() const { return bottomBar_; }
    QLView *toastContainerView() const { return toast_; }
    AnimatedNumber &topBarTopConstraint() const { return *topConstant_; }
    AnimatedNumber &navigationBarTopConstraint() const { return *navigationConstant_; }
    AnimatedNumber &bottomBarBottomConstraint() const { return *bottomConstant_; }
    AnimatedNumber &toastBottomConstraint() const { return *toastConstant_; }
    AnimatedNumber &titleCenterConstraint() const { return *titleCenter_; }
    AnimatedNumber &transitioningTitleCenterConstraint() const { return *transitioningTitleCenter_; }
    QPushButton *backButton() const { return backButton_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *transitioningTitleLabel() const { return transitioningTitleLabel_; }
    QLButton *textAccessoryButton() const { return textAccessoryButton_; }
    QLButton *imageAccessoryButton() const { return imageAccessoryButton_; }
    QWidget *navigationDividerView() const { return divider_; }

protected:
    std::unique_ptr<QLView> loadView() override;
    void viewDidLoad() override;

private:
    struct Transition;
    NavigationStyles topStyles() const;
    void runTransition(ViewController *source, ViewController *destination, NavigationAction action, bool animated,
                       std::function<void()> completion);
    void runBody(const Transition &transition);
    void handleTransition(bool begin, NavigationAction action, ViewController *source, ViewController *destination,
                          bool animated);
    void addAndConstrainContent(ViewController &controller);
    // A layer's translation moves what a view paints, not its child widgets: while two views slide, pictures of
    // them slide the same way on a curtain over the content, so the children move with their screens. The
    // curtain goes when the slides end.
    QLView *slideCurtain(QLView *from, QLView *to);

    void updateNavigationStylesUI(bool animated, NavigationAction action);
    void updateNavigationBarUI(bool animated, NavigationAction action, bool isVisibilityChanging);
    void updateAccessoryButtonUI(bool animated);
    void setNavigationBarVisible(bool visible, bool animated);
    void setBarVisible(bool visible, QWidget *container, ViewController *barController, AnimatedNumber &constant,
                       bool animated, Curve curve, std::function<void()> completion);
    void updateConstraint(AnimatedNumber &constant, double value, bool animated, Curve curve,
                          const std::function<void()> &begin, std::function<void()> completion);
    void layoutParts();

    void hostWindowWillTransitionTo(QRectF &frame);

    std::shared_ptr<ScreenInfo> screens_;
    bool presentationStalled_ = false;
    QPointer<QWidget> hostWindow_;
    NavigationControllerDelegate *delegate_ = nullptr;
    double autoRepositionYAxis_ = 0, autoRepositionYAdjustment_ = 0, autoRepositionMaxHeight_ = 0;
    bool anchorBottom_ = false;
    std::optional<NavigationAction> stalledTransition_;
    std::optional<bool> stalledAnimation_;
    std::vector<std::function<void()>> stalledCompletions_;
    std::vector<std::shared_ptr<ViewController>> viewControllers_;
    bool transitioning_ = false;
    std::map<NavigationBarType, std::shared_ptr<ViewController>> barViewControllers_;
    double controllerWidth_;
    std::optional<QColor> defaultBarColour_;

    QLView *topBar_ = nullptr;
    ColoredView *navigationBar_ = nullptr;
    QLView *content_ = nullptr;
    QLView *bottomBar_ = nullptr;
    QLView *toast_ = nullptr;
    std::unique_ptr<AnimatedNumber> topConstant_, navigationConstant_, bottomConstant_, toastConstant_;
    std::unique_ptr<AnimatedNumber> titleCenter_, transitioningTitleCenter_;
    QPushButton *backButton_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QLabel *transitioningTitleLabel_ = nullptr;
    QLButton *textAccessoryButton_ = nullptr;
    QLButton *imageAccessoryButton_ = nullptr;
    QWidget *divider_ = nullptr;
};

}  // namespace hearthcore::desktop

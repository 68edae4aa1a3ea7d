// View controllers: a controller owns its view (made on first use), keeps its child controllers, and knows who
// presented it. QLViewController, the base of every screen controller, adds the size it wants, the link to the
// navigation controller that shows it, neutral answers to the navigation controller's questions, the screens'
// key values for released keys, and a self transition that slides new content of one of its subviews in while
// a picture of the old content slides out.
//
// Controllers are shared objects (std::shared_ptr) of the main thread. A controller deletes its view when it
// goes, wherever that view sits; a view deleted by its parent first simply reads as gone.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Windows/Navigation.h"

namespace hearthcore::desktop {

class ViewController;

// Moves a presented controller in and a presenting one out (and back on dismissal).
class PresentationAnimator {
public:
    virtual ~PresentationAnimator();
    virtual void animatePresentation(ViewController &presented, ViewController &presenting) = 0;
    virtual void animateDismissal(ViewController &dismissed, ViewController &presenting) = 0;
};

// The direction of a child transition: slideLeft brings the new child in from the right.
enum class ChildTransition { slideLeft, slideRight };

class ViewController : public QObject, public std::enable_shared_from_this<ViewController> {
    Q_OBJECT

public:
    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    // The root view, made by loadView() and followed by viewDidLoad() on first use.
    QLView *view();
    QLView *viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return loaded_; }

    QString title() const { return title_; }
    void setTitle(const QString &title) { title_ = title; }

    // --- presentation
    // Presents `controller` with the animator: it remembers this controller as its presenter until dismissed.
    void present(const std::shared_ptr<ViewController> &controller, std::shared_ptr<PresentationAnimator> animator);
    ViewController *presentingViewController() const { return presenting_; }
    const std::shared_ptr<ViewController> &presentedViewController() const { return presented_; }
    // Dismisses this controller when it was presented (through its presenter's animator); otherwise nothing.
    virtual void dismiss(QObject *sender = nullptr);
    // The controller that presented this one, the one that presented that one, and so on, nearest first.
    std::vector<ViewController *> getParentControllers() const;
    // The outermost presenter, or this controller when nobody presented it.
    ViewController *getRootController();

    // --- children
    const std::vector<std::shared_ptr<ViewController>> &children() const { return children_; }
    void addChild(const std::shared_ptr<ViewController> &child);
    void removeFromParent();
    ViewController *parentController() const { return parent_; }
    // Replaces `from`'s view by `to`'s in the same superview, sliding both (0.25 s); `from`'s view leaves the
    // superview at the end, then the completion runs. Both must be children of this controller.
    void transition(ViewController &from, ViewController &to, ChildTransition direction,
                    std::function<void()> completion = {});

protected:
    // Makes the root view; a plain layer view by default.
    virtual std::unique_ptr<QLView> loadView();
    virtual void viewDidLoad() {}

private:
    QPointer<QLView> view_;
    bool loaded_ = false;
    QString title_;
    QPointer<ViewController> presenting_;
    std::shared_ptr<ViewController> presented_;
    std::shared_ptr<PresentationAnimator> presentedAnimator_;
    std::vector<std::shared_ptr<ViewController>> children_;
    QPointer<ViewController> parent_;
};

// Which way a self transition goes: slideRight lets the old content leave to the right (new from the left),
// slideLeft to the left (new from the right).
enum class TransitionAnimation { slideRight = 0, slideLeft = 1 };

class QLViewController : public ViewController, public NavigatableViewController {
    Q_OBJECT

public:
    explicit QLViewController(QObject *parent = nullptr);
    ~QLViewController() override;

    // The size the controller wants: the root view's size when it loaded, then what updateFrameHeight() set.
    std::optional<QSizeF> contentSize() const { return contentSize_; }
    void setContentSize(std::optional<QSizeF> size) { contentSize_ = size; }
    // Gives the root view the height, keeping its origin and width, and records the new size.
    virtual void updateFrameHeight(double height);

    // Navigatable
    NavigationController *navigationController() const override;
    void setNavigationController(NavigationController *controller) override;
    bool isTransitioning() const override { return transitioning_; }
    void setTransitioning(bool transitioning) override { transitioning_ = transitioning; }

    // NavigatableViewController: neutral answers; in particular no accessory button at all.
    NavigationStyles navigatableViewControllerStyles() const override { return {}; }
    void navigatableViewControllerEvent(NavigationEvent) override {}
    std::optional<QColor> navigatableViewControllerNavigationBarBackgroundColor() const override { return {}; }
    std::optional<QString> navigatableViewControllerAccessoryButtonTitle() const override { return {}; }
    std::optional<AccessoryButtonType> navigatableViewControllerAccessoryButtonType() const override { return {}; }
    void navigatableViewControllerAccessoryButtonPressed() override {}
    bool requiresRetentionOnDeactivate() const override { return false; }

    // Self transition: first prepare with the subview (a direct subview of the root view) whose content is
    // about to change, then change it, then run the transition. Without an animation the picture is dropped
    // at once. The root view itself, or no view, is refused (logged) and leaves nothing prepared.
    void prepareForSelfTransition(QLView *target);
    void selfTransition(std::optional<TransitionAnimation> animation, double duration);
    // The picture of the old content while a self transition is prepared or runs.
    QLView *selfTransitionView() const { return selfTransitionView_; }

protected:
    void viewDidLoad() override;
    // Called for every released key the screens know (Return, Escape, the arrows, Backspace, Delete).
    virtual void received(KeyEvent) {}
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QSizeF> contentSize_;
    bool transitioning_ = false;
    QPointer<NavigationController> navigationController_;
    QPointer<QLView> selfTransitionTarget_;
    QPointer<QLView> selfTransitionView_;
    std::uint64_t selfTransitionRun_ = 0;
};

}  // namespace hearthcore::desktop

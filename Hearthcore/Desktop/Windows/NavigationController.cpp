#include "Hearthcore/Desktop/Windows/NavigationController.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/Geometry.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/QLView.h"
#include "Hearthcore/Desktop/Views/ViewAdditions.h"
#include "Hearthcore/Desktop/Windows/ScreenInfo.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"

namespace hearthcore::desktop {

namespace {

NavigatableViewController *navigatable(ViewController *controller) {
    return dynamic_cast<NavigatableViewController *>(controller);
}

NavigatableBarViewController *navigatableBar(ViewController *controller) {
    return dynamic_cast<NavigatableBarViewController *>(controller);
}

// Runs changes at once, also inside an animation group that is open around the call.
void withoutAnimation(const std::function<void()> &changes) {
    AnimationGroup::run([&](AnimationGroup::Context &context) {
        context.duration = 0;
        context.allowsImplicitAnimation = false;
        changes();
    });
}

// The image of the image accessory button, drawn once: a plus.
void registerAccessoryImages() {
    if (ImageCatalogue::shared().image("add")) return;
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x44, 0x4B, 0x55), 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10, 4), QPointF(10, 16));
    painter.drawLine(QPointF(4, 10), QPointF(16, 10));
    painter.end();
    ImageCatalogue::shared().add("add", image);
}

// The root view: it lays out the bars and the content whenever its size changes.
class NavigationRootView final : public QLView {
public:
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLView::resizeEvent(event);
        if (onResize) onResize();
    }
};

// The curtain of a slide: its pictures stay top-aligned while the content area's height follows the bars.
class SlideCurtain final : public QLView {
public:
    using QLView::QLView;

protected:
    void updateLayer() override {
        for (const auto &picture : layer().sublayers()) {
            picture->position = {0.0, height() - picture->bounds.height()};
        }
    }
};

}  // namespace

struct NavigationController::Transition {
    std::shared_ptr<ViewController> source;
    std::shared_ptr<ViewController> destination;
    NavigationAction action;
    bool animated;
    std::function<void()> completion;
};

NavigationController::NavigationController(double width, std::shared_ptr<ScreenInfo> screens, QObject *parent)
    : ViewController(parent),
      screens_(screens ? std::move(screens) : std::make_shared<QtScreenInfo>()),
      controllerWidth_(width) {
    for (auto *number : {&topConstant_, &navigationConstant_, &bottomConstant_, &toastConstant_, &titleCenter_,
                         &transitioningTitleCenter_}) {
        *number = std::make_unique<AnimatedNumber>(0.0);
        (*number)->onChange = [this](double) { layoutParts(); };
    }
}

NavigationController::~NavigationController() {
    // The controllers on the stack and in the bars keep their views: take them out before the root view goes.
    if (QLView *root = viewIfLoaded()) {
        auto release = [root](const std::shared_ptr<ViewController> &controller) {
            QLView *v = controller ? controller->viewIfLoaded() : nullptr;
            if (v && root->isAncestorOf(v)) {
                v->hide();
                v->setParent(nullptr);
            }
        };
        for (const auto &controller : viewControllers_) release(controller);
        for (const auto &[slot, bar] : barViewControllers_) release(bar);
    }
    for (auto *number : {&topConstant_, &navigationConstant_, &bottomConstant_, &toastConstant_, &titleCenter_,
                         &transitioningTitleCenter_}) {
        (*number)->onChange = nullptr;
    }
}

ViewController *NavigationController::rootViewController() const {
    return viewControllers_.empty() ? nullptr : viewControllers_.front().get();
}

ViewController *NavigationController::topViewController() const {
    return viewControllers_.empty() ? nullptr : viewControllers_.back().get();
}

NavigationStyles NavigationController::topStyles() const {
    auto *top = navigatable(topViewController());
    return top ? top->navigatableViewControllerStyles() : NavigationStyles{};
}

// ---- the view

std::unique_ptr<QLView> NavigationController::loadView() {
    registerAccessoryImages();
    auto root = std::make_unique<NavigationRootView>();
    root->setObjectName("NavigationView");
    root->resize(static_cast<int>(controllerWidth_), 400);
    root->onResize = [this] { layoutParts(); };

    topBar_ = new QLView(root.get());
    topBar_->setObjectName("topBarContainerView");
    content_ = new QLView(root.get());
    content_->setObjectName("contentContainerView");
    bottomBar_ = new QLView(root.get());
    bottomBar_->setObjectName("bottomBarContainerView");
    navigationBar_ = new ColoredView(root.get());
    navigationBar_->setObjectName("navigationBarContainerView");
    navigationBar_->resize(static_cast<int>(controllerWidth_), static_cast<int>(kNavigationBarHeight));
    toast_ = new QLView(root.get());
    toast_->setObjectName("toastContainerView");
    for (QLView *bar : {topBar_, bottomBar_, toast_}) bar->resize(static_cast<int>(controllerWidth_), 0);

    backButton_ = new QPushButton(QStringLiteral("‹"), navigationBar_);
    backButton_->setObjectName("backButton");
    backButton_->setFlat(true);
    titleLabel_ = new QLabel(navigationBar_);
    titleLabel_->setObjectName("titleLabel");
    titleLabel_->setAlignment(Qt::AlignCenter);
    transitioningTitleLabel_ = new QLabel(navigationBar_);
    transitioningTitleLabel_->setObjectName("transitioningTitleLabel");
    transitioningTitleLabel_->setAlignment(Qt::AlignCenter);
    textAccessoryButton_ = new QLButton(QLButtonStyle::transparent, QString(), QIcon(), navigationBar_);
    textAccessoryButton_->setObjectName("textAccessoryButton");
    imageAccessoryButton_ = new QLButton(QLButtonStyle::transparent, QString(), QIcon(), navigationBar_);
    imageAccessoryButton_->setObjectName("imageAccessoryButton");
    divider_ = new HorizontalSeparator(navigationBar_);
    divider_->setObjectName("navigationDividerView");

    QObject::connect(backButton_, &QPushButton::clicked, this, [this] { backButtonPressed(backButton_); });
    QObject::connect(textAccessoryButton_, &QPushButton::clicked, this,
                     [this] { accessoryButtonPressed(textAccessoryButton_); });
    QObject::connect(imageAccessoryButton_, &QPushButton::clicked, this,
                     [this] { accessoryButtonPressed(imageAccessoryButton_); });
    return root;
}

void NavigationController::viewDidLoad() {
    ViewController::viewDidLoad();
    controllerWidth_ = view()->width();
    defaultBarColour_.reset();
    view()->layer().masksToBounds = true;
    setToastVisible(false, false);
    updateNavigationStylesUI(false, NavigationAction::none);
    resizeToContent(false);
    layoutParts();
}

void NavigationController::layoutParts() {
    QLView *root = viewIfLoaded();
    if (!root || !topBar_) return;
    const int w = static_cast<int>(controllerWidth_);
    const double h = root->height();
    const double topY = topConstant_->presented();
    topBar_->setGeometry(0, static_cast<int>(std::lround(topY)), w, topBar_->height());
    const double navigationY = topY + topBar_->height() + navigationConstant_->presented();
    navigationBar_->setGeometry(0, static_cast<int>(std::lround(navigationY)), w, navigationBar_->height());
    const double contentTop = navigationY + navigationBar_->height();
    const double bottomY = h - bottomBar_->height() - bottomConstant_->presented();
    bottomBar_->setGeometry(0, static_cast<int>(std::lround(bottomY)), w, bottomBar_->height());
    const int contentHeight = std::max(0, static_cast<int>(std::lround(bottomY - contentTop)));
    content_->setGeometry(0, static_cast<int>(std::lround(contentTop)), w, contentHeight);
    for (QObject *child : content_->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) widget->setGeometry(0, 0, w, contentHeight);
    }
    const double toastY = h - toast_->height() - toastConstant_->presented();
    toast_->setGeometry(0, static_cast<int>(std::lround(toastY)), w, toast_->height());
    // A hidden navigation bar slides up under the top bar; the toast covers everything.
    topBar_->raise();
    toast_->raise();

    // The navigation bar: back button left, accessory buttons right, the titles centred with their offsets.
    const int barHeight = navigationBar_->height();
    backButton_->setGeometry(4, 0, 32, barHeight);
    textAccessoryButton_->setGeometry(w - 84, 5, 80, barHeight - 10);
    imageAccessoryButton_->setGeometry(w - 36, 5, 32, barHeight - 10);
    const int titleWidth = std::max(0, w - 2 * 88);
    titleLabel_->setGeometry(88 + static_cast<int>(std::lround(titleCenter_->presented())), 0, titleWidth, barHeight);
    transitioningTitleLabel_->setGeometry(88 + static_cast<int>(std::lround(transitioningTitleCenter_->presented())), 0,
                                          titleWidth, barHeight);
    divider_->setGeometry(0, barHeight - 1, w, 1);
}

void NavigationController::addAndConstrainContent(ViewController &controller) {
    QLView *child = controller.view();
    child->setParent(content_);
    child->setGeometry(0, 0, static_cast<int>(controllerWidth_), content_->height());
    child->show();
    child->raise();
}

// ---- the stack

void NavigationController::push(std::shared_ptr<ViewController> controller, bool animated, NavigationAction transition,
                                std::function<void()> completion) {
    if (!controller || transitioning_) {
        if (completion) completion();
        return;
    }
    auto *adopter = navigatable(controller.get());
    const NavigationStyles styles = adopter ? adopter->navigatableViewControllerStyles() : NavigationStyles{};
    if (styles.contains(NavigationStyles::coordinatesTransition)) {
        presentationStalled_ = true;
        stalledTransition_ = transition;
        stalledAnimation_ = animated;
        if (completion) stalledCompletions_.push_back(std::move(completion));
    } else if (presentationStalled_ && completion) {
        // Held back behind an earlier presentation: this completion runs when that one is released.
        stalledCompletions_.push_back(std::move(completion));
    }
    const std::shared_ptr<ViewController> source = viewControllers_.empty() ? nullptr : viewControllers_.back();
    if (viewControllers_.empty() || controller != source) viewControllers_.push_back(controller);
    if (adopter) adopter->setNavigationController(this);
    if (presentationStalled_) return;
    runTransition(source.get(), controller.get(), transition, animated, std::move(completion));
}

void NavigationController::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (!controller || transitioning_) return;
    if (!viewControllers_.empty() && viewControllers_.front() == controller) return;
    view();
    for (QObject *child : content_->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            widget->hide();
            widget->setParent(nullptr);
        }
    }
    viewControllers_.clear();
    push(std::move(controller), false, NavigationAction::push);
}

void NavigationController::pop(ViewController *from, bool animated, NavigationAction transition) {
    if (transitioning_ || viewControllers_.size() < 2) return;
    ViewController *target = from ? from : topViewController();
    const auto it = std::find_if(viewControllers_.begin(), viewControllers_.end(),
                                 [target](const auto &c) { return c.get() == target; });
    if (it == viewControllers_.end() || it == viewControllers_.begin()) return;
    popToViewController(static_cast<int>(it - viewControllers_.begin()) - 1, animated, transition);
}

void NavigationController::popToRootViewController(bool animated) {
    if (viewControllers_.size() >= 2) popToViewController(0, animated, NavigationAction::pop);
}

void NavigationController::popToViewController(int index, bool animated, NavigationAction transition) {
    if (index < 0 || index >= static_cast<int>(viewControllers_.size()) - 1 || transitioning_) return;
    const auto source = viewControllers_.back();
    const auto destination = viewControllers_[static_cast<std::size_t>(index)];
    std::vector<std::shared_ptr<ViewController>> setAside(viewControllers_.begin() + index + 1, viewControllers_.end());
    viewControllers_.resize(static_cast<std::size_t>(index) + 1);
    runTransition(source.get(), destination.get(), transition, animated, [setAside = std::move(setAside)] {
        for (const auto &controller : setAside) {
            if (QLView *v = controller->viewIfLoaded()) {
                v->hide();
                v->setParent(nullptr);
            }
        }
    });
}

void NavigationController::releaseStalledPresentation(bool resizeFirst) {
    if (!presentationStalled_) return;
    presentationStalled_ = false;
    auto completions = std::move(stalledCompletions_);
    stalledCompletions_.clear();
    auto all = [completions = std::move(completions)] {
        for (const auto &completion : completions) completion();
    };
    ViewController *destination = topViewController();
    if (!destination) {
        all();
        return;
    }
    ViewController *source =
        viewControllers_.size() >= 2 ? viewControllers_[viewControllers_.size() - 2].get() : nullptr;
    // Held back with nothing recorded (the flag was set from outside): shown as a plain push.
    const bool animated = stalledAnimation_.value_or(false);
    const NavigationAction action = stalledTransition_.value_or(NavigationAction::push);
    if (!animated && resizeFirst) resizeToContent(false);
    runTransition(source, destination, action, animated, std::move(all));
}

Animation NavigationController::translationAnimation(double from, double to) {
    return Animation::basic("transform.translation.x", from, to, transitionDuration, Curve::easeInEaseOut())
        .holdingEnd();
}

// ---- transitions

void NavigationController::runTransition(ViewController *source, ViewController *destination, NavigationAction action,
                                         bool animated, std::function<void()> completion) {
    Transition transition{source ? source->shared_from_this() : nullptr,
                          destination ? destination->shared_from_this() : nullptr, action, animated,
                          std::move(completion)};
    // The guard holds from now on: a second stack change in this turn would overlap this transition.
    transitioning_ = true;
    Queue::main()->async([guard = QPointer<NavigationController>(this), transition = std::move(transition)] {
        if (guard) guard->runBody(transition);
    });
}

void NavigationController::runBody(const Transition &t) {
    view();
    ViewController *source = t.source.get();
    ViewController *destination = t.destination.get();
    auto hideSource = [source = t.source, destination = t.destination] {
        // The same controller as both ends stays shown.
        if (source && source != destination && source->viewIfLoaded()) source->viewIfLoaded()->hide();
    };
    // An animated transition without an action has nothing to animate: it runs as a plain one.
    if (!t.animated || t.action == NavigationAction::none) {
        updateNavigationStylesUI(false, t.action);
        handleTransition(true, t.action, source, destination, t.animated);
        if (destination) addAndConstrainContent(*destination);
        resizeToContent(false);
        if (destination) {
            destination->view()->layer().removeAllAnimations();
            destination->view()->show();
        }
        hideSource();
        handleTransition(false, t.action, source, destination, t.animated);
        if (t.completion) t.completion();
        return;
    }

    handleTransition(true, t.action, source, destination, true);
    const NavigationStyles styles = topStyles();
    updateNavigationStylesUI(!styles.contains(NavigationStyles::disableBarAnimations), t.action);
    resizeToContent(true);
    const double w = controllerWidth_;
    QLView *from = source ? source->view() : nullptr;
    QLView *to = destination ? destination->view() : nullptr;
    const bool horizontal = t.action == NavigationAction::push || t.action == NavigationAction::pop;
    const double sign = t.action == NavigationAction::push ? 1.0 : -1.0;
    // Earlier slides are held on the layers under the same key: the new ones replace them.
    for (QLView *v : {from, to}) {
        if (v && horizontal) v->layer().removeAnimation("transition");
    }
    QPointer<QLView> curtain = horizontal ? slideCurtain(from, to) : nullptr;
    {
        ScopedTransaction transaction([guard = QPointer<NavigationController>(this), t, hideSource, curtain] {
            delete curtain.data();
            hideSource();
            if (guard) guard->handleTransition(false, t.action, t.source.get(), t.destination.get(), true);
            if (t.completion) t.completion();
        });
        switch (t.action) {
            case NavigationAction::push:
            case NavigationAction::pop:
                if (from) from->layer().add(translationAnimation(0, -sign * w), "transition");
                if (to) to->layer().add(translationAnimation(sign * w, 0), "transition");
                if (curtain) {
                    const auto &pictures = curtain->layer().sublayers();
                    pictures[0]->add(translationAnimation(0, -sign * w));
                    pictures[1]->add(translationAnimation(sign * w, 0));
                }
                break;
            case NavigationAction::verticalSlide:
                // The reveal from the bottom: the new content comes up from below the container (y up).
                if (to) {
                    to->layer().add(
                        Animation::basic("transform.translation.y", -static_cast<double>(content_->height()), 0.0,
                                         transitionDuration, Curve::easeInEaseOut())
                            .holdingEnd(),
                        "transition");
                }
                break;
            case NavigationAction::none:
                break;
        }
    }
    switch (t.action) {
        case NavigationAction::push:
            if (destination) addAndConstrainContent(*destination);
            break;
        case NavigationAction::pop:
            if (to) to->show();
            break;
        case NavigationAction::verticalSlide:
            if (from) from->hide();
            if (destination) addAndConstrainContent(*destination);
            break;
        case NavigationAction::none:
            break;
    }
    if (curtain) curtain->raise();
}

QLView *NavigationController::slideCurtain(QLView *from, QLView *to) {
    const int w = static_cast<int>(controllerWidth_);
    const int h = content_->height();
    if (w <= 0 || h <= 0) return nullptr;
    auto picture = [w, h](QLView *view) {
        auto layer = std::make_shared<Layer>();
        layer->anchorPoint = {0, 0};
        layer->bounds = QRectF(0, 0, w, h);
        layer->position = {0, 0};
        if (view) {
            view->setGeometry(0, 0, w, h);
            if (view->layout()) view->layout()->activate();
            if (auto image = snapshot(*view)) layer->contents = *image;
        }
        return layer;
    };
    auto from_ = picture(from);
    auto to_ = picture(to);
    auto *curtain = new SlideCurtain(content_);
    curtain->setObjectName("SlideCurtain");
    curtain->setAttribute(Qt::WA_TransparentForMouseEvents);
    curtain->setGeometry(0, 0, w, h);
    curtain->layer().addSublayer(from_);
    curtain->layer().addSublayer(to_);
    curtain->show();
    curtain->raise();
    return curtain;
}

void NavigationController::handleTransition(bool begin, NavigationAction action, ViewController *source,
                                            ViewController *destination, bool animated) {
    transitioning_ = begin;
    if (action == NavigationAction::none) {
        for (const auto &[slot, bar] : barViewControllers_) {
            if (auto *adopter = navigatableBar(bar.get())) {
                if (begin)
                    adopter->navigatableBarViewControllerWillReset(animated);
                else
                    adopter->navigatableBarViewControllerDidReset(animated);
            }
        }
    }
    if (auto *from = navigatable(source)) {
        from->setTransitioning(begin);
        from->navigatableViewControllerEvent(begin ? NavigationEvent::willDismiss : NavigationEvent::didDismiss);
    }
    if (auto *to = navigatable(destination)) {
        to->setTransitioning(begin);
        to->navigatableViewControllerEvent(begin ? NavigationEvent::willPresent : NavigationEvent::didPresent);
    }
}

// ---- bars

std::shared_ptr<ViewController> NavigationController::makeBarViewController(const QMetaObject &type) const {
    std::string identifier = type.className();
    if (const auto colons = identifier.rfind("::"); colons != std::string::npos) identifier.erase(0, colons + 2);
    return Storyboard::named(storyboardName.toStdString()).initiateController(identifier);
}

void NavigationController::installBarViewController(const std::shared_ptr<ViewController> &controller,
                                                    NavigationBarType slot) {
    if (!controller) return;
    view();
    QLView *container = slot == NavigationBarType::top      ? topBar_
                        : slot == NavigationBarType::bottom ? bottomBar_
                                                            : toast_;
    AnimatedNumber &constant = slot == NavigationBarType::top      ? *topConstant_
                               : slot == NavigationBarType::bottom ? *bottomConstant_
                                                                   : *toastConstant_;
    // A controller installed earlier in the slot leaves with its view.
    if (const auto earlier = barViewControllers_[slot]) {
        if (QLView *old = earlier->viewIfLoaded(); old && old->parentWidget() == container) {
            old->hide();
            old->setParent(nullptr);
        }
    }
    const bool hidden = constant.value() < 0 || (slot == NavigationBarType::toast);
    barViewControllers_[slot] = controller;
    QLView *barView = controller->view();
    barView->setParent(container);
    container->resize(container->width(), barView->height());
    barView->setGeometry(0, 0, static_cast<int>(controllerWidth_), barView->height());
    barView->show();
    // The container takes the bar's height; a hidden slot stays out of view at its new height.
    if (hidden) withoutAnimation([&] { constant.set(-container->height()); });
    if (auto *adopter = navigatableBar(controller.get())) adopter->setNavigationController(this);
    layoutParts();
}

ViewController *NavigationController::barViewController(NavigationBarType slot) const {
    const auto it = barViewControllers_.find(slot);
    return it == barViewControllers_.end() ? nullptr : it->second.get();
}

void NavigationController::updateConstraint(AnimatedNumber &constant, double value, bool animated, Curve curve,
                                            const std::function<void()> &begin, std::function<void()> completion) {
    // One rule for "unchanged": less than half a point apart.
    if (std::abs(constant.value() - value) < 0.5) {
        if (completion) completion();
        return;
    }
    if (!animated) {
        if (begin) begin();
        withoutAnimation([&] { constant.set(value); });
        if (completion) completion();
        return;
    }
    AnimationGroup::run(
        transitionDuration, curve,
        [&] {
            if (begin) begin();
            constant.set(value);
        },
        std::move(completion));
}

void NavigationController::setBarVisible(bool visible, QWidget *container, ViewController *barController,
                                         AnimatedNumber &constant, bool animated, Curve curve,
                                         std::function<void()> completion) {
    const double target = visible ? 0.0 : -static_cast<double>(container->height());
    std::weak_ptr<ViewController> bar =
        barController ? barController->weak_from_this() : std::weak_ptr<ViewController>{};
    QPointer<QWidget> holder(container);
    auto begin = [bar, visible] {
        if (auto *adopter = navigatableBar(bar.lock().get())) {
            adopter->setTransitioning(true);
            adopter->navigatableBarViewControllerEvent(visible ? NavigationEvent::willPresent
                                                               : NavigationEvent::willDismiss);
        }
    };
    auto end = [bar, visible, holder, completion = std::move(completion)] {
        if (holder) setAlpha(*holder, 1.0);
        if (auto *adopter = navigatableBar(bar.lock().get())) {
            adopter->setTransitioning(false);
            adopter->navigatableBarViewControllerEvent(visible ? NavigationEvent::didPresent
                                                               : NavigationEvent::didDismiss);
        }
        if (completion) completion();
    };
    updateConstraint(constant, target, animated, curve, begin, std::move(end));
}

void NavigationController::setToastVisible(bool visible, bool animated, std::function<void()> completion) {
    view();
    setBarVisible(visible, toast_, barViewController(NavigationBarType::toast), *toastConstant_, animated,
                  visible ? Curve::easeOut() : Curve::easeIn(), std::move(completion));
}

void NavigationController::setNavigationBarVisible(bool visible, bool animated) {
    setBarVisible(visible, navigationBar_, nullptr, *navigationConstant_, animated, Curve::easeInEaseOut(), {});
    for (QWidget *button : {static_cast<QWidget *>(backButton_), static_cast<QWidget *>(textAccessoryButton_),
                            static_cast<QWidget *>(imageAccessoryButton_)}) {
        button->setEnabled(visible);
    }
}

void NavigationController::updateNavigationStylesUI(bool animated, NavigationAction action) {
    view();
    const NavigationStyles styles = topStyles();
    const bool bars = animated || styles.contains(NavigationStyles::forcesBarAnimation);
    const bool navigationVisibleNow = navigationConstant_->value() == 0.0;
    const bool showsNavigation = styles.contains(NavigationStyles::showsNavigationBar);
    setBarVisible(styles.contains(NavigationStyles::showsTopBar), topBar_, barViewController(NavigationBarType::top),
                  *topConstant_, bars, Curve::easeInEaseOut(), {});
    setNavigationBarVisible(showsNavigation, bars);
    setBarVisible(styles.contains(NavigationStyles::showsBottomBar), bottomBar_,
                  barViewController(NavigationBarType::bottom), *bottomConstant_, bars, Curve::easeInEaseOut(), {});
    updateNavigationBarUI(bars, action, navigationVisibleNow != showsNavigation);
}

void NavigationController::updateNavigationBarUI(bool animated, NavigationAction action, bool isVisibilityChanging) {
    ViewController *top = topViewController();
    auto *adopter = navigatable(top);
    std::optional<QColor> colour =
        adopter ? adopter->navigatableViewControllerNavigationBarBackgroundColor() : std::nullopt;
    const double dividerAlpha = colour ? 0.0 : 1.0;
    if (!colour) colour = defaultBarColour_;
    const QString title = top ? top->title() : QString();
    const double backAlpha = viewControllers_.size() > 1 ? 1.0 : 0.0;

    if (!animated) {
        withoutAnimation([&] {
            setAlpha(*backButton_, backAlpha);
            titleLabel_->setText(title);
            transitioningTitleLabel_->clear();
            setAlpha(*transitioningTitleLabel_, 0.0);
            navigationBar_->setBackgroundColor(colour);
            setAlpha(*divider_, dividerAlpha);
        });
        updateAccessoryButtonUI(false);
        return;
    }

    const double w = controllerWidth_;
    const bool showsNavigation = topStyles().contains(NavigationStyles::showsNavigationBar);
    AnimationGroup::run(
        transitionDuration, Curve::easeInEaseOut(),
        [&] {
            setAlpha(*backButton_, backAlpha);
            if (!isVisibilityChanging) {
                const double factor = action == NavigationAction::pop    ? -1.0
                                      : action == NavigationAction::push ? 1.0
                                                                         : 0.0;
                titleCenter_->set(-0.5 * factor * w);
                setAlpha(*titleLabel_, 0.0);
                withoutAnimation([&] {
                    setAlpha(*transitioningTitleLabel_, 0.0);
                    transitioningTitleCenter_->set(0.5 * factor * w);
                });
                setAlpha(*transitioningTitleLabel_, 1.0);
                transitioningTitleLabel_->setText(title);
                transitioningTitleCenter_->set(0.0);
            } else if (showsNavigation) {
                titleLabel_->setText(title);
                transitioningTitleLabel_->clear();
            }
            navigationBar_->setBackgroundColor(colour);
            setAlpha(*divider_, dividerAlpha);
        },
        [guard = QPointer<NavigationController>(this)] {
            if (!guard) return;
            withoutAnimation([&] {
                guard->titleCenter_->set(0.0);
                setAlpha(*guard->titleLabel_, 1.0);
                ViewController *now = guard->topViewController();
                guard->titleLabel_->setText(now ? now->title() : QString());
                guard->transitioningTitleLabel_->clear();
                setAlpha(*guard->transitioningTitleLabel_, 0.0);
            });
        });
    updateAccessoryButtonUI(true);
}

void NavigationController::updateAccessoryButtonUI(bool animated) {
    bool titleCounts = false;
    bool typeCounts = false;
    QString title;
    AccessoryButtonType type = AccessoryButtonType::custom;
    if (auto *adopter = navigatable(topViewController())) {
        const auto t = adopter->navigatableViewControllerAccessoryButtonTitle();
        const auto k = adopter->navigatableViewControllerAccessoryButtonType();
        if (delegate_) delegate_->setRetainOnDeactivate(adopter->requiresRetentionOnDeactivate());
        titleCounts = t && !t->isEmpty();
        typeCounts = k && *k != AccessoryButtonType::custom;
        if (titleCounts) title = *t;
        if (typeCounts) type = *k;
    }
    const bool counts = titleCounts || typeCounts;
    AnimationGroup::run([&](AnimationGroup::Context &context) {
        context.duration = animated ? (counts ? transitionDuration : 0.21) : 0.0;
        context.allowsImplicitAnimation = animated;
        context.curve = counts ? Curve::easeOut() : Curve::easeIn();
        if (titleCounts) {
            textAccessoryButton_->setVisible(true);
            textAccessoryButton_->setTitle(title);
            imageAccessoryButton_->setVisible(false);
        } else if (typeCounts) {
            textAccessoryButton_->setVisible(false);
            imageAccessoryButton_->setVisible(true);
            const QString name = QString::fromUtf8(rawValue(type).data(), static_cast<int>(rawValue(type).size()));
            if (const auto image = ImageCatalogue::shared().image(name)) {
                imageAccessoryButton_->setImage(QIcon(QPixmap::fromImage(*image)));
            }
        }
        setAlpha(*textAccessoryButton_, counts ? 1.0 : 0.0);
        setAlpha(*imageAccessoryButton_, counts ? 1.0 : 0.0);
    });
}

void NavigationController::backButtonPressed(QAbstractButton *sender) {
    if (transitioning_ || (sender && alpha(*sender) == 0.0)) return;
    pop(nullptr, true, NavigationAction::pop);
}

void NavigationController::accessoryButtonPressed(QAbstractButton *sender) {
    if (transitioning_ || (sender && alpha(*sender) == 0.0)) return;
    if (auto *adopter = navigatable(topViewController())) adopter->navigatableViewControllerAccessoryButtonPressed();
}

// ---- the host window

void NavigationController::autoRepositionAbout(double origin, double height, double maxHeight) {
    autoRepositionYAxis_ = origin;
    autoRepositionYAdjustment_ = height;
    autoRepositionMaxHeight_ = maxHeight;
    anchorBottom_ = false;
}

double NavigationController::visibleNavigationBarHeights() const {
    if (!topBar_) return 0;
    const NavigationStyles styles = topStyles();
    double sum = 0;
    if (styles.contains(NavigationStyles::showsTopBar)) sum += topBar_->height();
    if (styles.contains(NavigationStyles::showsNavigationBar)) sum += navigationBar_->height();
    if (styles.contains(NavigationStyles::showsBottomBar)) sum += bottomBar_->height();
    return sum;
}

double NavigationController::recalculateContentHeight() const {
    ViewController *top = topViewController();
    if (!top) return 0;
    double height = 0;
    const auto *base = qobject_cast<const QLViewController *>(top);
    if (base && base->contentSize())
        height = base->contentSize()->height();
    else if (QLView *v = top->viewIfLoaded())
        height = v->height();
    return height + visibleNavigationBarHeights();
}

void NavigationController::resizeToContent(bool animated) {
    if (!hostWindow_ || viewControllers_.empty()) return;
    QRectF frame = screenFrame(*hostWindow_, *screens_);
    frame.setHeight(recalculateContentHeight());
    hostWindowWillTransitionTo(frame);
    if (frame.height() == screenFrame(*hostWindow_, *screens_).height()) return;
    Queue::main()->async([guard = QPointer<NavigationController>(this), frame, animated] {
        if (!guard || !guard->hostWindow_) return;
        const bool animate = animated || guard->topStyles().contains(NavigationStyles::forcesAnimatedResize);
        if (animate)
            animateScreenFrame(*guard->hostWindow_, frame, *guard->screens_);
        else
            setScreenFrame(*guard->hostWindow_, frame, *guard->screens_);
    });
}

void NavigationController::hostWindowWillTransitionTo(QRectF &frame) {
    if (!hostWindow_) return;
    const QRectF current = screenFrame(*hostWindow_, *screens_);
    const auto visible = screens_->mainVisibleFrame();
    const double floor = visible ? visible->y() : 0.0;
    const double reach = autoRepositionMaxHeight_ + visibleNavigationBarHeights();
    QL_LOG_DEBUG("Host window frame ({}, {}, {}, {}) to ({}, {}, {}, {})", current.x(), current.y(), current.width(),
                 current.height(), frame.x(), frame.y(), frame.width(), frame.height());
    QL_LOG_DEBUG(anchorBottom_ ? "Anchored bottom. Checking if swap necessary..."
                               : "Anchored top. Checking if swap necessary...");
    QL_LOG_DEBUG("Anchor at {} (height {}), reach {}, floor {}", autoRepositionYAxis_, autoRepositionYAdjustment_,
                 reach, floor);
    const auto kept = geom::keepAnchoredEdge(current, frame, anchorBottom_, autoRepositionYAdjustment_, reach, floor);
    frame = kept.frame;
    if (kept.edgeChanged) {
        anchorBottom_ = kept.anchoredBottom;
        QL_LOG_DEBUG("Adjusting anchor position: origin ({}, {})", frame.x(), frame.y());
        setScreenFrame(*hostWindow_, QRectF(frame.topLeft(), current.size()), *screens_);
    }
    if (visible && !geom::liesWithin(frame, *visible)) {
        QL_LOG_ERROR(
            "Window will appear outside visible screen area: left {} / {}, right {} / {}, bottom {} / {}, "
            "top {} / {}",
            frame.left(), visible->left(), frame.right(), visible->right(), frame.top(), visible->top(), frame.bottom(),
            visible->bottom());
    }
}

}  // namespace hearthcore::desktop

// The popup's navigation controller: the stack, deferred and held-back transitions in event order on the test
// time, the bars, the accessory buttons and the toast, and the host window's sizing and anchoring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Animation/Transaction.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Controls/Buttons.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/BaseViews.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Windows/NavigationController.h"
#include "Hearthcore/Desktop/Windows/Storyboard.h"

using namespace hearthcore::desktop;

namespace {

using Log = std::vector<std::string>;

const char *eventName(NavigationEvent event) {
    switch (event) {
        case NavigationEvent::willPresent:
            return "willPresent";
        case NavigationEvent::willDismiss:
            return "willDismiss";
        case NavigationEvent::didPresent:
            return "didPresent";
        case NavigationEvent::didDismiss:
            return "didDismiss";
    }
    return "?";
}

// A screen that writes every event it hears into the shared log, with the styles and height it is given.
class Screen final : public QLViewController {
public:
    Screen(std::string name, Log &log, double height = 200, int styles = 0)
        : styles_(styles), name_(std::move(name)), log_(log), height_(height) {
        setTitle(QString::fromStdString(name_));
    }
    NavigationStyles navigatableViewControllerStyles() const override { return NavigationStyles(styles_); }
    void navigatableViewControllerEvent(NavigationEvent event) override {
        log_.push_back(name_ + " " + eventName(event) + (isTransitioning() ? "" : " (idle)"));
    }
    std::optional<QString> navigatableViewControllerAccessoryButtonTitle() const override { return accessoryTitle; }
    std::optional<AccessoryButtonType> navigatableViewControllerAccessoryButtonType() const override {
        return accessoryType;
    }
    void navigatableViewControllerAccessoryButtonPressed() override { log_.push_back(name_ + " accessory"); }
    bool requiresRetentionOnDeactivate() const override { return retain; }

    int styles_;
    std::optional<QString> accessoryTitle;
    std::optional<AccessoryButtonType> accessoryType;
    bool retain = false;

protected:
    std::unique_ptr<QLView> loadView() override {
        auto view = std::make_unique<QLView>();
        view->resize(320, static_cast<int>(height_));
        view->layer().backgroundColor = QColor(Qt::white);
        return view;
    }

private:
    std::string name_;
    Log &log_;
    double height_;
};

// A controller that adopts none of the navigation interfaces.
class PlainController final : public ViewController {};

// A bar slot's controller that logs what it hears.
class LoggingBar : public ViewController, public NavigatableBarViewController {
    Q_OBJECT

public:
    static Log *log;
    NavigationController *navigationController() const override { return nav_; }
    void setNavigationController(NavigationController *c) override { nav_ = c; }
    bool isTransitioning() const override { return transitioning_; }
    void setTransitioning(bool t) override { transitioning_ = t; }
    void navigatableBarViewControllerWillReset(bool) override { log->push_back("bar willReset"); }
    void navigatableBarViewControllerDidReset(bool) override { log->push_back("bar didReset"); }
    void navigatableBarViewControllerEvent(NavigationEvent event) override {
        log->push_back(std::string("bar ") + eventName(event));
    }

protected:
    std::unique_ptr<QLView> loadView() override {
        auto view = std::make_unique<QLView>();
        view->resize(320, 36);
        return view;
    }

private:
    NavigationController *nav_ = nullptr;
    bool transitioning_ = false;
};
Log *LoggingBar::log = nullptr;

class Navigation : public ::testing::Test {
protected:
    Navigation() {
        testApplication();
        LoggingBar::log = &log;
        screens->visible = QRectF(0, 40, 1440, 860);
        screens->height = 900;
        nav = std::make_shared<NavigationController>(320, screens);
        nav->view()->resize(320, 400);
    }
    ~Navigation() override { LoggingBar::log = nullptr; }

    std::shared_ptr<Screen> screen(const std::string &name, double height = 200, int styles = 0) {
        return std::make_shared<Screen>(name, log, height, styles);
    }
    // Pushes without animation and lets the deferred body run.
    void settled(const std::shared_ptr<ViewController> &controller) {
        nav->push(controller, false, NavigationAction::push);
        time.settle();
        log.clear();
    }
    // Screens of the default height, each pushed and settled in turn.
    std::vector<std::shared_ptr<Screen>> settledStack(std::initializer_list<const char *> names) {
        std::vector<std::shared_ptr<Screen>> out;
        for (const char *name : names) {
            out.push_back(screen(name));
            settled(out.back());
        }
        return out;
    }
    std::vector<ViewController *> stack() const {
        std::vector<ViewController *> out;
        for (const auto &c : nav->viewControllers()) out.push_back(c.get());
        return out;
    }

    TestTime time;
    Log log;
    std::shared_ptr<FakeScreenInfo> screens = std::make_shared<FakeScreenInfo>();
    std::shared_ptr<NavigationController> nav;
};

double translationX(QLView *view) {
    return view->layer().presentation().transform.translationX;
}

// ---- the stack and its transitions

TEST_F(Navigation, AnimatedPushRunsOneTurnLaterInTheDocumentedOrder) {
    auto a = screen("A");
    auto b = screen("B");
    settled(a);
    nav->push(b, true, NavigationAction::push, [&] { log.push_back("completion"); });
    EXPECT_EQ(stack(), (std::vector<ViewController *>{a.get(), b.get()}));  // the stack changes at once
    EXPECT_TRUE(log.empty());                                               // the body waits for the main queue
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_EQ(b->navigationController(), nav.get());

    time.settle();
    EXPECT_EQ(log, (Log{"A willDismiss", "B willPresent"}));
    EXPECT_EQ(b->view()->parentWidget(), nav->contentContainerView());
    time.advance(0.14);
    EXPECT_LT(translationX(a->view()), 0.0);
    EXPECT_GT(translationX(a->view()), -320.0);
    EXPECT_GT(translationX(b->view()), 0.0);
    EXPECT_LT(translationX(b->view()), 320.0);
    EXPECT_TRUE(a->isTransitioning());

    time.advance(0.2);
    EXPECT_EQ(log, (Log{"A willDismiss", "B willPresent", "A didDismiss (idle)", "B didPresent (idle)", "completion"}));
    EXPECT_DOUBLE_EQ(translationX(a->view()), -320.0);  // held at the end
    EXPECT_DOUBLE_EQ(translationX(b->view()), 0.0);
    EXPECT_TRUE(a->view()->isHidden());
    EXPECT_FALSE(nav->isTransitioning());
}

TEST_F(Navigation, PicturesOfBothScreensSlideOverTheContentSoTheirChildrenMoveToo) {
    const auto shown = settledStack({"A", "B"});
    for (const NavigationAction action : {NavigationAction::pop, NavigationAction::push}) {
        if (action == NavigationAction::pop)
            nav->pop(nullptr, true, action);
        else
            nav->push(shown[1], true, action);
        time.settle();
        auto *curtain = nav->contentContainerView()->findChild<QLView *>("SlideCurtain");
        ASSERT_NE(curtain, nullptr);
        EXPECT_EQ(nav->contentContainerView()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).last(), curtain);
        const auto &pictures = curtain->layer().sublayers();
        ASSERT_EQ(pictures.size(), 2U);
        for (const auto &picture : pictures) {
            ASSERT_FALSE(picture->contents.isNull());
            EXPECT_EQ(picture->contents.pixelColor(10, 10), QColor(Qt::white));  // drawn at rest
        }
        time.advance(0.14);
        const double sign = action == NavigationAction::push ? 1.0 : -1.0;
        QLView *leaving = action == NavigationAction::push ? shown[0]->view() : shown[1]->view();
        EXPECT_DOUBLE_EQ(pictures[0]->presentation().transform.translationX, translationX(leaving));
        EXPECT_LT(sign * pictures[0]->presentation().transform.translationX, 0.0);
        EXPECT_GT(sign * pictures[1]->presentation().transform.translationX, 0.0);
        time.advance(0.2);
        EXPECT_EQ(nav->contentContainerView()->findChild<QLView *>("SlideCurtain"), nullptr);
    }
}

TEST_F(Navigation, PushOntoAnEmptyStackTellsOnlyTheDestination) {
    auto a = screen("A");
    nav->push(a, false, NavigationAction::push);
    time.settle();
    EXPECT_EQ(log, (Log{"A willPresent", "A didPresent (idle)"}));
    EXPECT_EQ(nav->rootViewController(), a.get());
    EXPECT_EQ(nav->topViewController(), a.get());
}

TEST_F(Navigation, ASecondChangeInTheSameTurnIsRefusedSoTransitionsNeverOverlap) {
    auto a = screen("A");
    auto b = screen("B");
    auto c = screen("C");
    settled(a);
    nav->push(b, true, NavigationAction::push);
    nav->push(c, true, NavigationAction::push, [&] { log.push_back("C refused"); });
    EXPECT_EQ(log, (Log{"C refused"}));  // its completion runs at once
    EXPECT_EQ(stack(), (std::vector<ViewController *>{a.get(), b.get()}));
    nav->pop(nullptr, true, NavigationAction::pop);
    nav->setRootViewController(c);
    EXPECT_EQ(stack(), (std::vector<ViewController *>{a.get(), b.get()}));
    time.advance(0.4);
    EXPECT_FALSE(nav->isTransitioning());
    nav->push(c, true, NavigationAction::push);  // accepted again once the transition has ended
    EXPECT_EQ(nav->topViewController(), c.get());
}

TEST_F(Navigation, AnimatedPopSlidesBackAndTellsBoth) {
    const auto shown = settledStack({"A", "B"});
    const auto &a = shown[0], &b = shown[1];
    nav->pop(nullptr, true, NavigationAction::pop);
    EXPECT_EQ(stack(), (std::vector<ViewController *>{a.get()}));
    time.settle();
    EXPECT_EQ(log, (Log{"B willDismiss", "A willPresent"}));
    EXPECT_FALSE(a->view()->isHidden());
    time.advance(0.14);
    EXPECT_GT(translationX(b->view()), 0.0);
    EXPECT_LT(translationX(a->view()), 0.0);
    time.advance(0.2);
    EXPECT_EQ(log.back(), "A didPresent (idle)");
    EXPECT_DOUBLE_EQ(translationX(b->view()), 320.0);
    EXPECT_DOUBLE_EQ(translationX(a->view()), 0.0);
    EXPECT_EQ(b->view()->parentWidget(), nullptr);  // the popped view leaves the container
}

TEST_F(Navigation, PoppingTwoLevelsCutsTheStackFirstAndTheMiddleHearsNothing) {
    const auto shown = settledStack({"A", "B", "C"});
    const auto &a = shown[0], &b = shown[1], &c = shown[2];
    nav->popToRootViewController(true);
    EXPECT_EQ(stack(), (std::vector<ViewController *>{a.get()}));
    time.settle();
    EXPECT_EQ(b->view()->parentWidget(), nav->contentContainerView());  // until the completion
    time.advance(0.4);
    EXPECT_EQ(log, (Log{"C willDismiss", "A willPresent", "C didDismiss (idle)", "A didPresent (idle)"}));
    EXPECT_EQ(b->view()->parentWidget(), nullptr);
    EXPECT_EQ(c->view()->parentWidget(), nullptr);
    EXPECT_EQ(b->navigationController(), nav.get());  // set-aside controllers keep their link
}

TEST_F(Navigation, StackChangesThatDoNotApplyAreIgnored) {
    const auto shown = settledStack({"A", "B"});
    const auto &a = shown[0], &b = shown[1];
    auto stranger = screen("X");
    struct Case {
        const char *what;
        std::function<void()> act;
    };
    const std::vector<Case> cases = {
        {"pop of the root", [&] { nav->pop(a.get(), true, NavigationAction::pop); }},
        {"pop of a controller not on the stack", [&] { nav->pop(stranger.get(), true, NavigationAction::pop); }},
        {"pop to the top's own index", [&] { nav->popToViewController(1, true, NavigationAction::pop); }},
        {"pop to a negative index", [&] { nav->popToViewController(-1, true, NavigationAction::pop); }},
        {"set root to the current root", [&] { nav->setRootViewController(a); }},
    };
    for (const auto &c : cases) {
        c.act();
        time.settle();
        EXPECT_EQ(stack(), (std::vector<ViewController *>{a.get(), b.get()})) << c.what;
        EXPECT_TRUE(log.empty()) << c.what;
        EXPECT_FALSE(nav->isTransitioning()) << c.what;
    }
    nav->popToRootViewController(false);
    time.settle();
    log.clear();
    nav->pop(nullptr, true, NavigationAction::pop);  // a single controller
    nav->popToRootViewController(true);
    time.settle();
    EXPECT_TRUE(log.empty());
}

TEST_F(Navigation, ReplacingTheRootDropsTheStackWithoutEvents) {
    const auto shown = settledStack({"A", "B"});
    const auto &a = shown[0], &b = shown[1];
    auto c = screen("C");
    nav->setRootViewController(c);
    time.settle();
    EXPECT_EQ(stack(), (std::vector<ViewController *>{c.get()}));
    EXPECT_EQ(log, (Log{"C willPresent", "C didPresent (idle)"}));
    EXPECT_EQ(a->view()->parentWidget(), nullptr);
    EXPECT_EQ(b->view()->parentWidget(), nullptr);
    EXPECT_EQ(nav->contentContainerView()->children().size(), 1U);
}

TEST_F(Navigation, APlainPopShowsTheDestinationInPlaceAfterAnAnimatedPushSlidItOut) {
    auto a = screen("A");
    auto b = screen("B");
    settled(a);
    nav->push(b, true, NavigationAction::push);
    time.advance(0.4);
    ASSERT_DOUBLE_EQ(translationX(a->view()), -320.0);
    nav->pop(nullptr, false, NavigationAction::pop);
    time.settle();
    EXPECT_FALSE(a->view()->isHidden());
    EXPECT_TRUE(a->view()->layer().animationKeys().empty());
    EXPECT_DOUBLE_EQ(translationX(a->view()), 0.0);
    EXPECT_TRUE(b->view()->isHidden());
}

TEST_F(Navigation, PushingTheTopAgainRunsATransitionWithItAtBothEndsAndKeepsItShown) {
    auto a = screen("A");
    settled(a);
    nav->push(a, false, NavigationAction::push);
    time.settle();
    EXPECT_EQ(stack().size(), 1U);
    EXPECT_EQ(log, (Log{"A willDismiss", "A willPresent", "A didDismiss (idle)", "A didPresent (idle)"}));
    EXPECT_FALSE(a->view()->isHidden());
}

TEST_F(Navigation, ControllersOutliveTheNavigationControllerWithTheirViews) {
    auto a = screen("A");
    settled(a);
    QPointer<QLView> view(a->view());
    nav.reset();
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view->parentWidget(), nullptr);
}

TEST_F(Navigation, AControllerWithoutTheInterfacesCanBePushed) {
    auto a = screen("A");
    auto plain = std::make_shared<PlainController>();
    settled(a);
    nav->push(plain, false, NavigationAction::push);
    time.settle();
    EXPECT_EQ(nav->topViewController(), plain.get());
    EXPECT_EQ(log, (Log{"A willDismiss", "A didDismiss (idle)"}));
}

TEST_F(Navigation, VerticalSlideRevealsTheDestinationAndHidesTheSourceAtOnce) {
    auto a = screen("A");
    auto b = screen("B");
    settled(a);
    nav->push(b, true, NavigationAction::verticalSlide);
    time.settle();
    EXPECT_TRUE(a->view()->isHidden());
    EXPECT_NE(b->view()->layer().animation("transition"), nullptr);
    EXPECT_LT(b->view()->layer().presentation().transform.translationY, 0.0);
    time.advance(0.4);
    EXPECT_EQ(log.back(), "B didPresent (idle)");
}

// ---- held-back presentation

TEST_F(Navigation, AHeldBackPresentationWaitsForItsReleaseAndRunsEveryQueuedCompletion) {
    auto a = screen("A");
    auto list = screen("List", 200, NavigationStyles::coordinatesTransition);
    auto b = screen("B");
    settled(a);
    nav->push(list, true, NavigationAction::push, [&] { log.push_back("first done"); });
    nav->push(b, false, NavigationAction::verticalSlide, [&] { log.push_back("second done"); });
    time.advance(0.5);
    EXPECT_TRUE(nav->isPresentationStalled());
    EXPECT_EQ(stack(), (std::vector<ViewController *>{a.get(), list.get(), b.get()}));
    EXPECT_TRUE(log.empty());  // nothing moved

    nav->releaseStalledPresentation(false);
    EXPECT_FALSE(nav->isPresentationStalled());
    time.settle();
    // From the controller below the top to the top, with the first push's action and animation.
    EXPECT_EQ(log, (Log{"List willDismiss", "B willPresent"}));
    EXPECT_NE(translationX(b->view()), 0.0);
    time.advance(0.4);
    EXPECT_EQ(log, (Log{"List willDismiss", "B willPresent", "List didDismiss (idle)", "B didPresent (idle)",
                        "first done", "second done"}));
    nav->releaseStalledPresentation(false);  // nothing held back any more
    time.settle();
    EXPECT_EQ(log.size(), 6U);
}

TEST_F(Navigation, ReleasingAPlainHeldBackPushResizesTheWindowFirstOnlyWhenAsked) {
    for (const bool resizeFirst : {false, true}) {
        QWidget window;
        nav->setHostWindow(&window);
        setScreenFrame(window, QRectF(100, 500, 320, 100), *screens);
        nav->setRootViewController(screen("Root", 100));
        time.settle();
        auto list = screen("List", 300, NavigationStyles::coordinatesTransition);
        nav->push(list, false, NavigationAction::push);
        time.settle();
        nav->releaseStalledPresentation(resizeFirst);
        // The resize before the transition sets its frame one turn later, together with the transition's own.
        EXPECT_EQ(screenFrame(window, *screens).height(), 100) << resizeFirst;
        time.settle();
        EXPECT_EQ(screenFrame(window, *screens).height(), 300) << resizeFirst;
        nav->setHostWindow(nullptr);
    }
}

// ---- bars, buttons and the toast

TEST_F(Navigation, TheTopControllersStylesMoveTheBars) {
    auto noBars = screen("A");
    auto allBars =
        screen("B", 200,
               NavigationStyles::showsTopBar | NavigationStyles::showsNavigationBar | NavigationStyles::showsBottomBar);
    Storyboard::named("Main").add("LoggingBar", [] { return std::make_shared<LoggingBar>(); });
    ASSERT_NE(nav->setBarViewController<LoggingBar>(NavigationBarType::top), nullptr);
    settled(noBars);
    EXPECT_DOUBLE_EQ(nav->topBarTopConstraint().value(), -36.0);
    EXPECT_DOUBLE_EQ(nav->navigationBarTopConstraint().value(), -NavigationController::kNavigationBarHeight);
    EXPECT_FALSE(nav->backButton()->isEnabled());  // the hidden bar's buttons cannot fire

    nav->push(allBars, true, NavigationAction::push);
    time.settle();
    EXPECT_EQ(std::count(log.begin(), log.end(), "bar willPresent"), 1);
    time.advance(0.14);
    EXPECT_LT(nav->topBarTopConstraint().presented(), 0.0);
    EXPECT_GT(nav->topBarTopConstraint().presented(), -36.0);
    time.advance(0.2);
    EXPECT_DOUBLE_EQ(nav->topBarTopConstraint().value(), 0.0);
    EXPECT_DOUBLE_EQ(nav->navigationBarTopConstraint().value(), 0.0);
    EXPECT_DOUBLE_EQ(nav->bottomBarBottomConstraint().value(), 0.0);
    EXPECT_TRUE(nav->backButton()->isEnabled());
    EXPECT_EQ(std::count(log.begin(), log.end(), "bar didPresent"), 1);
    EXPECT_EQ(nav->topBarContainerView()->y(), 0);
    EXPECT_EQ(nav->navigationBarContainerView()->y(), 36);
}

TEST_F(Navigation, ABarAlreadyInPlaceStillHearsItsDidEventWithoutTheWillEvent) {
    Storyboard::named("Main").add("LoggingBar", [] { return std::make_shared<LoggingBar>(); });
    nav->setBarViewController<LoggingBar>(NavigationBarType::top);
    const int top = NavigationStyles::showsTopBar;
    settled(screen("A", 200, top));
    nav->push(screen("B", 200, top), true, NavigationAction::push);
    time.advance(0.4);
    EXPECT_EQ(std::count(log.begin(), log.end(), "bar willPresent"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "bar didPresent"), 1);
}

TEST_F(Navigation, DisabledBarAnimationsMoveTheBarsAtOnceWhileTheContentSlides) {
    settled(screen("A"));
    auto b = screen("B", 200, NavigationStyles::showsNavigationBar | NavigationStyles::disableBarAnimations);
    nav->push(b, true, NavigationAction::push);
    time.settle();
    EXPECT_DOUBLE_EQ(nav->navigationBarTopConstraint().presented(), 0.0);
    EXPECT_NE(translationX(b->view()), 0.0);
}

TEST_F(Navigation, TheBackButtonFadesInAboveTheRootAndOutBackAtIt) {
    const int bar = NavigationStyles::showsNavigationBar;
    settled(screen("A", 200, bar));
    EXPECT_EQ(alpha(*nav->backButton()), 0.0);
    nav->push(screen("B", 200, bar), true, NavigationAction::push);
    time.advance(0.14);
    EXPECT_GT(presentedAlpha(*nav->backButton()), 0.0);
    EXPECT_LT(presentedAlpha(*nav->backButton()), 1.0);
    time.advance(0.2);
    EXPECT_EQ(alpha(*nav->backButton()), 1.0);
    EXPECT_EQ(nav->titleLabel()->text(), "B");
    EXPECT_DOUBLE_EQ(nav->titleCenterConstraint().value(), 0.0);

    nav->backButtonPressed(nav->backButton());
    time.advance(0.4);
    EXPECT_EQ(nav->topViewController()->title(), "A");
    EXPECT_EQ(alpha(*nav->backButton()), 0.0);
    nav->backButtonPressed(nav->backButton());  // invisible: ignored
    time.settle();
    EXPECT_EQ(nav->viewControllers().size(), 1U);
}

TEST_F(Navigation, ThePushedTitleLeavesLeftAndTheNewOneComesFromTheRight) {
    const int bar = NavigationStyles::showsNavigationBar;
    settled(screen("A", 200, bar));
    nav->push(screen("B", 200, bar), true, NavigationAction::push);
    time.advance(0.14);
    EXPECT_LT(nav->titleCenterConstraint().presented(), 0.0);
    EXPECT_GT(nav->transitioningTitleCenterConstraint().presented(), 0.0);
    EXPECT_EQ(nav->transitioningTitleLabel()->text(), "B");
    time.advance(0.2);
    EXPECT_EQ(nav->titleLabel()->text(), "B");
    EXPECT_TRUE(nav->transitioningTitleLabel()->text().isEmpty());
    EXPECT_EQ(alpha(*nav->transitioningTitleLabel()), 0.0);
}

TEST_F(Navigation, AccessoryButtonsFollowTitleThenTypeAndTellTheOwnerAboutRetention) {
    struct Owner : NavigationControllerDelegate {
        std::vector<bool> told;
        void setRetainOnDeactivate(bool retain) override { told.push_back(retain); }
    } owner;
    nav->setDelegate(&owner);
    struct Case {
        std::optional<QString> title;
        std::optional<AccessoryButtonType> type;
        bool text, image;
    };
    const std::vector<Case> cases = {
        {QString("Edit"), AccessoryButtonType::add, true, false},
        {std::nullopt, AccessoryButtonType::add, false, true},
        {QString(""), AccessoryButtonType::add, false, true},
        {std::nullopt, AccessoryButtonType::custom, false, false},
        {std::nullopt, std::nullopt, false, false},
    };
    for (const auto &c : cases) {
        auto s = screen("S", 200, NavigationStyles::showsNavigationBar);
        s->accessoryTitle = c.title;
        s->accessoryType = c.type;
        s->retain = c.text;
        nav->setRootViewController(s);
        time.settle();
        EXPECT_EQ(!nav->textAccessoryButton()->isHidden() && alpha(*nav->textAccessoryButton()) == 1.0, c.text);
        EXPECT_EQ(!nav->imageAccessoryButton()->isHidden() && alpha(*nav->imageAccessoryButton()) == 1.0, c.image);
        if (c.text) {
            EXPECT_EQ(nav->textAccessoryButton()->title(), "Edit");
        }
        ASSERT_FALSE(owner.told.empty());
        EXPECT_EQ(owner.told.back(), c.text);
        log.clear();
        nav->accessoryButtonPressed(nav->textAccessoryButton());
        EXPECT_EQ(log.empty(), !c.text && !c.image);
    }
    nav->setDelegate(nullptr);
}

TEST_F(Navigation, ABarClassTheStoryboardDoesNotMakeInstallsNothingAndAReplacedBarLeaves) {
    Storyboard::named("Main").add("LoggingBar", [] { return std::make_shared<PlainController>(); });
    EXPECT_EQ(nav->setBarViewController<LoggingBar>(NavigationBarType::bottom), nullptr);
    EXPECT_EQ(nav->barViewController(NavigationBarType::bottom), nullptr);
    EXPECT_TRUE(nav->bottomBarContainerView()->findChildren<QWidget *>().isEmpty());

    Storyboard::named("Main").add("LoggingBar", [] { return std::make_shared<LoggingBar>(); });
    auto first = nav->setBarViewController<LoggingBar>(NavigationBarType::bottom);
    auto second = nav->setBarViewController<LoggingBar>(NavigationBarType::bottom);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->view()->parentWidget(), nullptr);
    EXPECT_EQ(second->view()->parentWidget(), nav->bottomBarContainerView());
    EXPECT_EQ(second->navigationController(), nav.get());
}

TEST_F(Navigation, TheToastStartsHiddenAndSlidesOnRequest) {
    Storyboard::named("Main").add("LoggingBar", [] { return std::make_shared<LoggingBar>(); });
    nav->setBarViewController<LoggingBar>(NavigationBarType::toast);
    EXPECT_DOUBLE_EQ(nav->toastBottomConstraint().value(), -36.0);
    int done = 0;
    nav->setToastVisible(true, true, [&] { ++done; });
    time.advance(0.14);
    EXPECT_EQ(done, 0);
    time.advance(0.2);
    EXPECT_EQ(done, 1);
    EXPECT_DOUBLE_EQ(nav->toastBottomConstraint().value(), 0.0);
    EXPECT_EQ(nav->toastContainerView()->geometry().bottom(), nav->view()->height() - 1);
    // A change of less than half a point is no change: the completion runs at once and nothing moves.
    nav->toastBottomConstraint().set(-0.4);
    nav->setToastVisible(true, true, [&] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_DOUBLE_EQ(nav->toastBottomConstraint().value(), -0.4);
    nav->toastBottomConstraint().set(-0.6);
    nav->setToastVisible(true, true, [&] { ++done; });
    EXPECT_EQ(done, 2);
    time.advance(0.3);
    EXPECT_EQ(done, 3);
    EXPECT_DOUBLE_EQ(nav->toastBottomConstraint().value(), 0.0);
}

// ---- the host window

class HostWindow : public Navigation {
protected:
    HostWindow() {
        nav->setHostWindow(&window);
        nav->autoRepositionAbout(800, 20, 300);
    }
    QRectF frame() const { return screenFrame(window, *screens); }
    void place(QRectF f) { setScreenFrame(window, f, *screens); }
    QWidget window;
};

TEST_F(HostWindow, TheWindowHeightIsTheTopContentPlusTheBarsItShows) {
    Storyboard::named("Main").add("LoggingBar", [] { return std::make_shared<LoggingBar>(); });
    nav->setBarViewController<LoggingBar>(NavigationBarType::top);
    nav->setBarViewController<LoggingBar>(NavigationBarType::toast);
    place(QRectF(100, 500, 320, 100));
    auto s = screen("A", 150, NavigationStyles::showsTopBar | NavigationStyles::showsNavigationBar);
    nav->push(s, false, NavigationAction::push);
    time.settle();
    EXPECT_DOUBLE_EQ(nav->visibleNavigationBarHeights(), 36 + NavigationController::kNavigationBarHeight);
    EXPECT_DOUBLE_EQ(frame().height(), 150 + 36 + NavigationController::kNavigationBarHeight);  // no toast
    EXPECT_DOUBLE_EQ(frame().y() + frame().height(), 600);                                      // the top edge stays

    s->updateFrameHeight(200);  // the controller's own height wins over its view's
    nav->resizeToContent(false);
    EXPECT_DOUBLE_EQ(frame().height(), 226);  // applied one turn later
    time.settle();
    EXPECT_DOUBLE_EQ(frame().height(), 276);
    EXPECT_DOUBLE_EQ(frame().y() + frame().height(), 600);
}

TEST_F(HostWindow, AnchoringVectors) {
    // The anchor is 20 high; the tallest content 300 (no bars); the visible screen starts at 40.
    struct Case {
        const char *what;
        bool anchoredBottom;
        QRectF window;
        double content;
        QRectF expected;
        bool expectedBottom;
    };
    const std::vector<Case> cases = {
        {"top anchored, grows by 50: the bottom edge moves down",
         false,
         {100, 500, 320, 200},
         250,
         {100, 450, 320, 250},
         false},
        {"top anchored, shrinks", false, {100, 500, 320, 200}, 120, {100, 580, 320, 120}, false},
        {"top anchored near the floor: swaps to the bottom edge above the anchor",
         false,
         {100, 100, 320, 200},
         250,
         {100, 320, 320, 250},
         true},
        {"bottom anchored, grows upward", true, {100, 320, 320, 200}, 250, {100, 320, 320, 250}, true},
        {"bottom anchored with room below: swaps back to the top",
         true,
         {100, 500, 320, 200},
         250,
         {100, 480, 320, 250},
         false},
    };
    for (const auto &c : cases) {
        auto s = screen("S", c.content);
        nav->setRootViewController(s);
        time.settle();
        nav->autoRepositionAbout(800, 20, 300);
        if (c.anchoredBottom) {
            // Get to the bottom edge the way the window does: a resize near the floor.
            place(QRectF(100, 50, 320, c.content));
            nav->resizeToContent(false);
            ASSERT_TRUE(nav->hostWindowAnchorBottom()) << c.what;
        }
        place(c.window);
        s->updateFrameHeight(c.content);
        nav->resizeToContent(false);
        if (c.expectedBottom != c.anchoredBottom) {
            // The window jumps to its new origin at once; its height follows one turn later.
            EXPECT_EQ(frame().y(), c.expected.y()) << c.what;
            EXPECT_EQ(frame().height(), c.window.height()) << c.what;
        }
        time.settle();
        EXPECT_EQ(frame(), c.expected) << c.what;
        EXPECT_EQ(nav->hostWindowAnchorBottom(), c.expectedBottom) << c.what;
    }
}

TEST_F(HostWindow, AnUnchangedHeightChangesNothingEvenOffTheAnchor) {
    auto s = screen("A", 200);
    place(QRectF(100, 500, 320, 200));
    nav->push(s, false, NavigationAction::push);
    time.settle();
    place(QRectF(100, 400, 320, 200));  // its top edge 200 below the anchor, the same height
    nav->resizeToContent(true);
    time.advance(0.3);
    EXPECT_EQ(frame(), QRectF(100, 400, 320, 200));
}

TEST_F(HostWindow, ANewAnchorAlwaysHoldsTheTopEdgeAgain) {
    auto s = screen("A", 250);
    place(QRectF(100, 100, 320, 200));
    nav->push(s, false, NavigationAction::push);
    time.settle();
    ASSERT_TRUE(nav->hostWindowAnchorBottom());
    nav->autoRepositionAbout(700, 20, 300);
    EXPECT_FALSE(nav->hostWindowAnchorBottom());
}

TEST_F(HostWindow, ForcedAnimatedResizeAnimatesAPlainRequest) {
    auto s = screen("A", 200, NavigationStyles::forcesAnimatedResize);
    place(QRectF(100, 500, 320, 100));
    nav->push(s, false, NavigationAction::push);
    time.advance(0.1);
    EXPECT_GT(frame().height(), 100);
    EXPECT_LT(frame().height(), 200);
    time.advance(0.2);
    EXPECT_DOUBLE_EQ(frame().height(), 200);
    EXPECT_DOUBLE_EQ(frame().y() + frame().height(), 600);
}

TEST_F(HostWindow, WithoutAScreenTheFloorIsZero) {
    screens->visible.reset();
    auto s = screen("A", 250);
    place(QRectF(100, 290, 320, 200));  // its top at 490: the reach of 300 stays above 0
    nav->push(s, false, NavigationAction::push);
    time.settle();
    EXPECT_FALSE(nav->hostWindowAnchorBottom());
    EXPECT_EQ(frame(), QRectF(100, 240, 320, 250));
}

}  // namespace

#include "navigation_controller_test.moc"

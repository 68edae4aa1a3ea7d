// View controllers and what hosts them: the base screen controller (content size, keys, self transition), the
// container view with its back stack, the wrapper, windows and their controllers, the presentation animator,
// scroll and split views, screens loaded into views and the appearance monitor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <vector>

#include "Hearthcore/Core/Foundation/TokenBag.h"
#include "Hearthcore/Desktop/Animation/PresentationAnimator.h"
#include "Hearthcore/Desktop/Animation/WidgetAlpha.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Hearthcore/Desktop/Views/ScrollViews.h"
#include "Hearthcore/Desktop/Windows/ContainerView.h"
#include "Hearthcore/Desktop/Windows/ScreenLoading.h"
#include "Hearthcore/Desktop/Windows/ViewController.h"
#include "Hearthcore/Desktop/Windows/Windows.h"

using namespace hearthcore;
using namespace hearthcore::desktop;

namespace {

// A screen controller with a framed root view and a subview, recording the keys it hears.
class KeyScreen final : public QLViewController {
public:
    std::vector<KeyEvent> keys;
    QLView *panel = nullptr;
    QRect frame{10, 20, 400, 100};

protected:
    std::unique_ptr<QLView> loadView() override {
        auto root = std::make_unique<QLView>();
        root->setGeometry(frame);
        panel = new QLView(root.get());
        panel->setGeometry(0, 0, 400, 60);
        panel->layer().backgroundColor = QColor(Qt::red);
        return root;
    }
    void received(KeyEvent key) override { keys.push_back(key); }
};

class Controllers : public ::testing::Test {
protected:
    Controllers() { testApplication(); }
    TestTime time;
};

// ---- the base controller

TEST_F(Controllers, ContentSizeIsTheLoadedViewsSizeAndFollowsTheHeight) {
    auto screen = std::make_shared<KeyScreen>();
    EXPECT_FALSE(screen->contentSize().has_value());
    screen->view();
    EXPECT_EQ(screen->contentSize(), QSizeF(400, 100));
    screen->updateFrameHeight(300);
    EXPECT_EQ(screen->view()->geometry(), QRect(10, 20, 400, 300));
    EXPECT_EQ(screen->contentSize(), QSizeF(400, 300));
}

TEST_F(Controllers, ReleasedKeysBecomeKeyValuesAndShortcutsArePassedOn) {
    auto screen = std::make_shared<KeyScreen>();
    QLView *root = screen->view();
    struct Case {
        Qt::Key key;
        std::optional<KeyEvent> heard;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Escape, KeyEvent::escape},
        {Qt::Key_Return, KeyEvent::enter},
        {Qt::Key_Left, KeyEvent::arrowLeft},
        {Qt::Key_Up, KeyEvent::arrowUp},
        {Qt::Key_Backspace, KeyEvent::backspace},
        {Qt::Key_Delete, KeyEvent::delete_},
        {Qt::Key_Space, std::nullopt},
        {Qt::Key_A, std::nullopt},
    };
    for (const auto &c : cases) {
        screen->keys.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(root, &press);
        EXPECT_TRUE(screen->keys.empty()) << c.key;  // pressing alone tells nothing
        QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier);
        QApplication::sendEvent(root, &release);
        if (c.heard) {
            ASSERT_EQ(screen->keys.size(), 1U) << c.key;
            EXPECT_EQ(screen->keys[0], *c.heard);
        } else {
            EXPECT_TRUE(screen->keys.empty()) << c.key;
        }
    }
    // A key combination offered to the screen is never taken from the application's shortcuts.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
    shortcut.setAccepted(false);
    QApplication::sendEvent(root, &shortcut);
    EXPECT_FALSE(shortcut.isAccepted());
}

TEST_F(Controllers, SelfTransitionSlidesTheNewContentInAndThePictureOut) {
    struct Case {
        TransitionAnimation animation;
        double targetFrom, pictureTo;
    };
    for (const auto &c :
         {Case{TransitionAnimation::slideLeft, 400, -400}, Case{TransitionAnimation::slideRight, -400, 400}}) {
        auto screen = std::make_shared<KeyScreen>();
        QLView *root = screen->view();
        screen->prepareForSelfTransition(screen->panel);
        QLView *picture = screen->selfTransitionView();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->parentWidget(), root);
        EXPECT_EQ(picture->geometry(), screen->panel->geometry());
        EXPECT_FALSE(picture->layer().contents.isNull());
        // Directly under the target.
        const auto children = root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        EXPECT_EQ(children.indexOf(picture) + 1, children.indexOf(screen->panel));

        screen->selfTransition(c.animation, 0.25);
        const auto *targetSlide = screen->panel->layer().animation("transition");
        const auto *pictureSlide = picture->layer().animation("transition");
        ASSERT_TRUE(targetSlide && pictureSlide);
        EXPECT_EQ(targetSlide->keyPath, "position.x");
        EXPECT_EQ(std::get<double>(*targetSlide->from), c.targetFrom);
        EXPECT_EQ(std::get<double>(*targetSlide->to), 0.0);
        EXPECT_EQ(std::get<double>(*pictureSlide->from), 0.0);
        EXPECT_EQ(std::get<double>(*pictureSlide->to), c.pictureTo);
        time.advance(0.3);
        EXPECT_EQ(screen->selfTransitionView(), nullptr);
        EXPECT_EQ(root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 1);
        EXPECT_DOUBLE_EQ(screen->panel->layer().presentation().position.x(), 0.0);  // held at rest
    }
}

TEST_F(Controllers, SelfTransitionRefusesTheRootAndDropsThePictureWithoutAnAnimation) {
    auto screen = std::make_shared<KeyScreen>();
    QLView *root = screen->view();
    screen->prepareForSelfTransition(root);
    EXPECT_EQ(screen->selfTransitionView(), nullptr);
    EXPECT_EQ(root->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 1);
    screen->selfTransition(TransitionAnimation::slideLeft, 0.25);  // nothing prepared: nothing happens
    EXPECT_TRUE(screen->panel->layer().animationKeys().empty());

    screen->prepareForSelfTransition(screen->panel);
    screen->selfTransition(std::nullopt, 0.25);
    EXPECT_EQ(screen->selfTransitionView(), nullptr);
    EXPECT_TRUE(screen->panel->layer().animationKeys().empty());
    EXPECT_EQ(screen->panel->geometry(), QRect(0, 0, 400, 60));
}

TEST_F(Controllers, AnEarlierSelfTransitionsEndLeavesANewerPictureAlone) {
    auto screen = std::make_shared<KeyScreen>();
    screen->view();
    screen->prepareForSelfTransition(screen->panel);
    screen->selfTransition(TransitionAnimation::slideLeft, 0.25);
    screen->prepareForSelfTransition(screen->panel);
    QLView *newer = screen->selfTransitionView();
    time.advance(0.3);
    EXPECT_EQ(screen->selfTransitionView(), newer);
}

TEST_F(Controllers, TheNeutralAnswersShowNoAccessoryButton) {
    KeyScreen screen;
    NavigatableViewController &asked = screen;
    EXPECT_TRUE(asked.navigatableViewControllerStyles().isEmpty());
    EXPECT_FALSE(asked.navigatableViewControllerAccessoryButtonType().has_value());
    EXPECT_FALSE(asked.navigatableViewControllerNavigationBarBackgroundColor().has_value());
    EXPECT_FALSE(asked.requiresRetentionOnDeactivate());
    struct Bare : NavigatableViewController {
        NavigationController *navigationController() const override { return nullptr; }
        void setNavigationController(NavigationController *) override {}
        bool isTransitioning() const override { return false; }
        void setTransitioning(bool) override {}
    } bare;
    EXPECT_EQ(bare.navigatableViewControllerAccessoryButtonType(), AccessoryButtonType::custom);
}

TEST(NavigationValues, RawValuesAndOptions) {
    EXPECT_EQ(accessoryButtonTypeFromRaw("add"), AccessoryButtonType::add);
    EXPECT_EQ(accessoryButtonTypeFromRaw("custom"), AccessoryButtonType::custom);
    EXPECT_FALSE(accessoryButtonTypeFromRaw("Add").has_value());
    EXPECT_FALSE(accessoryButtonTypeFromRaw("").has_value());
    const NavigationStyles three(7);
    EXPECT_TRUE(three.contains(NavigationStyles::showsTopBar));
    EXPECT_TRUE(three.contains(NavigationStyles::showsNavigationBar));
    EXPECT_TRUE(three.contains(NavigationStyles::showsBottomBar));
    EXPECT_FALSE(three.contains(NavigationStyles::coordinatesTransition));
    EXPECT_TRUE(NavigationStyles(0).isEmpty());
}

// ---- presentation

TEST_F(Controllers, ThePresentingChainNearestFirst) {
    auto a = std::make_shared<QLViewController>();
    auto b = std::make_shared<QLViewController>();
    auto c = std::make_shared<QLViewController>();
    EXPECT_EQ(a->getRootController(), a.get());
    EXPECT_TRUE(a->getParentControllers().empty());
    a->present(b, nullptr);
    b->present(c, nullptr);
    EXPECT_EQ(c->getParentControllers(), (std::vector<ViewController *>{b.get(), a.get()}));
    EXPECT_EQ(c->getRootController(), a.get());
    c->dismiss();
    EXPECT_EQ(b->presentedViewController(), nullptr);
    EXPECT_EQ(c->presentingViewController(), nullptr);
}

// A controller whose view holds a button and a field.
class FormScreen final : public QLViewController {
public:
    QPushButton *button = nullptr;
    QLineEdit *field = nullptr;

protected:
    std::unique_ptr<QLView> loadView() override {
        auto root = std::make_unique<QLView>();
        root->resize(300, 200);
        button = new QPushButton("Go", root.get());
        field = new QLineEdit(root.get());
        return root;
    }
};

TEST_F(Controllers, PresentationSwapsTheWindowsContentBetweenTwoSlidesWithControlsOff) {
    QLWindow window;
    window.resize(300, 200);
    auto first = std::make_shared<FormScreen>();
    auto second = std::make_shared<FormScreen>();
    window.setContentViewController(first);
    window.show();
    auto animator = std::make_shared<QLViewControllerPresentationAnimator>();
    first->present(second, animator);
    EXPECT_FALSE(first->button->isEnabled());
    EXPECT_FALSE(second->field->isEnabled());
    EXPECT_EQ(window.contentViewController(), first);
    time.advance(0.13);
    EXPECT_LT(first->view()->x(), 0);
    EXPECT_GT(first->view()->x(), -300);
    time.advance(0.14);  // the first stage has ended
    EXPECT_EQ(window.contentViewController(), second);
    EXPECT_GT(second->view()->x(), 200);
    time.advance(0.3);
    EXPECT_EQ(second->view()->pos(), QPoint(0, 0));
    EXPECT_TRUE(first->button->isEnabled());
    EXPECT_TRUE(second->field->isEnabled());

    second->dismiss();
    time.advance(0.6);
    EXPECT_EQ(window.contentViewController(), first);
    EXPECT_EQ(first->view()->pos(), QPoint(0, 0));
    EXPECT_TRUE(second->button->isEnabled());
}

TEST_F(Controllers, PresentingFromAViewInNoWindowChangesNothing) {
    auto first = std::make_shared<FormScreen>();
    auto second = std::make_shared<FormScreen>();
    first->view();
    second->view();
    first->present(second, std::make_shared<QLViewControllerPresentationAnimator>());
    time.advance(0.6);
    EXPECT_TRUE(first->button->isEnabled());
    EXPECT_TRUE(second->button->isEnabled());
    EXPECT_EQ(second->view()->parentWidget(), nullptr);
}

// ---- the container view

class Recorder final : public QLContainerViewDelegate {
public:
    std::vector<ViewController *> changes;
    int layouts = 0;
    void viewDidChange(ViewController *controller) override { changes.push_back(controller); }
    void didLayout() override { ++layouts; }
};

class Container : public Controllers {
protected:
    Container() {
        container.resize(300, 200);
        container.show();
    }
    std::shared_ptr<QLViewController> make() { return std::make_shared<QLViewController>(); }
    QList<QWidget *> shown() const { return container.findChildren<QWidget *>(Qt::FindDirectChildrenOnly); }
    QLContainerView container;
};

TEST_F(Container, SettingAControllerTwiceKeepsOnlyTheSecondPinnedAndNoBackStack) {
    Recorder recorder;
    container.setDelegate(&recorder);
    auto a = make();
    auto b = make();
    container.setViewController(a);
    container.setViewController(b);
    EXPECT_EQ(shown(), (QList<QWidget *>{b->view()}));
    EXPECT_EQ(a->view()->parentWidget(), nullptr);
    EXPECT_EQ(b->view()->geometry(), QRect(0, 0, 300, 200));
    container.resize(320, 240);
    EXPECT_EQ(b->view()->geometry(), QRect(0, 0, 320, 240));
    EXPECT_TRUE(container.backStack().empty());
    EXPECT_EQ(recorder.changes, (std::vector<ViewController *>{a.get(), b.get()}));
    EXPECT_GE(recorder.layouts, 1);
    container.setDelegate(nullptr);
}

TEST_F(Container, ForwardMovesAndBackWalkTheBackStack) {
    for (const bool animated : {false, true}) {
        container.animatedTransition = animated;
        auto a = make();
        auto b = make();
        auto c = make();
        container.setViewController(a);
        container.transitionViewController(b);
        container.transitionViewController(c);
        time.advance(0.5);
        EXPECT_EQ(container.backStack(), (std::vector<std::shared_ptr<ViewController>>{a, b})) << animated;
        container.back();
        time.advance(0.5);
        EXPECT_EQ(container.activeViewController(), b.get());
        EXPECT_EQ(shown(), (QList<QWidget *>{b->view()})) << animated;
        container.back();
        time.advance(0.5);
        EXPECT_EQ(container.activeViewController(), a.get());
        EXPECT_TRUE(container.backStack().empty());
        container.back();
        EXPECT_EQ(container.activeViewController(), a.get());
        EXPECT_EQ(container.animationView() != nullptr, animated) << "no picture without animation";
    }
}

TEST_F(Container, DuringAnAnimatedMoveThePictureAndTheNewViewAreAllThereIs) {
    auto a = make();
    auto b = make();
    container.setViewController(a);
    container.transitionViewController(b);
    ASSERT_NE(container.animationBackgroundView(), nullptr);
    EXPECT_EQ(shown(), (QList<QWidget *>{container.animationBackgroundView(), b->view()}));  // new view on top
    EXPECT_EQ(container.animationView()->parentWidget(), container.animationBackgroundView());
    EXPECT_FALSE(container.animationView()->layer().contents.isNull());
    EXPECT_EQ(container.activeViewController(), b.get());  // at the start of the move
    time.advance(0.5);
    EXPECT_EQ(shown(), (QList<QWidget *>{b->view()}));
    EXPECT_EQ(b->view()->geometry(), QRect(0, 0, 300, 200));

    container.back();
    EXPECT_EQ(shown(), (QList<QWidget *>{a->view(), container.animationBackgroundView()}));  // previous at the bottom
    time.advance(0.5);
    EXPECT_EQ(shown(), (QList<QWidget *>{a->view()}));
}

TEST_F(Container, BackToFirstSettlesOnTheFirstWithAnEmptyStack) {
    auto a = make();
    auto b = make();
    auto c = make();
    container.animatedTransition = false;
    container.setViewController(a);
    container.transitionViewController(b);
    container.transitionViewController(c);
    container.animatedTransition = true;
    container.backToFirst();
    EXPECT_EQ(container.activeViewController(), a.get());
    EXPECT_EQ(shown(), (QList<QWidget *>{a->view()}));  // at once, without a picture
    EXPECT_TRUE(container.backStack().empty());
    container.back();  // nothing left to go back to
    EXPECT_EQ(container.activeViewController(), a.get());
    EXPECT_EQ(container.animationView(), nullptr);
}

TEST_F(Container, ClearingKeepsTheActiveControllerRecorded) {
    auto a = make();
    auto b = make();
    container.animatedTransition = false;
    container.setViewController(a);
    container.transitionViewController(b);
    container.clearContainer();
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(container.backStack().empty());
    EXPECT_EQ(container.activeViewController(), b.get());
}

TEST_F(Controllers, TheWrapperSlidesBetweenItsChildrenAndDismissesItselfWithOne) {
    auto wrapper = std::make_shared<WrapperController>();
    auto a = std::make_shared<QLViewController>();
    auto b = std::make_shared<QLViewController>();
    wrapper->view()->resize(300, 200);
    wrapper->presentViewController(b, true);  // no child yet: nothing shown
    EXPECT_TRUE(wrapper->children().empty());

    wrapper->addChild(a);
    a->view()->setParent(wrapper->view());
    a->view()->setGeometry(0, 0, 300, 200);
    wrapper->presentViewController(b, true);
    EXPECT_EQ(b->view()->parentWidget(), wrapper->view());
    EXPECT_GT(b->view()->layer().presentation().transform.translationX, 0.0);  // from the right
    time.advance(0.3);
    EXPECT_EQ(a->view()->parentWidget(), nullptr);

    wrapper->dismiss();
    EXPECT_LT(a->view()->layer().presentation().transform.translationX, 0.0);  // back from the left
    time.advance(0.3);
    EXPECT_EQ(wrapper->children(), (std::vector<std::shared_ptr<ViewController>>{a}));
    EXPECT_EQ(b->parentController(), nullptr);

    // With one child the wrapper itself is dismissed from its presenter.
    auto presenter = std::make_shared<QLViewController>();
    presenter->present(wrapper, nullptr);
    wrapper->dismiss();
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_EQ(wrapper->children().size(), 1U);
}

// ---- windows

TEST_F(Controllers, WindowsTakeTheKeyboardOnlyWhenTheyMay) {
    RecordingWindowSystem windows;
    QLWindow borderless(Qt::FramelessWindowHint);
    borderless.setObjectName("borderless");
    QLSheet sheet;
    sheet.setObjectName("sheet");
    PopupWindow popup(Qt::FramelessWindowHint);
    popup.setObjectName("popup");
    for (QLWindow *w :
         {static_cast<QLWindow *>(&borderless), static_cast<QLWindow *>(&sheet), static_cast<QLWindow *>(&popup)}) {
        w->makeKeyAndOrderFront(windows);
        EXPECT_TRUE(w->isVisible() || w == &borderless || w == &popup) << w->objectName().toStdString();
    }
    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"makeKeyAndOrderFront borderless", "makeKeyAndOrderFront popup"}));
    EXPECT_TRUE(borderless.canBecomeKeyWindow() && borderless.canBecomeMainWindow());
    EXPECT_TRUE(popup.canBecomeKeyWindow() && popup.canBecomeMainWindow());
    EXPECT_FALSE(sheet.canBecomeKeyWindow() || sheet.canBecomeMainWindow());
    EXPECT_TRUE(sheet.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(borderless.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(Controllers, AWindowControllerPassesTheCloseOnOnce) {
    struct Owner final : QLWindowControllerDelegate {
        std::vector<QLWindowController *> heard;
        void windowControllerWillClose(QLWindowController &controller) override { heard.push_back(&controller); }
    } owner;
    QLWindowController controller(std::make_unique<QLWindow>());
    EXPECT_EQ(controller.window()->delegate(), &controller);
    controller.window()->show();
    controller.window()->close();  // without a delegate: nothing else happens
    controller.setDelegate(&owner);
    controller.window()->show();
    controller.window()->close();
    EXPECT_EQ(owner.heard, (std::vector<QLWindowController *>{&controller}));

    QLWindowController described;  // as made from a screen description
    described.setWindow(std::make_unique<QLWindow>());
    described.setDelegate(&owner);
    EXPECT_EQ(described.window()->delegate(), nullptr);
    described.window()->show();
    described.window()->close();
    EXPECT_EQ(owner.heard.size(), 1U);
}

TEST_F(Controllers, AWindowTellsItsDelegateWhenItLosesTheKeyboard) {
    struct Watcher final : QLWindowDelegate {
        int resigned = 0;
        void windowDidResignKey(QLWindow &) override { ++resigned; }
    } watcher;
    QLWindow first;
    QLWindow second;
    first.setDelegate(&watcher);
    first.show();
    second.show();
    QApplication::setActiveWindow(&first);
    EXPECT_EQ(watcher.resigned, 0);
    QApplication::setActiveWindow(&second);
    EXPECT_EQ(watcher.resigned, 1);
    first.setDelegate(nullptr);
}

TEST_F(Controllers, TheAppearanceMonitorSetsTheFlagAtOnceAndOnEveryChange) {
    RecordingAppearanceProvider appearance;
    appearance.setDarkMode(true);
    std::vector<bool> heard;
    auto token = std::make_shared<int>(0);
    auto subscription =
        systemAppearanceChanged().addHandler(token, [&](int &, const bool &dark) { heard.push_back(dark); });
    SystemAppearanceMonitor monitor;
    monitor.registerAppearance(appearance);
    EXPECT_TRUE(isDarkMode());
    EXPECT_EQ(heard, (std::vector<bool>{true}));
    appearance.setDarkMode(false);
    EXPECT_FALSE(isDarkMode());
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

// ---- scroll and split views

// Sends a wheel event; true when the receiver took it (an ignored one goes on to the enclosing widgets).
bool wheel(QWidget &target, int dy) {
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
    return event.isAccepted();
}

TEST_F(Controllers, ScrollViewsScrollRefuseOrPassTheWheelOn) {
    QLScrollView outer;
    outer.resize(200, 100);
    auto *page = new QWidget;
    page->resize(200, 1000);
    auto *inner = new UnscrollableScrollView(page);
    inner->resize(200, 100);
    auto *innerPage = new QWidget;
    innerPage->resize(200, 1000);
    inner->setWidget(innerPage);
    outer.setWidget(page);
    outer.show();

    EXPECT_TRUE(wheel(*outer.viewport(), -120));
    const int scrolled = outer.verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);
    EXPECT_FALSE(wheel(*inner->viewport(), -120));  // passed on to the enclosing view
    EXPECT_EQ(inner->verticalScrollBar()->value(), 0);

    outer.allowScrolling = false;
    EXPECT_TRUE(wheel(*outer.viewport(), -120));  // dropped, not passed on
    EXPECT_EQ(outer.verticalScrollBar()->value(), scrolled);
}

TEST_F(Controllers, HiddenScrollersAreInvisibleOnlyWhenTheyExist) {
    QLScrollView view;
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollerHidden(true);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    EXPECT_EQ(alpha(*view.verticalScrollBar()), 1.0);  // no scroller when it was set
    view.setVerticalScrollerHidden(true);
    EXPECT_EQ(alpha(*view.verticalScrollBar()), 0.0);
    EXPECT_TRUE(view.verticalScrollBar()->isEnabled());
    view.setHorizontalScrollerHidden(true);
    view.setHorizontalScrollerHidden(false);
    EXPECT_EQ(alpha(*view.horizontalScrollBar()), 1.0);
}

TEST_F(Controllers, TheSplitViewsDividerIsLightGrey) {
    QLSplitView split;
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.setHandleWidth(6);
    split.resize(200, 50);
    split.show();
    QSplitterHandle *handle = split.handle(1);
    ASSERT_NE(handle, nullptr);
    const QImage picture = handle->grab().toImage();
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::lightGray));
}

// ---- screens loaded into views, and token bags

class LoadedView final : public QWidget, public QLNibLoadable {};

TEST_F(Controllers, ALoadedScreenFillsItsOwnerAndNamesItsContentView) {
    ScreenFactory factory;
    factory.add("Tip", "", {outlet<QWidget>("contentView")}, [](Outlets &outlets) {
        auto root = std::make_unique<QWidget>();
        auto *inside = new QWidget(root.get());
        inside->setObjectName("first");
        outlets.connect("contentView", inside);
        return root;
    });
    factory.add("Tip", "X", {}, [](Outlets &) {
        auto root = std::make_unique<QWidget>();
        root->setObjectName("second");
        return root;
    });
    LoadedView owner;
    owner.resize(120, 40);
    ASSERT_TRUE(loadNib(owner, "Tip", "", factory));
    ASSERT_NE(owner.contentView, nullptr);
    EXPECT_EQ(owner.contentView->objectName(), "first");
    LoadedView other;
    ASSERT_TRUE(loadNib(other, "Tip", "X", factory));
    auto *loaded = other.findChild<QWidget *>("second");
    ASSERT_NE(loaded, nullptr);
    other.resize(200, 70);
    other.layout()->activate();
    EXPECT_EQ(loaded->geometry(), QRect(0, 0, 200, 70));
    EXPECT_FALSE(loadNib(other, "Missing", "", factory));
}

TEST(TokenBags, AnAddedTokenIsRemovedWithTheBag) {
    struct Token final : ObserverToken {
        int *removed;
        explicit Token(int *r) : removed(r) {}
        void removeObserver() override { ++*removed; }
    };
    int removed = 0;
    NoteObserverTokenBag bag;
    addDisposableToken(std::make_shared<Token>(&removed), bag);
    addDisposableToken(std::make_shared<Token>(&removed), bag);
    bag.removeAllTokens();
    EXPECT_EQ(removed, 2);
}

}  // namespace

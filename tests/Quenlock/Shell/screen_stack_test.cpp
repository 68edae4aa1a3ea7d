// The window controller's stack of screens on the test time: the hooks in order for a replace, a push and a
// pop, the slide's pictures from (0, W) to (−W, 0) and back, controls disabled only while it runs, the
// window's resizability and frame by mode, the events that reach the screen on top, and the storyboard factory.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <mutex>
#include <thread>

#include "Hearthcore/Core/Foundation/Queue.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/Layer.h"
#include "Quenlock/Screens/Common/TransitionAnimator.h"
#include "Quenlock/Screens/Common/WindowController.h"
#include "tests/Quenlock/Shell/shell_fixtures.h"

using namespace quenlock;
using hearthcore::desktop::QLView;
using hearthcore::desktop::QLWindow;
using hearthcore::desktop::TestTime;

namespace {

using Log = std::vector<std::string>;

// A screen that writes every hook it hears into a shared log, with a content view and one control in it.
class LoggingScreen final : public quenlock::ViewController {
    Q_OBJECT

public:
    LoggingScreen(std::string name, Log &log, bool resizing = false)
        : name_(std::move(name)), log_(log), resizing_(resizing) {}

    bool allowsWindowResizing() const override { return resizing_; }
    void hostWindowDidMiniaturize() override { note("miniaturize"); }
    void hostWindowDidDeminiaturize() override { note("deminiaturize"); }
    void hostWindowWillClose() override { note("close"); }
    void systemWillSleep() override { note("sleep"); }
    void systemDidWake() override { note("wake"); }

    QPushButton *button = nullptr;

protected:
    std::unique_ptr<QLView> loadView() override {
        auto root = std::make_unique<QLView>();
        root->setObjectName(QString::fromStdString(name_));
        root->resize(400, 300);
        auto *content = new QWidget(root.get());
        content->setGeometry(0, 0, 400, 300);
        button = new QPushButton(QStringLiteral("Go"), content);
        setContentView(content);
        return root;
    }
    void viewWillAppear() override { note("willAppear"); }
    void viewDidAppear() override { note("didAppear"); }
    void viewWillDisappear() override { note("willDisappear"); }
    void viewDidDisappear() override { note("didDisappear"); }

private:
    void note(const std::string &hook) { log_.push_back(name_ + " " + hook); }
    std::string name_;
    Log &log_;
    bool resizing_;
};

class ScreenStack : public ::testing::Test {
protected:
    ScreenStack() { hearthcore::desktop::testApplication(); }

    std::unique_ptr<WindowController> makeController(WindowEnvironment environment = {}) {
        if (!environment.screens) environment.screens = [this] { return screens; };
        auto window = std::make_unique<QLWindow>();
        window->resize(400, 300);
        window->show();
        return std::make_unique<WindowController>(std::move(window), std::move(environment));
    }
    std::shared_ptr<LoggingScreen> screen(const std::string &name, bool resizing = false) {
        return std::make_shared<LoggingScreen>(name, log, resizing);
    }
    Log take() { return std::exchange(log, {}); }

    TestTime time;
    Log log;
    std::vector<QRect> screens{QRect(0, 0, 1280, 800)};
};

double translationX(QLView *view) {
    return view->layer().presentation().transform.translationX;
}

TEST_F(ScreenStack, HooksRunInOrderForReplacePushAndPop) {
    const auto controller = makeController();
    const auto a = screen("A");
    const auto b = screen("B");

    // An animated push onto an empty stack is a replace: no slide.
    controller->pushViewController(a, true);
    EXPECT_EQ(take(), (Log{"A willAppear", "A didAppear"}));
    EXPECT_EQ(controller->stackedViewControllers().size(), 1u);
    EXPECT_EQ(controller->contentViewController(), a);

    controller->pushViewController(b, true);
    EXPECT_EQ(take(), (Log{"A willDisappear", "B willAppear"}));
    ASSERT_EQ(controller->stackedViewControllers().size(), 2u);
    // The new screen lives inside the old one's view, sized to it, and both are disabled while they slide.
    EXPECT_EQ(b->view()->parentWidget(), a->view());
    EXPECT_EQ(b->view()->size(), a->view()->size());
    EXPECT_FALSE(a->button->isEnabled());
    EXPECT_FALSE(b->button->isEnabled());
    time.advance(ViewControllerNavigationTransitionAnimator::kDuration + 0.05);
    EXPECT_EQ(take(), (Log{"A didDisappear", "B didAppear"}));
    EXPECT_FALSE(a->contentView()->isVisible());
    EXPECT_TRUE(b->contentView()->isVisible());
    EXPECT_TRUE(a->button->isEnabled());
    EXPECT_TRUE(b->button->isEnabled());
    EXPECT_EQ(a->view()->findChild<QLView *>(QStringLiteral("transitionCover")), nullptr) << "the cover goes";

    controller->popViewController();
    EXPECT_EQ(take(), (Log{"A willAppear", "B willDisappear"}));
    EXPECT_EQ(b->view()->parentWidget(), nullptr);
    time.advance(ViewControllerNavigationTransitionAnimator::kDuration + 0.05);
    EXPECT_EQ(take(), (Log{"A didAppear", "B didDisappear"}));
    EXPECT_TRUE(a->contentView()->isVisible());
    EXPECT_EQ(controller->stackedViewControllers().size(), 1u);

    controller->popViewController();  // the root stays
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(controller->stackedViewControllers().size(), 1u);
}

TEST_F(ScreenStack, TheSlideMovesBothPicturesOneWidthAndBack) {
    const auto controller = makeController();
    const auto a = screen("A");
    const auto b = screen("B");
    controller->pushViewController(a, false);
    auto animator = std::make_shared<ViewControllerNavigationTransitionAnimator>();
    a->present(b, animator);
    const double w = a->view()->width();
    ASSERT_TRUE(animator->cover());
    EXPECT_EQ(animator->cover()->parentWidget(), a->view());
    EXPECT_EQ(translationX(animator->firstImage()), 0.0);
    EXPECT_EQ(translationX(animator->secondImage()), w);
    time.advance(0.15);
    EXPECT_GT(translationX(animator->firstImage()), -w);
    EXPECT_LT(translationX(animator->firstImage()), 0.0);
    EXPECT_DOUBLE_EQ(translationX(animator->firstImage()) + w, translationX(animator->secondImage()));
    time.advance(0.1);
    ASSERT_TRUE(animator->firstImage());
    time.advance(0.1);
    EXPECT_FALSE(animator->cover()) << "removed at the end";

    b->dismiss();
    ASSERT_TRUE(animator->cover());
    EXPECT_EQ(translationX(animator->firstImage()), -w);  // the returning picture
    EXPECT_EQ(translationX(animator->secondImage()), 0.0);
    time.advance(0.35);
    EXPECT_FALSE(animator->cover());
    EXPECT_EQ(take(), (Log{"A willAppear", "A didAppear", "A willDisappear", "B willAppear", "A didDisappear",
                           "B didAppear", "A willAppear", "B willDisappear", "A didAppear", "B didDisappear"}));
}

TEST_F(ScreenStack, AReplaceLeavesOneScreenAndAPlainControllerGetsNoHooks) {
    const auto controller = makeController();
    controller->pushViewController(screen("A"), false);
    controller->pushViewController(screen("B"), true);
    time.advance(0.4);
    take();
    const auto plain = std::make_shared<hearthcore::desktop::ViewController>();
    controller->pushViewController(plain, false);
    EXPECT_EQ(take(), (Log{"B willDisappear", "B didDisappear"}));
    EXPECT_EQ(controller->stackedViewControllers().size(), 1u);
    controller->forwardSleep();
    controller->forwardWindowWillClose();
    EXPECT_TRUE(take().empty()) << "a plain controller on top hears nothing";
}

TEST_F(ScreenStack, ResizabilityFollowsTheScreenAndASavedFrameOnlyWhenReachable) {
    auto frames = std::make_shared<MemoryWindowFrames>();
    const auto controller = makeController({frames, {}});
    controller->pushViewController(screen("fixed"), false);
    // Nothing saved: the first screen opens the window in the middle of the main screen.
    EXPECT_EQ(controller->window()->geometry(), QRect(440, 250, 400, 300));
    EXPECT_FALSE(controller->isResizable());
    EXPECT_EQ(controller->window()->minimumSize(), controller->window()->maximumSize());
    controller->pushViewController(screen("free", true), false);
    EXPECT_TRUE(controller->isResizable());

    // A frame saved on a screen that has gone is not restored; one on the screen is, and the screen takes
    // the window's size.
    frames->save(WindowController::kMainWindowAutoSaveName, QRect(3000, 200, 600, 400));
    const auto third = screen("third", true);
    controller->pushViewController(third, false);
    EXPECT_EQ(controller->window()->size(), QSize(400, 300));
    frames->save(WindowController::kMainWindowAutoSaveName, QRect(100, 120, 640, 480));
    const auto fourth = screen("fourth", true);
    controller->pushViewController(fourth, false);
    EXPECT_EQ(controller->window()->geometry(), QRect(100, 120, 640, 480));
    EXPECT_EQ(fourth->view()->size(), QSize(640, 480));

    // Onboarding centres the screen's own size on the main screen.
    controller->setWindowMode(WindowMode::onboarding);
    controller->pushViewController(screen("onboarding"), false);
    EXPECT_EQ(controller->window()->geometry(), QRect(440, 250, 400, 300));
    controller->setWindowMode(WindowMode::subwindow);
    const QRect before = controller->window()->geometry();
    controller->pushViewController(screen("sub"), false);
    EXPECT_EQ(controller->window()->geometry(), before);
}

TEST_F(ScreenStack, AnEmbeddedChildFillsItsParentWithoutHooks) {
    const auto parent = screen("parent");
    const auto child = screen("child");
    parent->view()->resize(500, 400);
    parent->view()->show();
    embedChild(*parent, child);
    EXPECT_EQ(child->view()->parentWidget(), parent->view());
    EXPECT_EQ(child->parentController(), parent.get());
    time.settle();
    parent->view()->resize(520, 410);
    time.settle();
    EXPECT_EQ(child->view()->geometry(), QRect(0, 0, 520, 410));
    EXPECT_TRUE(take().empty());
}

TEST_F(ScreenStack, FramesAreKeptBetweenRunsOnceTheWindowComesToRest) {
    TemporaryFolder folder("ql-frames");
    hearthcore::PreferencesSuite suite("Quenlock", folder.path());
    auto frames = std::make_shared<PreferenceWindowFrames>(suite);
    {
        const auto controller = makeController({frames, {}});
        controller->setFrameAutosaveName(WindowController::kMainWindowAutoSaveName);
        controller->pushViewController(screen("A", true), false);
        controller->window()->setGeometry(120, 140, 700, 500);
        time.settle();
        controller->window()->setGeometry(130, 150, 700, 500);
        time.settle();
        EXPECT_EQ(frames->frame(WindowController::kMainWindowAutoSaveName), std::nullopt) << "not while it moves";
        time.advance(0.6);
        EXPECT_EQ(frames->frame(WindowController::kMainWindowAutoSaveName), QRect(130, 150, 700, 500));
    }
    // The next run's window takes it.
    const auto next = makeController({std::make_shared<PreferenceWindowFrames>(suite), {}});
    next->pushViewController(screen("B", true), false);
    EXPECT_EQ(next->window()->geometry(), QRect(130, 150, 700, 500));

    const std::string key = std::string("NSWindow Frame ") + WindowController::kMainWindowAutoSaveName;
    for (const nlohmann::json &stored :
         {nlohmann::json("130 150 700 500"), nlohmann::json{{"x", 1}, {"y", 2}, {"width", 0}, {"height", 5}},
          nlohmann::json{{"x", 1}, {"y", 2}, {"width", 3.5}, {"height", 5}},
          nlohmann::json{{"x", 1LL << 40}, {"y", 2}, {"width", 3}, {"height", 5}},
          nlohmann::json{{"x", 1}, {"y", 2}, {"width", 3}}}) {
        suite.set(key, stored);
        EXPECT_EQ(frames->frame(WindowController::kMainWindowAutoSaveName), std::nullopt) << stored.dump();
    }
}

TEST(WindowFramesReach, OnlyFramesWhoseTitleStripIsOnAScreen) {
    const std::vector<QRect> screens{QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)};
    const struct {
        QRect frame;
        bool reachable;
    } cases[] = {
        {QRect(100, 100, 600, 400), true},
        {QRect(1300, 900, 600, 400), true},   // on the second screen, below the first one's height
        {QRect(3300, 100, 600, 400), false},  // where no screen is any more
        {QRect(-560, 100, 600, 400), false},  // 40 points of it on the screen: too little to grab
        {QRect(-500, 100, 600, 400), true},
        {QRect(100, -30, 600, 400), false},  // the title strip above the screen
        {QRect(100, 790, 600, 400), true},
        {QRect(100, 100, 0, 400), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isFrameReachable(c.frame, screens), c.reachable)
            << c.frame.x() << "," << c.frame.y() << " " << c.frame.width() << "x" << c.frame.height();
    }
    EXPECT_FALSE(isFrameReachable(QRect(0, 0, 100, 100), {}));
}

class FakeSleepMonitor final : public hearthcore::SystemSleepMonitor {
public:
    std::shared_ptr<hearthcore::Disposable> onSleep(Handler handler) override { return add(handlers, handler); }
    std::shared_ptr<hearthcore::Disposable> onWake(Handler handler) override { return add(wakeHandlers, handler); }
    // As the real monitor does: on a thread of its own.
    void sleep() { fire(handlers); }
    void wake() { fire(wakeHandlers); }

    struct Registration final : hearthcore::Disposable {
        explicit Registration(FakeSleepMonitor *owner) : monitor(owner) {}
        void dispose() override {
            std::lock_guard lock(monitor->mutex);
            for (auto *list : {&monitor->handlers, &monitor->wakeHandlers}) {
                std::erase_if(*list, [this](const auto &entry) { return entry.first == this; });
            }
        }
        ~Registration() override { dispose(); }
        FakeSleepMonitor *monitor;
    };
    using List = std::vector<std::pair<Registration *, Handler>>;
    std::shared_ptr<hearthcore::Disposable> add(List &list, Handler handler) {
        auto registration = std::make_shared<Registration>(this);
        std::lock_guard lock(mutex);
        list.emplace_back(registration.get(), std::move(handler));
        return registration;
    }
    void fire(List &list) {
        std::thread([this, &list] {
            std::lock_guard lock(mutex);
            for (auto &[owner, handler] : list) handler();
        }).join();
    }
    std::mutex mutex;
    List handlers, wakeHandlers;
};

TEST_F(ScreenStack, WindowAndSystemEventsReachTheScreenOnTopOnce) {
    FakeSleepMonitor monitor;
    const auto controller = makeController();
    controller->pushViewController(screen("A"), false);
    controller->pushViewController(screen("B"), true);
    time.advance(0.4);
    take();

    controller->registerForSleepEvents(monitor);
    controller->registerForSleepEvents(monitor);  // again: replaces, so one hook per sleep
    EXPECT_TRUE(controller->registeredForSleepEvents());
    monitor.sleep();
    monitor.sleep();  // system and displays: two notices, two hooks
    time.settle();
    EXPECT_EQ(take(), (Log{"B sleep", "B sleep"}));

    QLWindow *window = controller->window();
    window->setWindowState(Qt::WindowMinimized);
    time.settle();
    window->setWindowState(Qt::WindowNoState);
    time.settle();
    window->close();
    time.settle();
    EXPECT_EQ(take(), (Log{"B miniaturize", "B deminiaturize", "B close"}));
    monitor.wake();
    time.settle();
    EXPECT_EQ(take(), (Log{"B wake"}));
}

class NamedScreen final : public quenlock::ViewController {
    Q_OBJECT
};
class OtherScreen final : public quenlock::ViewController {
    Q_OBJECT
};

TEST_F(ScreenStack, TheStoryboardFactoryLooksUpTheBareClassNameAndChecksTheClass) {
    EXPECT_EQ(unqualifiedClassName("quenlock::FeedbackViewController"), "FeedbackViewController");
    EXPECT_EQ(unqualifiedClassName("Quenlock.FeedbackViewController"), "FeedbackViewController");
    EXPECT_EQ(unqualifiedClassName("FeedbackViewController"), "FeedbackViewController");

    auto &storyboard = hearthcore::desktop::Storyboard::named("ShellTestStoryboard");
    storyboard.add("NamedScreen", [] { return std::make_shared<NamedScreen>(); });
    storyboard.add("given", [] { return std::make_shared<OtherScreen>(); });
    EXPECT_TRUE(QLStoryboardFactory::instantiateController<NamedScreen>(std::nullopt, "ShellTestStoryboard"));
    EXPECT_TRUE(QLStoryboardFactory::instantiateController<OtherScreen>("given", "ShellTestStoryboard"));
    EXPECT_FALSE(QLStoryboardFactory::instantiateController<NamedScreen>("given", "ShellTestStoryboard"))
        << "a controller of another class is refused";
    EXPECT_FALSE(QLStoryboardFactory::instantiateController<OtherScreen>(std::nullopt, "ShellTestStoryboard"));
    EXPECT_FALSE(QLStoryboardFactory::instantiateController<NamedScreen>(std::nullopt, "NoSuchStoryboard"));
}

}  // namespace

#include "screen_stack_test.moc"

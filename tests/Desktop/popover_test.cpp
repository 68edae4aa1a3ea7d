// Popovers and their registry: placement against known frames (y-up screen coordinates), the panel a
// frameless tool window at the pop-up level that leaves the keyboard where it was, closing and fading on the
// test time, the "close" message, the registry's toggling, reuse of a name and closing all, and the floating
// window that closes once it loses the keyboard.
#include "Hearthcore/Desktop/Windows/Popover.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "Hearthcore/Core/Engagement/MessengerService.h"
#include "Hearthcore/Desktop/Testing/RecordingFakes.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Views/Geometry.h"

using namespace hearthcore;
using namespace hearthcore::desktop;

namespace {

class Popovers : public ::testing::Test {
protected:
    Popovers() {
        testApplication();
        QLPopoverFactory::setWindowSystem(&windows);
    }
    ~Popovers() override {
        QLPopoverFactory::closeAll();
        QLPopoverFactory::setWindowSystem(nullptr);
    }
    TestTime time;
    RecordingWindowSystem windows;

    static QWidget *content(int width, int height) {
        auto *view = new QWidget;
        view->resize(width, height);
        return view;
    }
};

struct Closes {
    std::vector<bool> flags;
    std::function<void(bool)> callback() {
        return [this](bool flag) { flags.push_back(flag); };
    }
};

TEST_F(Popovers, PlacementInScreenCoordinates) {
    EXPECT_EQ(geom::popoverOriginBelow(QRectF(500, 300, 100, 20), QSizeF(200, 80), 3), QPointF(450, 233));
    EXPECT_EQ(geom::popoverOriginInContainer(QRectF(100, 100, 400, 300), QPointF(50, 40), QSizeF(60, 30)),
              QPointF(120, 120));
}

TEST_F(Popovers, ShownUnderAViewInAPanelThatTakesNoFocus) {
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto *field = new QLineEdit(&window);
    field->setGeometry(20, 40, 100, 20);
    window.show();
    window.activateWindow();
    field->setFocus();
    QApplication::processEvents();
    QWidget *const focused = QApplication::focusWidget();

    auto popover = QLPopoverFactory::createPopover("Autocomplete", {});
    QWidget *list = content(200, 80);
    popover->showPopover(list, field, 3.0);
    ASSERT_TRUE(popover->isShown());
    QWidget *panel = popover->parentWindow();
    ASSERT_TRUE(panel);
    EXPECT_EQ(popover->contentView(), list);
    EXPECT_EQ(list->parentWidget(), popover.get());

    const QRectF field_ = geom::screenFrame(*field);
    const QPointF origin = *popover->screenPosition();
    EXPECT_EQ(origin, geom::popoverOriginBelow(field_, QSizeF(200, 80), 3.0));
    // The panel's frame in screen coordinates: the origin and the content's size.
    EXPECT_EQ(geom::flipped(QRectF(panel->geometry()), geom::screenSpaceHeight()), QRectF(origin, QSizeF(200, 80)));
    // Its top edge sits at the field's vertical middle, raised by the adjustment.
    EXPECT_EQ(origin.y() + 80, field_.center().y() + 3.0);

    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(windows.level(panel), WindowLevel::popUp);
    EXPECT_EQ(windows.keyWindow(), nullptr);  // nobody asked for the keyboard
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), focused);
}

TEST_F(Popovers, NothingShowsFromAViewOffScreen) {
    QWidget hidden;
    auto *anchor = new QWidget(&hidden);
    anchor->resize(100, 20);
    QLPopoverView popover;
    QWidget *list = content(60, 30);
    popover.showPopover(list, anchor, 3.0);
    popover.showPopover(list, anchor, QPointF(10, 10));
    EXPECT_FALSE(popover.isShown());
    EXPECT_FALSE(popover.contentView());
    EXPECT_FALSE(popover.parentWindow());
    delete list;
}

TEST_F(Popovers, ContainerPlacementUsesTheContainersWindow) {
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto *container = new QWidget(&window);
    container->setGeometry(10, 10, 200, 200);
    window.show();
    QApplication::processEvents();
    QLPopoverView popover;
    popover.setWindowSystem(&windows);
    popover.showPopover(content(60, 30), container, QPointF(50, 40));
    EXPECT_EQ(popover.containingView(), container);
    EXPECT_EQ(*popover.screenPosition(),
              geom::popoverOriginInContainer(geom::screenFrame(window), QPointF(50, 40), QSizeF(60, 30)));
    popover.closePopover(false);
}

TEST_F(Popovers, CloseTearsDownAndCallsBackEveryTime) {
    Closes closes;
    QLPopoverView popover;
    popover.setWindowSystem(&windows);
    popover.closedCallback = closes.callback();
    popover.closePopover(false);  // never shown: the callback still runs
    popover.showPopover(content(60, 30), QPointF(200, 200));
    popover.animateFade();
    QPointer<QWidget> panel = popover.parentWindow();
    popover.closePopover(true);
    EXPECT_FALSE(popover.isShown());
    EXPECT_FALSE(popover.parentWindow());
    EXPECT_FALSE(panel);
    EXPECT_FALSE(popover.hasClosingTimer());
    EXPECT_TRUE(popover.layer().animationKeys().empty());
    popover.closePopover(true);
    EXPECT_EQ(closes.flags, (std::vector<bool>{false, true, true}));

    // The same popover shows again afterwards.
    popover.showPopover(content(60, 30), QPointF(200, 200));
    EXPECT_TRUE(popover.isShown());
    popover.closePopover(false);
}

TEST_F(Popovers, FadeClosesThroughTheRegistryOnceAfterTheLastFade) {
    Closes closes;
    auto popover = QLPopoverFactory::createPopover("VaultItem", closes.callback());
    std::weak_ptr<QLPopoverView> held = popover;
    popover->showPopover(content(60, 30), QPointF(200, 200));
    popover->animateFade();
    time.advance(0.1);
    popover->animateFade();  // restarts the fade: one closing timer
    EXPECT_EQ(popover->layer().animationKeys(), std::vector<std::string>{QLPopoverView::kFadeKey});
    time.advance(0.1);
    EXPECT_TRUE(popover->isShown());
    EXPECT_TRUE(closes.flags.empty());
    popover.reset();
    EXPECT_TRUE(time.advanceUntil([&] { return !closes.flags.empty(); }, 0.2));
    EXPECT_NEAR(time.elapsed(), 0.25, 0.02);
    EXPECT_EQ(closes.flags, std::vector<bool>{true});
    EXPECT_FALSE(QLPopoverFactory::isActive("VaultItem"));
    EXPECT_TRUE(held.expired());  // the registry let it go

    // A fade on a popover the registry does not hold closes nothing.
    QLPopoverView loose;
    loose.popoverName = "VaultItem";
    loose.setWindowSystem(&windows);
    loose.closedCallback = closes.callback();
    loose.showPopover(content(60, 30), QPointF(200, 200));
    loose.animateFade();
    time.advance(0.3);
    EXPECT_TRUE(loose.isShown());
    EXPECT_EQ(closes.flags.size(), 1u);
    loose.closePopover(false);
}

TEST_F(Popovers, CloseMessageClosesWithFalse) {
    MessengerServiceImpl messenger;
    Closes closes;
    QLPopoverView popover;
    popover.setWindowSystem(&windows);
    popover.closedCallback = closes.callback();
    popover.registerForCloseMessages(messenger);
    popover.showPopover(content(60, 30), QPointF(200, 200));
    messenger.send<QLPopoverView>(std::string("anything"), "close");
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(closes.flags, std::vector<bool>{false});
    messenger.send<QLPopoverView>(std::string("anything"), "open");  // another name: not for it
    EXPECT_EQ(closes.flags.size(), 1u);
}

TEST_F(Popovers, OutlineMaskFollowsTheCornerRadius) {
    for (const double radius : {4.0, 0.0}) {
        QLPopoverView popover;
        popover.resize(60, 30);
        popover.cornerRadius = radius;
        (void)popover.grab();
        ASSERT_TRUE(popover.layer().mask());
        QPainterPath expected;
        expected.addRoundedRect(QRectF(0, 0, 60, 30), radius, radius);
        EXPECT_EQ(popover.layer().mask()->path, expected);
        EXPECT_EQ(popover.layer().backgroundColor, QColor(Qt::white));
        EXPECT_EQ(popover.layer().shadowOpacity, 1.0);
    }
    QPainterPath rectangle;
    rectangle.addRect(QRectF(0, 0, 60, 30));
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, 60, 30), 0, 0);
    EXPECT_EQ(square.boundingRect(), rectangle.boundingRect());
}

TEST_F(Popovers, RegistryTogglesAndClosesByName) {
    Closes closes;
    auto first = QLPopoverFactory::createPopover("VaultItem", true, closes.callback());
    ASSERT_TRUE(first);
    first->showPopover(content(60, 30), QPointF(200, 200));
    EXPECT_TRUE(QLPopoverFactory::isActive("VaultItem"));
    EXPECT_FALSE(QLPopoverFactory::createPopover("VaultItem", true, closes.callback()));
    EXPECT_EQ(closes.flags, std::vector<bool>{true});
    EXPECT_FALSE(QLPopoverFactory::isActive("VaultItem"));
    EXPECT_FALSE(first->isShown());
    EXPECT_TRUE(QLPopoverFactory::createPopover("VaultItem", true, closes.callback()));
    EXPECT_TRUE(QLPopoverFactory::isActive("VaultItem"));

    QLPopoverFactory::closePopover("Nothing");  // nothing registered: nothing called
    EXPECT_EQ(closes.flags.size(), 1u);
    QLPopoverFactory::closePopover("VaultItem", true);
    EXPECT_EQ(closes.flags, (std::vector<bool>{true, true}));
}

TEST_F(Popovers, ReusingANameClosesTheEarlierPopover) {
    Closes closes;
    auto first = QLPopoverFactory::createPopover("VaultItem", false, closes.callback());
    first->showPopover(content(60, 30), QPointF(200, 200));
    auto second = QLPopoverFactory::createPopover("VaultItem", false, {});
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isShown());
    EXPECT_FALSE(first->parentWindow());
    EXPECT_EQ(closes.flags, std::vector<bool>{false});
    EXPECT_TRUE(QLPopoverFactory::isActive("VaultItem"));
}

TEST_F(Popovers, CloseAllTellsEachOnceWithFalse) {
    Closes a, b, c;
    QLPopoverFactory::createPopover("a", a.callback())->showPopover(content(10, 10), QPointF(0, 0));
    QLPopoverFactory::createPopover("b", b.callback());
    QLPopoverFactory::createPopover("c", c.callback());
    QLPopoverFactory::closeAll();
    for (const Closes *closes : {&a, &b, &c}) EXPECT_EQ(closes->flags, std::vector<bool>{false});
    for (const char *name : {"a", "b", "c"}) EXPECT_FALSE(QLPopoverFactory::isActive(name));
}

struct WillClose final : QLPopoverWindowDelegate {
    int count = 0;
    void popoverWindowControllerWillClose(QLPopoverWindowController &) override { ++count; }
};

TEST_F(Popovers, FloatingWindowClosesWhenItLosesTheKeyboard) {
    QWidget window;
    window.setObjectName("generator");
    window.resize(330, 415);
    QLPopoverWindowController controller(&window, &windows);
    auto delegate = std::make_shared<WillClose>();
    controller.setPopoverDelegate(delegate);
    controller.showWindow();
    EXPECT_EQ(windows.level(&window), WindowLevel::floating);
    EXPECT_EQ(windows.calls,
              (std::vector<std::string>{"setLevel generator floating", "makeKeyAndOrderFront generator"}));
    window.show();
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&window, &deactivate);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(delegate->count, 1);
    window.close();
    EXPECT_EQ(delegate->count, 1);
}

}  // namespace

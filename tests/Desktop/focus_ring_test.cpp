// Target-action records, hover tracking and the focus ring following its field through focus and hover
// events, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "Hearthcore/Desktop/Controls/TargetAction.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"

using namespace hearthcore::desktop;

namespace {

void send(QWidget &widget, QEvent::Type type) {
    if (type == QEvent::Enter) {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&widget, &event);
    } else if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        QFocusEvent event(type, Qt::OtherFocusReason);
        QApplication::sendEvent(&widget, &event);
    } else {
        QEvent event(type);
        QApplication::sendEvent(&widget, &event);
    }
}

struct Painted {
    double borderWidth;
    QColor border, background;
};

// A window with a framed field and a second field below it.
struct FramedField {
    FramedField() {
        auto *layout = new QVBoxLayout(&window);
        (new QVBoxLayout(ring))->addWidget(field);
        layout->addWidget(ring);
        layout->addWidget(other);
    }
    QApplication &application = testApplication();  // before the first widget
    QWidget window;
    QLFocusRingView *ring = new QLFocusRingView;
    QLineEdit *field = new QLineEdit, *other = new QLineEdit;
};

Painted painted(QLFocusRingView &ring) {
    ring.refreshLayer();
    return {ring.layer().borderWidth, ring.layer().borderColor, ring.layer().backgroundColor};
}

}  // namespace

TEST(TargetAction, NotifiesASnapshotOfTheRecordsInOrder) {
    TargetActionable records;
    std::vector<int> calls;
    int target = 0, other = 0;
    records.addTarget(
        &target, [&] { calls.push_back(1); }, QLViewControlEvent::focused);
    records.addTarget(
        &target, [&] { calls.push_back(2); }, QLViewControlEvent::mouseEntered);
    records.addTarget(
        &other,
        [&] {
            calls.push_back(3);
            records.removeTarget(&other, QLViewControlEvent::focused);  // its own record, during the call
            records.addTarget(
                &other, [&] { calls.push_back(4); }, QLViewControlEvent::focused);
        },
        QLViewControlEvent::focused);
    records.notifyTargets(QLViewControlEvent::focused);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    calls.clear();
    records.notifyTargets(QLViewControlEvent::focused);
    EXPECT_EQ(calls, (std::vector<int>{1, 4}));

    // Removal goes by target and event: both identical records go, the other event's stays.
    TargetActionable twice;
    twice.addTarget(
        &target, [] {}, QLViewControlEvent::focused);
    twice.addTarget(
        &target, [] {}, QLViewControlEvent::focused);
    twice.addTarget(
        &target, [] {}, QLViewControlEvent::unfocused);
    twice.addTarget(
        &other, [] {}, QLViewControlEvent::focused);
    twice.removeTarget(&target, QLViewControlEvent::focused);
    ASSERT_EQ(twice.controlRecords().size(), 2u);
    EXPECT_EQ(twice.controlRecords()[0].event, QLViewControlEvent::unfocused);
    EXPECT_EQ(twice.controlRecords()[1].target, &other);
}

TEST(HoverTracking, ForwardsToALiveDelegateOnly) {
    testApplication();
    struct Delegate final : HoverableDelegate {
        std::vector<std::string> seen;
        void onHoverStart(QWidget &) override { seen.push_back("start"); }
        void onHoverEnd(QWidget &) override { seen.push_back("end"); }
    };
    QWidget view;
    auto delegate = std::make_shared<Delegate>();
    HoverTracking &tracking = HoverTracking::enable(view);
    EXPECT_EQ(&HoverTracking::enable(view), &tracking);  // one tracking per widget
    tracking.setDelegate(delegate);
    send(view, QEvent::Enter);
    send(view, QEvent::Leave);
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{"start", "end"}));
    std::weak_ptr<Delegate> watch = delegate;
    delegate.reset();
    EXPECT_TRUE(watch.expired());  // the tracking does not keep it
    send(view, QEvent::Enter);     // and skips it once gone
    HoverTracking::disable(view);
    EXPECT_EQ(HoverTracking::of(view), nullptr);
}

TEST(FocusRing, FreshRingHasTheRestingLook) {
    testApplication();
    QLFocusRingView ring;
    const Painted rest = painted(ring);
    EXPECT_EQ(rest.borderWidth, 0.5);
    EXPECT_EQ(rest.border, palette::qlFocusRingDefaultColor());
    EXPECT_EQ(rest.background, QColor(0, 0, 0, 0));  // the hover colours' resting one
    EXPECT_EQ(ring.layer().cornerRadius, 3);
    ring.setFocused(true);
    EXPECT_EQ(painted(ring).borderWidth, 2.5);
    EXPECT_EQ(painted(ring).border, palette::qlFocusRingFocusedColor());
}

TEST(FocusRing, FollowsItsFieldThroughFocusAndHover) {
    FramedField form;
    QWidget &window = form.window;
    QLFocusRingView *ring = form.ring;
    QLineEdit *field = form.field;
    auto *accessory = new QWidget(ring);
    ring->setHoverAccessoryView(accessory);
    ring->setUp(*field, false);
    ring->setUp(*field, false);  // replaces, never doubles
    ASSERT_EQ(WidgetControlEvents::of(*field).controlRecords().size(), 2u);
    std::vector<QLViewControlEvent> reported;
    ring->addTarget(
        &reported, [&] { reported.push_back(QLViewControlEvent::mouseEntered); }, QLViewControlEvent::mouseEntered);
    window.show();
    EXPECT_TRUE(accessory->isHidden());

    send(*field, QEvent::FocusIn);
    EXPECT_TRUE(ring->isFocused());
    EXPECT_EQ(painted(*ring).borderWidth, 2.5);

    send(*ring, QEvent::Enter);
    EXPECT_TRUE(ring->isHovering());
    EXPECT_EQ(painted(*ring).background, QColor(Qt::lightGray));
    EXPECT_FALSE(accessory->isHidden());
    EXPECT_EQ(reported.size(), 1u);

    send(*ring, QEvent::Leave);
    EXPECT_FALSE(ring->isHovering());
    EXPECT_TRUE(accessory->isHidden());
    send(*field, QEvent::FocusOut);
    EXPECT_FALSE(ring->isFocused());
    EXPECT_EQ(painted(*ring).borderWidth, 0.5);

    // The field's records reach the ring weakly: a ring that is gone is skipped.
    field->setParent(&window);
    delete ring;
    send(*field, QEvent::FocusIn);
    SUCCEED();
}

TEST(FocusRing, BackgroundsByFocusAndHover) {
    testApplication();
    QLFocusRingView ring;
    ring.setBackgroundColor(QColor(Qt::yellow));
    ring.setFocused(true);
    EXPECT_EQ(painted(ring).background, QColor(0, 0, 0, 0));  // focused at rest: the resting hover colour
    ring.setHovering(true);
    EXPECT_EQ(painted(ring).background, QColor(Qt::yellow));  // a background of the state stays
    ring.setBackgroundColor(std::nullopt);
    EXPECT_EQ(painted(ring).background, QColor(Qt::lightGray));

    // Without hover handling the ring ignores the mouse and paints the focus state alone.
    QLFocusRingView still;
    still.setAutoHandleHover(false);
    int entered = 0;
    still.addTarget(
        &entered, [&] { ++entered; }, QLViewControlEvent::mouseEntered);
    send(still, QEvent::Enter);
    EXPECT_EQ(entered, 0);
    EXPECT_FALSE(still.isHovering());
    EXPECT_FALSE(painted(still).background.isValid());
}

TEST(FocusRing, TakesFocusItselfWhenAskedTo) {
    testApplication();
    QLFocusRingView ring;
    QLineEdit field;
    ring.setUp(field, true);
    EXPECT_EQ(ring.focusPolicy(), Qt::StrongFocus);
    std::vector<QLViewControlEvent> events;
    ring.addTarget(
        &events, [&] { events.push_back(QLViewControlEvent::focused); }, QLViewControlEvent::focused);
    ring.addTarget(
        &events, [&] { events.push_back(QLViewControlEvent::unfocused); }, QLViewControlEvent::unfocused);
    send(ring, QEvent::FocusIn);
    EXPECT_TRUE(ring.isFocused());
    send(ring, QEvent::FocusOut);
    EXPECT_EQ(events, (std::vector<QLViewControlEvent>{QLViewControlEvent::focused, QLViewControlEvent::unfocused}));
}

TEST(FocusRing, FollowsRealKeyboardFocusBetweenFields) {
    FramedField form;
    QWidget &window = form.window;
    QLFocusRingView *ring = form.ring;
    QLineEdit *field = form.field, *other = form.other;
    ring->setUp(*field, false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ring->isFocused(); }));
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ring->isFocused(); }));
    EXPECT_EQ(painted(*ring).borderWidth, 0.5);
}

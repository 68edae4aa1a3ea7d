// The tool-tip button and its bubble: captions and icons per type, the copy bubble closing 0.7 s after a
// press on the test clock, the reveal toggle, delete closing at once, the bubble never taking focus, and one
// deactivation observer however often the button is shown.
#include "Hearthcore/Desktop/Controls/Tooltip.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"

using namespace hearthcore::desktop;

namespace {

struct Clicks final : TooltipClickDelegate {
    std::vector<TooltipType> types;
    void tooltipClicked(TooltipType type) override { types.push_back(type); }
};

class Tooltips : public ::testing::Test {
protected:
    Tooltips() { testApplication(); }
    TestTime time;

    static void hover(QWidget &button) {
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(&button, &enter);
    }
    static void leave(QWidget &button) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&button, &event);
    }
    static void click(QWidget &button) { QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(4, 4)); }
};

TEST_F(Tooltips, CopyShowsCopiedAndClosesAfterTheDelay) {
    auto clicks = std::make_shared<Clicks>();
    QWidget window;
    auto *field = new QLineEdit(&window);
    auto *button = new QLTooltipButton(TooltipType::copy, clicks, &window);
    button->move(100, 0);
    window.show();
    field->setFocus();
    QApplication::processEvents();

    hover(*button);
    ASSERT_TRUE(button->popupWindow());
    EXPECT_EQ(button->tooltipView()->text(), "Copy");
    // The bubble is a tool-tip window that takes neither focus nor activation.
    QWidget *popup = button->popupWindow();
    EXPECT_EQ(popup->windowType(), Qt::ToolTip);
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::focusWidget(), field);

    click(*button);
    EXPECT_EQ(button->tooltipView()->text(), "Copied");
    EXPECT_EQ(clicks->types, std::vector<TooltipType>{TooltipType::copy});
    EXPECT_EQ(QApplication::focusWidget(), field);
    time.advance(0.6);
    EXPECT_TRUE(button->popupWindow());
    time.advance(0.15);
    EXPECT_FALSE(button->popupWindow());

    hover(*button);
    EXPECT_EQ(button->tooltipView()->text(), "Copy");
    leave(*button);
    EXPECT_FALSE(button->popupWindow());
}

TEST_F(Tooltips, RevealTogglesCaptionAndIconAndResets) {
    QLTooltipButton button(TooltipType::reveal);
    button.show();
    button.grab();
    EXPECT_EQ(button.iconName(), "actionReveal");
    hover(button);
    EXPECT_EQ(button.tooltipView()->text(), "Reveal");
    click(button);
    EXPECT_EQ(button.tooltipView()->text(), "Hide");
    EXPECT_TRUE(button.popupWindow());
    button.grab();
    EXPECT_EQ(button.iconName(), "actionHide");
    click(button);
    EXPECT_EQ(button.tooltipView()->text(), "Reveal");
    button.grab();
    EXPECT_EQ(button.iconName(), "actionReveal");

    click(button);
    button.resetToggleState();
    hover(button);
    EXPECT_EQ(button.tooltipView()->text(), "Reveal");
}

TEST_F(Tooltips, TabReachesTheButtonSpacePressesItAndItIsNamedByWhatItDoes) {
    auto clicks = std::make_shared<Clicks>();
    QLTooltipButton button(TooltipType::reveal, clicks);
    EXPECT_EQ(button.focusPolicy(), Qt::TabFocus);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::PushButton);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Reveal");
    button.show();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks->types, std::vector<TooltipType>{TooltipType::reveal});
    EXPECT_EQ(accessible->text(QAccessible::Name), "Hide");
    EXPECT_EQ(QLTooltipButton(TooltipType::copy).accessibleName(), "Copy");
}

TEST_F(Tooltips, DeleteClosesAtOnceAndErrorChangesNothing) {
    auto clicks = std::make_shared<Clicks>();
    QLTooltipButton remove(TooltipType::delete_, clicks);
    remove.show();
    hover(remove);
    click(remove);
    EXPECT_FALSE(remove.popupWindow());
    EXPECT_EQ(clicks->types, std::vector<TooltipType>{TooltipType::delete_});

    remove.hide();
    QLTooltipButton error(TooltipType::error, clicks);
    error.show();
    hover(error);
    click(error);
    ASSERT_TRUE(error.popupWindow());
    EXPECT_EQ(error.tooltipView()->text(), "Invalid Code");
    time.advance(1.0);
    EXPECT_TRUE(error.popupWindow());
    error.grab();
    EXPECT_EQ(error.iconName(), "error-indicator");
}

TEST_F(Tooltips, OneDeactivationObserverHoweverOftenShown) {
    QLTooltipButton button(TooltipType::copy);
    EXPECT_EQ(button.deactivationObserverCount(), 0u);
    for (int i = 0; i < 3; ++i) {
        button.show();
        button.hide();
    }
    button.show();
    EXPECT_EQ(button.deactivationObserverCount(), 1u);
    hover(button);
    ASSERT_TRUE(button.popupWindow());
    // The application going inactive closes the bubble.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(button.popupWindow());
}

TEST_F(Tooltips, TypesAndIcons) {
    for (auto type : {TooltipType::copy, TooltipType::reveal, TooltipType::delete_, TooltipType::error}) {
        const TooltipTypeInfo info = tooltipTypeInfo(type);
        EXPECT_TRUE(kitIcon(info.icon)) << info.icon.toStdString();
        EXPECT_TRUE(kitIcon(info.toggledIcon)) << info.toggledIcon.toStdString();
    }
    EXPECT_FALSE(kitIcon("no-such-icon"));
    EXPECT_EQ(tooltipTypeInfo(TooltipType::copy).dismissStyle,
              (TooltipDismissStyle{TooltipDismissStyle::Kind::dismissWhenPressedAfterDelay, 0.7}));
}

}  // namespace

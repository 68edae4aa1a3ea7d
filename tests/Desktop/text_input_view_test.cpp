// The labelled input's ring looks (editable and read-only, focused and not, no hover tint) and the raised
// baseline its text attributes may carry.
#include <gtest/gtest.h>

#include <QApplication>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Text/TextInputView.h"
#include "Hearthcore/Desktop/Views/Layer.h"

using namespace hearthcore::desktop;

namespace {

struct Look {
    double width;
    QColor border, background;
};

Look lookOf(QLTextInputView &view) {
    view.refreshLayer();
    return {view.layer().borderWidth, view.layer().borderColor, view.layer().backgroundColor};
}

TEST(TextInputView, TheRingTakesTheLookOfItsEditabilityAndFocus) {
    testApplication();
    const QColor control = kitFieldPalette(QPalette(), isDarkMode()).color(QPalette::Active, QPalette::Base);
    const QColor clear(Qt::transparent);
    struct Case {
        const char *name;
        bool editable, focused, hovering;
        Look look;
    };
    const Case cases[] = {
        {"editable", true, false, false, {0.5, palette::qlFocusRingDefaultColor(), control}},
        // The focused look has no background of its own: the ring shows none while focused.
        {"editable and focused", true, true, false, {2.5, palette::qlFocusRingFocusedColor(), clear}},
        {"editable under the pointer: no tint", true, false, true, {0.5, palette::qlFocusRingDefaultColor(), control}},
        {"read-only", false, false, false, {0, QColor(), clear}},
        {"read-only under the pointer: no tint", false, false, true, {0, QColor(), clear}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLTextInputView view;
        view.setEditable(c.editable);
        view.setFocused(c.focused);
        view.setHovering(c.hovering);
        const Look look = lookOf(view);
        EXPECT_EQ(look.width, c.look.width);
        EXPECT_EQ(look.border, c.look.border);
        EXPECT_EQ(look.background, c.look.background);
    }
}

TEST(TextInputView, NewLooksAreTakenAtOnceForTheStateTheyBelongTo) {
    testApplication();
    QLTextInputView view;
    QLFocusStates own = QLTextInputView::defaultEditableFocusInfo();
    own.off = {1, QColor(Qt::red), QColor(Qt::yellow)};
    view.setEditableFocusInfo(own);
    EXPECT_EQ(lookOf(view).border, QColor(Qt::red));
    // A read-only look set while editable waits for the field to become read-only.
    view.setNonEditableFocusInfo({{0, std::nullopt, QColor(Qt::blue)}, {0, std::nullopt, QColor(Qt::blue)}});
    EXPECT_EQ(lookOf(view).background, QColor(Qt::yellow));
    view.setEditable(false);
    EXPECT_EQ(lookOf(view).background, QColor(Qt::blue));
    view.setEditable(true);
    EXPECT_EQ(lookOf(view).width, 1);
    // A look without backgrounds shows no hover tint either: the ring's hover colours are clear.
    view.setEditableFocusInfo({{2, QColor(Qt::red), std::nullopt}, {1, QColor(Qt::red), std::nullopt}});
    view.setHovering(true);
    EXPECT_EQ(lookOf(view).background, QColor(Qt::transparent));
}

TEST(TextInputView, ABaselineOffsetRaisesTheTextWhileThereIsText) {
    testApplication();
    QLTextInputView view;
    const QMargins plain = view.inputField().textMargins();
    view.setStringAttributes(TextAttributes{.baselineOffset = 2});
    EXPECT_EQ(view.inputField().textMargins(), plain);  // an empty text shows no attributes
    view.setText("secret");
    EXPECT_EQ(view.inputField().textMargins().bottom(), plain.bottom() + 4);
    EXPECT_EQ(view.inputField().textMargins().top(), plain.top());
    view.setStringAttributes(TextAttributes{});
    EXPECT_EQ(view.inputField().textMargins(), plain);
}

}  // namespace

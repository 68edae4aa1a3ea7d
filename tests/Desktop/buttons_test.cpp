// The push button's looks × states (normal, pressed, disabled) as painted into its layer, the look names, title
// styling and image placement, press tracking of a disabled button, and the looks of buttons built in code.
#include "Hearthcore/Desktop/Controls/Buttons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"

using namespace hearthcore::desktop;

namespace {

class Buttons : public ::testing::Test {
protected:
    Buttons() {
        testApplication();
        setDarkMode(false);
    }
    ~Buttons() override { setDarkMode(false); }
    TestTime time;
};

QColor hex(const char *text, double alpha = 1.0) {
    return colorFromHex(text, alpha);
}
const QColor kClear(Qt::transparent);

TEST_F(Buttons, EveryLookInEveryStatePaintsItsLayer) {
    struct Case {
        QLButtonStyle style;
        bool pressed;
        bool enabled;
        QColor background;
        std::optional<QColor> border;
        QColor title;
    };
    const std::optional<QColor> none;
    const Case cases[] = {
        {QLButtonStyle::primary, false, true, hex("#57646C"), none, Qt::white},
        {QLButtonStyle::primary, true, true, hex("#455159"), none, Qt::white},
        {QLButtonStyle::primary, false, false, hex("#57646C", 0.5), none, Qt::white},
        {QLButtonStyle::primary, true, false, hex("#455159", 0.5), none, Qt::white},
        {QLButtonStyle::secondary, false, true, hex("#FFFFFF"), hex("#D2D2D2"), hex("#202020")},
        {QLButtonStyle::secondary, true, true, hex("#E8E8E8"), hex("#D2D2D2"), hex("#202020")},
        {QLButtonStyle::secondary, false, false, hex("#FFFFFF", 0.5), hex("#D2D2D2", 0.5), hex("#202020")},
        {QLButtonStyle::upgrade, false, true, hex("#166AA8"), none, Qt::white},
        {QLButtonStyle::upgrade, true, true, hex("#0F5A92"), none, Qt::white},
        {QLButtonStyle::upgrade, false, false, hex("#166AA8", 0.5), none, Qt::white},
        {QLButtonStyle::transparent, false, true, kClear, none, hex("#166AA8")},
        {QLButtonStyle::transparent, true, true, kClear, none, hex("#166AA8")},
        {QLButtonStyle::transparentBordered, false, true, kClear, hex("#4F4F4F"), hex("#4F4F4F")},
        {QLButtonStyle::transparentBordered, true, false, kClear, hex("#4F4F4F", 0.5), hex("#4F4F4F")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.style)) + (c.pressed ? " pressed" : "") + (c.enabled ? "" : " disabled"));
        const ButtonPaint paint = buttonPaint(c.style, c.pressed, c.enabled);
        EXPECT_EQ(paint.background.rgba(), c.background.rgba());
        ASSERT_EQ(paint.border.has_value(), c.border.has_value());
        if (c.border) {
            EXPECT_EQ(paint.border->rgba(), c.border->rgba());
        }
        EXPECT_EQ(paint.borderWidth, c.border ? 1.0 : 0.0);
        EXPECT_EQ(paint.title.rgba(), c.title.rgba());

        // The button paints the same into its layer, and styles its title in the look's colour.
        if (c.pressed) continue;  // pressing is tracked by the mouse, below
        QLButton button(c.style, "Save");
        button.setEnabled(c.enabled);
        button.resize(80, 30);
        button.grab();
        EXPECT_EQ(button.layer().backgroundColor.rgba(), c.background.rgba());
        EXPECT_EQ(button.layer().borderWidth, c.border ? 1.0 : 0.0);
        EXPECT_EQ(button.layer().cornerRadius, 4.0);
        EXPECT_EQ(button.styledTitleColor().rgba(), c.title.rgba());
    }
}

TEST_F(Buttons, LooksFollowTheAppearance) {
    setDarkMode(true);
    EXPECT_EQ(buttonPaint(QLButtonStyle::primary, false, true).background.rgba(), hex("#5E6C75").rgba());
    EXPECT_EQ(buttonPaint(QLButtonStyle::secondary, true, true).background.rgba(), hex("#2C2C2C").rgba());
    EXPECT_EQ(buttonPaint(QLButtonStyle::upgrade, true, true).background.rgba(), hex("#185C8D").rgba());
    EXPECT_EQ(buttonPaint(QLButtonStyle::transparent, false, true).title.rgba(), hex("#6BC5FF").rgba());
}

TEST_F(Buttons, StyleNamesAndUnknownNames) {
    for (auto style : {QLButtonStyle::primary, QLButtonStyle::secondary, QLButtonStyle::upgrade,
                       QLButtonStyle::transparent, QLButtonStyle::transparentBordered}) {
        EXPECT_EQ(buttonStyleFromRawValue(rawValue(style)), style);
    }
    EXPECT_FALSE(buttonStyleFromRawValue("Primary"));
    EXPECT_FALSE(buttonStyleFromRawValue(""));

    QLButton button(QLButtonStyle::secondary, "Go");
    button.setStyleString("transparentBordered");
    EXPECT_EQ(button.style(), QLButtonStyle::transparentBordered);
    button.setStyleString("no such look");
    EXPECT_EQ(button.style(), QLButtonStyle::primary);
    EXPECT_EQ(button.styleString(), "primary");
}

TEST_F(Buttons, PressShowsThePressedColourUntilReleaseAndADisabledButtonIgnoresIt) {
    QLButton button(QLButtonStyle::primary, "Save");
    button.resize(80, 30);
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_TRUE(button.isPressed());
    button.grab();
    EXPECT_EQ(button.layer().backgroundColor.rgba(), hex("#455159").rgba());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_FALSE(button.isPressed());
    button.grab();
    EXPECT_EQ(button.layer().backgroundColor.rgba(), hex("#57646C").rgba());
    EXPECT_EQ(clicks.count(), 1);

    button.setEnabled(false);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_FALSE(button.isPressed());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(Buttons, TitleOverrideWaitsForTheNextStylingAndImagePlacement) {
    QLButton button(QLButtonStyle::secondary, "Copy");
    button.setTextColorOverride(QColor(Qt::red));
    EXPECT_EQ(button.styledTitleColor().rgba(), hex("#202020").rgba());
    button.setTitle("Copied");
    EXPECT_EQ(button.styledTitleColor().rgba(), QColor(Qt::red).rgba());

    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::black);
    const QIcon icon(pixmap);
    struct Case {
        QString title;
        bool image;
        bool left;
        ImagePosition expected;
    };
    const Case cases[] = {
        {"Title", true, true, ImagePosition::imageLeft},
        {"Title", true, false, ImagePosition::imageRight},
        {"", true, true, ImagePosition::imageOnly},
        {"Title", false, true, ImagePosition::noImage},
    };
    for (const Case &c : cases) {
        QLButton placed(QLButtonStyle::primary, "");
        placed.setImageIsLeftOfText(c.left);
        placed.setImage(c.image ? icon : QIcon());
        placed.setTitle(c.title);
        EXPECT_EQ(placed.imagePosition(), c.expected) << c.title.toStdString() << c.image << c.left;
    }
}

TEST_F(Buttons, SizeFollowsTheContentAndANarrowButtonCutsItsTitleWithAnEllipsis) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::black);
    const QIcon icon(pixmap);
    struct Case {
        QLButtonStyle style;
        QString title;
        bool image;
        int padding;  // left and right
    };
    const Case cases[] = {
        {QLButtonStyle::primary, "Lock", false, 12},
        {QLButtonStyle::secondary, "I already have an account", false, 12},
        {QLButtonStyle::transparent, "What's new", false, 4},
        {QLButtonStyle::secondary, "Sort", true, 12},
        {QLButtonStyle::transparent, "", true, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QLButton button(c.style, c.title, c.image ? icon : QIcon());
        const QFontMetrics metrics(button.font());
        const int title = c.title.isEmpty() ? 0 : metrics.horizontalAdvance(c.title);
        const int content = title + (c.image ? button.iconSize().width() : 0) + (c.image && title ? 6 : 0);
        EXPECT_EQ(button.contentWidth(), content);
        EXPECT_EQ(button.sizeHint().width(), content + 2 * c.padding);
        EXPECT_EQ(button.sizeHint().height(), c.title.isEmpty() ? button.iconSize().height() + 8 : 30);
        EXPECT_LE(button.minimumSizeHint().width(), button.sizeHint().width());

        // In a layout with room to spare, the button gets the size it asks for and shows its whole title.
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(&button);
        layout->addStretch();
        window.show();
        layout->activate();
        EXPECT_EQ(button.size(), button.sizeHint());
        EXPECT_EQ(button.shownTitle(), c.title);
        layout->removeWidget(&button);
        button.setParent(nullptr);
    }

    // A new title asks the layout again; a button squeezed below its content cuts the title with an ellipsis.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *button = new QLButton(QLButtonStyle::primary, "Lock");
    layout->addWidget(button);
    window.show();
    layout->activate();
    const int before = button->sizeHint().width();
    button->setTitle("Lock the vault now");
    EXPECT_GT(button->sizeHint().width(), before);
    button->setFixedWidth(60);
    EXPECT_TRUE(button->shownTitle().endsWith(QChar(0x2026))) << button->shownTitle().toStdString();
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->shownTitle()), 60 - 4);
}

TEST_F(Buttons, TabFocusDrawsARingAndAClickTakesNoFocus) {
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *button = new QLButton(QLButtonStyle::secondary, "Copy");
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());

    const QColor ring = palette::qlFocusRingFocusedColor();
    const auto edge = [&] { return button->grab().toImage().pixelColor(button->width() / 2, 0); };
    EXPECT_NE(edge().rgb(), ring.rgb());
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_EQ(edge().rgb(), ring.rgb());
}

// In a real layout a button gets at least its title's width (and its image's, when it has one), and a click on
// the title's last letters lands on it: a size hint smaller than the content shows here, whatever size the
// layout would otherwise give.
TEST_F(Buttons, ALayoutGivesAButtonItsTitlesWidthAndAClickOnTheTitlesEndLands) {
    QPixmap picture(16, 16);
    picture.fill(Qt::black);
    struct Case {
        QString title;
        bool image;
    } cases[] = {{"OK", false}, {"Cancel", false}, {"I already have an account", false}, {"Lock", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *button = new QLButton(QLButtonStyle::primary, c.title, c.image ? QIcon(picture) : QIcon(), &window);
        row->addWidget(button);
        row->addStretch(1);  // the rest of the row goes to the stretch, not the button
        window.resize(900, 80);
        window.show();
        row->activate();
        const int titleWidth = button->fontMetrics().horizontalAdvance(c.title);
        const int contentWidth = titleWidth + (c.image ? 16 : 0);
        EXPECT_GE(button->width(), contentWidth) << "title " << titleWidth << " px";
        EXPECT_GE(button->height(), button->fontMetrics().height());
        EXPECT_GE(button->sizeHint().width(), contentWidth);
        EXPECT_GE(button->minimumSizeHint().width(), contentWidth);

        QSignalSpy clicked(button, &QAbstractButton::clicked);
        const QPoint titleEnd((button->width() + titleWidth) / 2 - 2, button->height() / 2);
        QWidget *under = window.childAt(button->mapTo(&window, titleEnd));
        EXPECT_EQ(under, button) << "the title's end is outside the button";
        if (under)
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window, button->mapTo(&window, titleEnd)));
        EXPECT_EQ(clicked.count(), under == button ? 1 : 0);
    }
}

TEST_F(Buttons, AnimatedTitleChangeArrivesFromTheMainQueue) {
    QLButton button(QLButtonStyle::primary, "Sign in");
    button.animateTitleChange("Signing in");
    EXPECT_EQ(button.title(), "Sign in");
    EXPECT_TRUE(time.advanceUntil([&] { return button.title() == "Signing in"; }, 1.0));
}

TEST_F(Buttons, CodeBuiltLooks) {
    struct Case {
        CodeButtonStyle style;
        QColor background;
        QColor pressedBackground;
        QColor title;
        int minimumHeight;
    };
    const Case cases[] = {
        {CodeButtonStyle::primary, hex("#57646C"), hex("#455159"), Qt::white, 30},
        {CodeButtonStyle::secondary, hex("#FFFFFF"), hex("#E8E8E8"), hex("#202020"), 30},
        {CodeButtonStyle::transparent, kClear, kClear, hex("#166AA8"), 0},
    };
    for (const Case &c : cases) {
        QLButton button;
        button.setTitle("Take me there");
        applyCodeButtonStyle(button, c.style);
        EXPECT_EQ(button.styledTitleColor().rgba(), c.title.rgba());
        EXPECT_EQ(button.minimumHeight(), c.minimumHeight);
        EXPECT_EQ(buttonPaint(button.style(), false, true).background.rgba(), c.background.rgba());
        EXPECT_EQ(buttonPaint(button.style(), true, true).background.rgba(), c.pressedBackground.rgba());
    }
}

}  // namespace

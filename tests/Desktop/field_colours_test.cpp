// What the text inputs draw with and swap in: the kit's colours in light and dark (followed as the appearance
// changes), the selection colours of the plain and the secure field, the input's text attributes laid over its
// whole text, the text view's focus targets, the check box drawn without its box and the masked cell swapped
// into a field and out again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Style/ScreenConstants.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Text/TextInputView.h"
#include "Hearthcore/Desktop/Text/TextView.h"
#include "Hearthcore/Desktop/Views/Cells.h"

using namespace hearthcore::desktop;

namespace {

class FieldColours : public ::testing::Test {
protected:
    FieldColours() { testApplication(); }
    ~FieldColours() override { setDarkMode(false); }
};

QColor role(const QWidget &field, QPalette::ColorRole which) {
    return field.palette().color(QPalette::Active, which);
}

TEST_F(FieldColours, LineEditsFollowTheKitsAppearance) {
    QLTextField plain;
    QLSecureTextField secure;
    QLTextView note;
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark);
        setDarkMode(dark);
        for (const QWidget *field :
             {static_cast<QWidget *>(&plain), static_cast<QWidget *>(&secure), static_cast<QWidget *>(&note)}) {
            EXPECT_EQ(role(*field, QPalette::Base), *catalogueColor("QLBackgroundPrimaryColor", dark));
            EXPECT_EQ(role(*field, QPalette::Text), *catalogueColor("QLTextPrimaryColor", dark));
            EXPECT_EQ(role(*field, QPalette::PlaceholderText), *catalogueColor("QLSubTextColor", dark));
        }
    }
    // A field made while dark starts dark.
    QLTextField late;
    EXPECT_EQ(role(late, QPalette::Base), *catalogueColor("QLBackgroundPrimaryColor", true));
}

TEST_F(FieldColours, SelectionColoursOfThePlainAndTheSecureField) {
    const QColor kitHighlight = *catalogueColor("QLHighlightBackgroundColor", false);
    QLTextField plain;
    plain.setSelectedColor(Qt::red);  // the text colour only; the background stays the kit's
    EXPECT_EQ(role(plain, QPalette::HighlightedText), QColor(Qt::red));
    EXPECT_EQ(role(plain, QPalette::Highlight), kitHighlight);

    QLSecureTextField secure;
    secure.setSelectedColorBackground(QColor(Qt::darkBlue));
    EXPECT_EQ(role(secure, QPalette::HighlightedText), QColor(Qt::white));  // the initial white, now applied
    EXPECT_EQ(role(secure, QPalette::Highlight), QColor(Qt::darkBlue));
    secure.setSelectedColorForeground(std::nullopt);  // either none: neither colour stays
    EXPECT_EQ(role(secure, QPalette::Highlight), kitHighlight);
    EXPECT_EQ(role(secure, QPalette::HighlightedText), QColor(Qt::white));
    EXPECT_EQ(secure.selectedColorBackground(), QColor(Qt::darkBlue));

    // The selection colours survive a change of appearance.
    plain.setSelectedColor(Qt::green);
    setDarkMode(true);
    EXPECT_EQ(role(plain, QPalette::HighlightedText), QColor(Qt::green));
}

TEST_F(FieldColours, InputAttributesCoverTheWholeTextAndLeaveAnEmptyOne) {
    QLTextInputView input;
    QFont mono("DejaVu Sans Mono");
    mono.setPixelSize(16);
    const QFont plainFont = input.inputField().font();
    const QColor plainText = role(input.inputField(), QPalette::Text);

    input.setStringAttributes(TextAttributes{mono, QColor(Qt::blue), 1.5});
    EXPECT_EQ(input.inputField().font(), plainFont);  // nothing to lay them over yet
    input.setText("4111 1111");
    EXPECT_EQ(input.inputField().font().family(), mono.family());
    EXPECT_EQ(input.inputField().font().letterSpacing(), 1.5);
    EXPECT_EQ(role(input.inputField(), QPalette::Text), QColor(Qt::blue));

    input.setText("");  // empty: none of them, the placeholder keeps the field's look
    EXPECT_EQ(input.inputField().font(), plainFont);
    EXPECT_EQ(role(input.inputField(), QPalette::Text), plainText);
    input.show();
    input.inputField().setFocus();
    QTest::keyClick(&input.inputField(), Qt::Key_4);  // the first character brings them back
    EXPECT_EQ(input.inputField().font().family(), mono.family());

    input.setStringAttributes(TextAttributes{std::nullopt, QColor(Qt::darkGreen), std::nullopt});
    EXPECT_EQ(input.inputField().font(), plainFont);  // the earlier attributes are replaced, not merged
    EXPECT_EQ(role(input.inputField(), QPalette::Text), QColor(Qt::darkGreen));
    input.setStringAttributes(std::nullopt);
    EXPECT_EQ(role(input.inputField(), QPalette::Text), plainText);
}

TEST_F(FieldColours, TextViewTellsItsFocusTargets) {
    std::vector<std::string> heard;  // outlives the window, whose end takes the focus away once more
    int target = 0;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QLTextView;
    auto *other = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QApplication::processEvents();
    view->addTarget(
        &target, [&] { heard.push_back("focused"); }, QLViewControlEvent::focused);
    view->addTarget(
        &target, [&] { heard.push_back("unfocused"); }, QLViewControlEvent::unfocused);
    view->setFocus();
    QApplication::processEvents();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(heard, (std::vector<std::string>{"focused", "unfocused"}));
    view->removeTarget(&target, QLViewControlEvent::focused);
    view->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(FieldColours, CheckBoxCellDrawsTheTitleWithoutTheBox) {
    QCheckBox plain("Remember");
    QCheckBox cell("Remember");
    QLCheckBoxCell::install(cell);
    for (QCheckBox *box : {&plain, &cell}) {
        box->resize(120, 24);
        box->setChecked(true);
    }
    // Where the box would be, the cell leaves the background.
    QStyleOptionButton option;
    option.initFrom(&plain);
    const QRect indicator = plain.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &plain);
    const QImage withBox = plain.grab().toImage(), withoutBox = cell.grab().toImage();
    const QColor background = withoutBox.pixelColor(119, 0);
    bool boxDrawn = false, cellDrew = false;
    for (int x = indicator.left(); x <= indicator.right(); ++x) {
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            boxDrawn |= withBox.pixelColor(x, y) != background;
            cellDrew |= withoutBox.pixelColor(x, y) != background;
        }
    }
    EXPECT_TRUE(boxDrawn);
    EXPECT_FALSE(cellDrew);
    QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(60, 12));
    EXPECT_FALSE(cell.isChecked());  // it still checks and unchecks
}

TEST_F(FieldColours, SecureCellMasksAFieldUntilItIsSwappedOut) {
    QLineEdit field;
    field.setText("hunter22");
    field.setDragEnabled(true);
    auto *cell = new QLSecureTextFieldCell(field);
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field.dragEnabled());
    EXPECT_EQ(field.contextMenuPolicy(), Qt::PreventContextMenu);
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhSensitiveData));
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhHiddenText));
    cell->setShowBorder(true);
    EXPECT_TRUE(field.styleSheet().contains("1px solid #B0B0B0"));
    cell->setDrawsBackground(false);  // the border does not depend on it
    EXPECT_TRUE(field.styleSheet().contains("1px solid #B0B0B0"));
    cell->setShowBorder(false);
    EXPECT_FALSE(field.styleSheet().contains("border"));

    delete cell;  // revealed: the field's own drawing is back, its text untouched
    EXPECT_EQ(field.echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(field.dragEnabled());
    EXPECT_FALSE(field.inputMethodHints().testFlag(Qt::ImhSensitiveData));
    EXPECT_EQ(field.text(), "hunter22");
}

}  // namespace

// The labelled field on the offscreen platform: buttons on hover by style and mode, reveal and the revealed
// secret's legible form, the expiry and selector styles, heights, key commands, the focus chain, and the
// chooser's focus handling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QTest>
#include <cstdlib>

#include "Hearthcore/Core/Foundation/ProcessFlags.h"
#include "Hearthcore/Desktop/Style/Palette.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Text/TextAdditions.h"
#include "Hearthcore/Screens/Detail/FormFieldView.h"

using namespace hearthcore;
using namespace hearthcore::screens;
using desktop::KeyboardSelector;

namespace {

struct RecordingFormDelegate final : FormFieldViewDelegate {
    std::vector<std::string> events;
    bool handleKeys = false;
    void formFieldViewFocusDidChange(FormFieldView &, bool focused) override {
        events.push_back(focused ? "focus" : "unfocus");
    }
    bool formFieldViewDidPressKeyboardSelector(FormFieldView &, KeyboardSelector) override { return handleKeys; }
    void formFieldViewTextDidChange(FormFieldView &field) override {
        events.push_back("text " + field.text().toStdString());
    }
    void formFieldViewSelectorDidChange(FormFieldView &, const QString &value) override {
        events.push_back("selector " + value.toStdString());
    }
    void formFieldViewDidSave(FormFieldView &) override { events.push_back("save"); }
    void formFieldViewDidPressGeneratePassword(FormFieldView &, QWidget &) override { events.push_back("generate"); }
    void formFieldViewDidPressReveal(FormFieldView &) override { events.push_back("reveal"); }
    void formFieldViewDidPressCopy(ItemField &field) override {
        events.push_back("copy " + field.copyValue().toStdString());
    }
    void formFieldViewDidPressLogin(FormFieldView &) override { events.push_back("login"); }
    void formFieldViewShouldCancel(FormFieldView &) override { events.push_back("cancel"); }
};

void sendHover(QWidget &ring, bool entered) {
    if (entered) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&ring, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&ring, &leave);
    }
}

std::string shownButtons(const FormFieldView &field) {
    std::string shown;
    if (!field.copyButton()->isHidden()) shown += "copy ";
    if (!field.loginButton()->isHidden()) shown += "login ";
    if (!field.revealButton()->isHidden()) shown += "reveal ";
    if (!field.generateButton()->isHidden()) shown += "generate ";
    return shown;
}

class FormFieldViewTest : public ::testing::Test {
protected:
    void SetUp() override { desktop::testApplication(); }
    // A shown field in a window of its own, so it can take focus.
    FormFieldView &makeField(const QString &title, FormFieldStyle style, FormFieldOptions options,
                             std::optional<std::vector<QString>> values = std::nullopt, QWidget *accessory = nullptr,
                             bool multiline = false) {
        window_ = std::make_unique<QWidget>();
        auto *field = new FormFieldView(window_.get());
        field->setup(title, style, options, std::move(values), accessory, multiline);
        field->setDelegate(delegate_);
        window_->resize(600, 200);
        window_->show();
        return *field;
    }
    desktop::TestTime time_;
    std::shared_ptr<RecordingFormDelegate> delegate_ = std::make_shared<RecordingFormDelegate>();
    std::unique_ptr<QWidget> window_;
};

}  // namespace

TEST_F(FormFieldViewTest, HoverShowsTheButtonsOfTheModeAndTheConstraintsFollow) {
    using O = FormFieldOptions;
    auto &field = makeField("Website", FormFieldStyle::textField, {O::copyText, O::launchUrl, O::generatePassword});
    field.setText("a");
    EXPECT_FALSE(field.isHidden());
    sendHover(*field.focusRingView(), true);
    EXPECT_EQ(shownButtons(field), "copy login ");
    EXPECT_FALSE(field.inputWidthActive());
    EXPECT_TRUE(field.inputSpacingActive());
    sendHover(*field.focusRingView(), false);
    EXPECT_EQ(shownButtons(field), "");
    EXPECT_TRUE(field.inputWidthActive());
    EXPECT_FALSE(field.inputSpacingActive());

    field.setEditing(true);
    sendHover(*field.focusRingView(), true);
    EXPECT_EQ(shownButtons(field), "generate ");
    EXPECT_TRUE(field.gradientView()->useAlternate);

    field.setEditing(false);
    field.setText("");
    EXPECT_TRUE(field.isHidden());
}

TEST_F(FormFieldViewTest, InTheHelperTheBottomLineGivesWayToHover) {
    EXTENSION = true;
    auto &field = makeField("Username", FormFieldStyle::textField, FormFieldOptions::copyText);
    field.setText("ana");
    sendHover(*field.focusRingView(), true);
    EXPECT_TRUE(field.bottomLine()->isHidden());
    sendHover(*field.focusRingView(), false);
    EXPECT_FALSE(field.bottomLine()->isHidden());
    EXTENSION = false;
}

TEST_F(FormFieldViewTest, CopyAndLoginReachTheOwner) {
    using O = FormFieldOptions;
    auto &field = makeField("Website", FormFieldStyle::textField, {O::copyText, O::launchUrl});
    field.setText("example.org");
    sendHover(*field.focusRingView(), true);
    QTest::mouseClick(field.copyButton(), Qt::LeftButton);
    QTest::mouseClick(field.loginButton(), Qt::LeftButton);
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"copy example.org", "login"}));
}

TEST_F(FormFieldViewTest, RevealShowsTheSecretUntilTheNextModeSwitch) {
    auto &field = makeField("Password", FormFieldStyle::secureTextField, FormFieldOptions::copyText);
    field.setText("hunter2");
    ASSERT_EQ(field.textField(), field.secureInputTextField());
    EXPECT_TRUE(field.inputTextField()->isHidden());
    sendHover(*field.focusRingView(), true);
    EXPECT_EQ(shownButtons(field), "copy reveal ");
    // Viewed and masked: a mask of fixed length in place of the input.
    EXPECT_EQ(field.maskLabel()->text(), QString(kSecretMaskLength, QChar(0x2022)));
    EXPECT_FALSE(field.maskLabel()->isHidden());
    EXPECT_TRUE(field.secureInputTextField()->isHidden());
    EXPECT_EQ(field.text(), "hunter2");

    QTest::mouseClick(field.revealButton(), Qt::LeftButton);
    EXPECT_TRUE(field.isTextRevealed());
    EXPECT_TRUE(field.revealButton()->isChecked());
    EXPECT_EQ(field.secureInputTextField()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(field.secureInputTextField()->font().bold());
    EXPECT_FALSE(field.secureInputTextField()->isHidden());
    EXPECT_TRUE(field.maskLabel()->isHidden());
    EXPECT_EQ(delegate_->events, std::vector<std::string>{"reveal"});

    field.setEditing(true);
    EXPECT_FALSE(field.isTextRevealed());
    EXPECT_FALSE(field.revealButton()->isChecked());
    EXPECT_EQ(field.secureInputTextField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field.secureInputTextField()->isReadOnly());
    EXPECT_FALSE(field.secureInputTextField()->isHidden());  // edited: the input itself, masked
    EXPECT_TRUE(field.maskLabel()->isHidden());
}

// How many pixels of the picture are close to the colour.
static int pixelsNear(const QImage &image, const QColor &colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                60)
                ++count;
        }
    return count;
}

TEST_F(FormFieldViewTest, ARevealedSecretShowsItsLegibleFormAndAMaskedOneNone) {
    auto &field = makeField("Password", FormFieldStyle::secureTextField, FormFieldOptions::copyText);
    field.setText("Wx7-42qa");
    EXPECT_TRUE(field.legibleFormats().isEmpty());
    field.setTextVisible(true);
    EXPECT_EQ(field.legibleFormats(), desktop::makeKeyLegible("Wx7-42qa", FormFieldView::kLegibleFontSize).formats);
    // Drawn: the digits in the accent colour, although the viewed field is read-only.
    QApplication::processEvents();
    EXPECT_TRUE(field.secureInputTextField()->isReadOnly());
    EXPECT_GT(pixelsNear(field.secureInputTextField()->grab().toImage(), desktop::palette::qlAccentSecondary()), 3);
    // A new value while revealed (the generator's, say) is legible too.
    field.setText("99");
    EXPECT_EQ(field.legibleFormats(), desktop::makeKeyLegible("99", FormFieldView::kLegibleFontSize).formats);
    field.setEditing(true);
    EXPECT_TRUE(field.legibleFormats().isEmpty());
}

TEST_F(FormFieldViewTest, VisibilityFollowsTheOptionsAndTheActiveFlag) {
    auto &field = makeField("PIN", FormFieldStyle::textField, FormFieldOptions::onlyVisibleWhileEditing);
    field.setText("1234");
    EXPECT_TRUE(field.isHidden());
    field.setEditing(true);
    EXPECT_FALSE(field.isHidden());
    field.setActive(false);
    field.setEditing(true);
    EXPECT_TRUE(field.isHidden());
    field.setEditing(false);
    EXPECT_TRUE(field.isHidden());
}

TEST_F(FormFieldViewTest, ExpiryInputsMakeTheDateText) {
    auto &field = makeField("Expiry", FormFieldStyle::dateMMYYField, FormFieldOptions::copyText);
    field.setEditing(true);
    EXPECT_FALSE(field.miniInput1FocusView()->isHidden());
    EXPECT_TRUE(field.focusRingView()->isHidden());
    auto *month = field.miniInput1FocusView()->textField.data();
    auto *year = field.miniInput2FocusView()->textField.data();
    EXPECT_EQ(month->placeholderText(), "MM");
    EXPECT_EQ(year->placeholderText(), "YYYY");
    QTest::keyClicks(month, "3");
    QTest::keyClicks(year, "25");
    EXPECT_EQ(field.text(), "03/2025");
    QTest::keyClicks(year, "x9");  // only digits, at most four
    QTest::keyClicks(year, "991");
    EXPECT_EQ(year->text(), "2599");
    month->clear();
    QTest::keyClicks(month, "");
    field.inputTextDidChange(*month);
    EXPECT_EQ(field.text(), "");

    field.setMonth(7);
    field.setYear(2031);
    EXPECT_EQ(field.text(), "07/2031");
    delegate_->events.clear();
    field.setMonth(7);  // unchanged: nothing happens
    EXPECT_EQ(month->text(), "07");
    EXPECT_TRUE(delegate_->events.empty());

    field.setEditing(false);
    EXPECT_TRUE(field.miniInput1FocusView()->isHidden());
    EXPECT_FALSE(field.focusRingView()->isHidden());
}

TEST_F(FormFieldViewTest, SelectorPicksAValueAndShowsTheChooserOnlyWhileEditing) {
    auto &field = makeField("Card type", FormFieldStyle::selectorField, FormFieldOptions(),
                            std::vector<QString>{"Visa", "Other"});
    field.setEditing(true);
    field.setText("");
    EXPECT_EQ(field.popupButton()->currentText(), "Other");
    EXPECT_FALSE(field.popupButton()->isHidden());
    EXPECT_FALSE(field.caretImageView()->isHidden());
    EXPECT_TRUE(field.textField()->isReadOnly());

    field.popupButton()->setCurrentIndex(0);
    emit field.popupButton()->activated(0);
    EXPECT_EQ(field.text(), "Visa");
    EXPECT_EQ(delegate_->events, std::vector<std::string>{"selector Visa"});

    field.setEditing(false);
    EXPECT_TRUE(field.popupButton()->isHidden());
    EXPECT_TRUE(field.caretImageView()->isHidden());
    EXPECT_EQ(field.tabOrderViews(), std::vector<QWidget *>{field.popupButton()});
}

TEST_F(FormFieldViewTest, MultilineHeightFollowsTheLinesAfterTheCurrentEvent) {
    auto &field = makeField("Notes", FormFieldStyle::textField, FormFieldOptions(), std::nullopt, nullptr, true);
    field.setEditing(true);
    field.setText("one line");
    time_.settle();
    EXPECT_NEAR(field.heightConstant(), 71.4, 1e-9);
    EXPECT_NEAR(field.focusViewHeightConstant(), 71.4, 1e-9);
    field.setEditing(false);
    field.setText("one\ntwo\nthree\nfour");
    time_.settle();
    EXPECT_NEAR(field.heightConstant(), 120.2, 1e-9);
    EXPECT_EQ(field.text(), "one\ntwo\nthree\nfour");  // line breaks stay in a multi-line field
    EXPECT_TRUE(field.inputTextField()->isHidden());
    EXPECT_FALSE(field.multilineInput()->isHidden());
}

TEST_F(FormFieldViewTest, PastedLineBreaksAreJoinedAndLeavingTrims) {
    auto &field = makeField("Username", FormFieldStyle::textField, FormFieldOptions());
    field.setEditing(true);
    auto *input = field.inputTextField();
    input->setFocus();
    QTest::keyClicks(input, "ab");
    input->setCursorPosition(1);
    QApplication::clipboard()->setText("x\ny");
    input->paste();
    EXPECT_EQ(input->text(), "axyb");
    EXPECT_EQ(input->cursorPosition(), 3);

    field.setText("  padded  ");
    input->clearFocus();
    field.inputFocusDidChange(*input, false);
    EXPECT_EQ(field.text(), "padded");
    EXPECT_EQ(delegate_->events.back(), "unfocus");
}

TEST_F(FormFieldViewTest, ShortLayoutWidths) {
    auto &field = makeField("ZIP", FormFieldStyle::textField, FormFieldOptions::shortLayout);
    field.setEditing(true);
    EXPECT_EQ(field.inputWidthConstant(), 192);
    field.setEditing(false);
    EXPECT_EQ(field.inputWidthConstant(), 310);
    auto &selector =
        makeField("Type", FormFieldStyle::selectorField, FormFieldOptions::shortLayout, std::vector<QString>{"Visa"});
    selector.setEditing(true);
    EXPECT_EQ(selector.inputWidthConstant(), 172);
}

TEST_F(FormFieldViewTest, KeyCommandsWhileEditing) {
    auto &field = makeField("Name", FormFieldStyle::textField, FormFieldOptions());
    auto *input = field.inputTextField();
    EXPECT_FALSE(field.inputHandleSpecialCharacter(*input, KeyboardSelector::Enter));  // view mode
    field.setEditing(true);
    EXPECT_TRUE(field.inputHandleSpecialCharacter(*input, KeyboardSelector::Enter));
    EXPECT_TRUE(field.inputHandleSpecialCharacter(*input, KeyboardSelector::Escape));
    EXPECT_FALSE(field.inputHandleSpecialCharacter(*input, KeyboardSelector::Tab));
    EXPECT_FALSE(field.inputHandleSpecialCharacter(*input, KeyboardSelector::Left));
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"save", "cancel"}));
    delegate_->handleKeys = true;
    EXPECT_TRUE(field.inputHandleSpecialCharacter(*input, KeyboardSelector::Left));
    EXPECT_EQ(delegate_->events.size(), 2u);

    // Return typed in the field is the same save.
    delegate_->handleKeys = false;
    input->setFocus();
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(delegate_->events.back(), "save");
}

TEST_F(FormFieldViewTest, MultilineFieldsKeepReturnAndTabAndPassEscapeOn) {
    auto &field = makeField("Notes", FormFieldStyle::textField, FormFieldOptions(), std::nullopt, nullptr, true);
    field.setEditing(true);
    QApplication::setActiveWindow(window_.get());
    auto *input = field.multilineInput();
    input->setFocus();
    QTest::keyClicks(input, "a");
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Tab);
    QTest::keyClicks(input, "b");
    EXPECT_EQ(field.text(), "a\n\tb");
    QTest::keyClick(input, Qt::Key_Escape);
    EXPECT_EQ(delegate_->events.back(), "cancel");
    EXPECT_EQ(std::count(delegate_->events.begin(), delegate_->events.end(), "save"), 0);
}

TEST_F(FormFieldViewTest, NumericFieldsTakeDigitsOnly) {
    auto &field = makeField("Number", FormFieldStyle::textField, FormFieldOptions::numeric);
    field.setEditing(true);
    QTest::keyClicks(field.inputTextField(), "41a1-1");
    EXPECT_EQ(field.text(), "4111");
}

TEST_F(FormFieldViewTest, DownMovesToTheNextFieldAndKeyViewsChainAcrossStyles) {
    window_ = std::make_unique<QWidget>();
    auto *plain = new QLineEdit(window_.get());
    auto *date = new FormFieldView(window_.get());
    date->setup("Expiry", FormFieldStyle::dateMMYYField, FormFieldOptions());
    auto *selector = new FormFieldView(window_.get());
    selector->setup("Type", FormFieldStyle::selectorField, FormFieldOptions(), std::vector<QString>{"Visa"});
    auto *name = new FormFieldView(window_.get());
    name->setup("Name", FormFieldStyle::textField, FormFieldOptions());
    FormFieldView::connectKeyViews({plain, nullptr, date, selector});
    const auto month = date->tabOrderViews().at(0), year = date->tabOrderViews().at(1);
    EXPECT_EQ(plain->nextInFocusChain(), month);
    EXPECT_EQ(month->nextInFocusChain(), year);
    EXPECT_EQ(year->nextInFocusChain(), selector->popupButton());

    FormFieldView::connectKeyViews({name, plain});
    for (FormFieldView *field : {date, selector, name}) field->setEditing(true);
    window_->show();
    QApplication::setActiveWindow(window_.get());
    name->textField()->setFocus();
    EXPECT_TRUE(name->inputHandleSpecialCharacter(*name->textField(), KeyboardSelector::Down));
    EXPECT_TRUE(plain->hasFocus());
}

TEST_F(FormFieldViewTest, AccessoryViewAddsItsHeightAndPaddingInTheMainApp) {
    MAINAPP = true;
    auto *accessory = new QWidget;
    accessory->resize(200, 40);
    auto &field = makeField("Password", FormFieldStyle::secureTextField, FormFieldOptions(), std::nullopt, accessory);
    EXPECT_EQ(field.heightConstant(), 86);
    EXPECT_EQ(field.height(), 86);
    field.addAccessoryView(new QWidget(window_.get()));  // a second one is ignored
    EXPECT_EQ(field.accessoryView(), accessory);
    field.addAccessoryView(nullptr);
    EXPECT_EQ(field.heightConstant(), 34);
    EXPECT_EQ(field.accessoryView(), nullptr);
    MAINAPP = false;
}

TEST_F(FormFieldViewTest, DirtyAgainstTheLastReset) {
    auto &field = makeField("Name", FormFieldStyle::textField, FormFieldOptions());
    EXPECT_FALSE(field.isDirty());
    field.setText("Bank");
    EXPECT_TRUE(field.isDirty());
    field.resetDirty();
    EXPECT_FALSE(field.isDirty());
    field.clear();
    EXPECT_TRUE(field.isDirty());
    EXPECT_EQ(field.copyValue(), "");
}

TEST_F(FormFieldViewTest, ChooserOpensOnFocusAndOnReturnAndTellsItsRing) {
    window_ = std::make_unique<QWidget>();
    auto *ring = new desktop::QLFocusRingView(window_.get());
    auto *button = new FormFieldPopupButton(ring);
    button->addItems({"Visa", "Other"});
    auto *loose = new FormFieldPopupButton(window_.get());
    loose->addItem("Visa");
    auto *other = new QLineEdit(window_.get());
    other->setFocus();
    window_->show();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(other->hasFocus());

    button->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ring->isFocused());
    EXPECT_EQ(button->popupCount(), 1);
    button->hidePopup();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(button->popupCount(), 2);
    button->hidePopup();
    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ring->isFocused());

    loose->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(loose->popupCount(), 1);
    loose->hidePopup();
}

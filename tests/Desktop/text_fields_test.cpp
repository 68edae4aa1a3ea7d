// The text inputs: user-perceived character counting, the edit formatter, the validator's rules and its check
// mark, key routing through the key table, Escape, and the secure field that lets nothing out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include "Hearthcore/Desktop/Animation/FrameAnimation.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Testing/TestTime.h"
#include "Hearthcore/Desktop/Text/TextFields.h"
#include "Hearthcore/Desktop/Views/FocusRingView.h"

using namespace hearthcore::desktop;

namespace {

class TextFields : public ::testing::Test {
protected:
    TextFields() { testApplication(); }
    TestTime time;
};

struct RecordingDelegate final : QLTextFieldDelegate {
    std::vector<KeyboardSelector> selectors;
    std::vector<bool> focus;
    int changes = 0;
    bool takesOver = false;
    bool handleSpecialCharacter(QLineEdit &, KeyboardSelector selector) override {
        selectors.push_back(selector);
        return takesOver;
    }
    void focusDidChange(QLineEdit &, bool focused) override { focus.push_back(focused); }
    void textDidChange(QLineEdit &) override { ++changes; }
};

const QString kCombining = QString::fromUtf8("e\xCC\x81");                        // e + combining acute
const QString kSkinTone = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // thumbs up, medium skin
const QString kFamily =
    QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");  // joined family
const QString kFlag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");  // regional indicators D E

TEST(Graphemes, CountAndCutByUserPerceivedCharacters) {
    struct Case {
        QString text;
        int count;
        int keep;
        QString kept;
    };
    const Case cases[] = {
        {"", 0, 3, ""},
        {"abc", 3, 2, "ab"},
        {"a" + kCombining + "b", 3, 2, "a" + kCombining},
        {kSkinTone + kSkinTone, 2, 1, kSkinTone},
        {kFamily + "x", 2, 1, kFamily},
        {kFlag + kFlag + kFlag, 3, 2, kFlag + kFlag},
        {"abc", 3, -1, ""},
        {"ab", 2, 5, "ab"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.text.toStdString();
        EXPECT_EQ(firstGraphemes(c.text, c.keep), c.kept) << c.text.toStdString();
    }
}

TEST(Formatter, LengthAndCharacterSets) {
    struct Case {
        std::int64_t maxLength;
        std::optional<std::u32string> inclusive, exclusive;
        QString proposed;
        bool accepted;
    };
    const std::optional<std::u32string> none;
    const Case cases[] = {
        {3, none, none, "abc", true},
        {3, none, none, "abcd", false},
        {2, none, none, kCombining + kFamily, true},  // two characters, many code units
        {1, none, none, kCombining + "x", false},
        {5, U"", none, "", true},  // the empty text passes even an empty allowed set
        {5, U"0123456789", none, "12a", false},
        {5, U"0123456789", none, "123", true},
        {5, none, U" ", "a b", false},
        {5, U"ab", U"b", "b", false},  // in both sets: rejected
        {5, U"ab", U"b", "a", true},
    };
    for (const Case &c : cases) {
        const QLTextFieldFormatter formatter(c.maxLength, c.inclusive, c.exclusive);
        EXPECT_EQ(formatter.isPartialStringValid(c.proposed), c.accepted) << c.proposed.toStdString();
    }
}

TEST_F(TextFields, FormatterRejectsTypingPastItsLimit) {
    QLTextField field;
    field.setFormatter(QLTextFieldFormatter(2, std::nullopt, std::nullopt));
    QTest::keyClicks(&field, "abc");
    EXPECT_EQ(field.text(), "ab");
}

TEST_F(TextFields, ValidatorRules) {
    struct Case {
        std::optional<QLValidationType> type;
        std::optional<QString> target;
        QString text;
        bool valid;
    };
    const auto password = QLValidationType::password;
    const auto email = QLValidationType::email;
    const Case cases[] = {
        {password, std::nullopt, "1234567", false},
        {password, std::nullopt, "12345678", true},
        {password, std::nullopt, kCombining.repeated(7) + "x", true},  // eight characters, fifteen code units
        {password, std::nullopt, kCombining.repeated(7), false},
        {password, QString("abcdefgh"), "abcdefgX", false},
        {password, QString("abcdefgh"), "abcdefgh", true},
        {password, QString("abc"), "abc", false},
        {email, std::nullopt, "a@b.c", true},
        {email, std::nullopt, "first.last@mail.example.org", true},
        {email, std::nullopt, "a@bc", false},
        {email, std::nullopt, "@b.c", false},
        {email, std::nullopt, "a@b@c.d", false},
        {email, std::nullopt, "a@", false},
        {std::nullopt, std::nullopt, "12345678", false},
    };
    for (const Case &c : cases) {
        QLineEdit field;
        field.setText(c.text);
        QLValidator validator(&field);
        validator.validationType = c.type;
        validator.targetPassword = c.target;
        EXPECT_EQ(validator.isValid(), c.valid) << c.text.toStdString();
    }
    // A validator whose field is gone is invalid.
    auto field = std::make_unique<QLineEdit>("12345678");
    QLValidator validator(field.get());
    validator.validationType = password;
    EXPECT_TRUE(validator.isValid());
    field.reset();
    EXPECT_FALSE(validator.isValid());
}

TEST_F(TextFields, EmailFieldFalseTakesTheEmailRulesAway) {
    QLineEdit field("someone@example.com");
    QLValidator validator(&field);
    validator.setEmailField(true);
    EXPECT_EQ(validator.validationType, QLValidationType::email);
    EXPECT_TRUE(validator.isValid());
    validator.setEmailField(false);
    EXPECT_FALSE(validator.validationType);
    EXPECT_FALSE(validator.isValid());

    // A password validator keeps its rules.
    validator.validationType = QLValidationType::password;
    validator.setEmailField(false);
    EXPECT_EQ(validator.validationType, QLValidationType::password);

    // Through the field: validateEmail false leaves no e-mail validation behind.
    QLTextField textField;
    textField.setText("someone@example.com");
    textField.setValidateEmail(true);
    EXPECT_TRUE(textField.fieldValidator()->isValid());
    textField.setValidateEmail(false);
    EXPECT_FALSE(textField.fieldValidator()->isValid());
}

TEST_F(TextFields, CheckMarkStartsOnceWhenValidAndStopsWhenNot) {
    QLineEdit field("1234567");
    QLValidator validator(&field);
    validator.validationType = QLValidationType::password;
    EXPECT_FALSE(validator.isValid());
    EXPECT_FALSE(validator.successAnimatedIcon().isRunning());
    field.setText("12345678");
    EXPECT_TRUE(validator.isValid());
    EXPECT_TRUE(validator.successAnimatedIcon().isRunning());
    EXPECT_TRUE(time.advanceUntil([&] { return validator.validIcon().has_value(); }, 1.0));
    field.setText("1234");
    EXPECT_FALSE(validator.isValid());
    EXPECT_FALSE(validator.successAnimatedIcon().isRunning());
}

TEST_F(TextFields, SpecialKeysGoToTheDelegateThroughTheKeyTable) {
    QWidget window;
    auto *ring = new QLFocusRingView(&window);
    auto *field = new QLTextField(ring);
    auto delegate = std::make_shared<RecordingDelegate>();
    field->setDelegate(delegate);
    window.show();
    field->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(field->isFocused());
    EXPECT_TRUE(ring->isFocused());
    ASSERT_FALSE(delegate->focus.empty());
    EXPECT_TRUE(delegate->focus.back());

    QTest::keyClicks(field, "ab");
    EXPECT_EQ(delegate->changes, 2);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Up);
    const std::vector<KeyboardSelector> expected{KeyboardSelector::Enter, KeyboardSelector::BackTab,
                                                 KeyboardSelector::Up};
    EXPECT_EQ(delegate->selectors, expected);

    // Escape the delegate leaves alone empties the focused field and reports one change.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(delegate->changes, 3);

    // Taken over, a key does nothing in the field.
    field->setText("x");
    field->end(false);
    delegate->takesOver = true;
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "x");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), "x");
}

TEST_F(TextFields, SecureFieldRefusesCopyCutDragAndMenu) {
    QApplication::clipboard()->setText("before");
    QLSecureTextField field;
    field.setText("hunter22");
    field.show();
    field.setFocus();
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_X, Qt::ControlModifier);
    field.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(field.text(), "hunter22");

    EXPECT_FALSE(field.dragEnabled());
    EXPECT_EQ(field.contextMenuPolicy(), Qt::PreventContextMenu);
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhHiddenText));
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhSensitiveData));
    // The shortcut stays with the field, so no application action copies from it.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&field, &shortcut);
    EXPECT_TRUE(shortcut.isAccepted());
    // A drag of the selection carries nothing out: the field starts none, and its mime data stay empty.
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&field, QPoint(60, 5));
    QTest::mouseRelease(&field, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    if (QApplication::clipboard()->supportsSelection()) {
        EXPECT_NE(QApplication::clipboard()->text(QClipboard::Selection), "hunter22");
    }
}

TEST_F(TextFields, SecureFieldWipesOnLockAndGivesItsTextAsASecret) {
    QLSecureTextField first;
    QLSecureTextField second;
    first.setText(QString::fromUtf8("p\xC3\xA4ssw\xC3\xB6rd"));
    second.setText("other secret");
    EXPECT_EQ(std::string(first.secretText().c_str()), "p\xC3\xA4ssw\xC3\xB6rd");

    // The field's own buffer is overwritten, not only let go.
    const QString shared = first.text();
    wipeAllSecureTextFields();
    EXPECT_EQ(first.text(), "");
    EXPECT_EQ(second.text(), "");
    EXPECT_FALSE(first.isUndoAvailable());
    for (QChar c : shared) EXPECT_EQ(c.unicode(), 0);
}

TEST_F(TextFields, SecurePasswordValidationFollowsShouldEqual) {
    QLSecureTextField plain;
    plain.setText("longenough");
    EXPECT_FALSE(plain.isValid());  // no validator asked for

    QLSecureTextField confirm;
    confirm.setShouldEqual(QString("longenough"));
    confirm.setValidatesPassword(true);
    confirm.setText("longenough");
    EXPECT_TRUE(confirm.isValid());
    confirm.setShouldEqual(QString("different1"));
    EXPECT_FALSE(confirm.isValid());
}

}  // namespace

#include "Hearthcore/Desktop/Text/TextInputView.h"

namespace {

struct TextChanges final : QLTextInputViewDelegate {
    std::vector<QString> seen;
    QLTextInputView *view = nullptr;
    void didTextChange() override { seen.push_back(view->text()); }
};

TEST_F(TextFields, CharacterLimitCutsByCharacterAndTellsTheDelegate) {
    struct Case {
        std::optional<int> limit;
        QString typed;
        QString kept;
    };
    const Case cases[] = {
        {std::nullopt, "abcdef", "abcdef"},
        {3, "abcdef", "abc"},
        {2, "a" + kCombining + "b", "a" + kCombining},  // the accent stays with its letter
        {1, kFamily + kSkinTone, kFamily},
        {0, "x", ""},
        {-2, "x", ""},
    };
    for (const Case &c : cases) {
        QLTextInputView view;
        auto changes = std::make_shared<TextChanges>();
        changes->view = &view;
        view.setDelegate(changes);
        view.setCharacterLimit(c.limit);
        // One edit brings the whole text in, as a paste does.
        view.inputField().insert(c.typed);
        EXPECT_EQ(view.text(), c.kept) << c.typed.toStdString();
        ASSERT_FALSE(changes->seen.empty());
        EXPECT_EQ(changes->seen.back(), c.kept);  // the notice carries the cut text
    }
    // Setting the text is no edit: the delegate hears nothing.
    QLTextInputView view;
    auto changes = std::make_shared<TextChanges>();
    changes->view = &view;
    view.setDelegate(changes);
    view.setText("set");
    EXPECT_TRUE(changes->seen.empty());
}

TEST_F(TextFields, InputViewRingFollowsFocusOnlyWhileEditable) {
    QLTextInputView view(TooltipType::copy);
    view.show();
    view.inputField().setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(view.isFocused());
    view.setEditable(false);
    EXPECT_FALSE(view.isFocused());
    view.inputField().clearFocus();
    view.inputField().setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(view.isFocused());
    ASSERT_TRUE(view.iconView());
    view.setShowIcon(true);
    EXPECT_EQ(view.iconView()->width(), QLTooltipButton::kWidth);
}

}  // namespace

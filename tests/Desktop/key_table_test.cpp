// The key table: Qt keys to the virtual codes and command names the screens compare, and key views that
// leave the application's shortcuts alone.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QShortcut>
#include <QTest>

#include "Hearthcore/Desktop/Controls/KeyTable.h"
#include "Hearthcore/Desktop/Testing/TestApplication.h"
#include "Hearthcore/Desktop/Views/QLView.h"

using namespace hearthcore::desktop;

TEST(KeyTable, QtKeysMapToVirtualCodesKeyEventsAndSelectors) {
    testApplication();  // key events name the application's keyboard
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        std::optional<int> code;
        std::optional<KeyEvent> key;
        std::optional<KeyboardSelector> selector;
        const char *text;
    } cases[] = {
        {Qt::Key_Return, {}, 36, KeyEvent::enter, KeyboardSelector::Enter, "insertNewline:"},
        {Qt::Key_Enter, Qt::KeypadModifier, 76, std::nullopt, KeyboardSelector::Enter, "insertNewline:"},
        {Qt::Key_Escape, {}, 53, KeyEvent::escape, KeyboardSelector::Escape, "cancelOperation:"},
        {Qt::Key_Left, {}, 123, KeyEvent::arrowLeft, KeyboardSelector::Left, "moveLeft:"},
        {Qt::Key_Right, {}, 124, KeyEvent::arrowRight, KeyboardSelector::Right, "moveRight:"},
        {Qt::Key_Down, {}, 125, KeyEvent::arrowDown, KeyboardSelector::Down, "moveDown:"},
        {Qt::Key_Up, {}, 126, KeyEvent::arrowUp, KeyboardSelector::Up, "moveUp:"},
        {Qt::Key_Backspace, {}, 51, KeyEvent::backspace, KeyboardSelector::DeleteBack, "deleteBackward:"},
        {Qt::Key_Delete, {}, 117, KeyEvent::delete_, KeyboardSelector::DeleteFront, "deleteForward:"},
        {Qt::Key_Tab, {}, 48, std::nullopt, KeyboardSelector::Tab, "insertTab:"},
        {Qt::Key_Tab, Qt::ShiftModifier, 48, std::nullopt, KeyboardSelector::BackTab, "insertBacktab:"},
        {Qt::Key_Backtab, Qt::ShiftModifier, 48, std::nullopt, KeyboardSelector::BackTab, "insertBacktab:"},
        {Qt::Key_Home, {}, 115, std::nullopt, KeyboardSelector::Home, "scrollToBeginningOfDocument:"},
        {Qt::Key_End, {}, 119, std::nullopt, KeyboardSelector::End, "scrollToEndOfDocument:"},
        {Qt::Key_PageUp, {}, 116, std::nullopt, KeyboardSelector::PageUp, "scrollPageUp:"},
        {Qt::Key_PageDown, {}, 121, std::nullopt, KeyboardSelector::PageDown, "scrollPageDown:"},
        {Qt::Key_A, {}, std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.qtKey);
        EXPECT_EQ(virtualKeyCode(c.qtKey), c.code);
        const QKeyEvent event(QEvent::KeyRelease, c.qtKey, c.modifiers);
        EXPECT_EQ(keyEventFor(event), c.key);
        EXPECT_EQ(keyboardSelectorFor(c.qtKey, c.modifiers), c.selector);
        if (c.selector) {
            EXPECT_EQ(selectorText(*c.selector), c.text);
            EXPECT_EQ(keyboardSelectorFromText(c.text), c.selector);
        }
    }
    EXPECT_EQ(keyboardSelectorFor(Qt::Key_Clear, {}), KeyboardSelector::Clear);
    EXPECT_EQ(selectorText(KeyboardSelector::Clear), "delete:");
}

TEST(KeyTable, CodesAndNamesOutsideTheTableGiveNone) {
    EXPECT_EQ(keyEventFromCode(36), KeyEvent::enter);
    EXPECT_EQ(keyEventFromCode(117), KeyEvent::delete_);
    for (int code : {76, 48, 0, 35, 37, 52, 118, 122, 127, -1}) EXPECT_EQ(keyEventFromCode(code), std::nullopt) << code;
    EXPECT_EQ(keyboardSelectorFromText("insertNewline"), std::nullopt);
    EXPECT_EQ(keyboardSelectorFromText("noop:"), std::nullopt);
    EXPECT_EQ(keyboardSelectorFromText(""), std::nullopt);
}

TEST(KeyTable, FocusedViewsNeverTakeTheApplicationsShortcuts) {
    testApplication();
    QWidget window;
    auto *view = new QLView(&window);
    view->setFocusPolicy(Qt::StrongFocus);
    int triggered = 0;
    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &window);
    QObject::connect(close, &QShortcut::activated, [&] { ++triggered; });
    window.show();
    QApplication::setActiveWindow(&window);
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 5000));

    // Even an override that arrives accepted leaves unaccepted.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_W, Qt::ControlModifier);
    override.accept();
    EXPECT_FALSE(static_cast<QObject *>(view)->event(&override));
    EXPECT_FALSE(override.isAccepted());
    EXPECT_TRUE(passOnShortcutOverride(&override));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(passOnShortcutOverride(&press));

    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
}

// Keys as the screens name them: the virtual key codes they compare (KeyEvent) and the text system's command
// names (KeyboardSelector), both read from Qt key events through one table.
#pragma once

#include <QKeyEvent>
#include <optional>
#include <string_view>

namespace hearthcore::desktop {

// The keys the shared screens handle; the values are the virtual key codes the screens compare.
enum class KeyEvent : int {
    enter = 36,
    escape = 53,
    arrowLeft = 123,
    arrowRight = 124,
    arrowDown = 125,
    arrowUp = 126,
    backspace = 51,
    delete_ = 117,
};
// The KeyEvent of a virtual key code; none for every code outside the table (keypad Enter, 76, included).
std::optional<KeyEvent> keyEventFromCode(int code);

enum class KeyboardSelector {
    Enter,
    Tab,
    BackTab,
    DeleteBack,
    DeleteFront,
    Clear,
    Escape,
    Home,
    End,
    PageUp,
    PageDown,
    Up,
    Down,
    Left,
    Right,
};
// "insertNewline:", "insertTab:", ... : the command name a selector stands for.
std::string_view selectorText(KeyboardSelector selector);
std::optional<KeyboardSelector> keyboardSelectorFromText(std::string_view text);

// The virtual key code of a Qt key (Return 36, keypad Enter 76, Tab 48, Escape 53, Backspace 51, Delete 117,
// the arrows 123 to 126, Home 115, End 119, Page Up 116, Page Down 121), or none for keys outside the table.
std::optional<int> virtualKeyCode(int qtKey);
// The key a Qt key event stands for (keypad Enter is not `enter`).
std::optional<KeyEvent> keyEventFor(const QKeyEvent &event);
// The command a key runs in a text field, by key and modifiers (Shift+Tab is BackTab).
std::optional<KeyboardSelector> keyboardSelectorFor(int qtKey, Qt::KeyboardModifiers modifiers);

// The stand-in of the key-equivalent hook of views and controllers: a shortcut-override event is never
// accepted, so no view takes a key combination away from the application's shortcuts. Returns true when the
// event was a shortcut override (now left unaccepted), for event() overrides to return at once.
bool passOnShortcutOverride(QEvent *event);

}  // namespace hearthcore::desktop

#include "Hearthcore/Desktop/Controls/KeyTable.h"

#include <array>
#include <utility>

namespace hearthcore::desktop {

namespace {

constexpr std::array<std::pair<KeyboardSelector, std::string_view>, 15> kSelectors{{
    {KeyboardSelector::Enter, "insertNewline:"},
    {KeyboardSelector::Tab, "insertTab:"},
    {KeyboardSelector::BackTab, "insertBacktab:"},
    {KeyboardSelector::DeleteBack, "deleteBackward:"},
    {KeyboardSelector::DeleteFront, "deleteForward:"},
    {KeyboardSelector::Clear, "delete:"},
    {KeyboardSelector::Escape, "cancelOperation:"},
    {KeyboardSelector::Home, "scrollToBeginningOfDocument:"},
    {KeyboardSelector::End, "scrollToEndOfDocument:"},
    {KeyboardSelector::PageUp, "scrollPageUp:"},
    {KeyboardSelector::PageDown, "scrollPageDown:"},
    {KeyboardSelector::Up, "moveUp:"},
    {KeyboardSelector::Down, "moveDown:"},
    {KeyboardSelector::Left, "moveLeft:"},
    {KeyboardSelector::Right, "moveRight:"},
}};

struct KeyRow {
    int qtKey;
    int code;
    std::optional<KeyboardSelector> selector;
};

constexpr std::array<KeyRow, 14> kKeys{{
    {Qt::Key_Return, 36, KeyboardSelector::Enter},
    {Qt::Key_Enter, 76, KeyboardSelector::Enter},
    {Qt::Key_Tab, 48, KeyboardSelector::Tab},
    {Qt::Key_Escape, 53, KeyboardSelector::Escape},
    {Qt::Key_Backspace, 51, KeyboardSelector::DeleteBack},
    {Qt::Key_Delete, 117, KeyboardSelector::DeleteFront},
    {Qt::Key_Left, 123, KeyboardSelector::Left},
    {Qt::Key_Right, 124, KeyboardSelector::Right},
    {Qt::Key_Down, 125, KeyboardSelector::Down},
    {Qt::Key_Up, 126, KeyboardSelector::Up},
    {Qt::Key_Home, 115, KeyboardSelector::Home},
    {Qt::Key_End, 119, KeyboardSelector::End},
    {Qt::Key_PageUp, 116, KeyboardSelector::PageUp},
    {Qt::Key_PageDown, 121, KeyboardSelector::PageDown},
}};

const KeyRow *rowFor(int qtKey) {
    // Shift+Tab arrives as Backtab; it is the Tab key.
    if (qtKey == Qt::Key_Backtab) qtKey = Qt::Key_Tab;
    for (const auto &row : kKeys) {
        if (row.qtKey == qtKey) return &row;
    }
    return nullptr;
}

}  // namespace

std::optional<KeyEvent> keyEventFromCode(int code) {
    switch (code) {
        case 36:
        case 53:
        case 123:
        case 124:
        case 125:
        case 126:
        case 51:
        case 117:
            return static_cast<KeyEvent>(code);
        default:
            return std::nullopt;
    }
}

std::string_view selectorText(KeyboardSelector selector) {
    for (const auto &[value, text] : kSelectors) {
        if (value == selector) return text;
    }
    return {};
}

std::optional<KeyboardSelector> keyboardSelectorFromText(std::string_view text) {
    for (const auto &[value, name] : kSelectors) {
        if (name == text) return value;
    }
    return std::nullopt;
}

std::optional<int> virtualKeyCode(int qtKey) {
    if (const KeyRow *row = rowFor(qtKey)) return row->code;
    return std::nullopt;
}

std::optional<KeyEvent> keyEventFor(const QKeyEvent &event) {
    auto code = virtualKeyCode(event.key());
    return code ? keyEventFromCode(*code) : std::nullopt;
}

std::optional<KeyboardSelector> keyboardSelectorFor(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (qtKey == Qt::Key_Backtab || (qtKey == Qt::Key_Tab && modifiers.testFlag(Qt::ShiftModifier))) {
        return KeyboardSelector::BackTab;
    }
    if (qtKey == Qt::Key_Clear) return KeyboardSelector::Clear;
    if (const KeyRow *row = rowFor(qtKey)) return row->selector;
    return std::nullopt;
}

bool passOnShortcutOverride(QEvent *event) {
    if (!event || event->type() != QEvent::ShortcutOverride) return false;
    event->ignore();
    return true;
}

}  // namespace hearthcore::desktop

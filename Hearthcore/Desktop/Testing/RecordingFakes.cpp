#include "Hearthcore/Desktop/Testing/RecordingFakes.h"

namespace hearthcore::desktop {

namespace {
std::string nameOf(const QWidget *window) {
    return window ? window->objectName().toStdString() : std::string("<none>");
}
const char *levelName(WindowLevel level) {
    switch (level) {
        case WindowLevel::floating:
            return "floating";
        case WindowLevel::popUp:
            return "popUp";
        case WindowLevel::normal:
            break;
    }
    return "normal";
}
}  // namespace

void RecordingWindowSystem::makeKeyAndOrderFront(QWidget *window) {
    calls.push_back("makeKeyAndOrderFront " + nameOf(window));
    keyWindow_ = window;
}

void RecordingWindowSystem::setLevel(QWidget *window, WindowLevel level) {
    calls.push_back("setLevel " + nameOf(window) + " " + levelName(level));
    levels_[window] = level;
}

WindowLevel RecordingWindowSystem::level(const QWidget *window) const {
    auto it = levels_.find(window);
    return it == levels_.end() ? WindowLevel::normal : it->second;
}

void RecordingWindowSystem::setApplicationActive(bool active) {
    if (active == active_) return;
    active_ = active;
    applicationActiveChanged.raise(active);
}

void RecordingAppearanceProvider::setDarkMode(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    darkModeChanged.raise(dark);
}

}  // namespace hearthcore::desktop

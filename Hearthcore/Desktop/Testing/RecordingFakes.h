// Recording stand-ins for what tests and the gallery cannot have: the window system, the desktop's appearance,
// the desktop's link handlers. Each records what it was asked, as text, and answers what the test set.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Hearthcore/Desktop/Style/AppearanceProvider.h"
#include "Hearthcore/Desktop/System/UrlOpener.h"
#include "Hearthcore/Desktop/Windows/ScreenInfo.h"
#include "Hearthcore/Desktop/Windows/WindowSystem.h"

namespace hearthcore::desktop {

class RecordingWindowSystem final : public WindowSystem {
public:
    QWidget *keyWindow() const override { return keyWindow_; }
    void makeKeyAndOrderFront(QWidget *window) override;
    void setLevel(QWidget *window, WindowLevel level) override;
    WindowLevel level(const QWidget *window) const override;
    bool isApplicationActive() const override { return active_; }

    // Test controls.
    void setKeyWindow(QWidget *window) { keyWindow_ = window; }
    void setApplicationActive(bool active);  // raises applicationActiveChanged when it changes

    std::vector<std::string> calls;  // "makeKeyAndOrderFront <objectName>", "setLevel <objectName> popUp"

private:
    QPointer<QWidget> keyWindow_;
    std::map<const QWidget *, WindowLevel> levels_;
    bool active_ = true;
};

class RecordingAppearanceProvider final : public AppearanceProvider {
public:
    bool isDarkMode() const override { return dark_; }
    void setDarkMode(bool dark);  // raises darkModeChanged when it changes

private:
    bool dark_ = false;
};

class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const std::string &url) override {
        opened.push_back(url);
        return answer;
    }
    std::vector<std::string> opened;
    bool answer = true;
};

// A screen of the test's choosing: the space's height and the visible area (y up), or no screen at all.
class FakeScreenInfo final : public ScreenInfo {
public:
    std::optional<QRectF> mainVisibleFrame() const override { return visible; }
    double spaceHeight() const override { return height; }
    std::optional<QRectF> visible = QRectF(0, 40, 1440, 860);
    double height = 900;
};

}  // namespace hearthcore::desktop

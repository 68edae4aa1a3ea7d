// Light or dark: the desktop's preference as the screens read it. Tests use the recording fake.
#pragma once

#include <QPalette>
#include <cstdint>
#include <memory>
#include <optional>

#include "Hearthcore/Core/Foundation/Event.h"

namespace hearthcore::desktop {

class AppearanceProvider {
public:
    virtual ~AppearanceProvider();
    virtual bool isDarkMode() const = 0;
    // Raised with the new value when the appearance changes.
    Event<bool> darkModeChanged;
};

// The desktop's form: the "color-scheme" setting of the desktop portal (org.freedesktop.appearance) over the
// session bus, read without blocking and followed through the portal's SettingChanged signal; where the portal
// gives no preference (or there is no portal), the lightness of the application palette's window colour.
class DesktopAppearanceProvider final : public AppearanceProvider {
public:
    DesktopAppearanceProvider();
    ~DesktopAppearanceProvider() override;
    bool isDarkMode() const override;

    // The portal's values: 1 prefers dark, 2 prefers light, anything else states no preference.
    static std::optional<bool> darkFromColorScheme(std::uint32_t value);
    static bool isDarkPalette(const QPalette &palette);

    class Listener;

private:
    void update();
    std::unique_ptr<Listener> listener_;
    std::optional<bool> portalPreference_;
    bool dark_ = false;
    friend class Listener;
};

}  // namespace hearthcore::desktop

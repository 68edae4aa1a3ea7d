// What a screen shares with the navigation controller of the popup without depending on its class: the kinds of
// transition, what a screen is told, which bars and buttons it asks for, and the interfaces through which the
// navigation controller talks to the screens on its stack, to the controllers in its bar slots and to its owner.
#pragma once

#include <QColor>
#include <QString>
#include <optional>
#include <string_view>

namespace hearthcore::desktop {

class NavigationController;

enum class NavigationAction { pop = 0, none = 1, push = 2, verticalSlide = 3 };

enum class NavigationEvent { willPresent = 0, willDismiss = 1, didPresent = 2, didDismiss = 3 };

// An option set over an integer raw value; the empty set shows no bar at all.
struct NavigationStyles {
    int rawValue = 0;

    static constexpr int showsTopBar = 1;
    static constexpr int showsNavigationBar = 2;
    static constexpr int showsBottomBar = 4;
    static constexpr int disableBarAnimations = 8;    // bars change at once during an animated transition to it
    static constexpr int coordinatesTransition = 16;  // the controller holds back its own presentation
    static constexpr int forcesAnimatedResize = 32;   // the host window's frame change always animates
    static constexpr int forcesBarAnimation = 64;     // bar changes animate even when the update does not

    constexpr NavigationStyles() = default;
    constexpr explicit NavigationStyles(int raw) : rawValue(raw) {}
    constexpr bool contains(int option) const { return (rawValue & option) == option; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    friend constexpr bool operator==(NavigationStyles, NavigationStyles) = default;
};

enum class NavigationBarType { top = 0, bottom = 1, toast = 2 };

// The raw value of `add` is also the name of the image the image accessory button shows.
enum class AccessoryButtonType { custom = 0, add = 1 };
std::string_view rawValue(AccessoryButtonType type);
// "custom" and "add" exactly; any other text gives none.
std::optional<AccessoryButtonType> accessoryButtonTypeFromRaw(std::string_view raw);

// A controller that a navigation controller shows: the link back (held weakly by whoever adopts it) and the
// flag the navigation controller sets while it moves the controller in or out.
class Navigatable {
public:
    virtual ~Navigatable();
    virtual NavigationController *navigationController() const = 0;
    virtual void setNavigationController(NavigationController *controller) = 0;
    virtual bool isTransitioning() const = 0;
    virtual void setTransitioning(bool transitioning) = 0;
};

// The questions the navigation controller asks a controller on its stack; every answer has a default, so an
// adopter overrides only what it needs. A controller that does not adopt this can still be pushed: it counts
// as having empty styles and hears no events.
class NavigatableViewController : public virtual Navigatable {
public:
    virtual NavigationStyles navigatableViewControllerStyles() const { return {}; }
    virtual void navigatableViewControllerEvent(NavigationEvent) {}
    // None keeps the navigation controller's own colour.
    virtual std::optional<QColor> navigatableViewControllerNavigationBarBackgroundColor() const { return {}; }
    virtual std::optional<QString> navigatableViewControllerAccessoryButtonTitle() const { return {}; }
    virtual std::optional<AccessoryButtonType> navigatableViewControllerAccessoryButtonType() const {
        return AccessoryButtonType::custom;
    }
    virtual void navigatableViewControllerAccessoryButtonPressed() {}
    virtual bool requiresRetentionOnDeactivate() const { return false; }
};

// A controller installed in a bar slot; every requirement defaults to doing nothing.
class NavigatableBarViewController : public virtual Navigatable {
public:
    virtual void navigatableBarViewControllerWillReset(bool /*animated*/) {}
    virtual void navigatableBarViewControllerDidReset(bool /*animated*/) {}
    virtual void navigatableBarViewControllerEvent(NavigationEvent) {}
};

// The owner of a navigation controller. Its one message has an empty default, so an owner that has nothing
// to do with it leaves it out.
class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate();
    // Whether the window should stay when the application is deactivated, as the top controller asks.
    virtual void setRetainOnDeactivate(bool /*retain*/) {}
};

}  // namespace hearthcore::desktop

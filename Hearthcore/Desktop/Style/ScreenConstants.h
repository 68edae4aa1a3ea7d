// What the shared screens of both programs read: which program runs, the appearance, the popup's height
// limits, the names of screens and controllers, standard margins and the e-mail check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/Event.h"

namespace hearthcore::desktop {

// --- process flags: each program sets its own once at start-up.
bool isMainApp();
void setMainApp();
bool isExtension();
void setExtension();

// --- appearance
inline constexpr const char *kSystemAppearanceDidChangeNotification = "systemApperanceChanged";
bool isDarkMode();
// Stores the value, gives the application's widgets the kit palette of the appearance (Palette.h) and raises
// systemAppearanceChanged once, also when the value does not change. This is the only place the change is
// announced: whoever watches the desktop sets the value and announces nothing itself.
void setDarkMode(bool dark);
Event<bool> &systemAppearanceChanged();

// --- the popup's height limits, in points
double widgetContentMaxHeight();
void setWidgetContentMaxHeight(double height);
// ceil(screen height × 23/42), computed from the main screen's height at the first read and kept; 0 while
// there is no screen (and then computed again at the next read).
double extensionContentMaxHeight();
// Recomputes it from the current main screen.
void updateExtensionContentMaxHeight();
// Sets it, as for a screen of that limit (0: computed again at the next read).
void setExtensionContentMaxHeight(double height);
// The formula: a 900-point screen gives 493.
double extensionContentMaxHeightFor(double screenHeight);

// --- screens and controllers the programs build by name
inline constexpr const char *kMainStoryboard = "Main";
inline constexpr const char *kSignupStoryboard = "SignupLogin";
inline constexpr const char *kOnboardingStoryboard = "Onboarding";
inline constexpr const char *kHelperStoryboard = "Storyboard";
inline constexpr const char *kDialogStoryboard = "Dialog";
inline constexpr const char *kDetailsControllerName = "detailsViewController";
inline constexpr const char *kSearchViewControllerName = "searchViewController";
inline constexpr const char *kVaultItemsControllerName = "VaultItemsController";
inline constexpr const char *kAlertViewName = "AlertView";

// The split view's divider limits.
inline constexpr double kMinDividerPosition = 48;
inline constexpr double kMaxDividerPosition = 250;

enum class QLLayoutMargin { none, small, defaultMargin, large };
double value(QLLayoutMargin margin);
// Exactly 0, 4, 8 and 16 give a margin.
std::optional<QLLayoutMargin> layoutMarginFromValue(double value);

// Whether the crypto core accepts the text as an e-mail address. The core is initialised once per process,
// at the first check, never again for later checks.
bool isValidEmail(const std::string &text);

}  // namespace hearthcore::desktop

// The onboarding screens and the order the main window shows them in after sign-up: the import offer, the
// extension for the browser, the congratulations; the no-browser-items screen when nothing can be imported. The
// order is a table of its own (the screens only say which button was pressed), so it is checked without a
// display.
#pragma once

#include <optional>
#include <string_view>

namespace quenlock {

enum class OnboardingScreenType { importScreen, putBromInBrowser, congrats, noBrowserItems };

// The storyboard identifier of each screen's scene ("OnboardingViewControllerImportScreen" …).
std::string_view rawValue(OnboardingScreenType type);
// The exact inverse; none for any other text.
std::optional<OnboardingScreenType> onboardingScreenTypeFromRawValue(std::string_view text);

// What a screen ends with: only the browser buttons set a result.
enum class OnboardingResult { didAddExtension, importFromAnotherPasswordManager };

// The four buttons a screen reports.
enum class OnboardingEvent { skip, finish, back, chooseImport };

struct OnboardingStep {
    enum class Kind {
        nothing,
        show,                     // the screen `next`
        presentAchievementsThen,  // the extension's achievement, then the screen `next`
        chromeImport,             // the review of Chrome's logins, or the no-browser-items screen without any
        csvImport,                // the CSV step
        pop,                      // the screen before
        refreshVaultStatus,       // the onboarding is over: the screen of the vault's status
    };
    Kind kind = Kind::nothing;
    std::optional<OnboardingScreenType> next;
    bool operator==(const OnboardingStep &) const = default;
};

OnboardingStep nextOnboardingStep(OnboardingScreenType screen, OnboardingEvent event,
                                  std::optional<OnboardingResult> result);

inline constexpr const char *kOnboardingStoryboardName = "Onboarding";

}  // namespace quenlock

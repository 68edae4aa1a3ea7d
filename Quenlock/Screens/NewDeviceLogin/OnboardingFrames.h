// The pictures the onboarding screens play, drawn in code: the congratulations' check mark ("checkmark1" …,
// with its twin "checkmark_dark1" … for the dark appearance) and the no-browser-items clip (an empty browser
// window searched by a magnifier, "onboarding_no_browser_items" and its "_dark" twin). Registered once, in the
// kit's image and video catalogues.
#pragma once

#include <QImage>
#include <QString>

namespace quenlock {

inline constexpr int kOnboardingCheckmarkFrames = 24;
inline constexpr int kNoBrowserItemsClipFrames = 36;
inline constexpr const char *kOnboardingCheckmarkName = "checkmark";
inline constexpr const char *kNoBrowserItemsClipName = "onboarding_no_browser_items";

// The name of the check mark's sequence in the appearance.
QString onboardingCheckmarkName(bool dark);
// Frame n (1 … kOnboardingCheckmarkFrames) of the check mark: the ring closes over the first half, the tick is
// drawn over the second, and the last frame holds both.
QImage drawOnboardingCheckmark(int n, bool dark);
QImage drawNoBrowserItemsFrame(int n, bool dark);

void registerOnboardingFrames();

}  // namespace quenlock

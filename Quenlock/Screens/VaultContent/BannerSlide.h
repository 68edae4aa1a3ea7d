// The small banners of the main window slide in from the trailing edge of their container. A banner is placed
// by one constraint of its superview: in view at the shown offset, out of view at the hidden offset. Main
// thread only.
#pragma once

#include <QWidget>
#include <memory>

#include "Hearthcore/Desktop/Animation/ConstraintAnimation.h"

namespace quenlock {

inline constexpr double kBannerShownOffset = 20.0;
inline constexpr double kBannerHiddenOffset = -400.0;
inline constexpr double kBannerSlideSeconds = 0.25;

// Whether a slide of a banner in `banner`'s superview is running.
bool isBannerAnimating(const QWidget &banner);
// Brings the banner into view: nothing when it is in view, a slide is running or there is no constraint;
// otherwise from the hidden offset, sliding when `animated`.
void showBanner(QWidget &banner, const std::shared_ptr<hearthcore::desktop::LayoutConstraint> &constraint,
                bool animated);
// Puts the banner out of view at once.
void collapseBannerConstraint(const std::shared_ptr<hearthcore::desktop::LayoutConstraint> &constraint,
                              QWidget &banner);

}  // namespace quenlock

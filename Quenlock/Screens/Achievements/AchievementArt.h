// The achievements' pictures, drawn in code: a badge for every achievement, locked (grey, with a padlock) and
// earned (in the achievement's own colour, with its pictogram), the gallery header's banner, the completed mark
// and its playback form, the NEW label, and the short celebration clip the presenter plays for each achievement.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Screens/Common/VideoView.h"

namespace quenlock {

inline constexpr int kAchievementIconSide = 96;

// The badge named by a catalogue image name ("addedCreditCardMac", or with "Complete" for the earned form);
// an unknown name gives a plain locked badge.
QImage achievementIcon(const QString &imageName, int side = kAchievementIconSide, qreal devicePixelRatio = 1.0);
QImage achievementHeaderArt(QSize size, bool dark, qreal devicePixelRatio = 1.0);
QImage achievementCheckmark(int side, qreal devicePixelRatio = 1.0);
QImage achievementPlayback(int side, qreal devicePixelRatio = 1.0);
QImage achievementNewLabel(qreal devicePixelRatio = 1.0);

// The celebration clip of every achievement, under its catalogue video name, in the shared video catalogue (once).
void registerAchievementVideos();
inline constexpr int kAchievementClipFrames = 36;
inline constexpr double kAchievementClipFramesPerSecond = 12;

}  // namespace quenlock

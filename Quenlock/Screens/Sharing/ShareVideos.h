// The short looping videos of the share catalogue's entries, drawn by our own code as frame sequences: the
// mascot on a background of the entry's own colour, with the entry's own motion (a rocket ride, the lock
// screen's shackle opening and closing, a facepalm). Each is drawn once, on first use, into the shared video
// catalogue under "share/<id>".
#pragma once

#include <QString>

#include "Hearthcore/Core/Engagement/SocialShareCatalog.h"
#include "Hearthcore/Screens/Common/VideoView.h"

namespace quenlock {

inline constexpr int kShareVideoFrames = 24;
inline constexpr double kShareVideoFramesPerSecond = 12;

QString shareVideoName(const hearthcore::SocialShareContent &content);
// The entry's clip, drawn when first asked for.
hearthcore::screens::VideoClipPtr shareVideoClip(const hearthcore::SocialShareContent &content);

}  // namespace quenlock

// The lock screen's mascot, drawn in code: a round creature whose eyes follow the typing, who slumps a little
// more at each failure and hops at success. Its sequences are registered in the kit's image catalogue under
// the names the lock screen's animator plays.
#pragma once

#include <QString>

namespace hearthcore::screens {

struct MascotSequence {
    const char *name;  // frame n is the name followed by the two-digit number, from 01
    int frames;
};

// The animator's sequences, in the order of its animations.
inline constexpr MascotSequence kMascotIntro{"intro_brom", 18};
inline constexpr MascotSequence kMascotFail1{"outro_fail1_", 17};
inline constexpr MascotSequence kMascotFail2{"outro_fail2_", 59};
inline constexpr MascotSequence kMascotFail3{"outro_fail3_", 46};
inline constexpr MascotSequence kMascotSuccess{"outer_success", 21};
inline constexpr MascotSequence kMascotCursor{"brom_cursor", 73};
inline constexpr MascotSequence kMascotTransition{"transition_cursor", 6};

// The mascot's frames are 120 × 120 device-independent pixels.
inline constexpr int kMascotFrameSize = 120;

// Registers every mascot sequence once; later calls do nothing.
void registerMascotFrames();

}  // namespace hearthcore::screens

// The pictures of the item lists, drawn here: the new-item placeholders ("keyIconPlaceholder",
// "cardIconPlaceholder", "noteIconPlaceholder") and the empty-vault mascot in its lists' colours ("allItemsBrom",
// "trashBrom", "loginsBrom", "creditCardsBrom", "secureNotesBrom", and the helper's smaller "_ext" forms). Each is
// added to the image catalogue once, unless the catalogue already has a picture of that name.
#pragma once

namespace hearthcore::screens {

void registerVaultListPictures();

// The search list's "no results" video, drawn here: the vault door peering about with a magnifying glass, and
// its "_dark" twin, added to the video catalogue once.
inline constexpr const char *kNoResultsVideoName = "no_results_brom";
inline constexpr int kNoResultsVideoFrames = 24;
inline constexpr int kNoResultsVideoSize = 120;
void registerNoResultsVideo();

}  // namespace hearthcore::screens

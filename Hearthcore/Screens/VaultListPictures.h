// The pictures of the item lists, drawn here: the new-item placeholders ("keyIconPlaceholder",
// "cardIconPlaceholder", "noteIconPlaceholder") and the empty-vault mascot in its lists' colours ("allItemsBrom",
// "trashBrom", "loginsBrom", "creditCardsBrom", "secureNotesBrom", and the helper's smaller "_ext" forms). Each is
// added to the image catalogue once, unless the catalogue already has a picture of that name.
#pragma once

namespace hearthcore::screens {

void registerVaultListPictures();

}  // namespace hearthcore::screens

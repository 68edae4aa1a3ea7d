// The favicons of the gallery's screens: the product's own favicon service over a folder of site icons the
// gallery draws when first asked (each a picture of its own, drawn in code), so that rows, suggestions and the
// detail pane show what the programs show: site icons where the index has one, letter tiles elsewhere, and the
// card and note pictures.
#pragma once

#include <memory>

#include "Hearthcore/Screens/Common/FaviconService.h"

namespace hearthcore::gallery {

// Sites with an icon: mail.example.org ("Example Mail"), shop.example.com ("Example Shop"), bank.example.net
// ("Exemplar Bank"), harbor.example ("Harbor") and maple.example ("Maple"). Loaded and ready.
std::shared_ptr<screens::FaviconService> galleryFavicons();

}  // namespace hearthcore::gallery

// The ready-made posts of the share screen: for each, a short video among the shared library's resources, an
// animated picture on the product's web site and a suggested text with its highlighted parts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"

namespace hearthcore {

// The production web-site root; the share entries never follow a staging site.
inline constexpr std::string_view kProductionSiteRoot = "https://www.quenlock.com";
// The product's account on the short-message network, and the network's name in the try link's query.
inline constexpr std::string_view kSocialShareHandle = "@quenlock";
inline constexpr std::string_view kSocialShareNetwork = "twitter";

struct HEARTHCORE_EXPORT SocialShareContent {
    std::string id;                               // also the base name of its video and picture
    std::filesystem::path localVideoURL;          // <resources>/<id>.mp4
    std::string twitterText;                      // the suggested post
    std::vector<std::string> blueTwitterStrings;  // handle, hashtag, try link, picture link
    std::string gifURL;                           // site root + /static/images/social-gifs/<id>.gif
    double videoPreviewFrameTime = 0;             // seconds into the video of the still preview

    bool operator==(const SocialShareContent &) const = default;
};

class HEARTHCORE_EXPORT SocialShareCatalog {
public:
    SocialShareCatalog() = delete;
    // The three entries, built once on first use (also under concurrent first use).
    static const std::vector<SocialShareContent> &contents();
};

}  // namespace hearthcore

#include "Hearthcore/Core/Engagement/SocialShareCatalog.h"

#include "Hearthcore/Core/Engagement/EngagementResources.h"

namespace hearthcore {

namespace {

std::filesystem::path makeLocalVideoURL(std::string_view name) {
    return hearthcoreResourceDirectory() / (std::string(name) + ".mp4");
}

SocialShareContent makeEntry(std::string_view id, std::string_view opening, std::string_view pictureLink,
                             double previewTime) {
    const std::string handle(kSocialShareHandle);
    const std::string hashtag = "#brompuns";
    const std::string tryLink =
        std::string(kProductionSiteRoot) + "/try?utm_source=" + std::string(kSocialShareNetwork);
    SocialShareContent c;
    c.id = id;
    c.localVideoURL = makeLocalVideoURL(id);
    c.twitterText = std::string(opening) + " \n" + tryLink + " \n" + std::string(pictureLink);
    c.blueTwitterStrings = {handle, hashtag, tryLink, std::string(pictureLink)};
    c.gifURL = std::string(kProductionSiteRoot) + "/static/images/social-gifs/" + std::string(id) + ".gif";
    c.videoPreviewFrameTime = previewTime;
    return c;
}

std::vector<SocialShareContent> buildContents() {
    const std::string h(kSocialShareHandle);
    return {
        makeEntry("shareBromOnARocket",
                  "I love how " + h + " autofills my passwords. Makes brom-owsing so much faster #brompuns",
                  "pic.twitter.com/qR0ck3tBr0", 3.1),
        makeEntry("shareLockScreen",
                  "I got tired of forgetting passwords. Now I " + h + " them with this simple app #brompuns",
                  "pic.twitter.com/L0ckScr33nQ", 4.0),
        makeEntry("shareBromFacepalm",
                  "It\u2019s unbromable when my friends use the same password on all their sites. If that\u2019s you "
                  "friend, check out " +
                      h + " #brompuns",
                  "pic.twitter.com/F4cep4lmBr", 0.3),
    };
}

}  // namespace

const std::vector<SocialShareContent> &SocialShareCatalog::contents() {
    static const std::vector<SocialShareContent> entries = buildContents();
    return entries;
}

}  // namespace hearthcore

#include <gtest/gtest.h>

#include <string>

#include "Hearthcore/Core/Engagement/SocialShareCatalog.h"

namespace {

using hearthcore::SocialShareCatalog;

std::size_t count(const std::string &text, const std::string &needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

TEST(SocialShareCatalog, HoldsTheThreePostsInOrder) {
    const auto &contents = SocialShareCatalog::contents();
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_EQ(&contents, &SocialShareCatalog::contents());
    const std::vector<std::tuple<std::string, double, std::string>> expected = {
        {"shareBromOnARocket", 3.1,
         "I love how @quenlock autofills my passwords. Makes brom-owsing so much faster #brompuns"},
        {"shareLockScreen", 4.0,
         "I got tired of forgetting passwords. Now I @quenlock them with this simple app #brompuns"},
        {"shareBromFacepalm", 0.3,
         "It\u2019s unbromable when my friends use the same password on all their sites. If that\u2019s you friend, "
         "check out @quenlock #brompuns"},
    };
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const auto &[id, preview, opening] = expected[i];
        const auto &entry = contents[i];
        EXPECT_EQ(entry.id, id);
        EXPECT_DOUBLE_EQ(entry.videoPreviewFrameTime, preview);
        EXPECT_EQ(entry.gifURL, "https://www.quenlock.com/static/images/social-gifs/" + id + ".gif");
        EXPECT_EQ(entry.localVideoURL.stem(), id);
        EXPECT_EQ(entry.localVideoURL.extension(), ".mp4");
        EXPECT_TRUE(entry.localVideoURL.is_absolute());
        // The opening sentence, the try link and the picture link, each on its own line.
        const std::string tryLink = "https://www.quenlock.com/try?utm_source=twitter";
        ASSERT_EQ(entry.blueTwitterStrings.size(), 4u);
        EXPECT_EQ(entry.twitterText, opening + " \n" + tryLink + " \n" + entry.blueTwitterStrings[3]);
        EXPECT_EQ(entry.blueTwitterStrings[0], "@quenlock");
        EXPECT_EQ(entry.blueTwitterStrings[1], "#brompuns");
        EXPECT_EQ(entry.blueTwitterStrings[2], tryLink);
        for (const auto &part : entry.blueTwitterStrings) EXPECT_NE(entry.twitterText.find(part), std::string::npos);
        EXPECT_EQ(entry.twitterText.substr(entry.twitterText.rfind('\n') + 1), entry.blueTwitterStrings[3]);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(entry.blueTwitterStrings[3], contents[j].blueTwitterStrings[3]);
    }
    EXPECT_EQ(count(contents[2].twitterText, "\u2019"), 2u);
    EXPECT_EQ(count(contents[2].twitterText, "'"), 0u);
}

}  // namespace

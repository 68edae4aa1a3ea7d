#include <gtest/gtest.h>

#include <set>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Engagement/AchievementCatalog.h"
#include "tests/Core/Engagement/analytics_support.h"

namespace engagementtest {
namespace {

TEST(AchievementCatalogue, HoldsFifteenFreshEntriesPerRead) {
    AchievementCatalogImpl catalogue;
    auto first = catalogue.getAll();
    auto second = catalogue.getAll();
    ASSERT_EQ(first.size(), 15u);
    EXPECT_EQ(first.count(AchievementID::other), 0u);
    for (const auto &[id, a] : first) {
        SCOPED_TRACE(std::string(rawValue(id)));
        EXPECT_EQ(a->achievementID(), id);
        EXPECT_NE(a, second.at(id)) << "two reads never share an object";
        EXPECT_FALSE(a->isCompleted);
        EXPECT_FALSE(a->isSeen());
        EXPECT_FALSE(a->revealed);
        EXPECT_EQ(a->priority, Achievement::defaultPriority);
        EXPECT_FALSE(a->groupID || a->completedDate || a->freshUntilDate);
        EXPECT_EQ(a->content().twitterShareID.size(), 10u);
        // The entries without a call to action are exactly those of the other platforms.
        EXPECT_EQ(!a->unlockCTA().has_value(), a->platform() == AchievementPlatform::other);
    }
    first.at(AchievementID::creditCardAdded)->isCompleted = true;
    EXPECT_FALSE(second.at(AchievementID::creditCardAdded)->isCompleted);
}

TEST(AchievementCatalogue, LooksUpTheEntriesTexts) {
    auto all = AchievementCatalogImpl::all();
    const auto &ios = all.at(AchievementID::newDeviceAddediOS)->content();
    const auto &android = all.at(AchievementID::newDeviceAddedAndroid)->content();
    const auto &mac = all.at(AchievementID::newDeviceAddedMacOS)->content();
    EXPECT_EQ(ios.name, "Add another device");
    EXPECT_EQ(ios.alternateName, mac.alternateName);
    EXPECT_EQ(ios.lockedDescription, android.lockedDescription);
    EXPECT_EQ(ios.imageName, android.imageName);
    EXPECT_EQ(ios.videoName, "new_device_smartphone");
    EXPECT_NE(ios.unlockedDescription, android.unlockedDescription);
    EXPECT_EQ(mac.facebookShareID, "new-macos-device");
    EXPECT_EQ(all.at(AchievementID::macosImportItems)->alternateName(), "Nom nom,\nyummy logins!");
    EXPECT_EQ(all.at(AchievementID::strongMasterPassword)->unlockCTA(), "Change password");
    EXPECT_EQ(all.at(AchievementID::iosAutofillEnabled)->content().videoName, "iOS12AutoFill");
    EXPECT_EQ(achievementIDFromRawValue("newDeviceAddediOS"), AchievementID::newDeviceAddediOS);
    EXPECT_EQ(achievementIDFromRawValue("newdeviceaddedios"), std::nullopt);
    EXPECT_EQ(achievementPlatformFromRawValue("bothMacAndiOS"), AchievementPlatform::bothMacAndiOS);
}

TEST(AchievementFromWebService, ReadsTheStateOntoACatalogueEntry) {
    struct Case {
        const char *name;
        Json element;
        bool accepted;
    };
    const std::vector<Case> rejected = {
        {"other", Json{{"achievementId", "other"}}, false},
        {"unknown identifier", Json{{"achievementId", "teleportUsed"}}, false},
        {"identifier of the wrong kind", Json{{"achievementId", 3}}, false},
        {"no identifier", Json{{"completed", true}}, false},
        {"not an object", Json::array({1}), false},
    };
    for (const auto &c : rejected) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Achievement::instanceFromDictionary(c.element), nullptr);
    }

    auto full = Achievement::instanceFromDictionary(Json{{"achievementId", "shareABrom"},
                                                         {"groupId", "g"},
                                                         {"priority", 4},
                                                         {"completed", true},
                                                         {"seen", true},
                                                         {"timestamp", 500},
                                                         {"freshUntil", 1700000000000LL}});
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->name(), "Share with friends") << "texts come from the catalogue";
    EXPECT_EQ(full->groupID, "g");
    EXPECT_EQ(full->priority, 4);
    EXPECT_TRUE(full->isCompleted);
    EXPECT_TRUE(full->revealed);
    EXPECT_FALSE(full->isSeen());
    EXPECT_EQ(full->completedDate, dateAt(0.5));
    EXPECT_EQ(full->freshUntilDate, dateAt(1700000000.0));
    EXPECT_TRUE(full->isFresh(dateAt(1699999999.0)));
    EXPECT_FALSE(full->isFresh(dateAt(1700000000.0)));

    auto wrongKinds = Achievement::instanceFromDictionary(Json{{"achievementId", "shareABrom"},
                                                               {"groupId", 1},
                                                               {"priority", "4"},
                                                               {"completed", 1},
                                                               {"seen", "yes"},
                                                               {"timestamp", "500"},
                                                               {"freshUntil", 1.5}});
    ASSERT_NE(wrongKinds, nullptr);
    EXPECT_FALSE(wrongKinds->groupID || wrongKinds->completedDate || wrongKinds->freshUntilDate);
    EXPECT_EQ(wrongKinds->priority, 0);
    EXPECT_FALSE(wrongKinds->isCompleted || wrongKinds->revealed || wrongKinds->isFresh());
}

TEST(AchievementFromWebService, ListNeedsAtLeastOneKnownObject) {
    auto one = Achievement::listFromResponse(
        Json::parse(R"j([{"achievementId":"creditCardAdded","completed":true},{"achievementId":"bogus"}])j"));
    ASSERT_TRUE(one.isSuccess());
    ASSERT_EQ(one.value().size(), 1u);
    EXPECT_EQ(one.value()[0]->achievementID(), AchievementID::creditCardAdded);

    Json tooLong = Json::array();
    for (std::size_t i = 0; i <= Achievement::kMaxResponseElements; ++i)
        tooLong.push_back({{"achievementId", "shareABrom"}});
    for (const Json &bad : {Json::array(), Json::object(), Json::parse(R"j([{"achievementId":"bogus"}])j"),
                            Json::parse(R"j([{"achievementId":"shareABrom"}, 3])j"), tooLong}) {
        SCOPED_TRACE(bad.dump().substr(0, 80));
        auto result = Achievement::listFromResponse(bad);
        ASSERT_TRUE(result.hasError());
        EXPECT_TRUE(result.error().isExactly(SharedError::apiError(ApiError::other)));
    }
}

// Writes an archive under the achievement's class name with whatever fields a test gives.
class HandMadeArchive final : public archive::Codable {
public:
    explicit HandMadeArchive(archive::Dictionary fields) : fields_(std::move(fields)) {}
    std::string archiveClassName() const override { return Achievement::kClassName; }
    void encode(archive::KeyedEncoder &coder) const override {
        for (const auto &[k, v] : fields_) coder.encode(k, v);
    }

private:
    archive::Dictionary fields_;
};

TEST(AchievementArchive, RoundTripsAndRefusesIncompleteArchives) {
    Achievement::registerArchiveClass();
    auto original = AchievementCatalogImpl::all().at(AchievementID::iosSafariExtensionAdded);
    original->isCompleted = true;
    original->completedDate = dateAt(1600000000.25);
    original->groupID = "devices";
    original->priority = -3;
    const std::string data = archive::archive(original);

    auto a = archive::unarchive<Achievement>(data, {Achievement::kClassName});
    auto b = archive::unarchive<Achievement>(data, {Achievement::kClassName});
    ASSERT_TRUE(a.ok()) << a.error;
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a.value->content().unlockedDescription, original->content().unlockedDescription);
    EXPECT_EQ(a.value->platform(), AchievementPlatform::iOS);
    EXPECT_EQ(a.value->completedDate, original->completedDate);
    EXPECT_EQ(a.value->groupID, "devices");
    EXPECT_EQ(a.value->priority, -3);
    EXPECT_EQ(a.value->unlockCTA(), "Add extension");
    EXPECT_FALSE(a.value->freshUntilDate.has_value());
    std::set<AchievementPtr> set = {a.value, b.value};
    EXPECT_EQ(set.size(), 2u) << "equality is identity";

    archive::KeyedEncoder encoder;
    original->encode(encoder);
    archive::Dictionary fields = encoder.fields();
    archive::set(fields, "platform", "windowsPhone");
    archive::set(fields, "achievementID", "teleportUsed");
    auto unknown = archive::unarchive<Achievement>(archive::archive(std::make_shared<HandMadeArchive>(fields)),
                                                   {Achievement::kClassName});
    ASSERT_TRUE(unknown.ok()) << unknown.error;
    EXPECT_EQ(unknown.value->platform(), AchievementPlatform::other);
    EXPECT_EQ(unknown.value->achievementID(), AchievementID::other);

    for (const char *key : {"name", "priority", "isSeen", "revealed", "twitterShareID"}) {
        SCOPED_TRACE(key);
        archive::Dictionary missing;
        for (const auto &entry : encoder.fields()) {
            if (entry.first != key) missing.push_back(entry);
        }
        auto refused = archive::unarchive<Achievement>(archive::archive(std::make_shared<HandMadeArchive>(missing)),
                                                       {Achievement::kClassName});
        EXPECT_FALSE(refused.ok());
    }
}

TEST(AchievementShareLinks, AreBuiltFromTheEntry) {
    auto all = AchievementCatalogImpl::all();
    auto tweet = all.at(AchievementID::macosImportItems)->twitterShareLink();
    ASSERT_TRUE(tweet);
    EXPECT_EQ(tweet->rfind(
                  "https://twitter.com/intent/tweet?text=I%20unlocked%20the%20%22Nom%20nom%2Cyummy%20logins%21%22", 0),
              0u)
        << *tweet;
    EXPECT_NE(tweet->find("pic.twitter.com%2FMi6tY3aZ8h"), std::string::npos);
    EXPECT_EQ(all.at(AchievementID::secureNoteAdded)->facebookShareLink(),
              "https://www.facebook.com/sharer.php?u=https%3A%2F%2Fwww.quenlock.com%2Fshare%2Fsecure-note");
    EXPECT_EQ(all.at(AchievementID::creditCardAdded)->downloadShareLink(),
              "https://www.quenlock.com/static/images/social-gifs/creditCardAddedMacOS.gif");
    EXPECT_EQ(all.at(AchievementID::secureNoteAdded)->downloadShareLink(),
              "https://www.quenlock.com/static/images/social-gifs/secureNoteAdded.gif");
}

}  // namespace
}  // namespace engagementtest

// What the achievement screens decide without a display: the filter, the header's progress, a tile's look, the
// calls to action, which achievements a checked presentation shows, the run's counter, and the saved file's name
// and placement beside files that are already there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>

#include "Quenlock/Screens/Achievements/AchievementRules.h"
#include "tests/Quenlock/Screens/Achievements/achievement_fakes.h"

namespace {

using namespace quenlock;
using ID = hearthcore::AchievementID;

hearthcore::AchievementPtr entry(ID id) {
    return hearthcore::Achievement::all().at(id);
}

TEST(AchievementRules, FilterKeepsOrderAndReadsOnlyItsOwnTitles) {
    quenlock::testing::KeptAchievements kept({ID::creditCardAdded, ID::strongMasterPassword});
    const auto unlocked = filteredAchievements(kept.list, FilterItemName::unlocked);
    ASSERT_EQ(unlocked.size(), 2U);
    EXPECT_EQ(unlocked[0]->achievementID(), ID::strongMasterPassword);  // the service's order
    EXPECT_EQ(unlocked[1]->achievementID(), ID::creditCardAdded);
    EXPECT_EQ(filteredAchievements(kept.list, FilterItemName::locked).size(), kept.list.size() - 2);
    EXPECT_EQ(filteredAchievements(kept.list, FilterItemName::allAchievements).size(), kept.list.size());

    quenlock::testing::KeptAchievements all({ID::strongMasterPassword});
    for (auto &a : all.list) a->isCompleted = true;
    EXPECT_TRUE(filteredAchievements(all.list, FilterItemName::locked).empty());

    EXPECT_EQ(filterItemNameFromRawValue("Unlocked"), FilterItemName::unlocked);
    EXPECT_EQ(filterItemNameFromRawValue("All Achievements"), FilterItemName::allAchievements);
    EXPECT_EQ(filterItemNameFromRawValue("unlocked"), std::nullopt);
    EXPECT_EQ(filterItemNameFromRawValue(""), std::nullopt);
}

TEST(AchievementRules, HeaderProgressOffersTheFilterOnlyBetweenNoneAndAll) {
    const struct {
        int completed, total, shown;
        const char *label;
        bool filter;
    } cases[] = {
        {0, 17, 0, "0 of 17 Achievements Unlocked", false},    {5, 17, 5, "5 of 17 Achievements Unlocked", true},
        {17, 17, 17, "17 of 17 Achievements Unlocked", false}, {18, 17, 17, "17 of 17 Achievements Unlocked", false},
        {1, 2, 1, "1 of 2 Achievements Unlocked", true},
    };
    for (const auto &c : cases) {
        const auto progress = headerProgress(c.completed, c.total);
        EXPECT_EQ(progress.shown, c.shown) << c.completed;
        EXPECT_EQ(progress.label, c.label);
        EXPECT_EQ(progress.filterShown, c.filter) << c.completed;
    }
}

TEST(AchievementRules, CellLookFollowsStateAndPlatform) {
    const hearthcore::Date now(std::chrono::system_clock::now());
    const hearthcore::Date later(std::chrono::system_clock::now() + std::chrono::hours(1));
    const struct {
        ID id;
        bool completed, fresh, revealed;
        bool unlock, check, newLabel, reveal;
    } cases[] = {
        {ID::creditCardAdded, false, false, false, true, false, false, false},       // both platforms: the button
        {ID::iosAutofillEnabled, false, false, false, false, false, false, false},   // iOS only: no button
        {ID::strongMasterPassword, false, false, false, true, false, false, false},  // macOS
        {ID::creditCardAdded, true, false, false, false, true, false, false},        // earned: checkmark
        {ID::creditCardAdded, true, true, false, false, false, false, true},         // fresh, not revealed: reveal
        {ID::creditCardAdded, true, true, true, false, false, true, false},          // fresh, revealed: NEW at once
    };
    for (const auto &c : cases) {
        auto a = entry(c.id);
        a->isCompleted = c.completed;
        if (c.fresh) a->freshUntilDate = later;
        a->revealed = c.revealed;
        const auto look = cellLook(*a, now);
        SCOPED_TRACE(quenlock::testing::KeptAchievements::name(c.id) + (c.completed ? " completed" : ""));
        EXPECT_EQ(look.unlockShown, c.unlock);
        EXPECT_EQ(look.checkmarkShown, c.check);
        EXPECT_EQ(look.newLabelShown, c.newLabel);
        EXPECT_EQ(look.revealPending, c.reveal);
        EXPECT_EQ(look.iconName, a->content().imageName + (c.completed ? "Complete" : ""));
        EXPECT_EQ(look.title, c.completed ? a->alternateName() : a->name());
        if (c.unlock) {
            EXPECT_EQ(look.unlockTitle, *a->unlockCTA());
        }
    }
    auto card = entry(ID::creditCardAdded);
    card->isCompleted = false;
    EXPECT_EQ(cellLook(*card, now).unlockTitle, "Add card");
    EXPECT_EQ(onOneLine("two\nlines\n"), "two lines ");
}

TEST(AchievementRules, CallsToActionByAchievement) {
    using A = AchievementCallToAction;
    const std::pair<ID, A> cases[] = {
        {ID::strongMasterPassword, A::changeMasterPassword},
        {ID::macosBrowserExtensionAdded, A::putExtensionInBrowser},
        {ID::windowsBrowserExtensionAdded, A::putExtensionInBrowser},
        {ID::macosImportItems, A::importItems},
        {ID::newDeviceAddedAndroid, A::newDeviceKey},
        {ID::creditCardAdded, A::addCreditCard},
        {ID::secureNoteAdded, A::addSecureNote},
        {ID::shareABrom, A::openGallery},
        {ID::iosAutofillEnabled, A::none},
        {ID::windowsImportItems, A::none},
        {ID::other, A::none},
    };
    for (const auto &[id, action] : cases)
        EXPECT_EQ(callToAction(id), action) << quenlock::testing::KeptAchievements::name(id);
}

TEST(AchievementRules, CheckedPresentationKeepsTheServiceOrderAndDropsCompleted) {
    quenlock::testing::KeptAchievements kept({ID::shareABrom});
    const struct {
        std::vector<ID> requested, shown;
    } cases[] = {
        {{ID::secureNoteAdded, ID::creditCardAdded}, {ID::creditCardAdded, ID::secureNoteAdded}},
        {{ID::shareABrom}, {}},
        {{ID::shareABrom, ID::secureNoteAdded, ID::secureNoteAdded}, {ID::secureNoteAdded}},
        {{ID::other}, {}},
        {{}, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(achievementsToPresent(kept.list, c.requested), c.shown);
}

TEST(AchievementRules, QueueCountsEveryAchievementAndHidesTheCounterForOne) {
    AchievementQueue queue;
    queue.start({ID::creditCardAdded});
    EXPECT_FALSE(queue.counterShown());
    queue.start({ID::creditCardAdded, ID::other, ID::secureNoteAdded});
    EXPECT_TRUE(queue.counterShown());
    std::vector<std::string> counters;
    while (queue.takeNext()) counters.push_back(queue.counterText());
    EXPECT_EQ(counters, (std::vector<std::string>{"1 of 3", "2 of 3", "3 of 3"}));
    EXPECT_EQ(queue.takeNext(), std::nullopt);
}

TEST(AchievementRules, GifFileNameIsSafe) {
    const struct {
        std::string name;
        int copy;
        std::string file;
    } cases[] = {
        {"Add a credit card", 1, "Quenlock Achievement - Add a credit card.gif"},
        {"Add a credit card", 3, "Quenlock Achievement - Add a credit card (3).gif"},
        {"../../etc/passwd", 1, "Quenlock Achievement - ..-..-etc-passwd.gif"},
        {"a\nb\\c", 1, "Quenlock Achievement - a-b-c.gif"},
        {"", 1, "Quenlock Achievement - .gif"},
    };
    for (const auto &c : cases) EXPECT_EQ(achievementGifFileName(c.name, c.copy), c.file);
    // A long name is cut on a whole character.
    std::string long_name;
    for (int i = 0; i < 100; ++i) long_name += "é";
    const auto file = achievementGifFileName(long_name);
    EXPECT_LE(file.size(), std::string("Quenlock Achievement - .gif").size() + 120);
    EXPECT_EQ(QString::fromUtf8(file.c_str()).toUtf8().toStdString(), file);
}

TEST(AchievementRules, SavingNeverReplacesAFile) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const auto plain = folder / "Quenlock Achievement - Add a credit card.gif";
    { std::ofstream(plain) << "mine"; }
    // A link of the second name points elsewhere: it is not followed, the next number is taken.
    const auto target = folder / "elsewhere";
    std::filesystem::create_symlink(target, folder / "Quenlock Achievement - Add a credit card (2).gif");

    auto saved = saveWithoutReplacing(folder, "Add a credit card", "GIF89a");
    ASSERT_TRUE(saved.isSuccess());
    EXPECT_EQ(saved.value().filename(), "Quenlock Achievement - Add a credit card (3).gif");
    std::ifstream kept(plain);
    std::string mine;
    kept >> mine;
    EXPECT_EQ(mine, "mine");
    EXPECT_FALSE(std::filesystem::exists(target));
    std::ifstream written(saved.value());
    std::string bytes;
    written >> bytes;
    EXPECT_EQ(bytes, "GIF89a");

    // A folder that cannot be written to: an error, nothing claimed.
    EXPECT_FALSE(saveWithoutReplacing(folder / "missing", "x", "y").isSuccess());
}

}  // namespace

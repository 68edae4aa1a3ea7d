// The decisions of the achievement screens, free of any display: the gallery's filter and header progress, what
// a tile shows, where a tile's call to action leads, which achievements a presentation shows and in what order,
// and the name a downloaded animation is saved under.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Engagement/Achievement.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace quenlock {

// The gallery's filter; the raw values are the titles of the header's popup.
enum class FilterItemName { allAchievements, locked, unlocked };
std::string_view rawValue(FilterItemName filter);
std::optional<FilterItemName> filterItemNameFromRawValue(std::string_view text);
// The achievements the filter keeps, in the given order.
std::vector<hearthcore::AchievementPtr> filteredAchievements(const std::vector<hearthcore::AchievementPtr> &all,
                                                             FilterItemName filter);

// What the header shows for a count of completed achievements out of a total.
struct HeaderProgress {
    // The count shown: the completed ones, at most the total.
    int shown = 0;
    int total = 0;
    // "3 of 17 Achievements Unlocked".
    std::string label;
    // The filter is offered while some but not all achievements are unlocked.
    bool filterShown = false;
};
HeaderProgress headerProgress(int completed, int total);
inline constexpr std::string_view kGallerySubtitle =
    "Get the most out of your Brom by unlocking the achievements below.";

// What one tile shows.
struct AchievementCellLook {
    std::string iconName;  // the image name, with "Complete" for an earned achievement
    std::string title;     // on one line
    std::string description;
    bool unlockShown = false;
    std::string unlockTitle;
    bool checkmarkShown = false;
    // Fresh: the mark is hidden; a revealed one shows NEW at once, an unrevealed one plays its reveal.
    bool fresh = false;
    bool newLabelShown = false;
    bool revealPending = false;
};
AchievementCellLook cellLook(const hearthcore::Achievement &achievement, hearthcore::Date now);
// Every line feed of the text turned into a space.
std::string onOneLine(std::string text);

// Where a tile's unlock button leads.
enum class AchievementCallToAction {
    none,
    changeMasterPassword,
    putExtensionInBrowser,
    importItems,
    newDeviceKey,
    addCreditCard,
    addSecureNote,
    openGallery
};
AchievementCallToAction callToAction(hearthcore::AchievementID id);

// The achievements a presentation that checks first shows: those of the service's list (in its order) that were
// asked for and are not completed yet.
std::vector<hearthcore::AchievementID> achievementsToPresent(const std::vector<hearthcore::AchievementPtr> &service,
                                                             const std::vector<hearthcore::AchievementID> &requested);

// The run of a presentation: the achievements still to show and the position of the one shown.
class AchievementQueue {
public:
    void start(std::vector<hearthcore::AchievementID> ids);
    // The next achievement, counted; nothing when the run is over.
    std::optional<hearthcore::AchievementID> takeNext();
    int index() const { return index_; }
    int count() const { return count_; }
    bool counterShown() const { return count_ != 1; }
    // "2 of 3".
    std::string counterText() const;
    bool empty() const { return pending_.empty(); }

private:
    std::vector<hearthcore::AchievementID> pending_;
    int index_ = 0;
    int count_ = 0;
};

// The saved animation: "Quenlock Achievement - " + the name + ".gif", the name made safe for a file name (no
// "/", no control characters, no leading "."; at most 120 bytes of it). `copy` above 1 gives a number before
// the extension (" (2)", " (3)"…), for when a file of the plain name is already there.
std::string achievementGifFileName(std::string_view achievementName, int copy = 1);
inline constexpr int kMaxGifCopies = 99;
// Writes the bytes into a new file of the folder under the first free name of achievementGifFileName (never
// replacing a file: each name is created exclusively); the path written, or an error when no name was free or
// the write failed (nothing is left behind then).
hearthcore::Result<std::filesystem::path> saveWithoutReplacing(const std::filesystem::path &folder,
                                                               std::string_view achievementName,
                                                               const std::string &bytes);

}  // namespace quenlock

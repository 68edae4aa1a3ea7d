#include "Quenlock/Screens/Achievements/AchievementRules.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quenlock {

using hearthcore::Achievement;
using hearthcore::AchievementID;
using hearthcore::AchievementPtr;

std::string_view rawValue(FilterItemName filter) {
    switch (filter) {
        case FilterItemName::allAchievements:
            return "All Achievements";
        case FilterItemName::locked:
            return "Locked";
        case FilterItemName::unlocked:
            return "Unlocked";
    }
    return "All Achievements";
}

std::optional<FilterItemName> filterItemNameFromRawValue(std::string_view text) {
    for (auto filter : {FilterItemName::allAchievements, FilterItemName::locked, FilterItemName::unlocked})
        if (rawValue(filter) == text) return filter;
    return std::nullopt;
}

std::vector<AchievementPtr> filteredAchievements(const std::vector<AchievementPtr> &all, FilterItemName filter) {
    std::vector<AchievementPtr> kept;
    for (const auto &achievement : all) {
        if (!achievement) continue;
        if (filter == FilterItemName::allAchievements ||
            achievement->isCompleted == (filter == FilterItemName::unlocked))
            kept.push_back(achievement);
    }
    return kept;
}

HeaderProgress headerProgress(int completed, int total) {
    HeaderProgress progress;
    progress.total = std::max(total, 0);
    progress.shown = std::clamp(completed, 0, progress.total);
    progress.label =
        std::to_string(progress.shown) + " of " + std::to_string(progress.total) + " Achievements Unlocked";
    progress.filterShown = completed > 0 && completed < total;
    return progress;
}

std::string onOneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

AchievementCellLook cellLook(const Achievement &achievement, hearthcore::Date now) {
    const auto &content = achievement.content();
    const bool completed = achievement.isCompleted;
    AchievementCellLook look;
    look.iconName = content.imageName + (completed ? "Complete" : "");
    look.title = onOneLine(completed ? content.alternateName : content.name);
    look.description = onOneLine(completed ? content.unlockedDescription : content.lockedDescription);
    look.unlockShown =
        !completed && content.unlockCTA.has_value() && content.platform != hearthcore::AchievementPlatform::iOS;
    look.unlockTitle = content.unlockCTA.value_or("");
    look.fresh = achievement.isFresh(now);
    if (look.fresh) {
        look.unlockTitle = "Unlock";
        look.newLabelShown = achievement.revealed;
        look.revealPending = !achievement.revealed;
    } else {
        look.checkmarkShown = completed;
    }
    return look;
}

AchievementCallToAction callToAction(AchievementID id) {
    switch (id) {
        case AchievementID::strongMasterPassword:
            return AchievementCallToAction::changeMasterPassword;
        case AchievementID::windowsBrowserExtensionAdded:
        case AchievementID::macosBrowserExtensionAdded:
            return AchievementCallToAction::putExtensionInBrowser;
        case AchievementID::macosImportItems:
            return AchievementCallToAction::importItems;
        case AchievementID::newDeviceAddedWindows:
        case AchievementID::newDeviceAddedMacOS:
        case AchievementID::newDeviceAddediOS:
        case AchievementID::newDeviceAddedAndroid:
            return AchievementCallToAction::newDeviceKey;
        case AchievementID::creditCardAdded:
            return AchievementCallToAction::addCreditCard;
        case AchievementID::secureNoteAdded:
            return AchievementCallToAction::addSecureNote;
        case AchievementID::shareABrom:
            return AchievementCallToAction::openGallery;
        default:
            return AchievementCallToAction::none;
    }
}

std::vector<AchievementID> achievementsToPresent(const std::vector<AchievementPtr> &service,
                                                 const std::vector<AchievementID> &requested) {
    std::vector<AchievementID> shown;
    for (const auto &achievement : service) {
        if (!achievement || achievement->isCompleted) continue;
        const AchievementID id = achievement->achievementID();
        if (std::find(requested.begin(), requested.end(), id) == requested.end()) continue;
        if (std::find(shown.begin(), shown.end(), id) == shown.end()) shown.push_back(id);
    }
    return shown;
}

void AchievementQueue::start(std::vector<AchievementID> ids) {
    pending_ = std::move(ids);
    index_ = 0;
    count_ = static_cast<int>(pending_.size());
}

std::optional<AchievementID> AchievementQueue::takeNext() {
    if (pending_.empty()) return std::nullopt;
    const AchievementID id = pending_.front();
    pending_.erase(pending_.begin());
    ++index_;
    return id;
}

std::string AchievementQueue::counterText() const {
    return std::to_string(index_) + " of " + std::to_string(count_);
}

std::string achievementGifFileName(std::string_view achievementName, int copy) {
    std::string safe;
    for (char c : achievementName) {
        const auto byte = static_cast<unsigned char>(c);
        safe.push_back(c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F ? '-' : c);
    }
    constexpr std::size_t kMaxNameBytes = 120;
    if (safe.size() > kMaxNameBytes) {
        std::size_t cut = kMaxNameBytes;
        // Never in the middle of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
        safe.resize(cut);
    }
    std::string name = "Quenlock Achievement - " + safe;
    if (copy > 1) name += " (" + std::to_string(copy) + ")";
    return name + ".gif";
}

hearthcore::Result<std::filesystem::path> saveWithoutReplacing(const std::filesystem::path &folder,
                                                               std::string_view achievementName,
                                                               const std::string &bytes) {
    using hearthcore::SharedError;
    for (int copy = 1; copy <= kMaxGifCopies; ++copy) {
        const std::filesystem::path path = folder / achievementGifFileName(achievementName, copy);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return SharedError::generalError("cannot create " + path.string() + ": " + std::strerror(errno));
        }
        std::size_t written = 0;
        bool failed = false;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) failed = true;
        if (failed) {
            ::unlink(path.c_str());
            return SharedError::generalError("cannot write " + path.string());
        }
        return path;
    }
    return SharedError::generalError("every name for the animation is taken in " + folder.string());
}

}  // namespace quenlock

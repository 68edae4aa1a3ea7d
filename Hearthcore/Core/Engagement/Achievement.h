// Achievements: the badges a user earns by doing something with the product on one of its platforms. An
// Achievement holds the catalogue's fixed data (identifier, platform, texts, media names, share identifiers) and
// the per-user state (completed and when, seen on this device, revealed, group, priority, freshness).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/KeyedArchive.h"
#include "Hearthcore/Core/Foundation/Result.h"

namespace hearthcore {

enum class AchievementID {
    strongMasterPassword,
    windowsBrowserExtensionAdded,
    macosBrowserExtensionAdded,
    iosSafariExtensionAdded,
    androidAutofillEnabled,
    windowsImportItems,
    macosImportItems,
    newDeviceAddedWindows,
    newDeviceAddedMacOS,
    newDeviceAddediOS,
    newDeviceAddedAndroid,
    creditCardAdded,
    secureNoteAdded,
    iosAutofillEnabled,
    shareABrom,
    // An identifier this client does not know; it has no catalogue entry.
    other
};

enum class AchievementPlatform { iOS, macOS, bothMacAndiOS, other };

// The raw value is the case name; the inverse matches exactly and gives nothing for any other text.
HEARTHCORE_EXPORT std::string_view rawValue(AchievementID id);
HEARTHCORE_EXPORT std::optional<AchievementID> achievementIDFromRawValue(std::string_view text);
HEARTHCORE_EXPORT std::string_view rawValue(AchievementPlatform platform);
HEARTHCORE_EXPORT std::optional<AchievementPlatform> achievementPlatformFromRawValue(std::string_view text);

// The fixed data of a badge.
struct AchievementContent {
    AchievementID achievementID = AchievementID::other;
    AchievementPlatform platform = AchievementPlatform::other;
    std::string name;
    std::string alternateName;
    std::string lockedDescription;
    std::string unlockedDescription;
    std::string imageName;
    std::string videoName;
    std::string twitterShareID;
    std::string facebookShareID;
    std::optional<std::string> unlockCTA;
};

// The per-user state of a badge.
struct AchievementState {
    bool isCompleted = false;
    std::optional<Date> completedDate;
    std::int64_t priority = 0;
    std::optional<std::string> groupID;
    bool isSeen = false;
    bool revealed = false;
    std::optional<Date> freshUntilDate;
};

class AchievementServiceImpl;

// Equality is identity: compare pointers.
class HEARTHCORE_EXPORT Achievement final : public archive::Codable {
public:
    static constexpr const char *kClassName = "Hearthcore.Achievement";
    static constexpr std::int64_t defaultPriority = 0;
    // The password-strength score from which a master password counts as strong.
    static constexpr int minScoreForStrongPassword = 60;
    // The most elements of the web service's achievement list that are read.
    static constexpr std::size_t kMaxResponseElements = 256;

    Achievement(AchievementContent content, AchievementState state);

    // The catalogue, built anew.
    static std::map<AchievementID, std::shared_ptr<Achievement>> all();

    // A fresh catalogue entry carrying the state of one element of the web service's list: "achievementId",
    // "groupId", "priority", "completed", "seen" (-> revealed), "timestamp" and "freshUntil" (milliseconds).
    // Nothing when "achievementId" is missing, not a text or names no catalogue entry.
    static std::shared_ptr<Achievement> instanceFromDictionary(const Json &dict);
    // The achievements of the web service's reply (a list of objects): elements that are rejected are skipped
    // with a warning. apiError other when the reply is not such a list, holds more than kMaxResponseElements
    // elements, or yields none.
    static Result<std::vector<std::shared_ptr<Achievement>>> listFromResponse(const Json &response);

    std::shared_ptr<Achievement> copy() const;

    // Keyed archive.
    std::string archiveClassName() const override { return kClassName; }
    void encode(archive::KeyedEncoder &coder) const override;
    static std::shared_ptr<archive::Codable> decode(archive::KeyedDecoder &coder);
    static void registerArchiveClass();

    // Share addresses; nothing when the assembled text is not a usable address.
    std::optional<std::string> twitterShareLink() const;
    std::optional<std::string> facebookShareLink() const;
    std::optional<std::string> downloadShareLink() const;

    const AchievementContent &content() const { return content_; }
    AchievementID achievementID() const { return content_.achievementID; }
    AchievementPlatform platform() const { return content_.platform; }
    const std::string &name() const { return content_.name; }
    const std::string &alternateName() const { return content_.alternateName; }
    const std::optional<std::string> &unlockCTA() const { return content_.unlockCTA; }

    // Changeable state.
    bool isCompleted = false;
    std::optional<Date> completedDate;
    std::int64_t priority = defaultPriority;
    std::optional<std::string> groupID;
    bool revealed = false;
    std::optional<Date> freshUntilDate;

    // Shown to the user on this device; set by the achievement service only.
    bool isSeen() const { return mIsSeen_; }
    // freshUntilDate is set and `now` is earlier than it.
    bool isFresh(Date now = Date(std::chrono::system_clock::now())) const;

private:
    friend class AchievementServiceImpl;

    AchievementContent content_;
    bool mIsSeen_ = false;
};

using AchievementPtr = std::shared_ptr<Achievement>;

// Settings of the share addresses.
namespace achievementshare {
inline constexpr std::string_view kSiteRoot = "https://www.quenlock.com";
inline constexpr std::string_view kShortMessageWebRoot = "https://twitter.com";
inline constexpr std::string_view kShortMessagePictureHost = "pic.twitter.com";
inline constexpr std::string_view kShortMessageHandle = "@quenlock";
inline constexpr std::string_view kSocialWebRoot = "https://www.facebook.com";
}  // namespace achievementshare

}  // namespace hearthcore

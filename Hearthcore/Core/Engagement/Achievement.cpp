#include "Hearthcore/Core/Engagement/Achievement.h"

#include <array>
#include <chrono>
#include <mutex>
#include <utility>

#include "Hearthcore/Core/Engagement/AchievementCatalog.h"
#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Foundation/Log.h"
#include "Hearthcore/Core/Platform/Utils.h"

namespace hearthcore {

namespace {

constexpr std::array<std::string_view, 16> kIdentifiers = {"strongMasterPassword",
                                                           "windowsBrowserExtensionAdded",
                                                           "macosBrowserExtensionAdded",
                                                           "iosSafariExtensionAdded",
                                                           "androidAutofillEnabled",
                                                           "windowsImportItems",
                                                           "macosImportItems",
                                                           "newDeviceAddedWindows",
                                                           "newDeviceAddedMacOS",
                                                           "newDeviceAddediOS",
                                                           "newDeviceAddedAndroid",
                                                           "creditCardAdded",
                                                           "secureNoteAdded",
                                                           "iosAutofillEnabled",
                                                           "shareABrom",
                                                           "other"};
constexpr std::array<std::string_view, 4> kPlatforms = {"iOS", "macOS", "bothMacAndiOS", "other"};

Date dateFromMilliseconds(std::int64_t milliseconds) {
    return Date(std::chrono::duration<double>(static_cast<double>(milliseconds) / 1000.0));
}

archive::Value optionalValue(const std::optional<std::string> &text) {
    return text ? archive::Value(*text) : archive::Value(archive::Null{});
}
archive::Value optionalValue(const std::optional<Date> &date) {
    return date ? archive::Value(*date) : archive::Value(archive::Null{});
}

// An address is usable when it is an https address without white space or control characters.
std::optional<std::string> usableAddress(std::string address) {
    if (address.compare(0, 8, "https://") != 0 || address.size() == 8) return std::nullopt;
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    }
    return address;
}

}  // namespace

std::string_view rawValue(AchievementID id) {
    return kIdentifiers.at(static_cast<std::size_t>(id));
}
std::optional<AchievementID> achievementIDFromRawValue(std::string_view text) {
    return engagementdetail::fromRawValueTable<AchievementID>(kIdentifiers, text);
}
std::string_view rawValue(AchievementPlatform platform) {
    return kPlatforms.at(static_cast<std::size_t>(platform));
}
std::optional<AchievementPlatform> achievementPlatformFromRawValue(std::string_view text) {
    return engagementdetail::fromRawValueTable<AchievementPlatform>(kPlatforms, text);
}

Achievement::Achievement(AchievementContent content, AchievementState state)
    : isCompleted(state.isCompleted),
      completedDate(state.completedDate),
      priority(state.priority),
      groupID(std::move(state.groupID)),
      revealed(state.revealed),
      freshUntilDate(state.freshUntilDate),
      content_(std::move(content)),
      mIsSeen_(state.isSeen) {}

std::map<AchievementID, std::shared_ptr<Achievement>> Achievement::all() {
    return AchievementCatalogImpl::all();
}

std::shared_ptr<Achievement> Achievement::instanceFromDictionary(const Json &dict) {
    if (!dict.is_object()) return nullptr;
    auto idValue = dict.find("achievementId");
    if (idValue == dict.end() || !idValue->is_string()) return nullptr;
    auto id = achievementIDFromRawValue(idValue->get_ref<const std::string &>());
    if (!id) return nullptr;
    auto catalogue = AchievementCatalogImpl::all();
    auto entry = catalogue.find(*id);
    if (entry == catalogue.end()) return nullptr;
    AchievementPtr achievement = entry->second;

    auto field = [&dict](const char *key) -> const Json * {
        auto it = dict.find(key);
        return it == dict.end() ? nullptr : &*it;
    };
    const Json *group = field("groupId");
    achievement->groupID = group && group->is_string() ? std::optional(group->get<std::string>()) : std::nullopt;
    const Json *priority = field("priority");
    achievement->priority = priority && priority->is_number_integer() ? priority->get<std::int64_t>() : defaultPriority;
    const Json *completed = field("completed");
    achievement->isCompleted = completed && completed->is_boolean() && completed->get<bool>();
    const Json *seen = field("seen");
    achievement->revealed = seen && seen->is_boolean() && seen->get<bool>();
    const Json *timestamp = field("timestamp");
    if (timestamp && timestamp->is_number_integer()) {
        achievement->completedDate = dateFromMilliseconds(timestamp->get<std::int64_t>());
    }
    const Json *freshUntil = field("freshUntil");
    if (freshUntil && freshUntil->is_number_integer()) {
        achievement->freshUntilDate = dateFromMilliseconds(freshUntil->get<std::int64_t>());
    }
    return achievement;
}

Result<std::vector<AchievementPtr>> Achievement::listFromResponse(const Json &response) {
    auto malformed = [&response]() {
        QL_LOG_ERROR("Error: Achievement response is not in the expected JSON format? {}",
                     response.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 512));
        return SharedError::apiError(ApiError::other);
    };
    if (!response.is_array() || response.size() > kMaxResponseElements) return malformed();
    std::vector<AchievementPtr> list;
    for (const Json &element : response) {
        if (!element.is_object()) return malformed();
        if (auto achievement = instanceFromDictionary(element)) {
            list.push_back(std::move(achievement));
        } else {
            QL_LOG_WARNING("skipping unexpected JSON: {}",
                           element.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 512));
        }
    }
    if (list.empty()) return malformed();
    return list;
}

std::shared_ptr<Achievement> Achievement::copy() const {
    return std::make_shared<Achievement>(*this);
}

bool Achievement::isFresh(Date now) const {
    return freshUntilDate && now < *freshUntilDate;
}

void Achievement::encode(archive::KeyedEncoder &coder) const {
    coder.encode("name", content_.name);
    coder.encode("alternateName", content_.alternateName);
    coder.encode("lockedDescription", content_.lockedDescription);
    coder.encode("unlockedDescription", content_.unlockedDescription);
    coder.encode("groupID", optionalValue(groupID));
    coder.encode("priority", priority);
    coder.encode("achievementID", std::string(rawValue(content_.achievementID)));
    coder.encode("isCompleted", isCompleted);
    coder.encode("completedDate", optionalValue(completedDate));
    coder.encode("imageName", content_.imageName);
    coder.encode("videoName", content_.videoName);
    coder.encode("twitterShareID", content_.twitterShareID);
    coder.encode("facebookShareID", content_.facebookShareID);
    coder.encode("unlockCTA", optionalValue(content_.unlockCTA));
    coder.encode("platform", std::string(rawValue(content_.platform)));
    coder.encode("isSeen", mIsSeen_);
    coder.encode("revealed", revealed);
    coder.encode("freshUntilDate", optionalValue(freshUntilDate));
}

std::shared_ptr<archive::Codable> Achievement::decode(archive::KeyedDecoder &coder) {
    auto text = [&coder](const char *key) {
        auto value = coder.decodeString(key);
        if (!value) coder.failWith(std::string("an achievement needs the text \"") + key + "\"");
        return value.value_or("");
    };
    auto flag = [&coder](const char *key) {
        auto value = coder.decodeBool(key);
        if (!value) coder.failWith(std::string("an achievement needs the Boolean \"") + key + "\"");
        return value.value_or(false);
    };
    AchievementContent content;
    content.platform = achievementPlatformFromRawValue(text("platform")).value_or(AchievementPlatform::other);
    content.achievementID = achievementIDFromRawValue(text("achievementID")).value_or(AchievementID::other);
    content.name = text("name");
    content.alternateName = text("alternateName");
    content.lockedDescription = text("lockedDescription");
    content.unlockedDescription = text("unlockedDescription");
    AchievementState state;
    state.groupID = coder.decodeString("groupID");
    const archive::Value *priority = coder.decodePropertyList("priority");
    if (priority && priority->get<std::int64_t>()) {
        state.priority = *priority->get<std::int64_t>();
    } else {
        coder.failWith("an achievement needs the integer \"priority\"");
    }
    state.isCompleted = flag("isCompleted");
    state.completedDate = coder.decodeDate("completedDate");
    content.imageName = text("imageName");
    content.videoName = text("videoName");
    content.twitterShareID = text("twitterShareID");
    content.facebookShareID = text("facebookShareID");
    content.unlockCTA = coder.decodeString("unlockCTA");
    state.isSeen = flag("isSeen");
    state.revealed = flag("revealed");
    state.freshUntilDate = coder.decodeDate("freshUntilDate");
    if (coder.failed()) return nullptr;
    return std::make_shared<Achievement>(std::move(content), std::move(state));
}

void Achievement::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] { archive::registerClass(kClassName, &Achievement::decode); });
}

std::optional<std::string> Achievement::twitterShareLink() const {
    std::string cleaned;
    for (char c : content_.alternateName) {
        if (c != '\n') cleaned += c;
    }
    const std::string message = "I unlocked the \"" + cleaned + "\" achievement in " +
                                std::string(achievementshare::kShortMessageHandle) + " \n" +
                                std::string(achievementshare::kSiteRoot) + "/try?utm_source=achievement-share \n" +
                                std::string(achievementshare::kShortMessagePictureHost) + "/" + content_.twitterShareID;
    const std::string query = Utils::urlEncode({{"text", message}});
    if (query.empty()) return std::nullopt;
    return usableAddress(std::string(achievementshare::kShortMessageWebRoot) + "/intent/tweet?" + query);
}

std::optional<std::string> Achievement::facebookShareLink() const {
    const std::string query =
        Utils::urlEncode({{"u", std::string(achievementshare::kSiteRoot) + "/share/" + content_.facebookShareID}});
    if (query.empty()) return std::nullopt;
    return usableAddress(std::string(achievementshare::kSocialWebRoot) + "/sharer.php?" + query);
}

std::optional<std::string> Achievement::downloadShareLink() const {
    std::string address = std::string(achievementshare::kSiteRoot) + "/static/images/social-gifs/" +
                          std::string(rawValue(content_.achievementID));
    if (content_.achievementID == AchievementID::creditCardAdded) address += "MacOS";
    return usableAddress(address + ".gif");
}

}  // namespace hearthcore

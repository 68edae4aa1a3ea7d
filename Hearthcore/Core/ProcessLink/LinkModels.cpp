#include "Core/ProcessLink/LinkModels.h"

#include <algorithm>
#include <mutex>

#include "Core/Model/ModelClasses.h"
#include "Core/Model/SearchItemResult.h"

namespace hearthcore::link {

namespace {

using archive::KeyedDecoder;
using archive::KeyedEncoder;
using archive::Value;

// Required keys fail the decoding when they are missing or of another kind.
std::optional<std::string> requiredText(KeyedDecoder &coder, const char *key) {
    auto v = coder.decodeString(key);
    if (!v) coder.failWith(std::string("\"") + key + "\" is missing or not a text");
    return v;
}

std::optional<bool> requiredBool(KeyedDecoder &coder, const char *key) {
    auto v = coder.decodeBool(key);
    if (!v) coder.failWith(std::string("\"") + key + "\" is missing or not a Boolean");
    return v;
}

std::optional<int64_t> integer(const KeyedDecoder &coder, const char *key) {
    const Value *v = coder.decodePropertyList(key);
    if (v == nullptr) return std::nullopt;
    if (const int64_t *i = v->get<int64_t>()) return *i;
    return std::nullopt;
}

std::optional<int64_t> requiredInteger(KeyedDecoder &coder, const char *key) {
    auto v = integer(coder, key);
    if (!v) coder.failWith(std::string("\"") + key + "\" is missing or not an integer");
    return v;
}

Value textOrNull(const std::optional<std::string> &s) {
    return s ? Value(*s) : Value(archive::Null{});
}
Value dateOrNull(const std::optional<Date> &d) {
    return d ? Value(*d) : Value(archive::Null{});
}

std::string knownOr(const std::vector<std::string> &known, std::optional<std::string> text, const char *fallback) {
    if (text && std::find(known.begin(), known.end(), *text) != known.end()) return *text;
    return fallback;
}

}  // namespace

std::shared_ptr<archive::Codable> AppCommand::decode(KeyedDecoder &coder) {
    auto type = integer(coder, "commandType");
    if (!type || (*type != 0 && *type != 1)) {
        coder.failWith("\"commandType\" is missing or not a command type");
        return nullptr;
    }
    std::shared_ptr<const archive::Codable> param;
    if (*type == 1 && coder.containsValue("param")) {
        param = coder.decodeObject("param", vaultItemClasses());
        if (coder.failed()) return nullptr;
    }
    return std::make_shared<AppCommand>(static_cast<AppCommandType>(*type), std::move(param));
}

void AppCommand::encode(KeyedEncoder &coder) const {
    coder.encode("commandType", static_cast<int64_t>(commandType_));
    if (param_) coder.encodeObject("param", param_);
}

const std::vector<std::string> &Achievement::identifiers() {
    static const std::vector<std::string> all = {"strongMasterPassword",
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
    return all;
}

const std::vector<std::string> &Achievement::platforms() {
    static const std::vector<std::string> all = {"iOS", "macOS", "bothMacAndiOS", "other"};
    return all;
}

std::shared_ptr<archive::Codable> Achievement::decode(KeyedDecoder &coder) {
    auto a = std::make_shared<Achievement>();
    auto platform = requiredText(coder, "platform");
    auto id = requiredText(coder, "achievementID");
    auto name = requiredText(coder, "name");
    auto alternateName = requiredText(coder, "alternateName");
    auto locked = requiredText(coder, "lockedDescription");
    auto unlocked = requiredText(coder, "unlockedDescription");
    auto priority = requiredInteger(coder, "priority");
    auto completed = requiredBool(coder, "isCompleted");
    auto image = requiredText(coder, "imageName");
    auto video = requiredText(coder, "videoName");
    auto twitter = requiredText(coder, "twitterShareID");
    auto facebook = requiredText(coder, "facebookShareID");
    auto seen = requiredBool(coder, "isSeen");
    auto revealed = requiredBool(coder, "revealed");
    if (coder.failed()) return nullptr;
    a->platform = knownOr(platforms(), platform, "other");
    a->achievementID = knownOr(identifiers(), id, "other");
    a->name = *name;
    a->alternateName = *alternateName;
    a->lockedDescription = *locked;
    a->unlockedDescription = *unlocked;
    a->groupID = coder.decodeString("groupID");
    a->priority = *priority;
    a->isCompleted = *completed;
    a->completedDate = coder.decodeDate("completedDate");
    a->imageName = *image;
    a->videoName = *video;
    a->twitterShareID = *twitter;
    a->facebookShareID = *facebook;
    a->unlockCTA = coder.decodeString("unlockCTA");
    a->isSeen = *seen;
    a->revealed = *revealed;
    a->freshUntilDate = coder.decodeDate("freshUntilDate");
    return a;
}

void Achievement::encode(KeyedEncoder &coder) const {
    coder.encode("name", name);
    coder.encode("alternateName", alternateName);
    coder.encode("lockedDescription", lockedDescription);
    coder.encode("unlockedDescription", unlockedDescription);
    coder.encode("groupID", textOrNull(groupID));
    coder.encode("priority", priority);
    coder.encode("achievementID", achievementID);
    coder.encode("isCompleted", isCompleted);
    coder.encode("completedDate", dateOrNull(completedDate));
    coder.encode("imageName", imageName);
    coder.encode("videoName", videoName);
    coder.encode("twitterShareID", twitterShareID);
    coder.encode("facebookShareID", facebookShareID);
    coder.encode("unlockCTA", textOrNull(unlockCTA));
    coder.encode("platform", platform);
    coder.encode("isSeen", isSeen);
    coder.encode("revealed", revealed);
    coder.encode("freshUntilDate", dateOrNull(freshUntilDate));
}

void registerLinkClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerModelClasses();
        registerSearchResultClasses();
        archive::registerClass(AppCommand::kClassName, &AppCommand::decode);
        UnimportedItem::registerClass();
        archive::registerClass(Achievement::kClassName, &Achievement::decode);
        registerClippyArchiveClasses();
    });
}

}  // namespace hearthcore::link

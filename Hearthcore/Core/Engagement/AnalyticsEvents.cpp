#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"

#include <sys/utsname.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <utility>

#include "Hearthcore/Core/Platform/AppInfo.h"

namespace hearthcore {

namespace {

constexpr std::string_view kNotAvailable = "n/a";
// os-release is a short local file; anything longer than this is not read further.
constexpr std::size_t kMaxOsReleaseBytes = 16 * 1024;

constexpr std::array<std::string_view, 3> kClientTypes = {"App", "Extension", "Widget"};
constexpr std::array<std::string_view, 18> kStageRawValues = {"ADD_EXTENSIONS",
                                                              "BASIC_INFORMATION",
                                                              "CREATE_ACCOUNT",
                                                              "IMPORT_LOGINS",
                                                              "PREPARE_BACKUP_KIT",
                                                              "PRE_SCAN_QR",
                                                              "STORE_BACKUP_KIT",
                                                              "ACCOUNT_DETAILS_CHOMPED",
                                                              "CREATE_ACCOUNT_COMPLETE",
                                                              "CREATE_ACCOUNT_CONFIRM_MP",
                                                              "ENTER_NEW_DEVICE_KEY_BACKUP_KIT",
                                                              "ENTER_NEW_DEVICE_KEY_MANUALLY",
                                                              "FINISH_ADDING_DEVICE",
                                                              "OPENING_SCREEN",
                                                              "SCAN_QR",
                                                              "SELECT_OTHER_DEVICE",
                                                              "WRITE_DOWN_BACKUP_KIT",
                                                              "other"};
constexpr std::array<std::string_view, 18> kStageNames = {"addExtensions",
                                                          "basicInformation",
                                                          "createAccount",
                                                          "importLogins",
                                                          "prepareBackupKit",
                                                          "preScanQR",
                                                          "storeBackupKit",
                                                          "accountDetailsChomped",
                                                          "createAccountComplete",
                                                          "createAccountConfirmMP",
                                                          "enterNewDeviceKeyBackupKit",
                                                          "enterNewDeviceKeyManually",
                                                          "finishAddingDevice",
                                                          "openingScreen",
                                                          "scanQR",
                                                          "selectOtherDevice",
                                                          "writeDownBackupKit",
                                                          "other"};

std::optional<std::string> prettyName(const char *path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    std::size_t read = 0;
    while (read < kMaxOsReleaseBytes && std::getline(in, line)) {
        read += line.size() + 1;
        constexpr std::string_view key = "PRETTY_NAME=";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

std::string readOsDisplayVersion() {
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto name = prettyName(path)) return *name;
    }
    struct utsname name {};
    if (uname(&name) != 0) return std::string(kNotAvailable);
    return std::string(name.sysname) + " " + name.release;
}

std::string versionOrNotAvailable(const ClientEnvironment &environment) {
    auto version = environment.shortVersion();
    return version ? *version : std::string(kNotAvailable);
}

}  // namespace

ClientEnvironment::~ClientEnvironment() = default;

Date ClientEnvironment::now() const {
    return Date(std::chrono::system_clock::now());
}

std::string ClientEnvironment::osDisplayVersion() const {
    static const std::string version = readOsDisplayVersion();
    return version;
}

std::optional<std::string> ClientEnvironment::shortVersion() const {
    return getAppVersion();
}

const std::shared_ptr<const ClientEnvironment> &ClientEnvironment::system() {
    static const std::shared_ptr<const ClientEnvironment> environment = std::make_shared<ClientEnvironment>();
    return environment;
}

std::int64_t millisecondsSince1970(Date date) {
    return std::llround(date.time_since_epoch().count() * 1000.0);
}

std::string_view rawValue(OVClientType type) {
    return kClientTypes.at(static_cast<std::size_t>(type));
}
std::optional<OVClientType> clientTypeFromRawValue(std::string_view text) {
    return engagementdetail::fromRawValueTable<OVClientType>(kClientTypes, text);
}
std::string_view rawValue(OVStageName stage) {
    return kStageRawValues.at(static_cast<std::size_t>(stage));
}
std::optional<OVStageName> stageNameFromRawValue(std::string_view text) {
    return engagementdetail::fromRawValueTable<OVStageName>(kStageRawValues, text);
}
std::string_view enumeratorName(OVStageName stage) {
    return kStageNames.at(static_cast<std::size_t>(stage));
}

Orvenelable::~Orvenelable() = default;

OVEvent::OVEvent(OVClientType clientType, std::shared_ptr<const ClientEnvironment> environment)
    : environment_(environment ? std::move(environment) : ClientEnvironment::system()),
      clientType_(clientType),
      date_(environment_->now()),
      platform_("macOS"),
      platformVersion_(environment_->osDisplayVersion()),
      clientVersion_(versionOrNotAvailable(*environment_)) {}

OVEvent::~OVEvent() = default;

Json OVEvent::getBaseJson() const {
    Json json = Json::object();
    json["platform"] = platform_;
    json["platform_version"] = platformVersion_;
    json["client_version"] = clientVersion_;
    json["client_type"] = std::string(rawValue(clientType_));
    json["timestamp"] = millisecondsSince1970(date_);
    return json;
}

OVFeatureUsed::OVFeatureUsed(std::string feature, EnvironmentPtr environment)
    : OVEvent(OVClientType::app, std::move(environment)), feature_(std::move(feature)), eventType_("FEATURE_USED") {}

Json OVFeatureUsed::getJson() const {
    Json json = getBaseJson();
    json["event_type"] = eventType_;
    json["feature"] = feature_;
    return json;
}

OVDeviceAddedEvent::OVDeviceAddedEvent(OVClientType clientType, EnvironmentPtr environment)
    : OVEvent(clientType, std::move(environment)), eventType_("DEVICE_ADDED") {}

Json OVDeviceAddedEvent::getJson() const {
    Json json = getBaseJson();
    json["event_type"] = eventType_;
    return json;
}

OVStageViewedEvent::OVStageViewedEvent(OVStageName stage, std::optional<bool> isNewAccount, std::optional<bool> isLogin,
                                       std::string deviceName, EnvironmentPtr environment)
    : OVEvent(OVClientType::app, std::move(environment)),
      stage_(stage),
      isNewAccount_(isNewAccount),
      isLogin_(isLogin),
      deviceName_(std::move(deviceName)),
      eventType_("STAGE_VIEWED") {}

Json OVStageViewedEvent::getJson() const {
    Json json = Json::object();
    json["event_type"] = eventType_;
    json["stage"] = std::string(rawValue(stage_));
    json["device_name"] = deviceName_;
    json["platform"] = platform();
    json["platform_version"] = platformVersion();
    json["client_version"] = versionOrNotAvailable(*environment());
    json["client_type"] = std::string(rawValue(clientType()));
    json["timestamp"] = millisecondsSince1970(date());
    if (isNewAccount_) json["is_new_account"] = *isNewAccount_;
    if (isLogin_) json["is_login"] = *isLogin_;
    return json;
}

OVAchievement::OVAchievement(std::string achievementId, EnvironmentPtr environment)
    : OVEvent(OVClientType::app, std::move(environment)),
      achievementId_(std::move(achievementId)),
      eventType_("ACHIEVEMENT_EARNED") {}

Json OVAchievement::getJson() const {
    Json json = getBaseJson();
    json["event_type"] = eventType_;
    json["achievement_id"] = achievementId_;
    return json;
}

OVVaultSnapshotEvent::OVVaultSnapshotEvent(std::int64_t loginItemsCount, std::int64_t creditCardItemsCount,
                                           std::int64_t noteItemsCount, EnvironmentPtr environment)
    : OVEvent(OVClientType::app, std::move(environment)),
      loginItemsCount_(loginItemsCount),
      creditCardItemsCount_(creditCardItemsCount),
      noteItemsCount_(noteItemsCount),
      eventType_("VAULT_SNAPSHOT") {}

Json OVVaultSnapshotEvent::getJson() const {
    Json json = getBaseJson();
    json["event_type"] = eventType_;
    json["login_items"] = loginItemsCount_;
    json["credit_card_items"] = creditCardItemsCount_;
    json["secure_note_items"] = noteItemsCount_;
    return json;
}

}  // namespace hearthcore

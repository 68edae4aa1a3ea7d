// Analytics events: small records of what the user did or of the vault's state, sent to the web service's
// analytics endpoints. Each kind builds its JSON object anew on every call, from values fixed when the event
// was created, so an event sent twice reports the same timestamp both times.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Hearthcore/Core/Foundation/DateHelpers.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"

namespace hearthcore {

// What the engagement records say about the running client: the time, the operating system's display version
// and the program's short version. Tests put in their own.
class HEARTHCORE_EXPORT ClientEnvironment {
public:
    virtual ~ClientEnvironment();
    virtual Date now() const;
    // The distribution's PRETTY_NAME from os-release, else the kernel's name and release.
    virtual std::string osDisplayVersion() const;
    // The program's short version ("1.4.0"), or nothing when the build carries none.
    virtual std::optional<std::string> shortVersion() const;

    static const std::shared_ptr<const ClientEnvironment> &system();
};

namespace engagementdetail {
// The case whose raw value (its position's text in `table`) is exactly `text`.
template <class E, std::size_t N>
std::optional<E> fromRawValueTable(const std::array<std::string_view, N> &table, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}
}  // namespace engagementdetail

// Milliseconds since 1970 of a date, rounded to the nearest whole one (halves away from zero).
HEARTHCORE_EXPORT std::int64_t millisecondsSince1970(Date date);

enum class OVClientType { app, browserExtension, browserWidget };

enum class OVStageName {
    addExtensions,
    basicInformation,
    createAccount,
    importLogins,
    prepareBackupKit,
    preScanQR,
    storeBackupKit,
    accountDetailsChomped,
    createAccountComplete,
    createAccountConfirmMP,
    enterNewDeviceKeyBackupKit,
    enterNewDeviceKeyManually,
    finishAddingDevice,
    openingScreen,
    scanQR,
    selectOtherDevice,
    writeDownBackupKit,
    other
};

// Raw values ("App", "ADD_EXTENSIONS", ...) and their exact, case-sensitive inverse.
HEARTHCORE_EXPORT std::string_view rawValue(OVClientType type);
HEARTHCORE_EXPORT std::optional<OVClientType> clientTypeFromRawValue(std::string_view text);
HEARTHCORE_EXPORT std::string_view rawValue(OVStageName stage);
HEARTHCORE_EXPORT std::optional<OVStageName> stageNameFromRawValue(std::string_view text);
// The enumerator's name ("addExtensions"), for log lines.
HEARTHCORE_EXPORT std::string_view enumeratorName(OVStageName stage);

// Every analytics event.
class HEARTHCORE_EXPORT Orvenelable {
public:
    virtual ~Orvenelable();
    // Whether the event may only be sent on the authenticated channel.
    virtual bool requiresAuthentication() const { return true; }
    virtual const std::string &eventType() const = 0;
    virtual Json getJson() const = 0;
};

// The fields every kind shares, fixed at construction.
class HEARTHCORE_EXPORT OVEvent {
public:
    OVEvent(OVClientType clientType, std::shared_ptr<const ClientEnvironment> environment);
    virtual ~OVEvent();

    OVClientType clientType() const { return clientType_; }
    Date date() const { return date_; }
    const std::string &platform() const { return platform_; }
    const std::string &platformVersion() const { return platformVersion_; }
    const std::string &clientVersion() const { return clientVersion_; }

    // "platform", "platform_version", "client_version", "client_type" and "timestamp" (integer milliseconds).
    Json getBaseJson() const;

protected:
    const std::shared_ptr<const ClientEnvironment> &environment() const { return environment_; }

private:
    std::shared_ptr<const ClientEnvironment> environment_;
    OVClientType clientType_;
    Date date_;
    std::string platform_;
    std::string platformVersion_;
    std::string clientVersion_;
};

using EnvironmentPtr = std::shared_ptr<const ClientEnvironment>;

class HEARTHCORE_EXPORT OVFeatureUsed final : public OVEvent, public Orvenelable {
public:
    explicit OVFeatureUsed(std::string feature, EnvironmentPtr environment = ClientEnvironment::system());
    const std::string &eventType() const override { return eventType_; }
    Json getJson() const override;
    const std::string &feature() const { return feature_; }

private:
    std::string feature_;
    std::string eventType_;
};

class HEARTHCORE_EXPORT OVDeviceAddedEvent final : public OVEvent, public Orvenelable {
public:
    explicit OVDeviceAddedEvent(OVClientType clientType, EnvironmentPtr environment = ClientEnvironment::system());
    const std::string &eventType() const override { return eventType_; }
    Json getJson() const override;

private:
    std::string eventType_;
};

class HEARTHCORE_EXPORT OVStageViewedEvent final : public OVEvent, public Orvenelable {
public:
    OVStageViewedEvent(OVStageName stage, std::optional<bool> isNewAccount, std::optional<bool> isLogin,
                       std::string deviceName, EnvironmentPtr environment = ClientEnvironment::system());
    bool requiresAuthentication() const override { return false; }
    const std::string &eventType() const override { return eventType_; }
    // Its own eight keys (the client version read now), plus "is_new_account" and "is_login" when set.
    Json getJson() const override;
    OVStageName stage() const { return stage_; }

private:
    OVStageName stage_;
    std::optional<bool> isNewAccount_;
    std::optional<bool> isLogin_;
    std::string deviceName_;
    std::string eventType_;
};

class HEARTHCORE_EXPORT OVAchievement final : public OVEvent, public Orvenelable {
public:
    explicit OVAchievement(std::string achievementId, EnvironmentPtr environment = ClientEnvironment::system());
    const std::string &eventType() const override { return eventType_; }
    Json getJson() const override;

private:
    std::string achievementId_;
    std::string eventType_;
};

class HEARTHCORE_EXPORT OVVaultSnapshotEvent final : public OVEvent, public Orvenelable {
public:
    OVVaultSnapshotEvent(std::int64_t loginItemsCount, std::int64_t creditCardItemsCount, std::int64_t noteItemsCount,
                         EnvironmentPtr environment = ClientEnvironment::system());
    const std::string &eventType() const override { return eventType_; }
    Json getJson() const override;

private:
    std::int64_t loginItemsCount_;
    std::int64_t creditCardItemsCount_;
    std::int64_t noteItemsCount_;
    std::string eventType_;
};

}  // namespace hearthcore

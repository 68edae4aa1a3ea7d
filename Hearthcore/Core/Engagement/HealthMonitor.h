// The health monitor: reports noteworthy moments of the client (a failed envelope, a sync, an unlock, a paired
// browser) to the web service as client events, with the session or, when there is no usable one, without it.
// It keeps no state between calls: every post builds a new event, and nothing is retried or stored.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Hearthcore/Core/Engagement/AnalyticsEvents.h"
#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/WebService/HealthMonitorService.h"

namespace hearthcore {

// One client event; every value is fixed at construction, so its date is the moment of the report.
class HEARTHCORE_EXPORT ClientEvent {
public:
    ClientEvent(std::string title, std::string body, EnvironmentPtr environment = ClientEnvironment::system());

    const std::string &title() const { return title_; }
    const std::string &body() const { return body_; }
    const std::string &platform() const { return platform_; }
    const std::string &osVersion() const { return osVersion_; }
    const std::string &manufacturer() const { return manufacturer_; }
    const std::string &version() const { return version_; }
    Date date() const { return date_; }

    // "type" ("CLIENT_EVENT"), "title", "body", "platform", "os_version", "manufacturer", "version" and "date"
    // (whole milliseconds since 1970 as plain digits); every value a text.
    Json getJson() const;

private:
    std::string title_;
    std::string body_;
    std::string platform_;
    std::string osVersion_;
    std::string manufacturer_;
    std::string version_;
    Date date_;
};

// What the health monitor needs of the web service client: the event's getJson() object as a JSON POST with the
// "quenlock-device-id" header, through the envelope to "/events/add" or directly to "/events/add_unauth". Only
// status 200 succeeds; every failure is apiError other.
class HEARTHCORE_EXPORT ClientEventSender {
public:
    static constexpr const char *kEventPath = "/events/add";
    static constexpr const char *kUnauthenticatedEventPath = "/events/add_unauth";

    virtual ~ClientEventSender();
    virtual Future<Unit> postEvent(const ClientEvent &event) = 0;
    virtual Future<Unit> postUnauthenticatedEvent(const ClientEvent &event) = 0;
};

class HEARTHCORE_EXPORT HealthMonitorImpl final : public HealthMonitorService {
public:
    explicit HealthMonitorImpl(std::shared_ptr<ClientEventSender> apiService,
                               EnvironmentPtr environment = ClientEnvironment::system());
    Future<Unit> postEvent(const std::string &title, const std::optional<std::string> &body) override;
    Future<Unit> postUnauthenticatedEvent(const std::string &title, const std::optional<std::string> &body) override;

private:
    std::shared_ptr<ClientEventSender> apiService_;
    EnvironmentPtr environment_;
};

// Logs "posting fake event: " with the title and body and succeeds at once; never touches the network.
class HEARTHCORE_EXPORT HealthMonitorDebugImpl final : public HealthMonitorService {
public:
    Future<Unit> postEvent(const std::string &title, const std::optional<std::string> &body) override;
    Future<Unit> postUnauthenticatedEvent(const std::string &title, const std::optional<std::string> &body) override;
};

}  // namespace hearthcore

#include "Hearthcore/Core/Engagement/HealthMonitor.h"

#include <utility>

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

ClientEvent::ClientEvent(std::string title, std::string body, EnvironmentPtr environment)
    : title_(std::move(title)), body_(std::move(body)), platform_("macOS"), manufacturer_("apple") {
    const auto &env = environment ? environment : ClientEnvironment::system();
    date_ = env->now();
    osVersion_ = env->osDisplayVersion();
    version_ = env->shortVersion().value_or("n/a");
}

Json ClientEvent::getJson() const {
    Json json = Json::object();
    json["type"] = "CLIENT_EVENT";
    json["title"] = title_;
    json["body"] = body_;
    json["platform"] = platform_;
    json["os_version"] = osVersion_;
    json["manufacturer"] = manufacturer_;
    json["version"] = version_;
    json["date"] = std::to_string(millisecondsSince1970(date_));
    return json;
}

ClientEventSender::~ClientEventSender() = default;

HealthMonitorImpl::HealthMonitorImpl(std::shared_ptr<ClientEventSender> apiService, EnvironmentPtr environment)
    : apiService_(std::move(apiService)),
      environment_(environment ? std::move(environment) : ClientEnvironment::system()) {}

Future<Unit> HealthMonitorImpl::postEvent(const std::string &title, const std::optional<std::string> &body) {
    return apiService_->postEvent(ClientEvent(title, body.value_or(""), environment_));
}

Future<Unit> HealthMonitorImpl::postUnauthenticatedEvent(const std::string &title,
                                                         const std::optional<std::string> &body) {
    return apiService_->postUnauthenticatedEvent(ClientEvent(title, body.value_or(""), environment_));
}

namespace {
Future<Unit> postFake(const std::string &title, const std::optional<std::string> &body) {
    QL_LOG_INFO("posting fake event: {} {}", title, body.value_or(""));
    return Future<Unit>::succeeded(Unit{});
}
}  // namespace

Future<Unit> HealthMonitorDebugImpl::postEvent(const std::string &title, const std::optional<std::string> &body) {
    return postFake(title, body);
}

Future<Unit> HealthMonitorDebugImpl::postUnauthenticatedEvent(const std::string &title,
                                                              const std::optional<std::string> &body) {
    return postFake(title, body);
}

}  // namespace hearthcore

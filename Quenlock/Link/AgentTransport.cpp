#include "Quenlock/Link/AgentTransport.h"

#include <utility>

#include "Quenlock/Link/AgentHandler.h"
#include "Quenlock/Link/ProxySupport.h"

namespace quenlock {

AgentTransport::~AgentTransport() = default;

hearthcore::Future<hearthcore::SearchItemResults> AgentTransport::callForResults(std::string_view selector,
                                                                                 hearthcore::link::Values arguments) {
    return proxy::objectsOrEmpty<const hearthcore::SearchItemResult>(call(selector, std::move(arguments)));
}

namespace {

class HandlerTransport final : public AgentTransport {
public:
    explicit HandlerTransport(std::shared_ptr<AgentHandler> handler) : handler_(std::move(handler)) {}
    hearthcore::Future<hearthcore::link::Values> call(std::string_view selector,
                                                      hearthcore::link::Values arguments) override {
        return handler_->call(selector, std::move(arguments));
    }
    hearthcore::Future<hearthcore::SearchItemResults> callForResults(std::string_view selector,
                                                                     hearthcore::link::Values arguments) override {
        return handler_->callForResults(selector, std::move(arguments));
    }
    bool send(std::string_view selector, hearthcore::link::Values arguments) override {
        return handler_->send(selector, std::move(arguments));
    }

private:
    std::shared_ptr<AgentHandler> handler_;
};

}  // namespace

std::shared_ptr<AgentTransport> transportOver(std::shared_ptr<AgentHandler> handler) {
    return std::make_shared<HandlerTransport>(std::move(handler));
}

}  // namespace quenlock

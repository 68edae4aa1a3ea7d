// What the service proxies send through: one message of the helper's contract, with or without a reply. The
// agent handler's form sends on whatever connection is current when the message leaves, so a proxy built once
// keeps working across reconnects; tests put a recording form in its place.
#pragma once

#include <memory>
#include <string_view>

#include "Hearthcore/Core/Foundation/Future.h"
#include "Hearthcore/Core/Model/SearchItemResult.h"
#include "Hearthcore/Core/ProcessLink/LinkFrame.h"

namespace quenlock {

class AgentHandler;

class AgentTransport {
public:
    virtual ~AgentTransport();
    // Fails with the helper's error, or agentError(serviceNotStarted) without a connection.
    virtual hearthcore::Future<hearthcore::link::Values> call(std::string_view selector,
                                                              hearthcore::link::Values arguments) = 0;
    // A message whose reply is a list of search results alone. By default the list is taken out of call()'s
    // values; the helper's connection hands the results over as it reads them.
    virtual hearthcore::Future<hearthcore::SearchItemResults> callForResults(std::string_view selector,
                                                                             hearthcore::link::Values arguments);
    // A one-way message; false when it could not be sent.
    virtual bool send(std::string_view selector, hearthcore::link::Values arguments) = 0;
};

// Sends through the handler's current connection.
std::shared_ptr<AgentTransport> transportOver(std::shared_ptr<AgentHandler> handler);

}  // namespace quenlock

// What the helper's launch needs of the vault agent: the exports every connection serves, and the listener's
// reports. The launch owns the listener (it opens it as the last step but one and closes it first when the
// helper stops); the agent serves what the listener admits.
#pragma once

#include <memory>
#include <string>

#include "Hearthcore/Core/ProcessLink/LinkConnection.h"

namespace quenlockhelper {

class AgentListenerDelegate {
public:
    virtual ~AgentListenerDelegate();

    virtual std::shared_ptr<const hearthcore::link::Exports> exports() const = 0;
    virtual void connectionAccepted(const std::shared_ptr<hearthcore::link::LinkConnection> &connection) = 0;
    virtual void connectionClosed(const std::shared_ptr<hearthcore::link::LinkConnection> &connection) = 0;
    virtual void connectionRefused(const hearthcore::link::PeerIdentity &peer, const std::string &reason) = 0;
    // The connection the app holds the link by, which is never closed to make room for another.
    virtual bool holdsLink(const std::shared_ptr<hearthcore::link::LinkConnection> &) const { return false; }
};

}  // namespace quenlockhelper

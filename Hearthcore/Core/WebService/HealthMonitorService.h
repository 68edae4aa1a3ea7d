// Where the web service client reports its own failures: health events posted without a session. The health
// monitor itself lives with the engagement services, above this folder; the client sees only this interface.
#pragma once

#include <optional>
#include <string>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Future.h"

namespace hearthcore {

class HEARTHCORE_EXPORT HealthMonitorService {
public:
    virtual ~HealthMonitorService();
    // Posts one health event with this title and body (an absent body is sent as the empty text); callers fire
    // and forget. With the session:
    virtual Future<Unit> postEvent(const std::string &title, const std::optional<std::string> &body) = 0;
    // Without a session.
    virtual Future<Unit> postUnauthenticatedEvent(const std::string &title, const std::optional<std::string> &body) = 0;
};

}  // namespace hearthcore

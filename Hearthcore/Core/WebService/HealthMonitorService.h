// Where the web service client reports its own failures: health events posted without a session. The health
// monitor itself lives with the engagement services, above this folder; the client sees only this interface.
#pragma once

#include <string>

#include "Core/Foundation/Export.h"
#include "Core/Foundation/Future.h"

namespace hearthcore {

class HEARTHCORE_EXPORT HealthMonitorService {
public:
    virtual ~HealthMonitorService();
    // Posts one health event with this title and body; callers fire and forget.
    virtual Future<Unit> postUnauthenticatedEvent(const std::string &title, const std::string &body) = 0;
};

}  // namespace hearthcore

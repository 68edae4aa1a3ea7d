// The reader of a "/batch" reply: a list of sub-responses, each an object with an integer "status" and an object
// "body". Only a 2xx sub-response carries an item to build; a 400 means the item needs a newer client and is
// skipped; every other sub-response, and every sub-response missing from the list, becomes an error, so no asked
// item vanishes without a trace.
#pragma once

#include <cstddef>
#include <vector>

#include "Core/Foundation/Export.h"
#include "Core/Foundation/Json.h"
#include "Core/Foundation/Result.h"
#include "Core/Foundation/SharedError.h"

namespace hearthcore {

struct HEARTHCORE_EXPORT BatchReply {
    std::vector<Json> bodies;         // the item objects of the 2xx sub-responses, in reply order
    std::vector<SharedError> errors;  // one per unreadable, refused or missing sub-response
    std::size_t skippedTooOld = 0;    // sub-responses of status 400
};

// Fails with generalError("failed parsing body response in batch request") when the reply is not a list or
// holds more sub-responses than were asked for.
HEARTHCORE_EXPORT Result<BatchReply> readBatchReply(const Json &reply, std::size_t requested);

}  // namespace hearthcore

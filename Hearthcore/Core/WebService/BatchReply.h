// The reader of a "/batch" reply: a list of sub-responses, each an object with an integer "status" and an object
// "body". Only a 2xx sub-response carries an item to build, and only when its body names, by its texts "uuid" and
// "vaultUuid", one of the pairs that were asked for and not answered yet: an item under another identifier, in
// another vault or sent twice is refused, so a server cannot move items between vaults or add copies. A 400 means
// the item needs a newer client and is skipped; every other sub-response, every refused one and every
// sub-response missing from the list becomes an error, so no asked item vanishes without a trace.
#pragma once

#include <cstddef>
#include <vector>

#include "Hearthcore/Core/Foundation/Export.h"
#include "Hearthcore/Core/Foundation/Json.h"
#include "Hearthcore/Core/Foundation/Result.h"
#include "Hearthcore/Core/Foundation/SharedError.h"
#include "Hearthcore/Core/WebService/ApiClientService.h"

namespace hearthcore {

struct HEARTHCORE_EXPORT BatchReply {
    std::vector<Json> bodies;         // the item objects of the matched 2xx sub-responses, in reply order
    std::vector<SharedError> errors;  // one per unreadable, refused, unmatched or missing sub-response
    std::size_t skippedTooOld = 0;    // sub-responses of status 400
    std::size_t unmatched = 0;        // 2xx sub-responses whose item was not asked for (counted in errors too)
};

// Fails with generalError("failed parsing body response in batch request") when the reply is not a list or
// holds more sub-responses than were asked for.
HEARTHCORE_EXPORT Result<BatchReply> readBatchReply(const Json &reply, const std::vector<BatchItemRequest> &requested);

}  // namespace hearthcore

#include "Core/WebService/BatchReply.h"

#include <string>

#include "Core/Foundation/Log.h"

namespace hearthcore {

Result<BatchReply> readBatchReply(const Json &reply, std::size_t requested) {
    if (!reply.is_array() || reply.size() > requested)
        return SharedError::generalError(std::string("failed parsing body response in batch request"));
    BatchReply out;
    for (const Json &element : reply) {
        const Json *body = nullptr;
        if (element.is_object()) {
            auto it = element.find("body");
            if (it != element.end() && it->is_object()) body = &*it;
        }
        if (body == nullptr) {
            QL_LOG_ERROR("failed parsing vault item in response");
            out.errors.push_back(SharedError::generalError(std::string("failed parsing vault item in response")));
            continue;
        }
        auto status = element.find("status");
        if (status == element.end() || !status->is_number_integer()) {
            QL_LOG_ERROR("failed parsing vault item in response: no status");
            out.errors.push_back(SharedError::generalError(std::string("failed parsing vault item in response")));
            continue;
        }
        const auto code = status->get<std::int64_t>();
        if (code == 400) {
            QL_LOG_WARNING("skip this item because current client's version is not new enough");
            ++out.skippedTooOld;
        } else if (code >= 200 && code <= 299) {
            out.bodies.push_back(*body);
        } else {
            QL_LOG_WARNING("batch sub-response refused with status {}", code);
            out.errors.push_back(
                SharedError::generalError("vault item refused in batch response with status " + std::to_string(code)));
        }
    }
    for (std::size_t missing = reply.size(); missing < requested; ++missing) {
        out.errors.push_back(SharedError::generalError(std::string("vault item missing in batch response")));
    }
    return out;
}

}  // namespace hearthcore

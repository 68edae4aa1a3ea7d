#include "Hearthcore/Core/WebService/BatchReply.h"

#include <string>

#include "Hearthcore/Core/Foundation/Log.h"

namespace hearthcore {

namespace {

const std::string *textOf(const Json &body, const char *key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
}

SharedError entryError(const std::string &text) {
    return SharedError::generalError(text);
}

}  // namespace

Result<BatchReply> readBatchReply(const Json &reply, const std::vector<BatchItemRequest> &requested) {
    if (!reply.is_array() || reply.size() > requested.size())
        return SharedError::generalError(std::string("failed parsing body response in batch request"));
    BatchReply out;
    std::vector<bool> answered(requested.size(), false);
    for (const Json &element : reply) {
        const Json *body = nullptr;
        if (element.is_object()) {
            auto it = element.find("body");
            if (it != element.end() && it->is_object()) body = &*it;
        }
        if (body == nullptr) {
            QL_LOG_ERROR("failed parsing vault item in response");
            out.errors.push_back(entryError("failed parsing vault item in response"));
            continue;
        }
        auto status = element.find("status");
        if (status == element.end() || !status->is_number_integer()) {
            QL_LOG_ERROR("failed parsing vault item in response: no status");
            out.errors.push_back(entryError("failed parsing vault item in response"));
            continue;
        }
        const auto code = status->get<std::int64_t>();
        if (code == 400) {
            QL_LOG_WARNING("skip this item because current client's version is not new enough");
            ++out.skippedTooOld;
            continue;
        }
        if (code < 200 || code > 299) {
            QL_LOG_WARNING("batch sub-response refused with status {}", code);
            out.errors.push_back(
                entryError("vault item refused in batch response with status " + std::to_string(code)));
            continue;
        }
        const std::string *uuid = textOf(*body, "uuid");
        const std::string *vaultUuid = textOf(*body, "vaultUuid");
        std::size_t match = requested.size();
        bool otherVault = false;
        for (std::size_t i = 0; uuid != nullptr && vaultUuid != nullptr && i < requested.size(); ++i) {
            if (answered[i] || requested[i].uuid != *uuid) continue;
            if (requested[i].vaultUuid == *vaultUuid) {
                match = i;
                break;
            }
            otherVault = true;
        }
        if (match == requested.size()) {
            ++out.unmatched;
            const char *why = otherVault ? "vault item of another vault in batch response"
                                         : "vault item not asked for in batch response";
            QL_LOG_WARNING("{}: {} in {}", why, uuid ? *uuid : std::string("(no uuid)"),
                           vaultUuid ? *vaultUuid : std::string("(no vault)"));
            out.errors.push_back(entryError(why));
            continue;
        }
        answered[match] = true;
        out.bodies.push_back(*body);
    }
    for (std::size_t missing = reply.size(); missing < requested.size(); ++missing) {
        out.errors.push_back(entryError("vault item missing in batch response"));
    }
    return out;
}

}  // namespace hearthcore

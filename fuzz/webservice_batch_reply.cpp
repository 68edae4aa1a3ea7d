// The reader of a batch download's reply, fed what a server could send: the first byte is the number of items
// asked for (uuids "0", "1", ... of vault "v"), the rest the JSON text of the reply. Every item object it hands
// on is written back, and each must be one that was asked for.
#include <set>
#include <string>

#include "Hearthcore/Core/Foundation/JsonHelpers.h"
#include "Hearthcore/Core/WebService/BatchReply.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    if (size == 0) return 0;
    std::vector<BatchItemRequest> requested;
    for (std::size_t i = 0; i < data[0]; ++i) requested.push_back({std::to_string(i), "v"});
    auto json = JsonHelpers::jsonValueFrom(fuzzing::view(data + 1, size - 1));
    if (!json) return 0;
    Result<BatchReply> reply = readBatchReply(*json, requested);
    if (reply.isSuccess()) {
        if (reply.value().bodies.size() + reply.value().errors.size() + reply.value().skippedTooOld <
            requested.size()) {
            __builtin_trap();  // an asked item vanished without a trace
        }
        std::set<std::string> seen;
        for (const Json &body : reply.value().bodies) {
            const std::string uuid = body.value("uuid", std::string());
            if (body.value("vaultUuid", std::string()) != "v" || uuid.empty() || uuid.size() > 3 ||
                std::stoul(uuid) >= requested.size() || !seen.insert(uuid).second) {
                __builtin_trap();  // an item that was not asked for, or one answered twice
            }
            (void)JsonHelpers::stringFromJson(body);
        }
    }
    return 0;
}

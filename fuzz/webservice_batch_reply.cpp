// The reader of a batch download's reply, fed what a server could send: the first byte is the number of items
// asked for, the rest the JSON text of the reply. Every item object it hands on is written back.
#include "Core/Foundation/JsonHelpers.h"
#include "Core/WebService/BatchReply.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace hearthcore;
    if (size == 0) return 0;
    const std::size_t requested = data[0];
    auto json = JsonHelpers::jsonValueFrom(fuzzing::view(data + 1, size - 1));
    if (!json) return 0;
    Result<BatchReply> reply = readBatchReply(*json, requested);
    if (reply.isSuccess()) {
        if (reply.value().bodies.size() + reply.value().errors.size() + reply.value().skippedTooOld < requested) {
            __builtin_trap();  // an asked item vanished without a trace
        }
        for (const Json &body : reply.value().bodies) (void)JsonHelpers::stringFromJson(body);
    }
    return 0;
}
